// Time control switching configurations over this link.
#include "fixture.h"

#include <config/zeitsteuerung.h>

#include <QDir>
#include <QFile>

namespace mirla::phonelink::test {
namespace {

QDateTime when(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }
double hm(int h, int m) { return (h * 60 + m) / 1440.0; }

class LinkTimeControl : public LinkBase {
protected:
    void SetUp() override
    {
        LinkBase::SetUp();
        mirla::Services().phoneLink = &link;
        modZeitsteuerung::SetSwitchFunction({});
        modZeitsteuerung::Zeitsteuerung_Create();
    }
    void TearDown() override
    {
        TimeControl.reset();
        LinkBase::TearDown();
    }
    void tick(const QDateTime& from, int seconds)
    {
        for (int i = 0; i < seconds; ++i)
            modZeitsteuerung::Zeitsteuerung_Check(from.addSecs(i));
    }
    int logCount(const QString& line) const { return static_cast<int>(debugLog().count(line)); }
};

// As shipped the link is closed: the switch copies the stored configuration
// onto configuration 1, fails, and is tried again on every tick of its
// minute; its notice appears once per entry and day.
TEST_F(LinkTimeControl, ClosedLinkCopiesThenFailsWithOneNoticeADay)
{
    one->SetDefaultCAPI();
    two->SetDefaultCAPI();
    two->strMSN(2, QStringLiteral("0301111"));
    two->strMSNRufartFile(2, QStringLiteral("night.wav"));
    one->Changed(false);

    TimeControl->Add(1, 1, 1, hm(22, 0), 2, mirla::config::neverFired());
    TimeControl->Add(1, 1, 1, hm(22, 0), 2, mirla::config::neverFired());
    tick(when(2026, 3, 2, 22, 0), 60);
    EXPECT_EQ(one->strMSN(2), QStringLiteral("0301111"));
    EXPECT_EQ(one->strMSNRufartFile(2), QStringLiteral("night.wav"));
    EXPECT_EQ(mirla::config::matchCalledNumberOnConfig1(QStringLiteral("0301111"), false), 2);
    EXPECT_TRUE(one->Changed());
    EXPECT_EQ(link.transferState(), 0);
    EXPECT_EQ(messages(), (QStringList{text(2000), text(2000)})); // one per entry
    EXPECT_EQ(logCount(QStringLiteral("Zadad_KonfigSet: Fehler beim speichern der Konfiguration")), 120);
    // The log says what happened: the PC switched, the telephone not.
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Konfiguration 2 am PC umgeschalten; Telefon nicht erreicht")),
              120);
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Fehler: kann Konfiguration nicht umschalten!")), 0);
    EXPECT_EQ(logCount(QStringLiteral("OK erfogreich umgeschalten")), 0);

    tick(when(2026, 3, 3, 22, 0), 2);
    EXPECT_EQ(messages().size(), 4);
    EXPECT_EQ(&mirla::prompt(), &prompt);
}

// Nothing due on a Zadad 30: the switch counts as done, even closed.
TEST_F(LinkTimeControl, NothingDueSwitchesOnce)
{
    ::Settings().PhoneType = 1;
    one->Changed(false);
    TimeControl->Add(1, 1, 1, hm(7, 30), 2, mirla::config::neverFired());
    tick(when(2026, 3, 2, 7, 30), 3);
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung:  OK erfogreich umgeschalten")), 1);
    EXPECT_EQ(mirla::config::fromDateSerial(TimeControl->Item(1)->LastDayFired()).date(), QDate(2026, 3, 2));
    EXPECT_EQ(messages(), QStringList{text(2000)});
}

TEST_F(LinkTimeControl, BadIndexRefusedWithoutChanges)
{
    two->strMSN(1, QStringLiteral("9"));
    for (std::int16_t bad : {std::int16_t(0), std::int16_t(3)})
        EXPECT_EQ(link.konfigSet(bad, 1), 0);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_FALSE(one->Changed());
    // Closed: the first command fails, configuration 1 holds configuration 2.
    EXPECT_EQ(link.konfigSet(2, 0), 2);
    EXPECT_EQ(one->strMSN(1), QStringLiteral("9"));
    EXPECT_EQ(link.konfigSet(1, 0), 0);
}

// A daily switch to a configuration whose file could not be read (a NUL
// byte in a value, a folder in the file's place, a file cut short inside a
// line): configuration 1 keeps its MSN rows, so the machine still takes the
// calls it took; the switch is refused on every tick of its minute, told
// once in the message window (no box that holds the switch) and logged as
// failed, and is not marked done.
TEST_F(LinkTimeControl, ASwitchToAConfigurationThatCouldNotBeReadLeavesConfigurationOne)
{
    static const char nul[] = "[MSN]\r\nstrMSN1=7777\r\nexMSN1=-1\r\nstrMSNText1=Na\0cht\r\n";
    struct Case {
        const char* what;
        QByteArray bytes; // empty: a folder
        int phoneType;
    } cases[] = {
        {"NUL byte, Zadad 30", QByteArray(nul, sizeof nul - 1), 1},
        {"NUL byte, Zadad 20", QByteArray(nul, sizeof nul - 1), 3},
        {"a folder", {}, 1},
        {"cut short", "[MSN]\r\nstrMSN1=7777\r\nexMSN1=-1\r\nstrMSN2=77", 1},
    };
    const QString file = folder + QStringLiteral("Konfig1.txt");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        ::Settings().PhoneType = static_cast<std::int16_t>(t.phoneType);
        prompt.calls.clear();
        QFile::remove(folder + QStringLiteral("debug.txt"));
        QFile::remove(file);
        QDir(folder).rmdir(QStringLiteral("Konfig1.txt"));
        one->SetDefaultCAPI();
        one->strMSN(1, QStringLiteral("5551"));
        one->intCAPIABOn(1, 1);
        one->Changed(false);
        if (t.bytes.isEmpty()) {
            ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("Konfig1.txt")));
        } else {
            QFile damaged(file);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write(t.bytes);
        }
        two->Load();
        ASSERT_TRUE(two->FileUnread());
        const QByteArray before = one->Printed();

        TimeControl->Add(1, 1, 1, hm(22, 0), 2, mirla::config::neverFired());
        tick(when(2026, 3, 2, 22, 0), 60);
        EXPECT_EQ(one->Printed(), before);
        EXPECT_FALSE(one->Changed());
        EXPECT_EQ(mirla::config::matchCalledNumberOnConfig1(QStringLiteral("5551"), true), 1);
        EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Fehler: kann Konfiguration nicht umschalten!")), 60);
        EXPECT_EQ(logCount(QStringLiteral("umgeschalten")), 0);
        EXPECT_EQ(logCount(QStringLiteral("Zadad_KonfigSet: Konfig1.txt could not be read")), 60);
        QStringList windows;
        for (const auto& c : prompt.calls)
            if (c.kind == mirla::testing::ScriptedPrompt::Kind::MessageWindow)
                windows << c.text;
        EXPECT_EQ(windows,
                  QStringList{text(1430) + QStringLiteral("\r\n") + two->Name + QStringLiteral("\r\n") + file});
        EXPECT_TRUE(messages().isEmpty()); // nothing waits for a click
        EXPECT_EQ(TimeControl->Item(TimeControl->Count())->LastDayFired(), mirla::config::neverFired());
        TimeControl->Remove(TimeControl->Count());
    }
}

} // namespace
} // namespace mirla::phonelink::test

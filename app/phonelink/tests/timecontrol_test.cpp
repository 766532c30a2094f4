// Time control switching configurations over this link.
#include "fixture.h"

#include <config/zeitsteuerung.h>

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
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Fehler: kann Konfiguration nicht umschalten!")), 120);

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
    EXPECT_EQ(link.konfigSet(2, 0), 0); // closed: the first command fails
    EXPECT_EQ(one->strMSN(1), QStringLiteral("9"));
}

} // namespace
} // namespace mirla::phonelink::test

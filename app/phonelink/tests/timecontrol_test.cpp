// Time control switching configurations over this link.
#include "fixture.h"

#include <config/configview.h>
#include <config/zeitsteuerung.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <functional>
#include <optional>
#include <thread>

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
    // The closed link's notices in the message window.
    int notices() const
    {
        return static_cast<int>(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).count(text(2000)));
    }
};

// As shipped the link is closed: the switch copies the stored configuration
// onto configuration 1 and is done on the PC; the telephone is not reached.
// Its notice goes to the message window, once per entry and day; no box
// waits for a click.
TEST_F(LinkTimeControl, ClosedLinkCopiesAndSwitchesThePcWithOneNoticeADay)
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
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(notices(), 2); // one per entry
    EXPECT_EQ(logCount(QStringLiteral("Zadad_KonfigSet: Fehler beim speichern der Konfiguration")), 2);
    // The log says what happened: the PC switched, the telephone not; the
    // switch is done for the day.
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Konfiguration 2 am PC umgeschalten; Telefon nicht erreicht")), 2);
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Fehler: kann Konfiguration nicht umschalten!")), 0);
    EXPECT_EQ(logCount(QStringLiteral("OK erfogreich umgeschalten")), 0);
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(mirla::config::fromDateSerial(TimeControl->Item(i)->LastDayFired()), when(2026, 3, 2, 22, 0));

    tick(when(2026, 3, 3, 22, 0), 2);
    EXPECT_EQ(notices(), 4);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(&mirla::prompt(), &prompt);
}

// A prompt whose notices and boxes each stand for a while, as a box the user
// has not clicked yet or a wait for the telephone: what runs meanwhile runs
// inside a loop of their own.
class StandingPrompt final : public mirla::Prompt {
public:
    explicit StandingPrompt(mirla::testing::ScriptedPrompt& record) : record_(record) { }
    std::function<void()> whileStanding;
    mirla::PromptResult message(const QString& text, mirla::PromptButtons buttons, mirla::PromptIcon icon,
                                const QString& title, QObject* owner) override
    {
        const mirla::PromptResult r = record_.message(text, buttons, icon, title, owner);
        stand();
        return r;
    }
    std::optional<QString> input(const QString& text, const QString& title, const QString& value,
                                 QObject* owner) override
    {
        return record_.input(text, title, value, owner);
    }
    void progressOpen(const QString& title, const QString& text, int maximum) override
    {
        record_.progressOpen(title, text, maximum);
    }
    void progressSet(int value, const QString& text) override { record_.progressSet(value, text); }
    void progressClose() override { record_.progressClose(); }
    void showMessageWindow(const QString& text, QObject* owner) override
    {
        record_.showMessageWindow(text, owner);
        stand();
    }

private:
    void stand()
    {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [this, &loop] {
            if (whileStanding)
                whileStanding();
            loop.quit();
        });
        loop.exec();
    }
    mirla::testing::ScriptedPrompt& record_;
};

// Two entries a minute apart, the link closed, the telephone a Zadad 20: the
// engine decides each in its minute while the windows' thread runs the
// switches in order, the second decided while the first one's notice stands.
// From the second's minute on the calls are answered with the second
// configuration and never with the first again, whatever the first switch
// publishes as it ends; no box is shown; both are done for the day.
TEST_F(LinkTimeControl, ASwitchThatEndsLateNeverUndoesALaterOne)
{
    ::Settings().PhoneType = 3;
    one->SetDefaultCAPI();
    one->strMSN(1, QStringLiteral("1111"));
    two->SetDefaultCAPI();
    two->strMSN(1, QStringLiteral("2222"));
    clsConfig* three = Configs->Add(QStringLiteral("3"), QStringLiteral("Konfig2.txt"));
    three->SetDefaultCAPI();
    three->strMSN(1, QStringLiteral("3333"));
    TimeControl->Add(1, 1, 1, hm(22, 0), 2, mirla::config::neverFired());
    TimeControl->Add(1, 1, 1, hm(22, 1), 3, mirla::config::neverFired());
    mirla::config::UsePublishedConfig1();
    struct Restore {
        ~Restore() { mirla::config::UsePublishedConfig1(false); }
    } restore;
    modZeitsteuerung::Zeitsteuerung_Publish();
    StandingPrompt standing(prompt);
    mirla::setPrompt(&standing);

    // The engine's tick, on a thread of its own.
    auto engineTick = [](const QDateTime& at) {
        std::thread([at] { modZeitsteuerung::Zeitsteuerung_Decide(at); }).join();
    };
    // Which configuration the calls are answered with: the row that serves
    // each MSN.
    auto answeredWith = [] {
        const auto first = mirla::config::Config1();
        return first ? first->row(1).msn : QString();
    };
    QStringList afterTheSecond; // what the calls answered with at each moment
    bool secondDecided = false;
    standing.whileStanding = [&] {
        if (!secondDecided) {
            secondDecided = true;
            engineTick(when(2026, 3, 2, 22, 1, 0));
        }
        afterTheSecond << answeredWith();
    };

    engineTick(when(2026, 3, 2, 22, 0, 5));
    EXPECT_EQ(answeredWith(), QStringLiteral("2222"));
    for (int i = 0; i < 20 && TimeControl->Item(2)->LastDayFired() == mirla::config::neverFired(); ++i) {
        QCoreApplication::processEvents();
        if (secondDecided)
            afterTheSecond << answeredWith();
    }
    for (int s = 1; s < 30; ++s)
        engineTick(when(2026, 3, 2, 22, 1, s));
    QCoreApplication::processEvents();
    afterTheSecond << answeredWith();

    ASSERT_TRUE(secondDecided);
    EXPECT_FALSE(afterTheSecond.contains(QStringLiteral("2222")))
        << afterTheSecond.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(afterTheSecond.last(), QStringLiteral("3333"));
    EXPECT_EQ(mirla::config::matchCalledNumberOnConfig1(QStringLiteral("3333"), false), 1);
    EXPECT_EQ(one->strMSN(1), QStringLiteral("3333"));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(notices(), 2);
    EXPECT_EQ(mirla::config::fromDateSerial(TimeControl->Item(1)->LastDayFired()), when(2026, 3, 2, 22, 0, 5));
    EXPECT_EQ(mirla::config::fromDateSerial(TimeControl->Item(2)->LastDayFired()), when(2026, 3, 2, 22, 1, 0));
    EXPECT_EQ(logCount(QStringLiteral("am PC umgeschalten; Telefon nicht erreicht")), 2);
    mirla::setPrompt(&prompt);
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
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(notices(), 1);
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

class PhoneTimeControl : public LinkWithPhone {
protected:
    void SetUp() override
    {
        LinkWithPhone::SetUp();
        mirla::Services().phoneLink = &link;
        modZeitsteuerung::SetSwitchFunction({});
        modZeitsteuerung::Zeitsteuerung_Create();
    }
    void TearDown() override
    {
        TimeControl.reset();
        LinkWithPhone::TearDown();
    }
    int logCount(const QString& line) const { return static_cast<int>(debugLog().count(line)); }
};

// What the telephone refused of a switch is sent again, as a configuration
// file that refused is written again: configuration 1 as the PC runs it,
// once a minute until the telephone took it, then no more. The switch itself
// is done on the PC at once.
TEST_F(PhoneTimeControl, WhatTheTelephoneRefusedIsSentAgainUntilItTookIt)
{
    startPhone(1);
    // Configuration 2 holds what the telephone has, with another MSN.
    ASSERT_TRUE(link.konfigGet());
    mirla::config::colConfig::CopyAllFromKonfToKonf(one, two);
    two->strMSN(1, QStringLiteral("0301111"));
    TimeControl->Add(1, 1, 1, hm(22, 0), 2, mirla::config::neverFired());
    sim.command("error 3 2"); // both tries of a setting command

    modZeitsteuerung::Zeitsteuerung_Check(when(2026, 3, 2, 22, 0, 5));
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Konfiguration 2 am PC umgeschalten; Telefon nicht erreicht")), 1);
    EXPECT_EQ(one->strMSN(1), QStringLiteral("0301111"));
    EXPECT_EQ(mirla::config::fromDateSerial(TimeControl->Item(1)->LastDayFired()), when(2026, 3, 2, 22, 0, 5));
    EXPECT_NE(sim.get("MSNNBA"), "0301111");

    // Not again within the minute: each try waits for the telephone.
    sim.command("error 0");
    sim.command("clear");
    for (int s = 6; s < 60; s += 6)
        modZeitsteuerung::Zeitsteuerung_Retry(when(2026, 3, 2, 22, 0, s));
    EXPECT_TRUE(sim.commands().empty());

    modZeitsteuerung::Zeitsteuerung_Retry(when(2026, 3, 2, 22, 1, 5));
    EXPECT_EQ(sim.get("MSNNBA"), "0301111");
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: configuration 1 is on the telephone now")), 1);
    EXPECT_TRUE(messages().isEmpty());

    // Taken: nothing more is sent.
    sim.command("clear");
    modZeitsteuerung::Zeitsteuerung_Retry(when(2026, 3, 2, 22, 5, 0));
    EXPECT_TRUE(sim.commands().empty());
}

} // namespace
} // namespace mirla::phonelink::test

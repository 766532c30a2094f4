#include "fixture.h"

#include "colconfig.h"
#include "configview.h"
#include "zeitsteuerung.h"

#include <common/formatservice.h>
#include <common/inifile.h>
#include <common/services.h>
#include <common/testing/fakeservices.h>
#include <common/writenotice.h>

#include <QCoreApplication>
#include <QDir>

#include <fstream>
#include <algorithm>
#include <functional>
#include <thread>

namespace mirla::config::test {
namespace {

double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return toDateSerial(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}
QDateTime when(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }
double hm(int h, int m, int s = 0) { return (h * 3600 + m * 60 + s) / 86400.0; }

TEST(ConfigStoredForms, TimesAndDays)
{
    struct {
        int h, m, s;
        int stored;
    } times[] = {
        {7, 30, 0, 3125}, {0, 9, 0, 62}, {0, 30, 0, 208}, {23, 59, 0, 9993}, {7, 30, 45, 3125},
    };
    for (const auto& t : times) {
        EXPECT_EQ(zeitToStored(hm(t.h, t.m, t.s)), t.stored) << t.h << ":" << t.m;
        int h = 0, m = 0, s = 0;
        timeOfDay(zeitFromStored(t.stored), h, m, s);
        EXPECT_EQ(h * 60 + m, t.h * 60 + t.m);
        EXPECT_EQ(s, 0);
    }
    EXPECT_DOUBLE_EQ(zeitFromStored(10000), 0.0); // 24:00 is 00:00

    EXPECT_EQ(lastFiredToStored(neverFired()), 1916);
    EXPECT_EQ(lastFiredToStored(at(2026, 1, 5, 18, 0)), 46027 - 20000);
    EXPECT_EQ(fromDateSerial(lastFiredFromStored(0)).date(), QDate(1954, 10, 3));
    // Beyond the old 16-bit range the day still comes back.
    const double later = at(2050, 6, 1, 9, 0);
    EXPECT_GT(lastFiredToStored(later), 32767);
    EXPECT_EQ(fromDateSerial(lastFiredFromStored(lastFiredToStored(later))).date(), QDate(2050, 6, 1));
}

class ConfigTimeControl : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        modZeitsteuerung::SetSwitchFunction([this](std::int16_t index, std::int16_t mode) -> std::int16_t {
            calls.push_back(index);
            EXPECT_EQ(mode, 1);
            return result ? 1 : 0;
        });
        modZeitsteuerung::Zeitsteuerung_Create();
    }
    void TearDown() override
    {
        modZeitsteuerung::SetSwitchFunction({});
        TimeControl.reset();
        Configs.reset();
        mirla::Services().phoneLink = nullptr;
        ProgramFolder::TearDown();
    }
    // Runs the check once a second over [from, from + seconds).
    void tick(const QDateTime& from, int seconds)
    {
        for (int i = 0; i < seconds; ++i)
            modZeitsteuerung::Zeitsteuerung_Check(from.addSecs(i));
    }
    int logCount(const QString& line) const { return static_cast<int>(log().count(line)); }

    std::vector<int> calls;
    bool result = true;
};

TEST_F(ConfigTimeControl, DailyEntrySwitchesOncePerDayAndSurvivesARestart)
{
    auto e = TimeControl->Add(1, 1, 1, hm(7, 30), 2, neverFired());
    tick(when(2026, 3, 2, 7, 29, 50), 80);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], 2);
    EXPECT_EQ(e->TagNacht(), 2); // a copy was passed
    EXPECT_EQ(fromDateSerial(e->LastDayFired()), when(2026, 3, 2, 7, 30));
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung:  OK erfogreich umgeschalten")), 1);

    // Saved and loaded at noon: not again that day, again the next day.
    modZeitsteuerung::Zeitsteuerung_Destroy();
    modZeitsteuerung::Zeitsteuerung_Create();
    tick(when(2026, 3, 2, 7, 30), 60);
    EXPECT_EQ(calls.size(), 1u);
    tick(when(2026, 3, 3, 7, 30), 60);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ConfigTimeControl, WhichEntriesAreDue)
{
    struct Case {
        const char* what;
        std::int16_t aktiv, typ, tag;
        double last;
        QDateTime now;
        bool due;
    } cases[] = {
        {"weekly Monday on a Monday", 1, 0, 1, neverFired(), when(2026, 3, 2, 18, 0), true},
        {"weekly Monday on a Tuesday", 1, 0, 1, neverFired(), when(2026, 3, 3, 18, 0), false},
        {"weekly day 0", 1, 0, 0, neverFired(), when(2026, 3, 1, 18, 0), false},
        {"weekly Sunday", 1, 0, 7, neverFired(), when(2026, 3, 1, 18, 0), true},
        {"active -1", -1, 1, 1, neverFired(), when(2026, 3, 2, 18, 0), false},
        {"active 2", 2, 1, 1, neverFired(), when(2026, 3, 2, 18, 0), false},
        {"type 2", 1, 2, 1, neverFired(), when(2026, 3, 2, 18, 0), false},
        {"last month same day", 1, 1, 1, at(2026, 2, 3, 18, 0), when(2026, 3, 3, 18, 0, 30), true},
        {"yesterday", 1, 1, 1, at(2026, 3, 1, 18, 0), when(2026, 3, 2, 18, 0), true},
        {"today already", 1, 1, 1, at(2026, 3, 2, 6, 0), when(2026, 3, 2, 18, 0), false},
        {"first of a month", 1, 1, 1, neverFired(), when(2026, 4, 1, 18, 0), true},
        {"a minute late", 1, 1, 1, neverFired(), when(2026, 3, 2, 18, 1), false},
    };
    for (const auto& t : cases) {
        TimeControl->Load();
        calls.clear();
        TimeControl->Add(t.aktiv, t.typ, t.tag, hm(18, 0), 2, t.last);
        modZeitsteuerung::Zeitsteuerung_Check(t.now);
        EXPECT_EQ(calls.size(), t.due ? 1u : 0u) << t.what;
    }
}

TEST_F(ConfigTimeControl, FailingSwitchIsRetriedEveryTickOfItsMinute)
{
    result = false;
    auto e = TimeControl->Add(1, 1, 1, hm(6, 15), 2, neverFired());
    tick(when(2026, 3, 2, 6, 14, 30), 120);
    EXPECT_EQ(calls.size(), 60u);
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Fehler: kann Konfiguration nicht umschalten!")), 60);
    EXPECT_EQ(fromDateSerial(e->LastDayFired()).date(), QDate(1960, 1, 1));
    tick(when(2026, 3, 3, 6, 15), 1);
    EXPECT_EQ(calls.size(), 61u);
}

TEST_F(ConfigTimeControl, SeveralDueEntriesRunInListOrder)
{
    TimeControl->Add(1, 1, 1, hm(9, 0), 3, neverFired());
    TimeControl->Add(1, 0, 1, hm(9, 0), 2, neverFired());
    modZeitsteuerung::Zeitsteuerung_Check(when(2026, 3, 2, 9, 0));
    EXPECT_EQ(calls, (std::vector<int>{3, 2}));
}

TEST_F(ConfigTimeControl, ErrorsInTheSwitchStayInsideTheCheck)
{
    modZeitsteuerung::SetSwitchFunction([this](std::int16_t, std::int16_t) -> std::int16_t {
        calls.push_back(0);
        throw std::runtime_error("boom");
    });
    TimeControl->Add(1, 1, 1, hm(9, 0), 2, neverFired());
    TimeControl->Add(1, 1, 1, hm(9, 0), 2, neverFired());
    EXPECT_NO_THROW(modZeitsteuerung::Zeitsteuerung_Check(when(2026, 3, 2, 9, 0)));
    EXPECT_EQ(calls.size(), 2u);
    TimeControl.reset();
    EXPECT_NO_THROW(modZeitsteuerung::Zeitsteuerung_Check(when(2026, 3, 2, 9, 0)));
}

TEST_F(ConfigTimeControl, ListShowsTheLastSwitchLikeEveryOtherDate)
{
    // The program's format service writes the year with four digits, whatever
    // the locale's own short format does.
    const struct {
        double last;
        const char* shown;
    } cases[] = {
        {neverFired(), "01.01.1960"},
        {at(2026, 1, 5), "05.01.2026"},
        {at(2026, 1, 5, 18, 0, 7), "05.01.2026 18:00:07"},
    };
    const mirla::FormatService german(QLocale(QLocale::German, QLocale::Germany));
    mirla::setFormats(&german);
    for (const auto& c : cases)
        TimeControl->Add(1, 1, 1, hm(7, 30), 2, c.last);
    FakeList list;
    TimeControl->FillList(&list);
    mirla::setFormats(nullptr);
    ASSERT_EQ(list.items.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(list.items[i].subItems.value(4), QString::fromLatin1(cases[i].shown)) << i;
}

TEST_F(ConfigTimeControl, ListInTheSettingsFile)
{
    TimeControl->Add(1, 0, 3, hm(0, 9), 2, neverFired());
    TimeControl->Add(0, 1, 1, hm(0, 30, 40), 3, at(2026, 1, 5, 18, 0));
    TimeControl->Add(1, 1, 1, hm(7, 30), 4, neverFired());
    ASSERT_TRUE(TimeControl->Save());
    const QString ini = Settings().SettingsFile;
    const QString sec = QStringLiteral("Zeitsteuerung");
    EXPECT_EQ(
        mirla::ini::keyNames(ini, sec).mid(0, 7),
        (QStringList{QStringLiteral("Anzahl"), QStringLiteral("1Aktiv"), QStringLiteral("1Typ"), QStringLiteral("1Tag"),
                     QStringLiteral("1Zeit"), QStringLiteral("1TagNacht"), QStringLiteral("1LastFired")}));
    EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("1Zeit")), QStringLiteral("62"));
    EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("2Zeit")), QStringLiteral("208"));
    EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("1LastFired")), QStringLiteral("1916"));

    TimeControl->Remove(2);
    ASSERT_TRUE(TimeControl->Save());
    EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("Anzahl")), QStringLiteral("2"));
    EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("3TagNacht")), QStringLiteral("4"));

    TimeControl->Load();
    ASSERT_EQ(TimeControl->Count(), 2);
    auto second = TimeControl->Item(2);
    EXPECT_EQ(second->TagNacht(), 4);
    EXPECT_EQ(second->Typ(), 1);
    int h = 0, m = 0, s = 0;
    timeOfDay(TimeControl->Item(1)->Zeit(), h, m, s);
    EXPECT_EQ(h * 60 + m, 9);
    EXPECT_EQ(TimeControl->Item(1)->Tag(), 3);

    // Missing keys: defaults; "Tag" defaults to 1.
    ASSERT_TRUE(mirla::ini::writeString(ini, sec, QStringLiteral("Anzahl"), QStringLiteral("4")));
    TimeControl->Load();
    ASSERT_EQ(TimeControl->Count(), 4);
    EXPECT_EQ(TimeControl->Item(4)->Tag(), 1);
    EXPECT_EQ(TimeControl->Item(4)->Aktiv(), 0);
    EXPECT_EQ(fromDateSerial(TimeControl->Item(4)->LastDayFired()).date(), QDate(1954, 10, 3));
    EXPECT_THROW(TimeControl->Item(5), IndexError);
}

// Two copies of the program in one folder: the other copy adds an entry and
// switches entry 1 (its last switch) while this one runs; this copy turns
// entry 2 off and adds one of its own. The end keeps all of it; the next
// start reads the four entries.
TEST_F(ConfigTimeControl, TheEndKeepsTheEntriesAnotherCopyWroteMeanwhile)
{
    const QString ini = Settings().SettingsFile;
    const QString sec = QStringLiteral("Zeitsteuerung");
    auto write = [&](const QString& key, const QString& value) {
        ASSERT_TRUE(mirla::ini::writeString(ini, sec, key, value));
    };
    TimeControl->Add(1, 1, 1, hm(7, 30), 2, neverFired());
    TimeControl->Add(1, 1, 1, hm(18, 0), 3, neverFired());
    ASSERT_TRUE(TimeControl->Save());
    TimeControl->Load();

    // The other copy.
    write(QStringLiteral("1LastFired"), QString::number(lastFiredToStored(at(2026, 3, 2))));
    write(QStringLiteral("Anzahl"), QStringLiteral("3"));
    for (const auto& [word, value] : {std::pair{"Aktiv", "1"},
                                      {"Typ", "0"},
                                      {"Tag", "6"},
                                      {"Zeit", "4167"},
                                      {"TagNacht", "2"},
                                      {"LastFired", "1916"}})
        write(QStringLiteral("3") + QLatin1String(word), QLatin1String(value));

    // This copy.
    TimeControl->Item(2)->Aktiv(0);
    TimeControl->Add(1, 0, 1, hm(6, 0), 2, neverFired());
    modZeitsteuerung::Zeitsteuerung_Destroy();

    modZeitsteuerung::Zeitsteuerung_Create();
    ASSERT_EQ(TimeControl->Count(), 4);
    EXPECT_EQ(fromDateSerial(TimeControl->Item(1)->LastDayFired()).date(), QDate(2026, 3, 2));
    EXPECT_EQ(TimeControl->Item(2)->Aktiv(), 0);
    EXPECT_EQ(TimeControl->Item(3)->Tag(), 6);
    int h = 0, m = 0, s = 0;
    timeOfDay(TimeControl->Item(4)->Zeit(), h, m, s);
    EXPECT_EQ(h * 60 + m, 6 * 60);

    // Nothing changed here: the end writes nothing, so the other copy's
    // later removal of an entry stays.
    write(QStringLiteral("Anzahl"), QStringLiteral("3"));
    modZeitsteuerung::Zeitsteuerung_Destroy();
    EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("Anzahl")), QStringLiteral("3"));
}

// Entries as a file holds them that the program did not write: a time of
// 7:30:15 stored as 3127 (the program itself stores 7:30 as 3125). The
// entry is found on the disk by what the file held, so the user can delete
// it and switch it off; and what the load made of it is written.
TEST_F(ConfigTimeControl, AnEntryStoredWithSecondsCanBeDeletedAndSwitchedOff)
{
    const QString ini = Settings().SettingsFile;
    const QString sec = QStringLiteral("Zeitsteuerung");
    struct Case {
        const char* what;
        std::function<void()> change;
        QString anzahl;
        QString firstAktiv;
        QString firstZeit;
    };
    const Case cases[] = {
        {"deleted", [] { TimeControl->Remove(1); }, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("4167")},
        {"switched off", [] { TimeControl->Item(1)->Aktiv(0); }, QStringLiteral("2"), QStringLiteral("0"),
         QStringLiteral("3125")},
        {"left as it is", [] {}, QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3125")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(QFile::encodeName(ini).constData())
            << "[Zeitsteuerung]\r\nAnzahl=2\r\n1Aktiv=1\r\n1Typ=1\r\n1Tag=1\r\n1Zeit=3127\r\n1TagNacht=2\r\n"
            << "1LastFired=1916\r\n2Aktiv=1\r\n2Typ=1\r\n2Tag=1\r\n2Zeit=4167\r\n2TagNacht=3\r\n2LastFired=1916\r\n";
        TimeControl->Load();
        ASSERT_EQ(TimeControl->Count(), 2);
        c.change();
        EXPECT_TRUE(modZeitsteuerung::Zeitsteuerung_Save().isEmpty());
        EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("Anzahl")), c.anzahl);
        EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("1Aktiv")), c.firstAktiv);
        EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("1Zeit")), c.firstZeit);
        TimeControl->Load();
        EXPECT_EQ(TimeControl->Count(), c.anzahl.toInt());
    }
}

// A switch that configuration 1's file cannot take (a full disk; here a
// folder in its place): told in the message window as every
// refused write is, and written on a later tick once the file can be
// written. A tick that cannot run the check while a switch's box stands logs
// the entries due as not switched.
class ConfigTimeControlSwitch : public ConfigTimeControl {
protected:
    void SetUp() override
    {
        ConfigTimeControl::SetUp();
        mirla::writenotice::Reset();
        std::ofstream(QFile::encodeName(Settings().SettingsFile).constData())
            << "[Konfig]\r\nAnzahl=2\r\nKonfig2=Nacht\r\nKonfigName2=Konfig1.txt\r\n";
        writeFile(QStringLiteral("KonfMirla"), "[MSN]\r\nstrMSN1=1111\r\nexMSN1=-1\r\n");
        writeFile(QStringLiteral("Konfig1.txt"), "[MSN]\r\nstrMSN1=5551234\r\nexMSN1=-1\r\n");
        Konfiguration::Konfig_create();
        ASSERT_TRUE(Configs && Configs->Count() == 2);
        modZeitsteuerung::SetSwitchFunction([this](std::int16_t index, std::int16_t) -> std::int16_t {
            calls.push_back(index);
            if (whileSwitching)
                whileSwitching();
            colConfig::CopyAllFromKonfToKonf(Configs->Item(index), Configs->Item(1));
            return 2;
        });
        // The telephone link is open and idle: the telephone may be tried.
        link.isConnected = true;
        mirla::Services().phoneLink = &link;
    }
    void TearDown() override
    {
        mirla::writenotice::Reset();
        ConfigTimeControl::TearDown();
    }
    QString firstMsn() const
    {
        return mirla::ini::readString(path(QStringLiteral("KonfMirla")), QStringLiteral("MSN"),
                                      QStringLiteral("strMSN1"));
    }
    std::function<void()> whileSwitching;
    mirla::testing::FakePhoneLink link;
};

// The telephone, not reached by a switch, is sent configuration 1 again a
// minute later only while the link is open and no phonebook transfer runs.
TEST_F(ConfigTimeControlSwitch, TheTelephoneIsTriedAgainOnlyWhileTheLinkIsOpenAndIdle)
{
    struct Case {
        const char* what;
        bool connected;
        std::int16_t transfer;
        bool tried;
    } const cases[] = {
        {"open and idle", true, 0, true},
        {"closed", false, 0, false},
        {"a transfer runs", true, 2, false},
    };
    int day = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeControl->Add(1, 1, 1, hm(22, 0), 2, neverFired());
        calls.clear();
        link.isConnected = c.connected;
        link.state = c.transfer;
        tick(when(2026, 3, day, 22, 0, 0), 2 * 60 + 5);
        ASSERT_GE(calls.size(), 1u);
        EXPECT_EQ(calls[0], 2);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), 1) > 0, c.tried);
        TimeControl->Remove(1);
        ++day;
    }
}

TEST_F(ConfigTimeControlSwitch, ASwitchTheDiskRefusesIsToldAndWrittenWhenRoomReturns)
{
    TimeControl->Add(1, 1, 1, hm(22, 0), 2, neverFired());
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("KonfMirla"))));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("KonfMirla")));
    modZeitsteuerung::Zeitsteuerung_Check(when(2026, 3, 2, 22, 0, 5));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Configs->Item(1)->strMSN(1), QStringLiteral("5551234"));
    EXPECT_EQ(firstMsn(), QString());
    ASSERT_EQ(prompt.windows.size(), 1u);
    EXPECT_TRUE(prompt.windows[0].contains(QStringLiteral("KonfMirla"))) << prompt.windows[0].toStdString();

    // Still full: tried again, told no more.
    tick(when(2026, 3, 2, 22, 1, 0), 30);
    EXPECT_EQ(firstMsn(), QString());
    EXPECT_EQ(prompt.windows.size(), 1u);

    ASSERT_TRUE(QDir(folder).rmdir(QStringLiteral("KonfMirla")));
    tick(when(2026, 3, 2, 22, 1, 30), 11);
    EXPECT_EQ(firstMsn(), QStringLiteral("5551234"));
    // The telephone, not reached by the switch, got configuration 1 again a
    // minute later.
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
    EXPECT_EQ(prompt.windows.size(), 1u);

    // Full again at the next day's switch: the file took a write in between,
    // so this refusal is told as the first was.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("KonfMirla"))));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("KonfMirla")));
    Configs->Item(2)->strMSN(1, QStringLiteral("5559876"));
    // The telephone is still owed configuration 1 (the fake never reaches
    // it): the retry may come before the day's switch.
    const auto before = calls.size();
    modZeitsteuerung::Zeitsteuerung_Check(when(2026, 3, 3, 22, 0, 5));
    ASSERT_EQ(std::count(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(), 2), 1);
    EXPECT_EQ(Configs->Item(1)->strMSN(1), QStringLiteral("5559876"));
    ASSERT_EQ(prompt.windows.size(), 2u);
    EXPECT_TRUE(prompt.windows[1].contains(QStringLiteral("KonfMirla"))) << prompt.windows[1].toStdString();
    tick(when(2026, 3, 3, 22, 1, 0), 30);
    EXPECT_EQ(prompt.windows.size(), 2u);
}

TEST_F(ConfigTimeControlSwitch, TicksWhileASwitchWaitsLogTheEntriesTheySkip)
{
    TimeControl->Add(1, 1, 1, hm(22, 0), 2, neverFired());
    TimeControl->Add(1, 1, 1, hm(23, 0), 2, neverFired());
    const QDateTime now = when(2026, 3, 2, 22, 0, 5);
    whileSwitching = [now] {
        for (int s = 1; s <= 3; ++s)
            modZeitsteuerung::Zeitsteuerung_Skipped(now.addSecs(s));
    };
    modZeitsteuerung::Zeitsteuerung_Check(now);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Fehler: kann Konfiguration nicht umschalten!")), 3);
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Konfiguration 2 am PC umgeschalten")), 1);
}

// The engine decides: an entry due makes the calls answer at once as the
// switch will leave configuration 1, while the switch itself waits for the
// windows' thread; it is handed over once while it waits, and not again
// when the telephone was not reached (the PC switched: done for the day); a
// switch that fails sends the calls back to what configuration 1 holds.
TEST_F(ConfigTimeControlSwitch, TheEngineAnswersWithTheSwitchAtOnceAndHandsItOverOnce)
{
    int argc = 1;
    char name[] = "mirla_config_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    UsePublishedConfig1();
    struct Restore {
        ~Restore() { UsePublishedConfig1(false); }
    } restore;
    TimeControl->Add(1, 1, 1, hm(22, 0), 2, neverFired());
    modZeitsteuerung::Zeitsteuerung_Publish();
    // The engine's ticks, on a thread of their own.
    auto engineTicks = [](const QDateTime& from, int seconds) {
        std::thread engine([&] {
            for (int i = 0; i < seconds; ++i)
                modZeitsteuerung::Zeitsteuerung_Decide(from.addSecs(i));
        });
        engine.join();
    };
    const QString decided = QStringLiteral("Zeitsteuerung: calls are answered with configuration 2 from now on");
    const QString switched =
        QStringLiteral("Zeitsteuerung: Konfiguration 2 am PC umgeschalten; Telefon nicht erreicht");

    engineTicks(when(2026, 3, 2, 22, 0, 5), 3);
    EXPECT_EQ(matchCalledNumberOnConfig1(QStringLiteral("5551234"), false), 1);
    EXPECT_EQ(Configs->Item(1)->strMSN(1), QStringLiteral("1111"));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(logCount(decided), 1);

    QCoreApplication::processEvents();
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_EQ(logCount(switched), 1);
    EXPECT_EQ(Configs->Item(1)->strMSN(1), QStringLiteral("5551234"));
    EXPECT_EQ(firstMsn(), QStringLiteral("5551234"));

    // The telephone was not reached: the switch is done all the same; what
    // the telephone owes is sent again by the windows' own tick, not by the
    // engine's.
    engineTicks(when(2026, 3, 2, 22, 0, 20), 1);
    engineTicks(when(2026, 3, 2, 22, 1, 0), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_EQ(logCount(switched), 1);
    EXPECT_EQ(logCount(decided), 1);
    EXPECT_EQ(fromDateSerial(TimeControl->Item(1)->LastDayFired()), when(2026, 3, 2, 22, 0, 5));

    // A switch that fails leaves configuration 1 as it is, and the calls
    // with it.
    Configs->Item(1)->strMSN(1, QStringLiteral("1111"));
    PublishConfig1();
    modZeitsteuerung::SetSwitchFunction([](std::int16_t, std::int16_t) -> std::int16_t { return 0; });
    engineTicks(when(2026, 3, 3, 22, 0, 0), 1);
    EXPECT_EQ(matchCalledNumberOnConfig1(QStringLiteral("5551234"), false), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(logCount(QStringLiteral("Zeitsteuerung: Fehler: kann Konfiguration nicht umschalten!")), 1);
    EXPECT_EQ(matchCalledNumberOnConfig1(QStringLiteral("1111"), false), 1);
}

} // namespace
} // namespace mirla::config::test

#include "fixture.h"

#include "colconfig.h"

#include "zeitsteuerung.h"

#include <common/inifile.h>
#include <common/settingsio.h>

#include <QFileInfo>

namespace mirla::config::test {
namespace {

class ConfigSet : public ProgramFolder {
protected:
    void TearDown() override
    {
        Configs.reset();
        ProgramFolder::TearDown();
    }
    QString ini(const QString& key, const QString& def = QStringLiteral("<none>")) const
    {
        return mirla::ini::readString(Settings().SettingsFile, QStringLiteral("Konfig"), key, def);
    }
    void setIni(const QString& key, const QString& value) const
    {
        ASSERT_TRUE(mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Konfig"), key, value));
    }
    colConfig set;
};

TEST_F(ConfigSet, NewFileNameIsTheSmallestUnused)
{
    EXPECT_EQ(set.GetNewFileName(), QStringLiteral("Konfig1.txt"));
    set.Add(QStringLiteral("a"), QStringLiteral("KonfMirla"));
    set.Add(QStringLiteral("b"), QStringLiteral("Konfig1.txt"));
    set.Add(QStringLiteral("c"), QStringLiteral("Konfig3.txt"));
    EXPECT_EQ(set.GetNewFileName(), QStringLiteral("Konfig2.txt"));
    set.Add(QStringLiteral("d"), QStringLiteral("konfig2.TXT")); // case counts
    EXPECT_EQ(set.GetNewFileName(), QStringLiteral("Konfig2.txt"));

    // A file in the program folder (left by a deleted configuration, or one
    // the list lost) is never taken, also beyond Count + 1; a name that
    // differs only in case is no obstacle.
    for (const char* name : {"Konfig2.txt", "Konfig4.txt", "Konfig5.txt", "konfig6.txt"})
        writeFile(QString::fromLatin1(name), "[MSN]\r\n");
    EXPECT_EQ(set.GetNewFileName(), QStringLiteral("Konfig6.txt"));
}

TEST_F(ConfigSet, RemoveMovesLaterOnesDown)
{
    for (const char* n : {"1", "2", "3", "4"})
        set.Add(QString::fromLatin1(n), QStringLiteral("f%1").arg(QString::fromLatin1(n)));
    set.Remove(2);
    ASSERT_EQ(set.Count(), 3);
    EXPECT_EQ(set.Item(2)->Name, QStringLiteral("3"));
    EXPECT_EQ(set.Item(3)->FileName(), QStringLiteral("f4"));
    EXPECT_THROW(set.Item(4), IndexError);
    EXPECT_THROW(set.Remove(0), IndexError);
}

TEST_F(ConfigSet, CopyAllSetsChangedExactlyWhereValuesDiffer)
{
    clsConfig* a = set.Add(QStringLiteral("a"), QStringLiteral("KonfMirla"));
    clsConfig* b = set.Add(QStringLiteral("b"), QStringLiteral("Konfig1.txt"));
    a->SetDefaultCAPI();
    b->SetDefaultCAPI();
    a->intABRufanzahl(5);
    b->intABRufanzahl(5);
    a->intABAufnahmezeit(60);
    b->intABAufnahmezeit(60);
    a->Changed(false);
    colConfig::CopyAllFromKonfToKonf(a, a);
    EXPECT_FALSE(a->Changed());

    b->strMSNText(3, QStringLiteral("Fax"));
    b->exMSNText(3, kFalse);
    b->intCAPIABOn(1, 1);
    b->strMSN(7, QStringLiteral("777"));
    b->strCAPIPIN(QStringLiteral("1111"));
    b->Changed(false);
    a->intCAPIABOn(1, 0);
    colConfig::CopyAllFromKonfToKonf(b, a);
    EXPECT_EQ(a->strMSNText(3), QStringLiteral("Fax"));
    EXPECT_EQ(a->chMSNText(3), kTrue);
    EXPECT_EQ(a->exMSNText(3), kFalse); // the source's flag replaces the setter's
    a->chMSNText(3, kFalse);
    EXPECT_FALSE(a->Changed());
    EXPECT_EQ(a->intCAPIABOn(1), 0);    // the PC answering machine stays
    EXPECT_EQ(a->strMSN(7), QString()); // rows 6..10 stay
    EXPECT_EQ(a->strCAPIPIN(), QString());

    colConfig::CopyAllFromKonfToKonf(nullptr, a); // nothing, no crash
    colConfig::CopyExFromKonfToKonf(a, nullptr);
}

TEST_F(ConfigSet, CopyExCarriesFlagsButNotContrastOrKeyZero)
{
    clsConfig src, dst;
    dst.exContrast = kTrue;
    dst.exZielwahl(0, kTrue);
    src.exZielwahl(0, kFalse);
    src.exCLIR = kTrue;
    src.exUSERColp(5, kTrue);
    src.strMSN(1, QStringLiteral("5"));
    colConfig::CopyExFromKonfToKonf(&src, &dst);
    EXPECT_EQ(dst.exContrast, kTrue);
    EXPECT_EQ(dst.exZielwahl(0), kTrue);
    EXPECT_EQ(dst.exCLIR, kTrue);
    EXPECT_EQ(dst.exUSERColp(5), kTrue);
    EXPECT_EQ(dst.exMSN(1), kTrue);
    EXPECT_EQ(dst.strMSN(1), QString());
    EXPECT_FALSE(dst.Changed());
}

TEST_F(ConfigSet, DeletingARowThroughAnEmptyConfiguration)
{
    clsConfig edited, blank;
    edited.SetDefaultCAPI();
    edited.strMSN(2, QStringLiteral("222"));
    edited.intMSNAnsage(2, 3);
    edited.strMSN(8, QStringLiteral("888"));
    colConfig::CopyExFromKonfToKonf(&edited, &blank);
    colConfig::CopyMSNfromKonfToKonf(&blank, &edited, 2, 2);
    colConfig::CopyMSNfromKonfToKonf(&blank, &edited, 8, 8);
    EXPECT_EQ(edited.strMSN(2), QString());
    EXPECT_EQ(edited.intMSNAnsage(2), 0);
    EXPECT_EQ(edited.exMSN(2), kTrue);  // rows 1..5 keep their flags
    EXPECT_EQ(edited.exMSN(8), kFalse); // rows 6..10 lose them
    EXPECT_EQ(edited.strMSNRufartFile(2), QString());
}

TEST_F(ConfigSet, MsnNames)
{
    QString empty;
    EXPECT_EQ(set.trlMSNName(empty, true), modLanguage::GetLangString(5160));
    clsConfig* c = set.Add(QStringLiteral("t"), QStringLiteral("KonfMirla"));
    c->strMSN(2, QStringLiteral("4711"));
    c->strMSNText(2, QStringLiteral("Büro"));
    c->strMSN(3, QStringLiteral("4712"));
    struct {
        const char* given;
        const char* shown;
        const char* after;
    } cases[] = {
        {"B", "Büro", "B"},         {"C", "4712", "C"},    {"D", "D", "D"},       {"b", "b", "b"},
        {" 4711 ", "Büro", "4711"}, {"999", "999", "999"}, {"xyz", "xyz", "xyz"},
    };
    for (const auto& t : cases) {
        QString msn = QString::fromUtf8(t.given);
        EXPECT_EQ(set.trlMSNName(msn, false), QString::fromUtf8(t.shown)) << t.given;
        EXPECT_EQ(msn, QString::fromUtf8(t.after)) << t.given;
    }
    QString blank = QStringLiteral("  ");
    EXPECT_EQ(set.trlMSNName(blank, false), modLanguage::GetLangString(5160));
}

TEST_F(ConfigSet, FirstConfigurationOfTheProgramSetPublishesItsRows)
{
    Configs = std::make_unique<colConfig>();
    clsConfig* first = Configs->Add(QStringLiteral("t"), QStringLiteral("KonfMirla"));
    Configs->Add(QStringLiteral("u"), QStringLiteral("Konfig1.txt"))->strMSN(1, QStringLiteral("1"));
    first->strMSN(4, QStringLiteral("0301"));
    EXPECT_EQ(matchCalledNumberOnConfig1(QStringLiteral("0301"), false), 4);
    EXPECT_EQ(matchCalledNumberOnConfig1(QStringLiteral("1"), false), 0);
    // A scratch set does not take over.
    set.Add(QStringLiteral("scratch"), QStringLiteral("x"))->strMSN(1, QStringLiteral("1"));
    EXPECT_EQ(matchCalledNumberOnConfig1(QStringLiteral("1"), false), 0);
    Configs->Remove(1); // never done by the program, but the next one speaks then
    EXPECT_EQ(matchCalledNumberOnConfig1(QStringLiteral("1"), false), 1);
}

// --- Start-up and shutdown --------------------------------------------------

TEST_F(ConfigSet, FirstStartMakesBothConfigurations)
{
    Konfiguration::Konfig_create();
    ASSERT_TRUE(Configs);
    ASSERT_EQ(Configs->Count(), 2);
    EXPECT_EQ(Configs->Item(1)->Name, modLanguage::GetLangString(5200));
    EXPECT_EQ(Configs->Item(1)->FileName(), QStringLiteral("KonfMirla"));
    EXPECT_EQ(Configs->Item(1)->strMSN(1), QStringLiteral("*"));
    EXPECT_EQ(Configs->Item(2)->Name, modLanguage::GetLangString(5201));
    EXPECT_EQ(Configs->Item(2)->FileName(), QStringLiteral("Konfig1.txt"));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Konfig1.txt"))));
    if (modLanguage::IsBound()) {
        EXPECT_EQ(Configs->Item(1)->Name, QStringLiteral("Telefon Konfiguration"));
    }

    EXPECT_TRUE(Konfiguration::Konfig_destroy());
    EXPECT_FALSE(Configs);
    EXPECT_EQ(ini(QStringLiteral("Anzahl")), QStringLiteral("2"));
    EXPECT_EQ(ini(QStringLiteral("Konfig2")), modLanguage::GetLangString(5201));
    EXPECT_EQ(ini(QStringLiteral("KonfigName2")), QStringLiteral("Konfig1.txt"));
    EXPECT_EQ(ini(QStringLiteral("Konfig1")), QStringLiteral("<none>"));
    EXPECT_TRUE(log().contains(QStringLiteral("Konfiguration Konfig_create Begin")));
    EXPECT_TRUE(log().contains(QStringLiteral("Konfiguration Konfig_create End")));
}

// A first start whose list never reached the settings file (a disk with no
// room for the file's rewrite): the next start is a first start again and
// takes the configuration that first start made, as the user changed it,
// rather than adding another one beside it.
TEST_F(ConfigSet, AFirstStartWhoseListWasNotStoredTakesItsConfigurationAgain)
{
    Konfiguration::Konfig_create();
    ASSERT_EQ(Configs->Count(), 2);
    Configs->Item(2)->strMSN(1, QStringLiteral("5551"));
    ASSERT_TRUE(Configs->Item(2)->Save());
    Configs.reset();

    Konfiguration::Konfig_create();
    ASSERT_EQ(Configs->Count(), 2);
    EXPECT_EQ(Configs->Item(2)->Name, modLanguage::GetLangString(5201));
    EXPECT_EQ(Configs->Item(2)->FileName(), QStringLiteral("Konfig1.txt"));
    EXPECT_EQ(Configs->Item(2)->strMSN(1), QStringLiteral("5551"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Konfig2.txt"))));
}

TEST_F(ConfigSet, CountFromTheSettingsFile)
{
    struct {
        const char* anzahl;
        int count;
    } cases[] = {{"1", 1}, {"0", 2}, {"-3", 2}};
    for (const auto& t : cases) {
        setIni(QStringLiteral("Anzahl"), QString::fromLatin1(t.anzahl));
        Konfiguration::Konfig_create();
        EXPECT_EQ(Configs->Count(), t.count) << t.anzahl;
        Configs.reset();
    }
}

TEST_F(ConfigSet, MissingNamesGetDefaults)
{
    setIni(QStringLiteral("Anzahl"), QStringLiteral("3"));
    setIni(QStringLiteral("Konfig2"), QStringLiteral("Nacht"));
    setIni(QStringLiteral("KonfigName2"), QStringLiteral("Konfig1.txt"));
    writeFile(QStringLiteral("Konfig1.txt"), "[MSN]\r\nexMSN1=-1\r\nstrMSN1=55\r\n");
    Konfiguration::Konfig_create();
    ASSERT_EQ(Configs->Count(), 3);
    EXPECT_EQ(Configs->Item(2)->Name, QStringLiteral("Nacht"));
    EXPECT_EQ(Configs->Item(2)->strMSN(1), QStringLiteral("55"));
    EXPECT_EQ(Configs->Item(3)->Name, QStringLiteral("Konfig3"));
    EXPECT_EQ(Configs->Item(3)->FileName(), QStringLiteral("Konfig2.txt"));
    EXPECT_EQ(Configs->Item(3)->strMSN(1), QStringLiteral("*")); // no file: fresh
}

TEST_F(ConfigSet, ShutdownAfterARemovalClosesTheList)
{
    setIni(QStringLiteral("Anzahl"), QStringLiteral("4"));
    for (int i = 2; i <= 4; ++i) {
        setIni(QStringLiteral("Konfig%1").arg(i), QStringLiteral("K%1").arg(i));
        setIni(QStringLiteral("KonfigName%1").arg(i), QStringLiteral("Konfig%1.txt").arg(i - 1));
    }
    Konfiguration::Konfig_create();
    Configs->Remove(3);
    const QString quoted = QStringLiteral("\"Nacht\" ");
    Configs->Item(2)->Name = quoted;
    EXPECT_TRUE(Konfiguration::Konfig_destroy());
    EXPECT_EQ(ini(QStringLiteral("Anzahl")), QStringLiteral("3"));
    EXPECT_EQ(ini(QStringLiteral("Konfig2")), quoted); // reads back as it was
    EXPECT_EQ(ini(QStringLiteral("Konfig3")), QStringLiteral("K4"));
    EXPECT_EQ(ini(QStringLiteral("KonfigName3")), QStringLiteral("Konfig3.txt"));
    EXPECT_EQ(ini(QStringLiteral("Konfig4")), QStringLiteral("K4"));     // stale, ignored
    EXPECT_EQ(matchCalledNumberOnConfig1(QStringLiteral("1"), true), 0); // gone with the set
}

TEST_F(ConfigSet, OneFailingSaveDoesNotStopTheOthers)
{
    setIni(QStringLiteral("Anzahl"), QStringLiteral("3"));
    setIni(QStringLiteral("KonfigName2"), QStringLiteral("Konfig1.txt"));
    setIni(QStringLiteral("KonfigName3"), QStringLiteral("Konfig2.txt"));
    Konfiguration::Konfig_create();
    QDir(folder).mkdir(QStringLiteral("Konfig1.txt")); // configuration 2 cannot be written
    Configs->Item(2)->strMSN(2, QStringLiteral("2222"));
    Configs->Item(3)->strMSN(2, QStringLiteral("3333"));
    EXPECT_FALSE(Konfiguration::Konfig_destroy());
    EXPECT_FALSE(Configs);
    EXPECT_TRUE(log().contains(QStringLiteral("Konfiguration Konfig_destroy Error:")));
    EXPECT_EQ(
        mirla::ini::readString(path(QStringLiteral("Konfig2.txt")), QStringLiteral("MSN"), QStringLiteral("strMSN2")),
        QStringLiteral("3333"));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("KonfMirla"))));
}

// A settings file that cannot be read (a crash left NUL bytes in it) reads
// as a first start, but costs no stored configuration: the new one does not
// take the stored one's file, and at shutdown nothing that belongs to the
// settings file is written back, not even once the file is readable again.
TEST_F(ConfigSet, UnreadableSettingsFileCostsNoStoredConfiguration)
{
    clsConfig stored;
    stored.FileName(QStringLiteral("Konfig1.txt"));
    stored.SetDefaultCAPI();
    stored.strMSNText(1, QStringLiteral("Buero"));
    ASSERT_TRUE(stored.Save());
    const QByteArray storedBytes = readFile(QStringLiteral("Konfig1.txt"));
    static const char raw[] = "[Konfig]\r\nAnzahl=2\r\nKonfig2=Buero\r\nKonfigName2=Konfig1.txt\r\n\0\0\0";
    writeFile(QStringLiteral("Mirla.ini"), QByteArray(raw, sizeof raw - 1));

    Zadad30::SettingsLoad();
    ASSERT_FALSE(Settings().SettingsFileLoaded);
    Settings().PhoneType = 1;
    Log_Modul::SetEnabled(true);

    Konfiguration::Konfig_create();
    modZeitsteuerung::Zeitsteuerung_Create();
    ASSERT_EQ(Configs->Count(), 2);
    EXPECT_EQ(Configs->Item(2)->FileName(), QStringLiteral("Konfig2.txt"));
    EXPECT_EQ(readFile(QStringLiteral("Konfig1.txt")), storedBytes);
    // The list cannot name it, so it is not written either.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Konfig2.txt"))));

    const QByteArray repaired("[Konfig]\r\nAnzahl=2\r\nKonfig2=Buero\r\nKonfigName2=Konfig1.txt\r\n"
                              "[Zeitsteuerung]\r\nAnzahl=1\r\n1Aktiv=1\r\n1Typ=2\r\n");
    writeFile(QStringLiteral("Mirla.ini"), repaired);
    Configs->Item(1)->strMSNText(1, QStringLiteral("changed"));
    Configs->Item(2)->strMSNText(1, QStringLiteral("changed"));
    EXPECT_TRUE(Konfiguration::Konfig_destroy());
    modZeitsteuerung::Zeitsteuerung_Destroy();
    EXPECT_FALSE(Configs);
    EXPECT_EQ(readFile(QStringLiteral("Mirla.ini")), repaired);
    EXPECT_EQ(readFile(QStringLiteral("Konfig1.txt")), storedBytes);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("KonfMirla"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Konfig2.txt"))));
    EXPECT_TRUE(log().contains(QStringLiteral("Konfig_destroy: settings file was not read at start")));
    EXPECT_TRUE(log().contains(QStringLiteral("Zeitsteuerung: settings file was not read at start")));
}

// A save at once writes only what changed since the file was read or last
// written, each file whole; a file that cannot be written is answered and
// keeps what it had, and the next save tries it again.
// A name the load cut (longer than a text the settings file gives) is the
// name the configuration runs with: the next save writes it so.
TEST_F(ConfigSet, AListNameTheLoadCutIsWrittenByTheNextSave)
{
    setIni(QStringLiteral("Anzahl"), QStringLiteral("2"));
    setIni(QStringLiteral("Konfig2"), QString(300, QLatin1Char('n')));
    setIni(QStringLiteral("KonfigName2"), QStringLiteral("Konfig1.txt"));
    writeFile(QStringLiteral("Konfig1.txt"), "[MSN]\r\nstrMSN1=1111\r\nexMSN1=-1\r\n");
    Konfiguration::Konfig_create();
    ASSERT_EQ(Configs->Count(), 2);
    const QString name = Configs->Item(2)->Name;
    ASSERT_LT(name.size(), 300);
    EXPECT_TRUE(Konfiguration::Konfig_save().isEmpty());
    EXPECT_EQ(ini(QStringLiteral("Konfig2")), name);
    EXPECT_EQ(ini(QStringLiteral("KonfigName2")), QStringLiteral("Konfig1.txt"));
}

TEST_F(ConfigSet, SaveAtOnceWritesWhatChangedAndAnswersWhatItCannot)
{
    setIni(QStringLiteral("Anzahl"), QStringLiteral("3"));
    setIni(QStringLiteral("KonfigName2"), QStringLiteral("Konfig1.txt"));
    setIni(QStringLiteral("KonfigName3"), QStringLiteral("Konfig2.txt"));
    writeFile(QStringLiteral("Konfig1.txt"), "[MSN]\r\nstrMSN1=1111\r\nexMSN1=-1\r\n");
    Konfiguration::Konfig_create();
    ASSERT_EQ(Configs->Count(), 3);

    // Nothing changed: no configuration file is written, not even a missing one.
    EXPECT_TRUE(Konfiguration::Konfig_save().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("KonfMirla"))));
    EXPECT_EQ(readFile(QStringLiteral("Konfig1.txt")), QByteArray("[MSN]\r\nstrMSN1=1111\r\nexMSN1=-1\r\n"));

    Configs->Item(1)->intCAPIABRufanzahl(1, 3);
    EXPECT_TRUE(Konfiguration::Konfig_save().isEmpty());
    EXPECT_EQ(mirla::ini::readString(path(QStringLiteral("KonfMirla")), QStringLiteral("MSN"),
                                     QStringLiteral("intCAPIABRufanzahl1")),
              QStringLiteral("3"));
    EXPECT_EQ(readFile(QStringLiteral("Konfig1.txt")), QByteArray("[MSN]\r\nstrMSN1=1111\r\nexMSN1=-1\r\n"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Konfig2.txt"))));

    // Configuration 3's file cannot be written (a folder holds its name):
    // answered alone, the others and the list are written, and the next
    // save tries it again.
    QDir(folder).mkdir(QStringLiteral("Konfig2.txt"));
    Configs->Item(2)->strMSN(1, QStringLiteral("2222"));
    Configs->Item(3)->strMSN(1, QStringLiteral("3333"));
    Configs->Item(3)->Name = QStringLiteral("Urlaub");
    EXPECT_EQ(Konfiguration::Konfig_save(), QStringList{path(QStringLiteral("Konfig2.txt"))});
    EXPECT_EQ(
        mirla::ini::readString(path(QStringLiteral("Konfig1.txt")), QStringLiteral("MSN"), QStringLiteral("strMSN1")),
        QStringLiteral("2222"));
    EXPECT_EQ(ini(QStringLiteral("Konfig3")), QStringLiteral("Urlaub"));
    ASSERT_TRUE(QDir(folder).rmdir(QStringLiteral("Konfig2.txt")));
    EXPECT_TRUE(Konfiguration::Konfig_save().isEmpty());
    EXPECT_EQ(
        mirla::ini::readString(path(QStringLiteral("Konfig2.txt")), QStringLiteral("MSN"), QStringLiteral("strMSN1")),
        QStringLiteral("3333"));
}

// A configuration file that cannot be read (a NUL byte in it) is told at
// start with its file, runs on defaults and is kept byte for byte by the
// saves at once and at the end, run after run.
TEST_F(ConfigSet, UnreadableConfigurationIsToldAndKeptUntilTheUserChangesIt)
{
    setIni(QStringLiteral("Anzahl"), QStringLiteral("2"));
    setIni(QStringLiteral("KonfigName2"), QStringLiteral("Konfig1.txt"));
    static const char raw[] = "[MSN]\r\nstrMSN1=5551\r\nexMSN1=-1\r\nintCAPIABOn1=1\r\n\0intCAPIABRufanzahl1=3\r\n";
    const QByteArray damaged(raw, sizeof raw - 1);
    writeFile(QStringLiteral("KonfMirla"), damaged);
    writeFile(QStringLiteral("Konfig1.txt"), "[MSN]\r\nstrMSN1=1111\r\nexMSN1=-1\r\n");

    for (int run = 1; run <= 2; ++run) {
        prompt.messages.clear();
        Konfiguration::Konfig_create();
        ASSERT_EQ(prompt.messages.size(), 1u) << run;
        EXPECT_EQ(prompt.messages[0],
                  modLanguage::GetLangString(1330) + QStringLiteral("\r\n") +
                      QDir::toNativeSeparators(path(QStringLiteral("KonfMirla"))));
        EXPECT_EQ(Configs->Item(1)->strMSN(1), QStringLiteral("*"));
        EXPECT_EQ(Configs->Item(1)->intCAPIABOn(1), 0);
        EXPECT_TRUE(Konfiguration::Konfig_save().isEmpty());
        Configs->Item(2)->strMSN(1, QStringLiteral("2222"));
        EXPECT_TRUE(Konfiguration::Konfig_save().isEmpty());
        EXPECT_EQ(readFile(QStringLiteral("KonfMirla")), damaged);
        EXPECT_TRUE(Konfiguration::Konfig_destroy());
        EXPECT_EQ(readFile(QStringLiteral("KonfMirla")), damaged);
    }

    // A change the user makes to that configuration cannot be stored over
    // the damaged file: it is answered as not written, and the file is
    // still as it was, also after the end's save.
    Konfiguration::Konfig_create();
    Configs->Item(1)->intCAPIABRufanzahl(1, 4);
    EXPECT_EQ(Konfiguration::Konfig_save(), QStringList{path(QStringLiteral("KonfMirla"))});
    EXPECT_FALSE(Konfiguration::Konfig_destroy());
    EXPECT_EQ(readFile(QStringLiteral("KonfMirla")), damaged);
}

// The notice says whether the telephone's own configuration is among the
// files cut short: only then does the telephone run on defaults.
TEST_F(ConfigSet, TheNoticeOfAConfigurationCutShortSaysWhetherTheTelephonesIsWhole)
{
    static const char raw[] = "[MSN]\r\nstrMSN1=5551\r\n\0x\r\n";
    const QByteArray damaged(raw, sizeof raw - 1);
    const QByteArray whole("[MSN]\r\nstrMSN1=1111\r\nexMSN1=-1\r\n");
    struct Case {
        const char* name;
        bool telephoneCut, otherCut;
        int text;
    } const cases[] = {
        {"the telephone's alone", true, false, 1330},
        {"another alone", false, true, 1331},
        {"both", true, true, 1330},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setIni(QStringLiteral("Anzahl"), QStringLiteral("2"));
        setIni(QStringLiteral("KonfigName2"), QStringLiteral("Konfig1.txt"));
        writeFile(QStringLiteral("KonfMirla"), c.telephoneCut ? damaged : whole);
        writeFile(QStringLiteral("Konfig1.txt"), c.otherCut ? damaged : whole);
        QStringList files;
        if (c.telephoneCut)
            files << QDir::toNativeSeparators(path(QStringLiteral("KonfMirla")));
        if (c.otherCut)
            files << QDir::toNativeSeparators(path(QStringLiteral("Konfig1.txt")));
        prompt.messages.clear();
        Konfiguration::Konfig_create();
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_EQ(prompt.messages[0],
                  modLanguage::GetLangString(c.text) + QStringLiteral("\r\n") + files.join(QStringLiteral("\r\n")));
        Konfiguration::Konfig_destroy();
    }
}

// Two copies of the program in one folder ("AllowMultipleInstance"): the
// other copy writes its changes while this one runs (its saves at once write
// as its end does). This copy's end keeps every configuration and key the
// other wrote, and puts its own changes into them: a configuration it added
// or removed, a text it changed.
TEST_F(ConfigSet, TheEndKeepsWhatAnotherCopyWroteMeanwhile)
{
    struct Case {
        const char* what;
        bool removeSecond; // this copy removes configuration 2 (else: changes it and adds one)
        QStringList names, files;
    } cases[] = {
        {"this copy adds and changes",
         false,
         {QStringLiteral("Tag"), QStringLiteral("Nacht"), QStringLiteral("Urlaub"), QStringLiteral("Neu")},
         {QStringLiteral("Konfig1.txt"), QStringLiteral("Konfig2.txt"), QStringLiteral("Konfig3.txt"),
          QStringLiteral("Konfig4.txt")}},
        {"this copy removes",
         true,
         {QStringLiteral("Nacht"), QStringLiteral("Urlaub")},
         {QStringLiteral("Konfig2.txt"), QStringLiteral("Konfig3.txt")}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        QFile::remove(Settings().SettingsFile);
        for (const char* f : {"Konfig1.txt", "Konfig2.txt", "Konfig3.txt", "Konfig4.txt", "KonfMirla"})
            QFile::remove(path(QString::fromLatin1(f)));
        setIni(QStringLiteral("Anzahl"), QStringLiteral("3"));
        setIni(QStringLiteral("Konfig2"), QStringLiteral("Tag"));
        setIni(QStringLiteral("KonfigName2"), QStringLiteral("Konfig1.txt"));
        setIni(QStringLiteral("Konfig3"), QStringLiteral("Nacht"));
        setIni(QStringLiteral("KonfigName3"), QStringLiteral("Konfig2.txt"));
        writeFile(QStringLiteral("Konfig1.txt"), "[MSN]\r\nstrMSN1=1111\r\nexMSN1=-1\r\nstrMSNText1=Tag\r\n");
        writeFile(QStringLiteral("Konfig2.txt"), "[MSN]\r\nstrMSN1=2222\r\nexMSN1=-1\r\nstrMSNText1=Nacht\r\n");
        Konfiguration::Konfig_create();
        ASSERT_EQ(Configs->Count(), 3);

        // The other copy: a configuration of its own, a new text in
        // configuration 3's file.
        writeFile(QStringLiteral("Konfig3.txt"), "[MSN]\r\nstrMSN1=3333\r\nexMSN1=-1\r\n");
        setIni(QStringLiteral("Anzahl"), QStringLiteral("4"));
        setIni(QStringLiteral("Konfig4"), QStringLiteral("Urlaub"));
        setIni(QStringLiteral("KonfigName4"), QStringLiteral("Konfig3.txt"));
        ASSERT_TRUE(mirla::ini::writeString(path(QStringLiteral("Konfig2.txt")), QStringLiteral("MSN"),
                                            QStringLiteral("strMSNText1"), QStringLiteral("Abend")));

        if (t.removeSecond) {
            Configs->Remove(2);
        } else {
            Configs->Item(2)->strMSNText(1, QStringLiteral("Buero"));
            Configs->Add(QStringLiteral("Neu"), Configs->GetNewFileName())->SetDefaultCAPI();
            // A save at once on the way, then the end.
            EXPECT_TRUE(Konfiguration::Konfig_save().isEmpty());
        }
        EXPECT_TRUE(Konfiguration::Konfig_destroy());

        EXPECT_EQ(ini(QStringLiteral("Anzahl")), QString::number(t.names.size() + 1));
        for (int i = 0; i < t.names.size(); ++i) {
            EXPECT_EQ(ini(QStringLiteral("Konfig%1").arg(i + 2)), t.names[i]);
            EXPECT_EQ(ini(QStringLiteral("KonfigName%1").arg(i + 2)), t.files[i]);
        }
        auto text = [this](const char* file) {
            return mirla::ini::readString(path(QString::fromLatin1(file)), QStringLiteral("MSN"),
                                          QStringLiteral("strMSNText1"));
        };
        EXPECT_EQ(text("Konfig2.txt"), QStringLiteral("Abend")); // not reverted
        EXPECT_EQ(text("Konfig1.txt"), t.removeSecond ? QStringLiteral("Tag") : QStringLiteral("Buero"));

        // The next start has them all.
        Konfiguration::Konfig_create();
        ASSERT_EQ(Configs->Count(), t.names.size() + 1);
        for (int i = 0; i < t.names.size(); ++i)
            EXPECT_EQ(Configs->Item(i + 2)->FileName(), t.files[i]);
        Configs.reset();
    }
}

// A configuration file that cannot be read (a NUL byte in a value) runs on
// the defaults a missing file gives, as the user is told: row 1 answers
// every number, never an empty record.
TEST_F(ConfigSet, AConfigurationThatCannotBeReadRunsOnItsDefaults)
{
    static const char raw[] = "[MSN]\r\nstrMSN1=5551\r\nexMSN1=-1\r\nstrMSNText1=Bu\0ro\r\n";
    writeFile(QStringLiteral("Konfig1.txt"), QByteArray(raw, sizeof raw - 1));
    clsConfig c;
    c.FileName(QStringLiteral("Konfig1.txt"));
    EXPECT_FALSE(c.Load());
    EXPECT_TRUE(c.FileUnread());
    EXPECT_EQ(c.strMSN(1), QStringLiteral("*"));
    EXPECT_EQ(c.exMSN(1), kTrue);
    EXPECT_EQ(c.intMSNVol(2), 6);
    EXPECT_EQ(c.strMSNRufartFile(1), QStringLiteral("ring.wav"));
    EXPECT_EQ(c.intCAPIABRufanzahl(1), 5);
    EXPECT_TRUE(c.SavedAsIs());
}

} // namespace
} // namespace mirla::config::test

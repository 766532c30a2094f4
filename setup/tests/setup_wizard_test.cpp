/*
 * Drives the setup wizard in-process through its three pages against a registry Store kept in a
 * temporary folder. The tests check which language entries are offered, which texts the pages and
 * Qt's buttons show, what the Store holds after the commit on the area-code page, and that leaving
 * early writes nothing. The fixture prepares language libraries, help files and stored values
 * first, then open() builds the wizard, because startSession reads the store, command line and
 * system language at construction. Widgets and pages are found by object name, and next() presses
 * Next or Commit, whichever the current page uses.
 */
#include "setupstrings.h"
#include "setupwizard.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

using namespace mirla::setup;
using namespace mirla::setup::test;
using mirla::registry::Root;
using mirla::registry::Store;
using mirla::registry::Value;

namespace {

// Every value these tests read or write sits under Root::LocalMachine at this key.
constexpr auto kKey = mirla::registry::kProductKey;

struct HelpCall {
    QString file;
    int context;
};

// Stands in for the help viewer and only records each file and context it is asked to show, so
// Help presses can be checked without opening anything.
class RecordingHelp : public HelpViewer {
public:
    void show(const QString& file, int context) override { calls.push_back({file, context}); }
    std::vector<HelpCall> calls;
};

// Each test gets a fresh temporary folder. bin holds language libraries and cwd holds help files.
// The registry file lies under config/QUARN, which SetUp never creates, so tests can check that
// cancelling leaves neither the file nor its folder.
class SetupWizardTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // These initializers use dir, and store uses regPath, so declaration order must stay dir,
    // paths, then store.
    QString libs = dir.filePath(QStringLiteral("bin"));
    QString cwd = dir.filePath(QStringLiteral("cwd"));
    QString regPath = dir.filePath(QStringLiteral("config/QUARN/Mirla.reg"));
    Store store{regPath.toStdString()};
    RecordingHelp help;
    std::unique_ptr<SetupWizard> wizard;
    QStringList errors;

    void SetUp() override
    {
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        QDir(dir.path()).mkpath(QStringLiteral("cwd"));
    }

    // Replacing wizard destroys any earlier one. The session is built from the store's current
    // contents, so values and libraries must be in place before this call. processEvents lets the
    // shown window settle before tests inspect it.
    void open(int systemLanguage = kLangEnglish, const QString& commandLine = {})
    {
        WizardEnvironment env;
        env.store = &store;
        env.libraryFolder = libs;
        env.helpFolder = cwd;
        env.help = &help;
        env.systemLanguage = systemLanguage;
        // Collects error texts instead of showing a dialog; the parent widget is ignored.
        env.reportError = [this](QWidget*, const QString& text) { errors << text; };
        wizard = std::make_unique<SetupWizard>(env, startSession(commandLine, cwd, store, systemLanguage));
        wizard->show();
        QApplication::processEvents();
    }

    // The store returns 0 on success; anything else fails the test at once.
    void setValue(const char* name, const Value& v) { ASSERT_EQ(store.setValue(Root::LocalMachine, kKey, name, v), 0); }
    // The query result is ignored, so a name the store lacks yields a default-constructed Value.
    Value value(const char* name)
    {
        Value v;
        store.queryValue(Root::LocalMachine, kKey, name, v);
        return v;
    }

    // Records a failure naming the object name when no child of type T has that name.
    template <typename T> T* child(const char* name)
    {
        T* w = wizard->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* list() { return child<QComboBox>("1009"); }
    AreaCodeEdit* edit() { return child<AreaCodeEdit>("1020"); }
    QCheckBox* pbx() { return child<QCheckBox>("1022"); }
    QString label(const char* name) { return child<QLabel>(name)->text(); }

    QStringList entries()
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->itemText(i);
        return out;
    }

    QAbstractButton* button(QWizard::WizardButton which) { return wizard->button(which); }
    // Asserts the button is visible and enabled before clicking, so a step that should be
    // impossible fails instead of silently doing nothing.
    void next()
    {
        // The area-code page's Next is the commit button.
        const bool commit = wizard->currentPage()->isCommitPage();
        QAbstractButton* b = button(commit ? QWizard::CommitButton : QWizard::NextButton);
        ASSERT_TRUE(b->isVisible() && b->isEnabled());
        b->click();
        QApplication::processEvents();
    }
    void back()
    {
        button(QWizard::BackButton)->click();
        QApplication::processEvents();
    }
};

} // namespace

// No language library is installed and the system language is English, yet the welcome label must
// equal the German welcome string.
TEST_F(SetupWizardTest, PagesAndButtons)
{
    open();
    EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Mirla Setup"));
    EXPECT_EQ(wizard->currentPage()->objectName(), QStringLiteral("106"));
    EXPECT_EQ(label("1005"), SetupHelper::GetLangString(kLangGerman, kTextWelcome));
    EXPECT_FALSE(button(QWizard::BackButton)->isVisible() && button(QWizard::BackButton)->isEnabled());
    EXPECT_TRUE(button(QWizard::HelpButton)->isVisible());

    next();
    EXPECT_EQ(wizard->currentPage()->objectName(), QStringLiteral("108"));
    EXPECT_TRUE(button(QWizard::BackButton)->isEnabled());
    // On the area-code page the Commit button must read the same as Next, so the commit looks like
    // an ordinary step.
    EXPECT_EQ(button(QWizard::CommitButton)->text(), button(QWizard::NextButton)->text());

    next();
    EXPECT_EQ(wizard->currentPage()->objectName(), QStringLiteral("111"));
    // The finish page offers no way back, and Cancel reads "Close".
    EXPECT_FALSE(button(QWizard::BackButton)->isVisible() && button(QWizard::BackButton)->isEnabled());
    EXPECT_FALSE(button(QWizard::NextButton)->isVisible());
    EXPECT_TRUE(button(QWizard::FinishButton)->isVisible());
    EXPECT_EQ(button(QWizard::CancelButton)->text(), QStringLiteral("Close"));
    EXPECT_EQ(label("1002"), QStringLiteral("The Software was installed successfully."));

    button(QWizard::FinishButton)->click();
    EXPECT_FALSE(wizard->isVisible());
}

// A stored Language of 19 preselects Nederlands even though the system is German. Committing keeps
// 19, and the finish text stays English because Dutch has no finish text of its own (see
// TextsOfEveryLanguage).
TEST_F(SetupWizardTest, GermanAndDutchInstalledWithDutchStored)
{
    installLibraries(libs, {"de", "nl"});
    setValue("Language", [] {
        Value v;
        v.type = mirla::registry::kDword;
        v.number = 19;
        return v;
    }());
    open(kLangGerman);

    EXPECT_EQ(entries(), (QStringList{QStringLiteral("Deutsch"), QStringLiteral("Nederlands")}));
    EXPECT_EQ(list()->currentText(), QStringLiteral("Nederlands"));
    next();
    EXPECT_EQ(label("1021"),
              QStringLiteral("Voer hier uw netnummer in (bijvoorbeeld 010 voor "
                             "Amsterdam). Dit nummer wordt toegevoegd aan alle "
                             "nummers zonder netnummer."));
    EXPECT_EQ(pbx()->text(), QStringLiteral("Aangesloten op centrale"));
    next();
    EXPECT_EQ(value("Language").number, 19u);
    EXPECT_EQ(label("1002"), QStringLiteral("The Software was installed successfully."));
}

// With no key stored, the German system language gives displayLanguage 7 while storedLanguage
// stays 0. Committing writes Language 7 as a DWORD, NBST 0, and empty strings for Vorwahl, AKZ and
// AKZIN.
TEST_F(SetupWizardTest, NoKeyGermanSystemStoresThePreselectedEntry)
{
    installLibraries(libs, {"de", "uk"});
    open(kLangGerman);
    EXPECT_EQ(wizard->session().displayLanguage, 7);
    EXPECT_EQ(wizard->session().settings.storedLanguage, 0);
    EXPECT_EQ(list()->currentText(), QStringLiteral("Deutsch"));
    next();
    EXPECT_EQ(pbx()->text(), QStringLiteral("Betrieb an Nebenstellenanlage"));
    EXPECT_TRUE(edit()->text().isEmpty());
    EXPECT_FALSE(pbx()->isChecked());
    next();
    EXPECT_EQ(value("Language").type, mirla::registry::kDword);
    EXPECT_EQ(value("Language").number, 7u);
    EXPECT_EQ(value("NBST").number, 0u);
    EXPECT_EQ(value("Vorwahl").type, mirla::registry::kString);
    EXPECT_EQ(value("Vorwahl").text, "");
    EXPECT_EQ(value("AKZ").text, "");
    EXPECT_EQ(value("AKZIN").text, "");
    EXPECT_EQ(label("1002"), QStringLiteral("Die Software wurde erfolgreich installiert."));
}

// The uk and fi libraries both appear as "English". Picking the second switches displayLanguage to
// Finnish and stores 11 on commit, while the page texts stay English.
TEST_F(SetupWizardTest, SecondEnglishEntryIsFinnish)
{
    installLibraries(libs, {"uk", "fi"});
    open(kLangDutch);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("English"), QStringLiteral("English")}));
    EXPECT_EQ(list()->currentIndex(), 0);
    list()->setCurrentIndex(1);
    EXPECT_EQ(wizard->session().displayLanguage, kLangFinnish);
    next();
    EXPECT_EQ(label("1024"),
              QStringLiteral("Is your telephone connected to a switchboard? Do you "
                             "have to dial 0 to get an outside line? Then you "
                             "should activate this option."));
    next();
    EXPECT_EQ(value("Language").number, 11u);
}

// Each language is installed alone into its own folder, so the list holds exactly one entry. The
// area hint is compared by prefix because the label continues after it, as the full Dutch text in
// GermanAndDutchInstalledWithDutchStored shows.
TEST_F(SetupWizardTest, TextsOfEveryLanguage)
{
    struct Case {
        const char* code;
        const char* name;
        const char* areaHint;
        const char* option;
        const char* finish;
    };
    const Case cases[] = {
        {"de", "Deutsch", "Sie können hier die Vorwahl Ihres Ortsnetzes eingeben (z.B. 089 für München).",
         "Betrieb an Nebenstellenanlage", "Die Software wurde erfolgreich installiert."},
        {"uk", "English", "You can enter your area code here (for example 089 for munich, germany).",
         "Connected to switchboard", "The Software was installed successfully."},
        {"nl", "Nederlands", "Voer hier uw netnummer in (bijvoorbeeld 010 voor Amsterdam).", "Aangesloten op centrale",
         "The Software was installed successfully."},
        {"it", "Italiano", "Qui può indicare il prefisso della Sua rete locale (p.es. 06 per Roma).",
         "Esercizio con un centralino", "The Software was installed successfully."},
        {"fr", "Français", "Entrez ici l'indicatif de votre réseau local (ex. 021 pour Lausanne).",
         "Exploitation sur central", "The Software was installed successfully."},
        {"no", "Norsk", "Her kan du legge til en områdekode (f.eks 47 for Norge)", "Tilkoblet sentralbord",
         "The Software was installed successfully."},
        {"fi", "English", "You can enter your area code here (for example 089 for munich, germany).",
         "Connected to switchboard", "The Software was installed successfully."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        QTemporaryDir folder;
        // libs must be reassigned before open(), because the wizard reads libraryFolder when it is
        // built.
        libs = folder.path();
        installLibraries(libs, {c.code});
        open();
        EXPECT_EQ(entries(), QStringList{QString::fromUtf8(c.name)});
        next();
        EXPECT_TRUE(label("1021").startsWith(QString::fromUtf8(c.areaHint))) << label("1021").toStdString();
        EXPECT_EQ(pbx()->text(), QString::fromUtf8(c.option));
        next();
        EXPECT_EQ(label("1002"), QString::fromUtf8(c.finish));
        // The wizard is destroyed while this iteration's folder still exists.
        wizard.reset();
    }
}

// Typing 089 and ticking the option stores Vorwahl "089" and NBST as DWORD 1. The English library
// stores Language 9.
TEST_F(SetupWizardTest, AreaCodeAndPbxAreWrittenOnNext)
{
    installLibraries(libs, {"uk"});
    open();
    next();
    edit()->setFocus();
    QTest::keyClicks(edit(), QStringLiteral("089"));
    pbx()->click();
    next();
    EXPECT_EQ(value("Vorwahl").text, "089");
    EXPECT_EQ(value("NBST").type, mirla::registry::kDword);
    EXPECT_EQ(value("NBST").number, 1u);
    EXPECT_EQ(value("Language").number, 9u);
}

// A stored NBST of 5 shows the box ticked, and committing writes it back as 1, not 5.
TEST_F(SetupWizardTest, StoredValuesFillTheAreaCodePage)
{
    Value nbst;
    nbst.type = mirla::registry::kDword;
    nbst.number = 5; // any value but 0 means "behind a PBX"
    setValue("NBST", nbst);
    Value vorwahl;
    vorwahl.type = mirla::registry::kString;
    vorwahl.text = "0228";
    setValue("Vorwahl", vorwahl);
    open();
    next();
    EXPECT_EQ(edit()->text(), QStringLiteral("0228"));
    EXPECT_TRUE(pbx()->isChecked());
    next();
    EXPECT_EQ(value("NBST").number, 1u);
    EXPECT_EQ(value("Vorwahl").text, "0228");
}

// Of the 21 typed digits only 20 are kept. After one Backspace there are 19, so "x" fills the 20th
// place and "y" is dropped.
TEST_F(SetupWizardTest, AreaCodeFieldTakesTwentyCharacters)
{
    open();
    next();
    edit()->setFocus();
    QTest::keyClicks(edit(), QStringLiteral("123456789012345678901"));
    EXPECT_EQ(edit()->text(), QStringLiteral("12345678901234567890"));
    QTest::keyClick(edit(), Qt::Key_Backspace);
    QTest::keyClicks(edit(), QStringLiteral("xy"));
    EXPECT_EQ(edit()->text(), QStringLiteral("1234567890123456789x"));
}

// A stored 25-character code is shown whole. Typing at the end is refused. Two Backspaces leave 23
// characters, and "x" is still refused because the text remains over 20. The 23-character text is
// what gets committed.
TEST_F(SetupWizardTest, LongStoredAreaCodeIsShownInFullButCannotGrow)
{
    const QString stored = QStringLiteral("0123456789012345678901234"); // 25 characters
    Value v;
    v.type = mirla::registry::kString;
    v.text = stored.toStdString();
    setValue("Vorwahl", v);
    open();
    next();
    EXPECT_EQ(edit()->text(), stored);
    edit()->setFocus();
    // Moves the cursor to the end without selecting, so the typed character would append rather
    // than replace.
    edit()->end(false);
    QTest::keyClicks(edit(), QStringLiteral("9"));
    EXPECT_EQ(edit()->text(), stored);
    QTest::keyClick(edit(), Qt::Key_Backspace);
    QTest::keyClick(edit(), Qt::Key_Backspace);
    QTest::keyClicks(edit(), QStringLiteral("x"));
    EXPECT_EQ(edit()->text(), stored.left(23));
    next();
    EXPECT_EQ(value("Vorwahl").text, stored.left(23).toStdString());
}

TEST_F(SetupWizardTest, CancelAndCloseLeaveTheRegistryFileUntouched)
{
    // An existing file with values of the main program, odd spacing and a
    // line the store does not understand.
    QDir().mkpath(QFileInfo(regPath).path());
    // The file is compared byte for byte afterwards, so its comment line, spacing, unrelated
    // values and stray line must all survive.
    const QByteArray original = "; kept\n[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nPhoneType=dword:3\n"
                                "Vorwahl = sz:089\nLanguage=dword:7\nstray line\n";
    touch(regPath, original);

    enum class Leave { CancelOnLanguage, CancelOnAreaCode, CloseOnAreaCode, BackForthCancel, Escape };
    // Each way of leaving runs on a fresh wizard over the same untouched file.
    for (Leave how : {Leave::CancelOnLanguage, Leave::CancelOnAreaCode, Leave::CloseOnAreaCode, Leave::BackForthCancel,
                      Leave::Escape}) {
        SCOPED_TRACE(static_cast<int>(how));
        open();
        switch (how) {
        case Leave::CancelOnLanguage:
            list()->setCurrentIndex(0);
            button(QWizard::CancelButton)->click();
            break;
        case Leave::CancelOnAreaCode:
            next();
            // Changing both fields before cancelling must still write nothing, because values are
            // stored only on commit.
            QTest::keyClicks(edit(), QStringLiteral("1"));
            pbx()->click();
            button(QWizard::CancelButton)->click();
            break;
        case Leave::CloseOnAreaCode:
            next();
            wizard->close();
            break;
        case Leave::BackForthCancel:
            next();
            back();
            EXPECT_EQ(wizard->currentPage()->objectName(), QStringLiteral("106"));
            next();
            button(QWizard::CancelButton)->click();
            break;
        case Leave::Escape:
            next();
            // Escape closes the wizard like Cancel.
            QTest::keyClick(wizard.get(), Qt::Key_Escape);
            break;
        }
        QApplication::processEvents();
        EXPECT_FALSE(wizard->isVisible());
        EXPECT_EQ(readAll(regPath), original);
        wizard.reset();
    }
}

// With no registry file beforehand, cancelling on the area-code page creates neither the file nor
// the config/QUARN folder.
TEST_F(SetupWizardTest, CancelWithoutRegistryFileCreatesNone)
{
    open();
    next();
    button(QWizard::CancelButton)->click();
    EXPECT_FALSE(QFileInfo::exists(regPath));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(regPath).path()));
}

// Going back keeps the Nederlands selection. Choosing Deutsch afterwards switches the area-code
// texts to German and commits Language 7.
TEST_F(SetupWizardTest, BackKeepsTheSelectionAndTheNewLanguage)
{
    installLibraries(libs, {"de", "uk", "nl"});
    open(kLangEnglish);
    list()->setCurrentIndex(2);
    next();
    EXPECT_EQ(pbx()->text(), QStringLiteral("Aangesloten op centrale"));
    back();
    EXPECT_EQ(list()->currentText(), QStringLiteral("Nederlands"));
    list()->setCurrentIndex(0);
    next();
    EXPECT_EQ(pbx()->text(), QStringLiteral("Betrieb an Nebenstellenanlage"));
    next();
    EXPECT_EQ(value("Language").number, 7u);
}

// Only the German help file exists. The first press, on the language page, uses it with context 0.
// After Dutch is chosen, the area-code page falls back to the uk file, even though that file does
// not exist, again with context 0. The finish page asks for context 102.
TEST_F(SetupWizardTest, HelpContextsAndFileFallback)
{
    touch(QDir(cwd).filePath(QStringLiteral("mirhelp_de.hlp")));
    installLibraries(libs, {"de", "nl"});
    open(kLangGerman);
    button(QWizard::HelpButton)->click();
    list()->setCurrentIndex(1); // Dutch: no Dutch help file
    next();
    button(QWizard::HelpButton)->click();
    next();
    button(QWizard::HelpButton)->click();

    ASSERT_EQ(help.calls.size(), 3u);
    const QDir d(cwd);
    EXPECT_EQ(help.calls[0].file, d.filePath(QStringLiteral("mirhelp_de.hlp")));
    EXPECT_EQ(help.calls[0].context, 0);
    EXPECT_EQ(help.calls[1].file, d.filePath(QStringLiteral("mirhelp_uk.hlp")));
    EXPECT_EQ(help.calls[1].context, 0);
    EXPECT_EQ(help.calls[2].context, 102);
}

namespace {

// Registered as the handler for file URLs so DesktopHelpViewer's requests are caught instead of
// opening anything. The slot is looked up by the name "open", which needs Q_OBJECT and the moc
// include below.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

// The first show comes before the file exists and must open nothing. After touch the file is
// opened once, as a local-file URL that does not carry the context.
TEST_F(SetupWizardTest, DesktopViewerOpensOnlyExistingFiles)
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    const QString present = QDir(cwd).filePath(QStringLiteral("mirhelp_uk.hlp"));
    DesktopHelpViewer viewer;
    viewer.show(present, 0);
    touch(present);
    viewer.show(present, 102);
    // Unregistered before the assertions, so a failed ASSERT cannot leave the recorder installed
    // for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.front(), QUrl::fromLocalFile(present));
}

// A leading-space /P: or /p: path, or an empty line, must leave the entries and the German
// preselection unchanged.
TEST_F(SetupWizardTest, CommandLineChangesNothingVisible)
{
    installLibraries(libs, {"de", "uk"});
    for (const char* line : {"   /P:/opt/mirla/", "  /p:/opt/mirla/", ""}) {
        SCOPED_TRACE(line);
        open(kLangGerman, QString::fromUtf8(line));
        EXPECT_EQ(entries(), (QStringList{QStringLiteral("Deutsch"), QStringLiteral("English")}));
        EXPECT_EQ(list()->currentText(), QStringLiteral("Deutsch"));
        wizard.reset();
    }
}

// A folder named Mirla.reg makes saving fail. For each language, the commit keeps the area-code
// page and reports one message in that page language, followed by a newline and the registry path.
TEST_F(SetupWizardTest, UnwritableRegistryIsReportedAndKeepsTheAreaCodePage)
{
    QDir().mkpath(QFileInfo(regPath).path());
    QDir(QFileInfo(regPath).path()).mkdir(QStringLiteral("Mirla.reg")); // a folder in its place
    // Told in the language the pages speak, with the file named.
    installLibraries(libs, {"de", "uk", "nl"});
    open(kLangGerman);
    const struct {
        int row; // Deutsch, English, Nederlands
        const char* text;
    } cases[] = {
        {0, "Die Einstellungen konnten nicht in dieser Datei gespeichert werden:"},
        {1, "The settings could not be saved to this file:"},
        {2, "De instellingen konden niet in dit bestand worden opgeslagen:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        list()->setCurrentIndex(c.row);
        next();
        // Cleared between the two presses, so only errors raised by the commit are counted.
        errors.clear();
        next();
        EXPECT_EQ(wizard->currentPage()->objectName(), QStringLiteral("108"));
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.text) + QLatin1Char('\n') + regPath});
        // Returns to the language page so the next row can be selected.
        back();
    }
    // Leaves the wizard on the area-code page for the retry below.
    next();

    // Once the cause is gone, Next stores the settings and finishes.
    QDir(QFileInfo(regPath).path()).rmdir(QStringLiteral("Mirla.reg"));
    next();
    EXPECT_EQ(wizard->currentPage()->objectName(), QStringLiteral("111"));
    EXPECT_TRUE(QFileInfo(regPath).isFile());
}

#include "setup_wizard_test.moc"

// Each selection must switch Qt's button texts on both pages. The Finnish row falls back to
// English, and the last row returns to German before committing, so the finish page shows German
// Close and Finish texts.
TEST_F(SetupWizardTest, ButtonsSpeakTheLanguageThePagesShow)
{
    // Qt's own words come from Qt's translations and follow the language the
    // user picks; Finnish pages fall back to English, and so do its buttons.
    installLibraries(libs, {"de", "uk", "nl", "fi"});
    open(kLangGerman);
    const struct {
        int row; // Deutsch, English, Nederlands, Finnish ("English")
        const char* next;
        const char* back;
        const char* cancel;
    } cases[] = {
        {0, "&Weiter >", "< &Zurück", "Abbrechen"},  {1, "&Next >", "< &Back", "Cancel"},
        {2, "&Volgende >", "< &Terug", "Annuleren"}, {3, "&Next >", "< &Back", "Cancel"},
        {0, "&Weiter >", "< &Zurück", "Abbrechen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        list()->setCurrentIndex(c.row);
        EXPECT_EQ(button(QWizard::NextButton)->text(), QString::fromUtf8(c.next));
        EXPECT_EQ(button(QWizard::CancelButton)->text(), QString::fromUtf8(c.cancel));
        next();
        EXPECT_EQ(button(QWizard::CommitButton)->text(), QString::fromUtf8(c.next));
        EXPECT_EQ(button(QWizard::BackButton)->text(), QString::fromUtf8(c.back));
        back();
    }
    next();
    next();
    EXPECT_EQ(button(QWizard::CancelButton)->text(), QStringLiteral("Schließen"));
    EXPECT_EQ(button(QWizard::FinishButton)->text(), QStringLiteral("Ab&schließen"));
}

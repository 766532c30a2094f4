// The options dialog offscreen, with the real settings files, language
// libraries and telephone link, a fake hotkey backend and a scripted prompt.
#include "frmoptions.h"
#include "mainform.h"
#include "modhotkey.h"
#include "testing/fakehotkeybackend.h"
#include "windowslots.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/settingsio.h"
#include "ctldateiauswahl.h"
#include "phonelink/zadad30.h"
#include "testing/fakeservices.h"
#include "testing/filesizelimit.h"
#include "testing/programfolder.h"
#include "testing/scriptedprompt.h"
#include "widgets/qtprompt.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace mirla::mainwindow {
namespace {

using mirla::testing::readFileBytes;

// The real link without a serial port: connect fails with text 2000.
class RecordingLink : public mirla::phonelink::Zadad30 {
public:
    // Names of the overridden calls in the order they came ("lineConfig", "connect",
    // "disconnect"); tests clear it and compare it whole.
    QStringList log;
    // What tapiAvailable() reports; the transport test sets it per case.
    bool tapiReady = false;
    // What the TAPI line dialog does to the registry's telephone model.
    std::uint32_t modelAfterLineDialog = 0;
    bool tapiAvailable() const override { return tapiReady; }
    // Logs the call and, when modelAfterLineDialog is not 0, writes it as the DWORD value
    // PhoneType under the link's registry key in LocalMachine; 0 leaves the registry alone. It
    // returns 0 in every case.
    std::int32_t showLineConfigDialog(QObject*) override
    {
        log << QStringLiteral("lineConfig");
        if (modelAfterLineDialog != 0)
            modRegSet::WriteKeyValue(QString::fromLatin1(::Zadad30::kRegistryKey), QStringLiteral("PhoneType"),
                                     modRegSet::RegValue{{}, modelAfterLineDialog}, modRegSet::REG_DWORD,
                                     modRegSet::Root::LocalMachine);
        return 0;
    }
    // Logs, then runs the real connect, so without a serial port its failure and text 2000 still
    // happen.
    void connect() override
    {
        log << QStringLiteral("connect");
        Zadad30::connect();
    }
    // Logs, then runs the real disconnect.
    void disconnect() override
    {
        log << QStringLiteral("disconnect");
        Zadad30::disconnect();
    }
};

// Each test gets a temporary program folder whose settings file holds known values, the scripted
// prompt, the recording link, empty window slots and both hotkeys registered with the fake
// backend.
class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.enter());
        mirla::testing::setUpProgramBasics(folder.folder());
        // Messages go to the scripted prompt, where tests read their texts and calls back.
        mirla::setPrompt(&prompt);
        Services().phoneLink = &link;
        // Empty slots: no other window is known, and there is no directory program unless a test
        // sets dinfoExists.
        Slots() = {};
        // Hotkey 1 gets code 120 with Ctrl and hotkey 2 code 121 with Alt, written before anything
        // loads the file; the backend logs them as "grab 1 120 2" and "grab 2 121 1", so Ctrl
        // gives 2 and Alt 1 there.
        ini(QStringLiteral("HotkeyVkey"), 120);
        ini(QStringLiteral("HotkeyUseCtrl"), 1);
        ini(QStringLiteral("HotkeyVkey2"), 121);
        ini(QStringLiteral("HotkeyUseAlt2"), 1);
        ini(QStringLiteral("AllowMultipleInstance"), 0);
        // Load, override, save: the file then holds exactly the values below, which the byte
        // comparisons in the tests start from.
        Zadad30::SettingsLoad();
        // Start-up turns the TAPI transport off.
        Settings().USETAPI = 0;
        Settings().PhoneType = 1;
        Settings().MSNAnzahl = 5;
        Settings().ComPort = 2;
        Settings().ReadBookAtStart = 1;
        Settings().LandesCode = QStringLiteral("49");
        Settings().Vorwahl = QStringLiteral("089");
        Zadad30::SettingsSave();
        // Reset before setting the backend and Init, so Init's registrations go to the fake;
        // clearing the log leaves each test only its own grabs.
        modHotKey::Reset();
        modHotKey::SetBackend(&backend);
        modHotKey::Init();
        backend.log.clear();
    }
    void TearDown() override
    {
        // QPointer turns null when the dialog was deleted elsewhere, and deleting null does
        // nothing.
        delete dialog.data();
        modHotKey::Reset();
        Slots() = {};
        // Reset so Services keeps no pointer to this fixture's link, which dies with the fixture.
        Services() = {};
        mirla::setPrompt(nullptr);
        folder.leave();
    }
    void ini(const QString& key, int value)
    {
        mirla::ini::writeInt(folder.folder() + QStringLiteral("Mirla.ini"), QStringLiteral("Setup"), key, value);
    }
    // Raw file bytes, so a test can see whether anything at all was written.
    QByteArray settingsBytes() { return readFileBytes(folder.folder() + QStringLiteral("Mirla.ini")); }
    QByteArray registryBytes() { return readFileBytes(folder.folder() + QStringLiteral("reg/Mirla.reg")); }
    // The dialog is built and loaded but not shown; main, when given, becomes its parent.
    frmOptions* open(Main* main = nullptr)
    {
        dialog = new frmOptions(main);
        dialog->Form_Load();
        return dialog;
    }
    template <typename T> T* child(const char* name)
    {
        T* w = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Sends the focus event straight to the widget, so the capture boxes react without the dialog
    // being shown or active.
    static void focus(QWidget* w, QEvent::Type type)
    {
        QFocusEvent e(type, Qt::TabFocusReason);
        QApplication::sendEvent(w, &e);
    }

    mirla::testing::TempProgramFolder folder;
    mirla::testing::ScriptedPrompt prompt;
    RecordingLink link;
    testing::FakeHotkeyBackend backend;
    QPointer<frmOptions> dialog;
};

TEST_F(OptionsDialog, ApplyWithoutEditsStoresNothingButTheModelSideEffect)
{
    // Model 1, and model 3, which also switches the phonebook read at start off.
    for (std::int16_t model : {1, 3}) {
        Settings().PhoneType = model;
        Settings().ReadBookAtStart = 1;
        // The files as they hold the settings and the hotkeys, with model 3's
        // known effect.
        if (model == 3)
            Settings().ReadBookAtStart = 0;
        Zadad30::SettingsSave();
        modHotKey::SaveSettings();
        const QByteArray settings = settingsBytes(), registry = registryBytes();
        // The value in memory goes back to 1 after saving, so the change Form_Load makes for model
        // 3 shows in the check below.
        Settings().ReadBookAtStart = 1;
        // Hotkey 1 as it was before the dialog, to show that Apply left it alone.
        const modHotKey::HotkeyEntry hotkey1 = modHotKey::Hotkeys()[1];
        open();
        // Filling the model list with model 3 switches the phonebook read off
        // at once.
        EXPECT_EQ(Settings().ReadBookAtStart, model == 3 ? 0 : 1) << model;
        // Apply with nothing edited: the files stay byte for byte the same, the link is neither
        // reopened nor configured, and the dialog stays open.
        dialog->cmdApply_Click();
        EXPECT_EQ(settingsBytes(), settings) << model;
        EXPECT_EQ(registryBytes(), registry) << model;
        EXPECT_TRUE(link.log.isEmpty()) << model;
        EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, hotkey1.Vkey);
        EXPECT_EQ(modHotKey::Hotkeys()[1].UseCtrl, hotkey1.UseCtrl);
        EXPECT_TRUE(dialog->isVisible());
        // Deleted so the next round builds a new dialog.
        delete dialog.data();
    }
}

// OK writes what Apply stored at once, the hotkeys' combination with it, so a
// crash right after costs nothing; a settings file the disk cannot take is
// told by name (not claimed stored) and keeps what it held.
TEST_F(OptionsDialog, OkWritesAtOnceOrTellsTheFileItCannotWrite)
{
    const QString file = Settings().SettingsFile;
    open();
    child<QCheckBox>("chkShowonRing")->toggle();
    // A real mouse click on OK, so the button's own signal path runs.
    QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton);
    // Read straight from the file: the toggled value is there with no further save.
    EXPECT_EQ(mirla::ini::readString(file, QStringLiteral("Actions"), QStringLiteral("Showonring")),
              QString::number(Settings().Showonring));
    // The hotkeys' keys are in the same file after OK.
    EXPECT_TRUE(mirla::ini::hasKey(file, QStringLiteral("Setup"), QStringLiteral("HotkeyVkey")));
    EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).isEmpty());

    // The file as the first OK left it; the second OK must not change it.
    const QByteArray kept = settingsBytes();
    // The second OK runs with files limited to 100 bytes; the lambda is true only for exactly one
    // message that begins with text 1303 and names the settings file with native separators, and
    // only if the file's bytes are unchanged.
    const auto told = mirla::testing::runWithFileSizeLimit(100, [&] {
        open();
        child<QCheckBox>("chkShowonRing")->toggle();
        QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton);
        const QStringList texts = prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message);
        return texts.size() == 1 && texts[0].startsWith(modLanguage::GetLangString(1303)) &&
            texts[0].contains(QDir::toNativeSeparators(file)) && settingsBytes() == kept;
    });
    // The limited run has to have happened and its lambda returned true.
    EXPECT_EQ(told, std::optional<bool>(true));
}

// Edits on the general page, the instance box and hotkey 1; Cancel must drop them all.
TEST_F(OptionsDialog, CancelAfterEditsStoresNothingAndRegistersTheStoredHotkeys)
{
    const QByteArray settings = settingsBytes(), registry = registryBytes();
    open();
    child<QLineEdit>("txtLandCode")->setText(QStringLiteral("41"));
    child<QCheckBox>("chkShowonRing")->toggle();
    child<QCheckBox>("chkAllowmultipleInstance")->setChecked(true);
    child<QComboBox>("cboHotkeySelect")->setCurrentIndex(3);
    child<QCheckBox>("chkUseShift")->setChecked(true);
    // Cleared here so only Cancel's registrations are compared.
    backend.log.clear();
    child<QPushButton>("cmdCancel")->click();
    // Either deleted or only hidden counts as closed.
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_EQ(settingsBytes(), settings);
    EXPECT_EQ(registryBytes(), registry);
    EXPECT_EQ(Settings().LandesCode, QLatin1String("49"));
    // Both hotkeys are released and registered again with their stored combinations, not with row
    // 3 and Shift from the edits.
    EXPECT_EQ(backend.log, QStringList({"ungrab 1", "ungrab 2", "grab 1 120 2", "grab 2 121 1"}));
    EXPECT_EQ(modHotKey::Hotkeys()[1].UseShift, 0);
}

TEST_F(OptionsDialog, TabsPagesAndCtrlTab)
{
    open();
    auto* tabs = child<QTabBar>("tbsOptions");
    auto* pages = child<QStackedWidget>("stkOptions");
    // Without a directory-CD program there is no translator tab; page 3
    // never has one.
    ASSERT_EQ(tabs->count(), 4);
    // The hotkey tab is index 3 and carries "Hotkey" as its data.
    EXPECT_EQ(tabs->tabData(3).toString(), QLatin1String("Hotkey"));
    for (const char* hidden : {"picTwixtel", "chkReadPhoneAtStart", "frameCOMTAPI"})
        EXPECT_TRUE(child<QWidget>(hidden)->isHidden()) << hidden;

    // Tab 3 shows page 4, as page 3 has no tab; help topic 44 goes with it, and only the page
    // shown is enabled.
    tabs->setCurrentIndex(3);
    EXPECT_EQ(pages->currentIndex(), 4);
    EXPECT_EQ(dialog->helpTopic(), 44);
    EXPECT_TRUE(pages->widget(4)->isEnabled());
    EXPECT_FALSE(pages->widget(0)->isEnabled());
    QWidget* field = child<QLineEdit>("txtHotkeyCheck");
    // Ctrl+Tab from the last tab wraps to tab 0, page 0 and help topic 40.
    QTest::keyClick(field, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(dialog->helpTopic(), 40);
    // From page 0's language list, Ctrl+Tab moves on to tab 1.
    QTest::keyClick(child<QComboBox>("cboSprache"), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    // Sent again to the same list, now on a page that is not shown, Ctrl+Shift+Tab leaves tab 1
    // where it is.
    QTest::keyClick(child<QComboBox>("cboSprache"), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);

    delete dialog.data();
    // With a directory program reported, a fifth tab appears; tab 4 shows page 5 and help topic
    // 46.
    Slots().dinfoExists = [] { return true; };
    open();
    tabs = child<QTabBar>("tbsOptions");
    ASSERT_EQ(tabs->count(), 5);
    tabs->setCurrentIndex(4);
    EXPECT_EQ(child<QStackedWidget>("stkOptions")->currentIndex(), 5);
    EXPECT_EQ(dialog->helpTopic(), 46);
}

// None of these codes has a row in the key list: the list shows row 0, whose data is 0, and Apply
// stores that 0.
TEST_F(OptionsDialog, StoredHotkeyWithoutANameShowsNoHotkeyAndApplyStoresZero)
{
    for (std::int32_t code : {255, 300, -4}) {
        modHotKey::Hotkeys()[1].Vkey = code;
        open();
        auto* list = child<QComboBox>("cboHotkeySelect");
        EXPECT_EQ(list->currentIndex(), 0) << code;
        EXPECT_EQ(list->currentData().toInt(), 0) << code;
        dialog->cmdApply_Click();
        EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, 0) << code;
        delete dialog.data();
    }
}

// Port 9 has no row in the port list, so the list shows none while the dialog's copy of the link
// settings still holds 9.
TEST_F(OptionsDialog, StoredPort9IsStoredAsPort1AndTheLinkReopened)
{
    Settings().ComPort = 9;
    open();
    EXPECT_EQ(child<QComboBox>("cboComPort")->currentIndex(), -1);
    EXPECT_EQ(dialog->linkCopies().comPort, 9);
    prompt.calls.clear();
    // Apply stores port 1 and reopens the link (disconnect, then connect); the connect fails
    // without a serial port, so the first message is its text 2000.
    dialog->cmdApply_Click();
    EXPECT_EQ(Settings().ComPort, 1);
    EXPECT_EQ(link.log, QStringList({"disconnect", "connect"}));
    ASSERT_FALSE(prompt.calls.isEmpty());
    EXPECT_EQ(prompt.calls.front().text, modLanguage::GetLangString(2000));
    EXPECT_EQ(child<QComboBox>("cboComPort")->currentIndex(), 0);
    EXPECT_EQ(mirla::ini::readInt(Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("Com Port"), 0), 1);
    // The copies follow, so a second Apply leaves the link alone.
    link.log.clear();
    dialog->cmdApply_Click();
    EXPECT_TRUE(link.log.isEmpty());
}

// Only windows whose slot reports them loaded get setLanguage; the main window's menu and the
// dialog's tabs are retitled too.
TEST_F(OptionsDialog, LanguageChangeRetitlesMainAndOnlyTheLoadedWindows)
{
    QStringList renewed;
    // Builds a slot whose loaded() gives the flag and whose setLanguage adds the name to renewed.
    auto slot = [&renewed](const char* name, bool loaded) {
        WindowSlot s;
        s.loaded = [loaded] { return loaded; };
        s.setLanguage = [&renewed, name] { renewed << QLatin1String(name); };
        return s;
    };
    Slots().frmPhone = slot("frmPhone", true);
    Slots().frmEZG = slot("frmEZG", false);
    Main main;
    open(&main);
    auto* languages = child<QComboBox>("cboSprache");
    const int german = languages->findText(QStringLiteral("Deutsch"));
    ASSERT_GE(german, 0) << languages->count();
    // The list must start on another language, or Apply would change nothing.
    ASSERT_NE(languages->currentIndex(), german);
    const QString englishTab = child<QTabBar>("tbsOptions")->tabText(0);
    languages->setCurrentIndex(german);
    dialog->cmdApply_Click();
    // Choosing Deutsch makes language 7 current.
    EXPECT_EQ(modLanguage::CurrentLanguage(), 7);
    EXPECT_EQ(renewed, QStringList({"frmPhone"}));
    auto* tabs = child<QTabBar>("tbsOptions");
    EXPECT_NE(tabs->tabText(0), englishTab);
    EXPECT_EQ(tabs->tabText(0), modLanguage::GetLangString(651));
    EXPECT_EQ(main.findChild<QAction*>(QStringLiteral("M_Setup"))->text(), modLanguage::GetLangString(3111));
    EXPECT_EQ(languages->currentIndex(), languages->findText(QStringLiteral("Deutsch")));
}

// The key Alt reaches a caption's control with.
QChar accessKeyOf(const QString& caption)
{
    // Takes the character after the first '&', upper-cased; no '&', or one at the very end, gives
    // a null QChar. "&OK" gives 'O'.
    const qsizetype at = caption.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < caption.size() ? caption.at(at + 1).toUpper() : QChar();
}

TEST_F(OptionsDialog, AltKeysOnTheHotkeyPageReachTheirOwnButtonsInEveryLanguage)
{
    // Each language is saved and loaded back before the dialog opens, as at a start.
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(language);
        Settings().Language = static_cast<std::int16_t>(language);
        Zadad30::SettingsSave();
        Zadad30::SettingsLoad();
        open();
        // Shown and made active, since the Alt keys below act only in the active window.
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        child<QTabBar>("tbsOptions")->setCurrentIndex(3);
        auto* advanced = child<QPushButton>("cmdHotKeyErweitert");
        auto* ok = child<QPushButton>("cmdOK");
        ASSERT_TRUE(advanced->isVisible());
        // OK keeps O as its key in every language, which the last step relies on.
        EXPECT_EQ(accessKeyOf(ok->text()), QLatin1Char('O'));
        const QChar key = accessKeyOf(advanced->text());
        ASSERT_FALSE(key.isNull()) << advanced->text().toStdString();

        // Alt with the advanced button's own key opens the single hotkey dialog.
        QTest::keyClick(advanced, static_cast<Qt::Key>(key.unicode()), Qt::AltModifier);
        QTest::qWait(400); // the button's click animation
        ASSERT_NE(frmOptHotkey::Instance(), nullptr);
        EXPECT_TRUE(frmOptHotkey::Instance()->isVisible());
        // The hotkey dialog is deleted and the options dialog made active again before Alt+O.
        delete frmOptHotkey::Instance();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));

        // Alt+O reaches OK and closes the dialog.
        QTest::keyClick(advanced, Qt::Key_O, Qt::AltModifier);
        QTest::qWait(400);
        EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
        delete dialog.data();
    }
}

// The buttons of a question box as the platform's box shows them; the user
// answers No.
QStringList questionBoxButtons()
{
    QStringList texts;
    // The timer runs once the box's own event loop turns: it reads the Yes and No texts from the
    // active modal box and clicks No, which message() must then return.
    QTimer::singleShot(0, [&texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (auto which : {QMessageBox::Yes, QMessageBox::No})
            if (QAbstractButton* b = box->button(which))
                texts << b->text();
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    QtPrompt prompt;
    EXPECT_EQ(prompt.message(QStringLiteral("?"), PromptButtons::YesNo, PromptIcon::Question, {}, nullptr),
              PromptResult::No);
    return texts;
}

TEST_F(OptionsDialog, QuestionBoxButtonsFollowTheLanguageApplied)
{
    // Qt's own texts come from Qt's translation of the language the program
    // shows, at start and after every Apply.
    Settings().Language = 7;
    Zadad30::SettingsSave();
    Zadad30::SettingsLoad();
    // At start the language comes from the settings file: language 7 gives Ja and Nein.
    EXPECT_EQ(questionBoxButtons(), (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein")}));

    open();
    const struct {
        const char* language; // its name in the language list
        QStringList buttons;
    } cases[] = {
        {"English", {QStringLiteral("&Yes"), QStringLiteral("&No")}},
        {"Nederlands", {QStringLiteral("&Ja"), QStringLiteral("&Nee")}},
        {"Deutsch", {QStringLiteral("&Ja"), QStringLiteral("&Nein")}},
    };
    auto* languages = child<QComboBox>("cboSprache");
    // Each language is chosen and applied with a real click on Apply, then a new box is checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const int row = languages->findText(QString::fromUtf8(c.language));
        ASSERT_GE(row, 0);
        languages->setCurrentIndex(row);
        QTest::mouseClick(child<QPushButton>("cmdApply"), Qt::LeftButton);
        EXPECT_EQ(questionBoxButtons(), c.buttons);
    }
}

TEST_F(OptionsDialog, CaptureBoxesTakeTheCombinationAndReleaseTheHotkeysMeanwhile)
{
    open();
    child<QTabBar>("tbsOptions")->setCurrentIndex(3);
    auto* box1 = child<QLineEdit>("txtHotkeyCheck");
    // Focus entering the first capture box releases both hotkeys.
    focus(box1, QEvent::FocusIn);
    EXPECT_EQ(backend.log, QStringList({"ungrab 1", "ungrab 2"}));
    // Ctrl+Alt+F9 sets Ctrl and Alt, clears Shift and selects code 120.
    QTest::keyClick(box1, Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(child<QCheckBox>("chkUSECtrl")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("chkUSEAlt")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("chkUseShift")->isChecked());
    EXPECT_EQ(child<QComboBox>("cboHotkeySelect")->currentData().toInt(), 120);
    // Shift+A replaces the whole combination: Shift alone and code 65.
    QTest::keyClick(box1, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_TRUE(child<QCheckBox>("chkUseShift")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("chkUSECtrl")->isChecked());
    EXPECT_EQ(child<QComboBox>("cboHotkeySelect")->currentData().toInt(), 65);
    EXPECT_TRUE(box1->text().isEmpty());
    backend.log.clear();
    focus(box1, QEvent::FocusOut);
    // The stored hotkeys come back, not what the box shows.
    EXPECT_EQ(backend.log, QStringList({"grab 1 120 2", "grab 2 121 1"}));

    auto* box2 = child<QLineEdit>("txtHotKeyCheck2");
    focus(box2, QEvent::FocusIn);
    QTest::keyClick(box2, Qt::Key_B, Qt::NoModifier);
    // B with no modifier selects code 66 and clears Alt.
    EXPECT_EQ(child<QComboBox>("cboHotKeySelect2")->currentData().toInt(), 66);
    EXPECT_FALSE(child<QCheckBox>("chkUSEAlt2")->isChecked());
    EXPECT_EQ(box2->text(), QLatin1String("b"));
    // A key without a code selects "no hotkey".
    QTest::keyClick(box2, Qt::Key_Exclam, Qt::NoModifier);
    EXPECT_EQ(child<QComboBox>("cboHotKeySelect2")->currentIndex(), 0);
    focus(box2, QEvent::FocusOut);
    // Apply stores what the boxes selected: Shift+A for hotkey 1 and nothing for hotkey 2.
    dialog->cmdApply_Click();
    EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, 65);
    EXPECT_EQ(modHotKey::Hotkeys()[1].UseShift, 1);
    EXPECT_EQ(modHotKey::Hotkeys()[2].Vkey, 0);
}

// Hotkey 2 given hotkey 1's combination (Ctrl+F9) in its capture box: Apply
// registers hotkey 1 first, so hotkey 2 is refused as a combination another
// program holds is: text 3236, switched off, and the dialog shows it off.
TEST_F(OptionsDialog, TheOtherHotkeysCombinationIsRefusedOnApply)
{
    open();
    child<QTabBar>("tbsOptions")->setCurrentIndex(3);
    auto* box2 = child<QLineEdit>("txtHotKeyCheck2");
    focus(box2, QEvent::FocusIn);
    QTest::keyClick(box2, Qt::Key_F9, Qt::ControlModifier);
    focus(box2, QEvent::FocusOut);
    prompt.calls.clear();
    dialog->cmdApply_Click();
    // The single message is the refusal.
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text, modLanguage::GetLangString(3236));
    EXPECT_EQ(modHotKey::Hotkeys()[1].Vkey, 120);
    EXPECT_EQ(modHotKey::Hotkeys()[2].Vkey, 0);
    // Only hotkey 1 is registered afterwards, and the list shows hotkey 2 as off.
    EXPECT_TRUE(backend.isGrabbed(1));
    EXPECT_FALSE(backend.isGrabbed(2));
    EXPECT_EQ(child<QComboBox>("cboHotKeySelect2")->currentIndex(), 0);
}

TEST_F(OptionsDialog, DirectoryProgramPathEnablesAutomaticTranslation)
{
    // The stub knows only paths ending with one file name, giving version 3 and a name; any other
    // path gives 0 and a not-found text.
    Slots().dinfoGetVersion = [](const QString& path, QString& description) {
        if (path.endsWith(QLatin1String("ktel32.exe"))) {
            description = QStringLiteral("Klicktel 98");
            return 3;
        }
        description = QStringLiteral("D-Info / Klicktel nicht gefunden.");
        return 0;
    };
    struct Case {
        const char* path;
        bool checked, enabled;
        const char* version;
    };
    // An unknown program unchecks and disables the box; an empty path keeps it checked and enabled
    // with an empty label; the known one keeps it checked and shows its name.
    const Case cases[] = {{"/cd/dinfo32.exe", false, false, "D-Info / Klicktel nicht gefunden."},
                          {"", true, true, ""},
                          {"/cd/ktel32.exe", true, true, "Klicktel 98"}};
    for (const Case& c : cases) {
        // Set on in every round, so an unchecked box comes from the dialog.
        Settings().TransAuto = 1;
        Settings().DInfoPath = QString::fromLatin1(c.path);
        open();
        auto* box = child<QCheckBox>("chkAutotranslate");
        EXPECT_EQ(box->isChecked(), c.checked) << c.path;
        // The translator page itself is disabled while another page shows.
        EXPECT_EQ(box->isEnabledTo(box->parentWidget()), c.enabled) << c.path;
        EXPECT_EQ(child<QLabel>("lblDinfoVersion")->text(), QLatin1String(c.version)) << c.path;
        dialog->cmdApply_Click();
        // Apply stores what the box shows and keeps the path as given.
        EXPECT_EQ(Settings().TransAuto, c.checked ? 1 : 0) << c.path;
        EXPECT_EQ(Settings().DInfoPath, QLatin1String(c.path));
        delete dialog.data();
    }
    // A new path checks again at once.
    Settings().DInfoPath = QStringLiteral("/cd/ktel32.exe");
    open();
    // Choosing another path checks it at once: the box is disabled and unchecked before any Apply.
    child<ctlDateiAuswahl>("txtDInfoPath")->SetFilePath(QStringLiteral("/cd/other.exe"));
    EXPECT_FALSE(child<QCheckBox>("chkAutotranslate")->isEnabledTo(child<QWidget>("picOptions_5")));
    EXPECT_FALSE(child<QCheckBox>("chkAutotranslate")->isChecked());
}

TEST_F(OptionsDialog, TransportControlsFollowTapiAndTheLineDialogDisablesCancelUntilApply)
{
    // The fixture's RecordingLink, reached through Services.
    auto* link = static_cast<RecordingLink*>(Services().phoneLink);
    struct Case {
        bool ready;
        std::int16_t useTapi;
        bool tapiChosen, tapiEnabled, listsEnabled, lineButtonEnabled;
    };
    // TAPI is chosen only when it is ready and stored as on; its button is enabled whenever it is
    // ready; the port and model lists are disabled, and the line button enabled, only while TAPI
    // is chosen.
    const Case cases[] = {{false, 0, false, false, true, false},
                          {false, 1, false, false, true, false},
                          {true, 0, false, true, true, false},
                          {true, 1, true, true, false, true}};
    for (const Case& c : cases) {
        link->tapiReady = c.ready;
        Settings().USETAPI = c.useTapi;
        open();
        // isEnabledTo the parent ignores the page's own disabling while another page shows.
        auto enabled = [this](const char* name) {
            QWidget* w = child<QWidget>(name);
            return w->isEnabledTo(w->parentWidget());
        };
        EXPECT_EQ(child<QRadioButton>("optTAPICOM_1")->isChecked(), c.tapiChosen) << c.ready << c.useTapi;
        EXPECT_EQ(enabled("optTAPICOM_1"), c.tapiEnabled) << c.ready << c.useTapi;
        EXPECT_EQ(enabled("cboComPort"), c.listsEnabled) << c.ready << c.useTapi;
        EXPECT_EQ(enabled("cboPhoneType"), c.listsEnabled) << c.ready << c.useTapi;
        EXPECT_EQ(enabled("cmdTAPILineConfig"), c.lineButtonEnabled) << c.ready << c.useTapi;
        delete dialog.data();
    }
    // The line dialog changed the model behind the dialog's back: Cancel can
    // no longer promise that nothing changed, until Apply.
    link->tapiReady = true;
    Settings().USETAPI = 1;
    // The line dialog will write model 2 to the registry.
    link->modelAfterLineDialog = 2;
    open();
    dialog->cmdTAPILineConfig_Click();
    EXPECT_EQ(link->log, QStringList({"lineConfig"}));
    // The dialog takes the new model at once: it is stored and shown in the list, and Cancel is
    // disabled.
    EXPECT_EQ(Settings().PhoneType, 2);
    EXPECT_FALSE(child<QPushButton>("cmdCancel")->isEnabled());
    EXPECT_EQ(child<QComboBox>("cboPhoneType")->currentIndex(), 2);
    // The dialog itself is usable again after the line dialog.
    EXPECT_TRUE(dialog->isEnabled());
    dialog->cmdApply_Click();
    // Apply makes Cancel usable again.
    EXPECT_TRUE(child<QPushButton>("cmdCancel")->isEnabled());
}

TEST_F(OptionsDialog, TheSlotOpensOneDialog)
{
    // Registers the options window in its slot; nothing is loaded until open.
    InstallOptionsWindow();
    EXPECT_FALSE(Slots().frmOptions.isLoaded());
    Slots().frmOptions.open(nullptr);
    dialog = frmOptions::Instance();
    ASSERT_FALSE(dialog.isNull());
    // A second open keeps the same single dialog.
    Slots().frmOptions.open(nullptr);
    EXPECT_EQ(frmOptions::Instance(), dialog.data());
    EXPECT_EQ(dialog->size(), QSize(498, 333));
    Slots().frmOptions.close();
    // Sending the posted DeferredDelete events carries out the deletion, which nulls the QPointer
    // and leaves the slot unloaded.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(Slots().frmOptions.isLoaded());
}

} // namespace
} // namespace mirla::mainwindow

/*
 * Runs the options dialog, which reads the program settings into its controls and hands them back
 * to options::Apply. Form_Load builds the dialog in a fixed order: tabs, copies of the link
 * settings, captions and lists, values, then the current page. Each step runs inside quiet, so one
 * failing step is logged and the rest still run. Apply works through DialogEffects to renew the
 * tray icon, restart the directory link and refresh other windows, then shows the settings again.
 * The two hotkeys are unregistered while a capture box has focus and registered again from their
 * stored values on focus loss and on close.
 */
#include "frmoptions.h"

#include "mainform.h"
#include "modhotkey.h"
#include "options.h"
#include "ui_frmoptions.h"
#include "windowslots.h"

#include "common/inifile.h"
#include "common/keep.h"
#include "common/language.h"
#include "common/log.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/settingsio.h"
#include "common/twips.h"
#include "traymodule.h"
#include "widgets/languagecombo.h"
#include "widgets/windowhelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

#include <exception>

namespace mirla::mainwindow {

namespace {

// Points to the open dialog, or is null. QPointer clears itself when the dialog is deleted, which
// happens on close because of WA_DeleteOnClose, so Instance never returns a dead object.
QPointer<frmOptions> g_instance;

// Key preview: every key pressed in the dialog reaches Form_KeyDown before
// the focused control.
class KeyPreview : public QObject {
public:
    explicit KeyPreview(frmOptions* dialog) : QObject(dialog), dialog_(dialog) { }

protected:
    // Installed on the whole application, so it sees key presses for every window. It acts only on
    // widgets whose top-level window is this dialog, and returns Form_KeyDown's answer so a taken
    // key goes no further.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != dialog_)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        return dialog_->Form_KeyDown(key->key(), modHotKey::ShiftState(key->modifiers()));
    }

private:
    frmOptions* dialog_;
};

// Looks up a caption by its number in the current language.
QString text(int id) { return modLanguage::GetLangString(id); }

// One statement of the loading and filling: a failure is logged and the next
// statement runs, so the dialog stays usable.
template <typename F> void quiet(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("frmOptions: Error: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("frmOptions: Error"));
    }
}

// Ticked exactly when the setting is 1.
void setCheck(QCheckBox* box, std::int32_t value) { box->setChecked(value == 1); }

// The entry of an editable hotkey list whose text was not typed over, as its
// key code; -1 when nothing is selected.
std::int32_t selectedCode(const QComboBox* box)
{
    const int i = box->currentIndex();
    if (i < 0 || box->currentText() != box->itemText(i))
        return -1;
    return box->itemData(i).toInt();
}

// The side effects that options::Apply calls for, run against the main window. Each one that needs
// main_ does nothing when main_ is null.
class DialogEffects : public options::ApplyEffects {
public:
    explicit DialogEffects(Main* main) : main_(main) { }
    // The old icon is always removed first so that a second icon is never added. When the tray is
    // turned off, the main window is made visible so it cannot stay hidden with no icon left to
    // restore it.
    void renewTray(bool on) override
    {
        ICON_TRAY_MODULE::TrayIconDelete();
        if (!main_)
            return;
        if (on) {
            ICON_TRAY_MODULE::TrayIconAdd(main_, QString::fromLatin1(kProductName));
        } else {
            main_->setVisible(true);
        }
    }
    // Exit runs before init so the link restarts with the new path. A slot that is not set is
    // skipped.
    void restartDirectoryLink() override
    {
        if (Slots().dinfoExit)
            Slots().dinfoExit();
        if (Slots().dinfoInit)
            Slots().dinfoInit();
    }
    // Only the phone and EZG windows are refreshed, and only while they are loaded.
    void refreshLoadedWindows() override
    {
        for (const WindowSlot* slot : {&Slots().frmPhone, &Slots().frmEZG})
            if (slot->isLoaded() && slot->setLanguage)
                slot->setLanguage();
    }
    void refreshMainWindow() override
    {
        if (!main_)
            return;
        main_->Me_Set_Language();
        main_->My_width();
        main_->Me_Set_Status();
    }

private:
    Main* main_;
};

} // namespace

// The window flags give a title bar and close box but no minimise or maximise buttons.
frmOptions::frmOptions(Main* main, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::frmOptions>()),
      main_(main)
{
    ui_->setupUi(this);
    // Closing deletes the dialog. A later show therefore always builds a fresh one and loads the
    // current settings again.
    setAttribute(Qt::WA_DeleteOnClose);
    g_instance = this;
    // No button is a default button, so Enter in a text box does not press OK or Apply.
    for (QPushButton* b : {ui_->cmdHelp, ui_->cmdOK, ui_->cmdCancel, ui_->cmdApply, ui_->cmdHotKeyErweitert,
                           ui_->cmdTAPILineConfig, ui_->cmdTwixSearch}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // Tabs keep their natural width instead of stretching across the bar.
    ui_->tbsOptions->setExpanding(false);

    // Changing tabs switches the page. During SetupTabs this signal is blocked.
    connect(ui_->tbsOptions, &QTabBar::currentChanged, this, [this](int) { tbsOptions_Click(); });
    connect(ui_->cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(ui_->cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(ui_->cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(ui_->cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    connect(ui_->chkUsePrefix, &QCheckBox::toggled, this, [this] { chkUsePrefix_Click(); });
    connect(ui_->chkIgnoreNumbers, &QCheckBox::toggled, this, [this] { chkIgnoreNumbers_Click(); });
    // activated fires only on a user's choice, not on setCurrentIndex. That is why ShowSettings
    // calls cboPhoneType_Click itself after selecting an entry.
    connect(ui_->cboPhoneType, qOverload<int>(&QComboBox::activated), this, [this] { cboPhoneType_Click(); });
    connect(ui_->optTAPICOM_0, &QRadioButton::clicked, this, [this] { optTAPICOM_Click(0); });
    connect(ui_->optTAPICOM_1, &QRadioButton::clicked, this, [this] { optTAPICOM_Click(1); });
    connect(ui_->cmdTAPILineConfig, &QPushButton::clicked, this, [this] { cmdTAPILineConfig_Click(); });
    connect(ui_->cmdTwixSearch, &QPushButton::clicked, this, [this] { cmdTwixSearch_Click(); });
    connect(ui_->cmdHotKeyErweitert, &QPushButton::clicked, this, [this] { cmdHotKeyErweitert_Click(); });
    connect(ui_->txtDInfoPath, &ctlDateiAuswahl::FilePathChanged, this,
            [this](const QString& path) { txtDInfoPath_FilePathChanged(path); });
    // The two hotkey capture boxes are watched by this dialog's eventFilter.
    ui_->txtHotkeyCheck->installEventFilter(this);
    ui_->txtHotKeyCheck2->installEventFilter(this);
    // The filter object is a child of the dialog, so it is deleted with it. The destructor removes
    // it from the application first.
    keyPreview_ = new KeyPreview(this);
    qApp->installEventFilter(keyPreview_);
}

frmOptions::~frmOptions()
{
    qApp->removeEventFilter(keyPreview_);
    // QPointer clears itself only in the QObject destructor, which runs later. It still points
    // here at this point, so it is cleared now.
    if (g_instance == this)
        g_instance = nullptr;
}

frmOptions* frmOptions::Instance() { return g_instance; }

void frmOptions::Form_Load()
{
    // The order matters. The tabs must exist before SetLanguage captions them by their data. The
    // lists must be filled before ShowSettings selects entries. copies_ must be taken before any
    // Apply compares against it.
    quiet([this] { basCommon::SetFormIcon(this); });
    // A fixed size of 7470 by 4995 twips, converted to pixels.
    quiet([this] { setFixedSize(twips::toPixels(7470), twips::toPixels(4995)); });
    quiet([this] { SetupTabs(); });
    quiet([this] { copies_ = options::CopiesFromSettings(); });
    quiet([this] { SetLanguage(); });
    quiet([this] { ShowSettings(); });
    quiet([this] { tbsOptions_Click(); });
    quiet([this] {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Centres the dialog in the primary screen's available area. Example: an area from x 0
            // and 1920 wide with a 500-pixel dialog gives x 710. With no screen the dialog is
            // shown where it is.
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
        show();
    });
}

void frmOptions::SetupTabs()
{
    // Tab order of the bottom buttons: Help, OK, Cancel, Apply.
    QWidget::setTabOrder(ui_->cmdHelp, ui_->cmdOK);
    QWidget::setTabOrder(ui_->cmdOK, ui_->cmdCancel);
    QWidget::setTabOrder(ui_->cmdCancel, ui_->cmdApply);
    QTabBar* tabs = ui_->tbsOptions;
    {
        // Blocks currentChanged while the tabs are rebuilt. Otherwise tbsOptions_Click would run
        // for each removal and addition before any control is filled.
        const QSignalBlocker block(tabs);
        while (tabs->count() > 0)
            tabs->removeTab(0);
        // The translator tab is added only when the dinfoExists slot is set and returns true.
        const bool translator = Slots().dinfoExists && Slots().dinfoExists();
        for (const options::TabInfo& t : options::Tabs()) {
            const QString key = QString::fromUtf8(t.key);
            if (key == QString::fromUtf8(options::kTranslatorTab) && !translator)
                continue;
            // The tab's text is its key for now. The key is also stored as tab data, which
            // SetLanguage and tbsOptions_Click use to find the TabInfo, since the visible text
            // later changes with the language.
            const int i = tabs->addTab(key);
            tabs->setTabData(i, key);
        }
        tabs->setCurrentIndex(0);
    }
    // These controls are never shown in this dialog. The read-phone-at-start box is still set and
    // read, so its value passes through Apply.
    ui_->picTwixtel->hide();
    ui_->chkReadPhoneAtStart->hide();
    ui_->frameCOMTAPI->hide();
}

void frmOptions::SetLanguage()
{
    auto& u = *ui_;
    setWindowTitle(text(650));
    for (int i = 0; i < u.tbsOptions->count(); ++i)
        if (const options::TabInfo* t = options::TabByKey(u.tbsOptions->tabData(i).toString())) {
            u.tbsOptions->setTabText(i, text(t->caption));
            u.tbsOptions->setTabToolTip(i, text(t->tooltip));
        }
    // Some numbers appear twice, such as 3233, because both hotkeys share the same Ctrl, Alt and
    // Shift captions.
    const std::pair<QAbstractButton*, int> buttons[] = {{u.cmdHelp, 3},
                                                        {u.cmdOK, 1},
                                                        {u.cmdCancel, 2},
                                                        {u.cmdApply, 690},
                                                        {u.chkUseVerbindungsProtokoll, 683},
                                                        {u.chkShowonRing, 3205},
                                                        {u.chkMinimizeOnSilence, 3213},
                                                        {u.chkAllowmultipleInstance, 3214},
                                                        {u.Monitor_Tray_Check, 685},
                                                        {u.chkUsePrefix, 3208},
                                                        {u.chkIgnoreNumbers, 3211},
                                                        {u.chkReadPhoneAtStart, 3207},
                                                        {u.chkLoadKonfigAtStart, 3221},
                                                        {u.chkUSECtrl, 3233},
                                                        {u.chkUSEAlt, 3232},
                                                        {u.chkUseShift, 3234},
                                                        {u.chkUSECtrl2, 3233},
                                                        {u.chkUSEAlt2, 3232},
                                                        {u.chkUSEShift2, 3234},
                                                        {u.chkAutotranslate, 3265},
                                                        {u.chkUseTwixtel, 3262}};
    for (const auto& [button, id] : buttons)
        button->setText(text(id));
    u.cmdHotKeyErweitert->setText(text(3110) + QStringLiteral("..."));
    u.cmdTAPILineConfig->setText(QStringLiteral("TAPI ") + text(3111));
    const std::pair<QLabel*, int> labels[] = {
        {u.lblVorwahl, 689},         {u.lblLandCode, 691},      {u.lblPrefix, 3209},        {u.lblPrefixIncoming, 3226},
        {u.lblIgnoreNumbers, 3212},  {u.lblSeiteKonfig, 3220},  {u.lblSeiteHotkey, 3230},   {u.lblHotkeySelect, 3231},
        {u.lblHotkeyCheck, 3235},    {u.lblSeiteHotkey2, 3243}, {u.lblHotkeySelect2, 3231}, {u.lblHotkeyCheck2, 3235},
        {u.lblSeiteRufnummer, 3264}, {u.lblTwixPrefix, 3261},   {u.lblTwixtelDrive, 3263}};
    for (const auto& [label, id] : labels)
        label->setText(text(id));
    u.frameSprache->setTitle(text(93));

    // The language list is filled through an adapter over the combo box. ShowSettings later
    // selects the current language through the same adapter.
    quiet([&u] {
        mirla::ComboLanguageList list(u.cboSprache);
        modLanguage::FillLanguageList(&list);
    });
    // The chooser raises its change event on every property write, so an
    // unchanged default folder is not written again.
    u.txtDInfoPath->SetDialogHeader(QStringLiteral("DInfo / Klicktel suchen..."));
    u.txtDInfoPath->SetDialogFileSelect(QStringLiteral("DInfo / Klicktel Dateien|Dinfowin.exe;dinfo32.exe;kTel32.exe"));
    // Clearing the default folder only when it is set avoids a needless change event, which would
    // run the path check again.
    if (!u.txtDInfoPath->DefaultPath().isEmpty())
        u.txtDInfoPath->SetDefaultPath(QString());

    // Each entry keeps its key code as item data. Code 0 is shown with caption 3244 instead of a
    // key name. selectedCode and SelectComboByItemData both rely on this data.
    const QVector<std::int32_t> codes = options::HotkeyListCodes();
    for (QComboBox* box : {u.cboHotkeySelect, u.cboHotKeySelect2}) {
        box->clear();
        for (std::int32_t code : codes)
            box->addItem(code == 0 ? text(3244) : modHotKey::KeyName(code), code);
        // No selection is left, so ShowSettings decides what is selected.
        box->setCurrentIndex(-1);
    }
    u.cboPhoneType->clear();
    // Entry order matters. cboPhoneType_Click handles entries 0 to 3 by position, and
    // EntryFromModel maps a stored model to that position.
    for (const QString& model : {text(3250), text(3252), text(3253), QStringLiteral("Zadad 22")})
        u.cboPhoneType->addItem(model);
    u.cboPhoneType->setCurrentIndex(-1);
    u.cboComPort->clear();
    // Port n is entry n - 1. Example: COM 3 is index 2, and ShowSettings reverses this with
    // ComPort - 1.
    for (int port = 1; port <= options::kPortCount; ++port)
        u.cboComPort->addItem(QStringLiteral("COM  ") + QString::number(port));
    u.cboComPort->setCurrentIndex(-1);
}

void frmOptions::ShowSettings()
{
    auto& u = *ui_;
    const ProgramSettings& s = ::Settings();
    // A value a list cannot take leaves it without a selection.
    quiet([&] {
        // A stored port of 0 or above kPortCount leaves whatever was selected before.
        if (s.ComPort >= 1 && s.ComPort <= options::kPortCount)
            u.cboComPort->setCurrentIndex(s.ComPort - 1);
    });
    quiet([&] {
        const auto* link = mirla::Services().phoneLink;
        // Without a phone link, or without TAPI, the serial choice is forced and the TAPI radio
        // and line configuration stay disabled, whatever USETAPI says.
        const bool tapiReady = link && link->tapiAvailable();
        if (tapiReady) {
            u.optTAPICOM_1->setEnabled(true);
            u.cmdTAPILineConfig->setEnabled(true);
            if (s.USETAPI == 0) {
                u.optTAPICOM_0->setChecked(true);
                // optTAPICOM_Click is called directly because setChecked does not emit clicked.
                optTAPICOM_Click(0);
            } else {
                u.optTAPICOM_1->setChecked(true);
                optTAPICOM_Click(1);
            }
            // These lines repeat what optTAPICOM_Click has just set, following USETAPI directly.
            u.cboComPort->setEnabled(s.USETAPI == 0);
            u.cboPhoneType->setEnabled(s.USETAPI == 0);
            u.cmdTAPILineConfig->setEnabled(s.USETAPI != 0);
        } else {
            u.optTAPICOM_0->setChecked(true);
            optTAPICOM_Click(0);
            u.optTAPICOM_1->setEnabled(false);
            u.cmdTAPILineConfig->setEnabled(false);
        }
    });
    quiet([&] { setCheck(u.chkUseVerbindungsProtokoll, s.LogEnable); });
    quiet([&] { setCheck(u.Monitor_Tray_Check, s.MonitorImTray); });
    quiet([&] { u.Vorwahl_text->setText(s.Vorwahl); });
    quiet([&] { u.txtLandCode->setText(s.LandesCode); });
    quiet([&] {
        const int entry = options::EntryFromModel(s.PhoneType);
        // A model that EntryFromModel cannot map, given as a negative value, leaves the list and
        // the MSN choice unchanged.
        if (entry >= 0) {
            u.cboPhoneType->setCurrentIndex(entry);
            cboPhoneType_Click();
        }
    });
    // Only 5 picks five MSNs; any other stored value picks three.
    quiet([&] { (s.MSNAnzahl == 5 ? u.optMSNAnzahl_5 : u.optMSNAnzahl_3)->setChecked(true); });
    quiet([&] { setCheck(u.chkShowonRing, s.Showonring); });
    quiet([&] { setCheck(u.chkMinimizeOnSilence, s.MinimizeOnSilence); });
    // This value is read from the settings file's Setup section, not from the settings in memory.
    quiet([&] {
        setCheck(
            u.chkAllowmultipleInstance,
            mirla::ini::readInt(s.SettingsFile, QStringLiteral("Setup"), QStringLiteral("AllowMultipleInstance"), 0));
    });
    quiet([&] {
        mirla::ComboLanguageList list(u.cboSprache);
        modLanguage::ShowSelectedLanguage(list);
    });
    quiet([&] { setCheck(u.chkReadPhoneAtStart, s.ReadBookAtStart); });
    quiet([&] {
        setCheck(u.chkUsePrefix, s.NBST);
        // toggled fires only when the state actually changes, so the handler is called here to set
        // the prefix boxes' enabled state even when it does not.
        chkUsePrefix_Click();
    });
    quiet([&] { u.txtPrefix->setText(s.Prefix); });
    quiet([&] { u.txtPrefixIncoming->setText(s.PrefixIncoming); });
    quiet([&] { setCheck(u.chkAutotranslate, s.TransAuto); });
    // Raises the chooser's change event, and with it the path check, only
    // when the path differs from what the box shows.
    quiet([&] { u.txtDInfoPath->SetFilePath(s.DInfoPath); });
    quiet([&] { setCheck(u.chkUseTwixtel, s.UseTwixTel); });
    quiet([&] { u.txtTwixPrefix->setText(s.TwixTelPrefix); });
    quiet([&] { u.txtTwixtelDrive->setText(s.TwixTelDrive); });
    quiet([&] {
        setCheck(u.chkIgnoreNumbers, s.IgnoreNumbers);
        chkIgnoreNumbers_Click();
    });
    quiet([&] { u.txtIgnoreNumbers->setText(QString::number(s.IgnoreDigits)); });
    quiet([&] { setCheck(u.chkLoadKonfigAtStart, s.LoadKonfigAtStart); });
    struct HotkeyControls {
        QComboBox* list;
        QCheckBox *ctrl, *alt, *shift;
    };
    const HotkeyControls hotkeys[] = {{u.cboHotkeySelect, u.chkUSECtrl, u.chkUSEAlt, u.chkUseShift},
                                      {u.cboHotKeySelect2, u.chkUSECtrl2, u.chkUSEAlt2, u.chkUSEShift2}};
    // Hotkey ids 1 and 2 index Hotkeys() directly, so entry 0 of that table is not shown here.
    for (int id = 1; id <= 2; ++id) {
        const HotkeyControls& c = hotkeys[id - 1];
        const modHotKey::HotkeyEntry& e = modHotKey::Hotkeys()[static_cast<std::size_t>(id)];
        quiet([&] { basCommon::SelectComboByItemData(c.list, e.Vkey); });
        quiet([&] { setCheck(c.ctrl, e.UseCtrl); });
        quiet([&] { setCheck(c.alt, e.UseAlt); });
        quiet([&] { setCheck(c.shift, e.UseShift); });
    }
    // Makes sure the first hotkey's modifier boxes are visible whatever the form file says.
    for (QCheckBox* box : {u.chkUSECtrl, u.chkUSEAlt, u.chkUseShift})
        box->setVisible(true);
}

void frmOptions::tbsOptions_Click()
{
    QTabBar* tabs = ui_->tbsOptions;
    // An unknown tab key shows kFallbackPage and keeps the previous help topic.
    int page = options::kFallbackPage;
    if (const options::TabInfo* t = options::TabByKey(tabs->tabData(tabs->currentIndex()).toString())) {
        page = t->page;
        helpTopic_ = t->helpTopic;
    }
    // Only the page shown takes input, so the hidden pages' controls are
    // out of the tab order.
    for (int i = 0; i < ui_->stkOptions->count(); ++i)
        ui_->stkOptions->widget(i)->setEnabled(i == page);
    ui_->stkOptions->setCurrentIndex(page);
}

// Only Ctrl+Tab with no other modifier is taken, because the mask must equal kCtrlMask exactly.
// Example: with four tabs and tab 3 current, the next is (3 + 1) % 4 = 0. The key is reported as
// taken even when there are no tabs.
bool frmOptions::Form_KeyDown(int key, int shift)
{
    if (key != Qt::Key_Tab || shift != modHotKey::kCtrlMask)
        return false;
    QTabBar* tabs = ui_->tbsOptions;
    if (tabs->count() > 0)
        tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
    return true;
}

options::ControlValues frmOptions::controlValues() const
{
    const auto& u = *ui_;
    options::ControlValues v;
    // List positions are passed as they are, including -1 when nothing is selected. Apply maps
    // them back.
    v.modelEntry = u.cboPhoneType->currentIndex();
    v.threeMsnChosen = u.optMSNAnzahl_3->isChecked();
    v.tapiChosen = u.optTAPICOM_1->isChecked();
    v.portIndex = u.cboComPort->currentIndex();
    v.logEnable = u.chkUseVerbindungsProtokoll->isChecked();
    v.monitorTray = u.Monitor_Tray_Check->isChecked();
    v.showOnRing = u.chkShowonRing->isChecked();
    v.minimizeOnSilence = u.chkMinimizeOnSilence->isChecked();
    v.allowMultiple = u.chkAllowmultipleInstance->isChecked();
    v.countryCode = u.txtLandCode->text();
    v.areaCode = u.Vorwahl_text->text();
    // The language's item data, not its list position, is passed on. With no selection the value
    // is 0.
    v.languagePosition = u.cboSprache->currentIndex() >= 0 ? u.cboSprache->currentData().toInt() : 0;
    v.readBookAtStart = u.chkReadPhoneAtStart->isChecked();
    v.usePrefix = u.chkUsePrefix->isChecked();
    v.prefix = u.txtPrefix->text();
    v.prefixIncoming = u.txtPrefixIncoming->text();
    v.transAuto = u.chkAutotranslate->isChecked();
    v.dinfoPath = u.txtDInfoPath->FilePath();
    v.useTwixTel = u.chkUseTwixtel->isChecked();
    v.twixPrefix = u.txtTwixPrefix->text();
    v.twixDrive = u.txtTwixtelDrive->text();
    v.ignoreDigits = u.txtIgnoreNumbers->text();
    v.ignoreNumbers = u.chkIgnoreNumbers->isChecked();
    v.loadKonfigAtStart = u.chkLoadKonfigAtStart->isChecked();
    // A typed-over or empty hotkey list gives the code -1.
    v.hotkey[0] = {selectedCode(u.cboHotkeySelect), u.chkUSECtrl->isChecked(), u.chkUSEAlt->isChecked(),
                   u.chkUseShift->isChecked()};
    v.hotkey[1] = {selectedCode(u.cboHotKeySelect2), u.chkUSECtrl2->isChecked(), u.chkUSEAlt2->isChecked(),
                   u.chkUSEShift2->isChecked()};
    return v;
}

void frmOptions::cmdApply_Click()
{
    // The wait cursor is pushed here and popped only after the controls have been filled again.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DialogEffects effects(main_);
    // Any error in Apply itself escapes this method, unlike the quiet steps. The returned list
    // names what could not be written and is reported to the user last.
    const QStringList notWritten = options::Apply(controlValues(), copies_, effects);
    // The controls are filled again from the stored settings, so they show what was actually
    // applied, including a language change.
    quiet([this] { SetLanguage(); });
    quiet([this] { ShowSettings(); });
    // Cancel may have been disabled by cmdTAPILineConfig_Click. Once applied, its state fits the
    // dialog again.
    ui_->cmdCancel->setEnabled(true);
    QApplication::restoreOverrideCursor();
    mirla::keep::Tell(this, notWritten);
}

void frmOptions::cmdOK_Click()
{
    cmdApply_Click();
    // Closing runs closeEvent, which registers the stored, now updated, hotkeys.
    close();
}

void frmOptions::cmdCancel_Click() { close(); }

// Escape goes through close as well, so closeEvent's hotkey step runs on every way out.
void frmOptions::reject() { close(); }

void frmOptions::cmdHelp_Click()
{
    quiet([this] { modLanguage::ShowHelpContext(this, helpTopic_); });
}

// Unregisters both hotkeys and registers them again from their stored values. Keys tried in the
// capture boxes but not applied are therefore dropped.
void frmOptions::Form_QueryUnload()
{
    unregisterHotkeys();
    registerStoredHotkeys();
}

void frmOptions::closeEvent(QCloseEvent* event)
{
    // closing_ makes the unload step run once, even if close is called again. It also stops a
    // later FocusOut from registering the hotkeys again.
    if (!closing_) {
        closing_ = true;
        quiet([this] { Form_QueryUnload(); });
    }
    event->accept();
}

void frmOptions::chkUsePrefix_Click()
{
    const bool on = ui_->chkUsePrefix->isChecked();
    ui_->txtPrefix->setEnabled(on);
    ui_->txtPrefixIncoming->setEnabled(on);
}

void frmOptions::chkIgnoreNumbers_Click() { ui_->txtIgnoreNumbers->setEnabled(ui_->chkIgnoreNumbers->isChecked()); }

// Entries follow the order of the phone-type list. Entry 0 forces three MSNs and turns reading at
// start off. Entry 1 lets the user choose when COM is selected. Entry 2 forces five. Entry 3
// forces three. No selection (-1) changes nothing.
void frmOptions::cboPhoneType_Click()
{
    auto& u = *ui_;
    const int entry = u.cboPhoneType->currentIndex();
    switch (entry) {
    case 0:
        u.optMSNAnzahl_3->setEnabled(false);
        u.optMSNAnzahl_5->setEnabled(false);
        u.optMSNAnzahl_3->setChecked(true);
        u.chkReadPhoneAtStart->setChecked(false);
        u.chkReadPhoneAtStart->setEnabled(false);
        // Model 3 cannot read its phonebook at start; the setting follows at
        // once, even without Apply.
        ::Settings().ReadBookAtStart = 0;
        return;
    // Entries 1 to 3 end by enabling reading at start again, which entry 0 disabled.
    case 1: {
        const bool com = u.optTAPICOM_0->isChecked();
        u.optMSNAnzahl_3->setEnabled(com);
        u.optMSNAnzahl_5->setEnabled(com);
        break;
    }
    case 2:
        u.optMSNAnzahl_3->setEnabled(false);
        u.optMSNAnzahl_5->setEnabled(false);
        u.optMSNAnzahl_5->setChecked(true);
        break;
    case 3:
        u.optMSNAnzahl_3->setEnabled(false);
        u.optMSNAnzahl_5->setEnabled(false);
        u.optMSNAnzahl_3->setChecked(true);
        break;
    default:
        return;
    }
    u.chkReadPhoneAtStart->setEnabled(true);
}

// The index is not used. The state is read from the radio button, so it also holds when called for
// the button that was unchecked.
void frmOptions::optTAPICOM_Click(int)
{
    const bool com = ui_->optTAPICOM_0->isChecked();
    ui_->cboComPort->setEnabled(com);
    ui_->cboPhoneType->setEnabled(com);
    ui_->cmdTAPILineConfig->setEnabled(!com);
}

void frmOptions::cmdTAPILineConfig_Click()
{
    // The dialog is disabled while the line configuration runs, so it cannot be used at the same
    // time. It is enabled again in a separate step so a failure in the configuration cannot leave
    // it disabled.
    setEnabled(false);
    quiet([this] {
        if (auto* link = mirla::Services().phoneLink)
            link->showLineConfigDialog(this);
    });
    quiet([this] { setEnabled(true); });
    quiet([this] {
        raise();
        activateWindow();
    });
    // Reloads the link settings, which the configuration may have changed, before comparing them
    // with the copies taken at load.
    quiet([] { Zadad30::RegistryLoad(); });
    quiet([this] {
        const options::LinkCopies now = options::CopiesFromSettings();
        // If the port, TAPI use or phone type no longer match the copies, Cancel is disabled. Only
        // the next Apply enables it again.
        if (now.comPort != copies_.comPort || now.useTapi != copies_.useTapi || now.phoneType != copies_.phoneType)
            ui_->cmdCancel->setEnabled(false);
    });
    // Brings the controls up to date with the reloaded settings.
    quiet([this] { ShowSettings(); });
}

void frmOptions::cmdTwixSearch_Click()
{
    // This system has no drive letters, so no drive qualifies.
    ui_->txtTwixtelDrive->clear();
}

void frmOptions::cmdHotKeyErweitert_Click()
{
    quiet([this] { frmOptHotkey::Show(this); });
}

void frmOptions::txtDInfoPath_FilePathChanged(const QString& path)
{
    // The slot fills description with a version text for the path. Without the slot the label is
    // cleared.
    QString description;
    if (Slots().dinfoGetVersion)
        Slots().dinfoGetVersion(path, description);
    ui_->lblDinfoVersion->setText(description);
    CheckDInfoPath();
}

void frmOptions::CheckDInfoPath()
{
    QString description;
    // Asks for the version again, this time for the chooser's current path. A code of 0, or no
    // slot at all, disables automatic translation and unticks it.
    const int code = Slots().dinfoGetVersion ? Slots().dinfoGetVersion(ui_->txtDInfoPath->FilePath(), description) : 0;
    ui_->chkAutotranslate->setEnabled(code != 0);
    if (code == 0)
        ui_->chkAutotranslate->setChecked(false);
}

void frmOptions::unregisterHotkeys()
{
    modHotKey::UnregisterHotkey(1);
    modHotKey::UnregisterHotkey(2);
}

void frmOptions::registerStoredHotkeys()
{
    for (int id = 1; id <= 2; ++id)
        modHotKey::RegisterStoredHotkey(id);
}

// hotkey 1 uses the first set of controls, and any other value uses the second. Each modifier box
// is set from its shift-state bit. Example: Ctrl+Alt gives bits 2 and 4, which tick Ctrl and Alt
// and untick Shift.
void frmOptions::captureKey(int hotkey, int key, Qt::KeyboardModifiers modifiers)
{
    auto& u = *ui_;
    const int shift = modHotKey::ShiftState(modifiers);
    QCheckBox* shiftBox = hotkey == 1 ? u.chkUseShift : u.chkUSEShift2;
    QCheckBox* altBox = hotkey == 1 ? u.chkUSEAlt : u.chkUSEAlt2;
    QCheckBox* ctrlBox = hotkey == 1 ? u.chkUSECtrl : u.chkUSECtrl2;
    shiftBox->setChecked(shift & modHotKey::kShiftMask);
    altBox->setChecked(shift & modHotKey::kAltMask);
    ctrlBox->setChecked(shift & modHotKey::kCtrlMask);
    // A code with no entry in the list is passed on to SelectComboByItemData.
    basCommon::SelectComboByItemData(hotkey == 1 ? u.cboHotkeySelect : u.cboHotKeySelect2,
                                     modHotKey::VkFromQtKey(key, modifiers));
}

// Only the two capture boxes are handled here. Every other object goes to QDialog's filter.
bool frmOptions::eventFilter(QObject* watched, QEvent* event)
{
    const bool box1 = watched == ui_->txtHotkeyCheck;
    if (!box1 && watched != ui_->txtHotKeyCheck2)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        // The combination must reach the box, not the hotkey's grab.
        quiet([this] { unregisterHotkeys(); });
        break;
    case QEvent::FocusOut:
        // No registration on the way out, because closeEvent already registers the stored hotkeys.
        if (!closing_)
            quiet([this] { registerStoredHotkeys(); });
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab still moves the focus on.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            break;
        captureKey(box1 ? 1 : 2, key->key(), key->modifiers());
        // Box 1 keeps no typed character; box 2 does (its text is never read).
        if (box1)
            return true;
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void InstallOptionsWindow()
{
    WindowSlot& slot = Slots().frmOptions;
    // A second show does not open another dialog. It brings the open one to the front.
    slot.show = [](QWidget* owner) {
        if (frmOptions* open = frmOptions::Instance()) {
            open->show();
            open->raise();
            open->activateWindow();
            return;
        }
        // The owner becomes main_ only if it is a Main, otherwise main_ is null and the
        // main-window steps are skipped. Form_Load shows the dialog without blocking.
        auto* dialog = new frmOptions(dynamic_cast<Main*>(owner), owner);
        dialog->Form_Load();
    };
    slot.loaded = [] { return frmOptions::Instance() != nullptr; };
    slot.unload = [] {
        if (frmOptions* open = frmOptions::Instance())
            open->close();
    };
}

} // namespace mirla::mainwindow

// The options dialog frmOptions: the program-wide settings that belong to no
// other window (language, call log, tray and window behaviour, area and
// country code, PBX prefixes, unknown numbers, the two hotkeys, the
// directory-CD program). Nothing is stored until Apply or OK (options.h);
// Cancel and the close box only register the stored hotkeys again.
//
// One instance, modeless, opened from the main window's M_Setup through the
// frmOptions slot (InstallOptionsWindow). Its controls carry their names as
// object names, so tests find them; the page, list and capture handlers are
// public so tests can drive them as a user would.
//
// Thread: user-interface thread.
#pragma once

#include "options.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;

namespace Ui {
class frmOptions;
}

namespace mirla::mainwindow {

class Main;

class frmOptions : public QDialog {
public:
    // main: the main window Apply refreshes and the tray icon belongs to (may
    // be null in tests: those steps are then skipped).
    explicit frmOptions(Main* main, QWidget* owner = nullptr);
    ~frmOptions() override;

    // Builds and fills the dialog and shows it without blocking.
    void Form_Load();

    void tbsOptions_Click();
    // key: a Qt key; shift: the dialog's shift-state bits (Shift 1, Ctrl 2,
    // Alt 4). True when the key was taken.
    bool Form_KeyDown(int key, int shift);
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();
    void chkUsePrefix_Click();
    void chkIgnoreNumbers_Click();
    void cboPhoneType_Click();
    void optTAPICOM_Click(int index);
    void cmdTAPILineConfig_Click();
    void cmdTwixSearch_Click();
    void cmdHotKeyErweitert_Click();
    void txtDInfoPath_FilePathChanged(const QString& path);

    // The page's help topic and the copies of the link settings.
    int helpTopic() const { return helpTopic_; }
    const options::LinkCopies& linkCopies() const { return copies_; }
    // What the controls hold, as Apply reads them.
    options::ControlValues controlValues() const;

    // The open dialog, or nullptr.
    static frmOptions* Instance();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void SetupTabs();
    void SetLanguage();
    void ShowSettings();
    void CheckDInfoPath();
    void Form_QueryUnload();
    void captureKey(int hotkey, int key, Qt::KeyboardModifiers modifiers);
    void registerStoredHotkeys();
    void unregisterHotkeys();

    std::unique_ptr<Ui::frmOptions> ui_;
    QObject* keyPreview_ = nullptr;
    Main* main_;
    options::LinkCopies copies_;
    int helpTopic_ = 0;
    bool closing_ = false;
};

// Fills the main window's frmOptions slot: show opens the one dialog (or
// brings it to the front), loaded tells whether it is open, unload closes it.
void InstallOptionsWindow();

} // namespace mirla::mainwindow

// The two windows of the event actions: the list of every action
// (frmActionSetup, one instance, not modal, no owner) and the editor of one
// action (frmEintragAction, owned by the list, not modal), which can run the
// action at once as a test. Both change Settings().ActionTable in place; the
// table reaches the settings file with the other settings at the orderly end.
// Window places and column widths are kept in [Actions] of the settings file.
//
// Thread: user-interface thread.
#pragma once

#include "common/services.h"
#include "common/settings.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <cstdint>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class QTreeWidget;

namespace mirla::calls {

class frmEintragAction;

class frmActionSetup : public QMainWindow {
public:
    // The one list window, created when missing (deleted when closed).
    static frmActionSetup* Instance();
    ~frmActionSetup() override;

    // Refills the list from the table, keeping the selected position; resets
    // a stored state above 5 or a kind above 4 to 0.
    void Set_Values();

    // The menu commands (the toolbar and the keys run the same).
    void mnuNew_Click();
    void mnuEdit_Click();
    void mnuDelete_Click();
    void mnuCopy_Click();
    void mnuPaste_Click();

    // The name of an action state (0..5) or kind (0..4); "" outside.
    QString stateName(int state) const;
    QString kindName(int typ) const;
    frmEintragAction* editWindow() const { return edit_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    frmActionSetup();
    void Me_SetLanguage();
    void SetColumns();
    void layoutControls();
    frmEintragAction* openEdit();
    int selectedRow() const; // 1-based, 0 when none

    QToolBar* toolBar_;
    QLabel* lblDescription_;
    QTreeWidget* lvActions_;
    QMenu *mnuAction_, *mnuBearbeiten_, *mnuHelp_;
    QAction *mnuNew_, *mnuEdit_, *mnuDelete_, *mnuExit_, *mnuCopy_, *mnuPaste_, *mnuHelpSetup_, *mnuHelpContents_,
        *mnuHelpSearch_;
    QAction *tbAdd_, *tbEdit_, *tbDelete_, *tbCopy_, *tbPaste_;
    QStringList stateNames_, kindNames_;
    ActionEntry clipboard_;
    QPointer<frmEintragAction> edit_;
    std::int32_t storedLeft_ = 0, storedTop_ = 0, storedWidth_ = 0, storedHeight_ = 0;
};

class frmEintragAction : public QDialog {
public:
    explicit frmEintragAction(frmActionSetup* owner);
    ~frmEintragAction() override;

    // Loads entry number, or prepares a new entry when it is above the count.
    void SetValues(std::int16_t number);
    std::int16_t number() const { return number_; }

    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdTest_Click();
    // Every way of closing the window (OK, Cancel, Escape, the close box)
    // comes here: the test number is kept for the next time.
    void done(int result) override;

private:
    void Me_SetLanguage();
    bool StoreEntry();
    void kindChanged(int typ);

    frmActionSetup* owner_;
    std::int16_t number_ = 0;
    QLabel *lblStatus_, *lblTyp_, *lblTestNumber_;
    QComboBox *cboStatus_, *cboTyp_;
    std::array<QLabel*, 3> lblParameter_{};
    std::array<QLineEdit*, 3> txtParameter_{};
    QPushButton *cmdTest_, *cmdOK_, *cmdCancel_;
    QLineEdit* txtTestNumber_;
    QPlainTextEdit* txtResult_;
};

// Opens the list window (the main window's menu entry).
void ShowActionSetup();
// The opener as a service (install as Services().actionWindows).
mirla::ActionWindowServices& ActionWindowsImpl();

// Hands the runner the desktop's window functions (find and close a window
// by its title). Start-up calls it once.
void InstallActionWindowFunctions();

} // namespace mirla::calls

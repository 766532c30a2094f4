// The main window Main: the program's start-up object. Its load starts every
// subsystem in a fixed order behind the splash window, its timers are the
// program's main loop, it obeys the DDE socket's commands and shows the call
// in progress; its close runs the two-stage orderly shutdown.
// Thread: user-interface thread.
#pragma once

#include "calllog/ezgdb.h"
#include "calls/statuswindow.h"
#include "common/prompt.h"
#include "common/services.h"
#include "startcalls.h"
#include "vorwahlen.h"

#include <QHash>
#include <QSet>
#include <QMainWindow>

#include <cstdint>
#include <memory>

class QAction;
class QFrame;
class QMimeData;
class QPoint;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QTabBar;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Registers the main window's pictures (":/mirla/..."); repeated calls are
// harmless.
void InitMainWindowPictures();

namespace mirla::columns {
class StoredWidths;
}

namespace mirla::mainwindow {

class Start_form;
} // namespace mirla::mainwindow

namespace mirla {
class NoticesOnly;
}

namespace mirla::mainwindow {

class frmProviders;

// Program-wide: the previous run did not end through the orderly shutdown.
extern std::int16_t PreviousRunFailed;

class Main : public QMainWindow,
             public mirla::calls::CallStatusWindow,
             public mirla::MainWindowServices,
             public mirla::LinkWindow {
public:
    // Refused: the single-instance check could not be made, or the running
    // instance did not answer (the user was told).
    using LoadResult = ::mirla::mainwindow::LoadResult;

    Main();
    // The window without its controls yet (the program's start): building
    // them waits for buildWindow. The program started its calls before
    // (StartCalls, before the application object): the window's load does
    // not start them again, and ends the start's notices-only time.
    struct Deferred {
        bool callsStarted = false;
        std::unique_ptr<mirla::NoticesOnly> startNotices;
    };
    explicit Main(Deferred deferred);
    ~Main() override;
    // The controls, menus and status bar; once.
    void buildWindow();

    // Start-up (Main.Form_Load): StartCalls when it has not run, then the
    // window and the desktop: splash, tray window, phonebooks, hotkeys,
    // carriers, the first display, tray icon, show. A failing step is logged
    // and the next runs; a step that ends the program throws
    // mirla::calls::FatalStart.
    LoadResult Form_Load();
    void Init();

    // A close request from anywhere (close box, M_Beenden, a signal): runs
    // Form_QueryUnload and, when it accepts, ends the program. Inside a
    // nested event loop (a message box of a DDE command, a wait of the
    // telephone link, a modal dialog) the loops are asked to end and the
    // request runs once the program's own loop is back, so the shutdown never
    // frees what a caller below it still uses.
    void requestClose();
    // A termination signal (logout, shutdown of the system, kill): nobody
    // is left to answer a box. From now on no box waits (the prompt logs its
    // text and shows it in the message window), a box or dialog open now
    // closes as if cancelled, also one of start-up, and the close request
    // follows from the program's own loop.
    void terminationRequested();
    // The orderly end at once, from wherever the program's end came when
    // it did not come through its own loop: a library calling exit() (the
    // display gone), the application's loop quit by someone else. No box
    // waits, nothing waits for the nested loops, and inside exit() nothing
    // that needs the display runs. Nothing when the end already ran.
    void endAtOnce();
    int shutdownStage() const { return stage_; }

    // View switches and layout.
    std::int16_t ShowQuick = 0;
    std::int16_t ShowMSNSelect = 0;
    std::int16_t WidthEx = 8240;
    void My_width();
    void Form_Resize();
    void mnuViewExtended_Click();
    void mnuViewMSNSelect_Click();
    void mnuViewProvider_Click();

    void Me_Set_Language();
    void Me_Set_Status();
    void LoadToolbarImages();

    // One DDE execute command (Main.Form_LinkExecute); false when a dial
    // could not be placed or a telephone command could not be sent. A dial
    // without a digit places nothing and tells nothing; one while a call is
    // up leaves that call alone, fails and tells it as the dial does.
    // Waits for the command's result (a caller on the windows' thread: tests,
    // a window), bounded; the windows' questions are answered meanwhile.
    bool Form_LinkExecute(const QString& command);
    // The main-loop ticks.
    void TimerSerialPoll_Timer();
    void timerNexoCallback_Timer();
    void timer_MAILSlot_Timer();
    void timerZeitsteuerung_Timer();
    void Timer_checker_Timer();
    int refreshCounter() const { return refreshCounter_; }

    // mirla::calls::CallStatusWindow
    void lblStatus(const QString& text) override;
    void lblOrt(const QString& text, const QString& toolTip) override;
    void lblName(const QString& text, const QString& toolTip) override;
    void lblMSN(const QString& text) override;
    void lblDauer(const QString& text) override;
    void lblGebühren(const QString& text) override;
    void txtNumber(const QString& text) override;
    void DDENummer(const QString& text) override;
    void setButtonVisible(const QString& key, bool visible) override;
    void setButtonEnabled(const QString& key, bool enabled) override;
    void Timer_checker(bool enabled) override;

    // mirla::MainWindowServices
    void setStartProgress(double percent) override;
    QString selectedTabKey() const override;
    void tabStripClick() override;
    void refreshCallList() override;
    void setStatus() override { Me_Set_Status(); }
    void useDialMsn(int index) override;
    void showNormal() override;
    void showMinimized() override;
    QString caption() const override { return windowTitle(); }
    void setNumberText(const QString& number) override;
    QObject* window() override { return this; }
    QString applyProvider(const QString& number) override;
    QString stripProvider(const QString& number, QString& description) override;
    QString formatNumber(const QString& number, const QString& templ, QString& text1, QString& text2) override;
    void setStatusNummer() override;

    // mirla::LinkWindow
    Kind linkWindowKind() const override { return Kind::Main; }
    void linkEnableDisableDial() override { Me_EnableDisableDial(); }

    // --- Calling: number box, call menus, carriers --------------------------
    // Enables or disables the call controls when the telephone link's
    // transfer state changed; after a transfer the number box asks for the
    // focus.
    void Me_EnableDisableDial();
    bool focusRequested() const { return focusRequest_ != 0; }
    void Dial_current_Number();
    // Dials from the control with the focus: a list's selected number, else
    // the number box.
    void M_Wählen_Click();
    // A drop on the number box: true when it carried a number (the box
    // took it, and it was dialled when not empty).
    bool txtNumber_OLEDragDrop(const QMimeData& data);
    // Every write of the program's into the number box.
    void writeNumberBox(const QString& number);
    void lblName_DblClick();
    // The right button on the name label: its menu at the point (global
    // pixels), unless the hourglass shows.
    void lblName_MouseDown(Qt::MouseButton button, QPoint global);
    // A press on the carrier label at pos (pixels inside the label).
    void cmdProvider_MouseDown(QPoint pos);
    void mnuZadadSelProvider_Click();
    frmProviders* providerPopup() const { return frmProviders_; }

    // --- Lists: quick dial, new calls, last used ----------------------------
    void InitCallList();
    void SetListColumns(int count);
    // The titles of lvListView's columns (as many as it has) in the current
    // language.
    void SetListColumnTitles();
    void SaveColumnWidths(const QString& tabKey);
    void LoadColumnWidths(const QString& tabKey);
    void SetContextMenuItems();
    void ShowContextMenu(QPoint global);
    QString GetSelectedNumber() const;
    void mnuKontextwählen_Click();
    void mnuKontextTophonebook_Click();
    void mnuKontextPlayAnsage_Click();
    void mnuKontextGelesen_Click();
    void mnuKontextGelesenAll_Click();
    void mnuKontextDelete_Click();
    void mnuKontextDeleteSound_Click();
    void mnuKontextDeleteSoundAll_Click();
    void mnuKontextMarkandDeleteAll_Click();
    void tbToolBar_ButtonClick(const QString& key);
    // The data a drag out of the list carries; null when it carries none.
    QMimeData* listDragData(QTreeWidget* list);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void buildTimers();
    void buildStatusBar();
    bool Form_QueryUnload();
    void Form_Unload();
    // The engine's end, asked once; true when it ended within its bound.
    bool endEngine();
    void setCompactWidth();
    int compactWidthPx() const;
    QAction* menuAction(const char* name) const;
    // Calling and lists (maincalling.cpp).
    void buildCalling();
    bool callingEventFilter(QObject* watched, QEvent* event);
    void setCallingTexts();
    bool listKey(QTreeWidget* list, QKeyEvent* event);
    void startListDrag(QTreeWidget* list);
    void callListItemClicked(QTreeWidgetItem* item);
    // False also when the row's record holds another call now (told, and
    // the list refreshed).
    bool callListRowHasNumber();
    void callRowsGone();
    QTreeWidgetItem* highlightedRow(QTreeWidget* list) const;
    // An action on a listed call (the call log's row form).
    using CallAction = modEZGDB::RowResult (*)(mirla::calllog::CallListRow& call);
    // Runs each on the calls, tells when a row's record held another call,
    // then shows the list again.
    void forCalls(const QList<mirla::calllog::CallListRow>& calls, CallAction each);
    // On the call list, after the question (language text id) was answered
    // Yes: runs each on every call listed when it was asked, or on none when
    // one of them changed meanwhile (told), then shows the list again.
    void forAllListedCalls(int question, CallAction each);
    // On the call list: runs each on the highlighted call, then shows the
    // list again; nothing when no call is highlighted.
    void forHighlightedCall(CallAction each);

    std::unique_ptr<Start_form> splash_;

    QWidget* central_ = nullptr;
    QToolBar* tbrBigButtons_ = nullptr;
    QHash<QString, QAction*> bigButtons_;
    QLabel* Label1_ = nullptr;
    QLineEdit* txtNumber_ = nullptr;
    QToolBar* tbMSNSelect_ = nullptr;
    QLabel* lblProvider_ = nullptr;
    QLabel* cmdProvider_ = nullptr;
    QFrame* Frame1_ = nullptr;
    QLabel* Frame1Caption_ = nullptr;
    QLabel* lblName_ = nullptr;
    QWidget* picFrame1_ = nullptr;
    QLabel *lblOrtLabel_ = nullptr, *lblOrt_ = nullptr, *Laststate_label_ = nullptr, *lblStatus_ = nullptr;
    QLabel *Last_Gebühren_label_ = nullptr, *lblGebühren_ = nullptr, *Last_dauer_label_ = nullptr, *lblDauer_ = nullptr;
    QLabel *lblMSNLabel_ = nullptr, *lblMSN_ = nullptr;
    QFrame* Line5_ = nullptr;
    QWidget* tbsTabStrip_ = nullptr;
    QTabBar* tabBar_ = nullptr;
    QToolBar* tbToolbar_ = nullptr;
    QTreeWidget* lvListView_ = nullptr;
    QTreeWidget* lvListAnrufe_ = nullptr;
    QLineEdit* DDENummer_ = nullptr;
    QWidget* txtIconCtrl_ = nullptr;
    QStatusBar* StatusBar1_ = nullptr;
    QHash<QString, QLabel*> panels_;

    QTimer *TimerSerialPoll_ = nullptr, *timerNexoCallback_ = nullptr, *timer_MAILSlot_ = nullptr,
           *timerZeitsteuerung_ = nullptr, *Timer_checker_ = nullptr;
    // Ticks never re-enter: one that sits in a modal box makes the next skip.
    bool inSerial_ = false, inNexo_ = false, inMail_ = false, inSeconds_ = false;
    int refreshCounter_ = 0;

    // Calling and lists.
    std::unique_ptr<modVorwahlen::ProviderLabel> carrierLabel_;
    frmProviders* frmProviders_ = nullptr;
    QMenu* M_Main_Kontext_ = nullptr;
    QMenu* mnuKontext_ = nullptr;
    std::int16_t focusRequest_ = 0;
    // Until the window is first activated: a notice start-up showed (the
    // message window) then takes the keyboard back from it.
    bool firstActivation_ = true;
    std::int16_t lastTransferState_ = 0;
    QString columnsTab_; // the tab whose columns lvListView carries
    QString filledTab_;  // the tab whose rows lvListView holds
    // The stored widths of the call list and of lvListView's columns now.
    mirla::columns::StoredWidths* widthsOf(QTreeWidget* list);
    struct ListAdapters;
    std::shared_ptr<ListAdapters> adapters_;
    // The follower of the lists' tables (common/tablefollow.h), 0: none.
    int tablesFollowed_ = 0;
    QPoint dragStart_;
    QTreeWidget* dragList_ = nullptr;

    int stage_ = 0;
    bool built_ = false;
    bool callsStarted_ = false;
    // The engine's end was asked for (one end, not two); and whether it
    // ended within its bound.
    bool engineEndAsked_ = false;
    bool engineEnded_ = true;
    // From the first step of start-up to its last: a box becomes a notice.
    std::unique_ptr<mirla::NoticesOnly> startNotices_;
    bool closePending_ = false; // a close request arrived during start-up
    bool closeWaiting_ = false; // a close request waits for the nested event loops to end
    bool ending_ = false;
    bool leavingFromTray_ = false; // the exit entry showed the window for its close
};

// Where the status bar's volume panel opens the volume window, in global
// coordinates: 1400 twips right of the window's outer left edge and 1500
// twips above its outer bottom edge (title bar and borders included).
QPoint VolumeWindowPlace(const QWidget& window);

} // namespace mirla::mainwindow

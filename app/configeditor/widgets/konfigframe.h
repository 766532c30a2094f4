// What both configuration editors share: the window frame (menus, the main
// and edit toolbars, title bar, tree of configurations, splitter, tab strip
// over a stack of pages, status bar with progress bar), the configuration and
// telephone commands, the View menu, the destination-key list with its edit
// commands, copy buffer and drop, the [Konfig] window keys, the busy state and
// what the telephone link shows on the window. The two editors add their
// pages.
//
// Controls carry their names as objectName (control arrays as "lblTitle_0");
// the edit commands dispatch on the dynamic property "Tag" of the focused
// control. Busy is an explicit flag shown as the hourglass: while it is set,
// tree and list clicks, popups and toolbar buttons are ignored.
//
// Thread: user-interface thread.
#pragma once

#include "configeditor/konfiglogic.h"

#include <common/services.h>
#include <common/widgets/storedwidths.h>

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <cstdint>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QStatusBar;
class QTabBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QFrame;
class QMouseEvent;

namespace mirla::configeditor {

class KonfigFrame : public QMainWindow, public mirla::LinkWindow {
    Q_OBJECT
public:
    ~KonfigFrame() override;

    // Opening (the window's load): false when the window refused to open (it
    // is then unloaded without having been shown).
    bool Form_Load();

    // Public operations.
    void SizeControls(std::int32_t& x);
    void mnuViewRefresh_Click();
    void Me_enable(bool on);
    void SetStatus();
    virtual void Me_Set_Language() = 0;

    // The commands, as the menus, shortcuts and toolbars run them.
    void mnuConfigNew_Click();
    void mnuConfigedit_Click();
    void mnuConfigdelete_Click();
    void mnuConfigZeitsteuerung_Click();
    void mnuImportExport_Click();
    void mnuConfigZadadload_Click();
    void mnuConfigZadadsave_Click();
    void mnuConfigZadadÄnderungenSave_Click();
    void mnuEintragBearbeiten_Click();
    void mnuEditCopy_Click();
    void mnuEditPaste_Click();
    void mnuEintragLöschen_Click();
    virtual void mnuEditSelectAll_Click() { }
    void mnuViewToolbar_Click();
    void mnuViewStatusBar_Click();
    void mnuViewExtended_Click();
    void TabStrip1_Click();
    // Configuration `position` was changed by something else (the time
    // control's switch): when it is the one shown, its pages are shown anew
    // once the caller is done, asking first what to do with changes on them
    // that the user has not stored. Until then no page is stored: what they
    // show is from before the change.
    void changedUnderneath(int position);

    // State for tests and the services.
    int currentKonfig() const { return current_; }
    bool extendedView() const { return extended_ != 0; }
    bool busy() const { return busy_; }
    const CopyBuffer& copyBuffer() const { return copy_; }
    QAction* action(const QString& name) const;
    QString selectedTabKey() const;
    // The number dropped on the destination-key row at the pointer's height
    // (y in the list's viewport); false when no row lies there or the data
    // offers neither format.
    bool dropOnZiel(int y, const std::optional<QByteArray>& numberFormat, const std::optional<QString>& plain);

    // mirla::LinkWindow
    void linkSetStatus() override { SetStatus(); }
    void linkSetProgress(int barValue, const QString& countText) override;
    void linkEnable() override { Me_enable(true); }

protected:
    KonfigFrame(QWidget* parent, std::int32_t pageWidth, std::int32_t minTrackWidth);

    // --- What each editor adds ---------------------------------------------
    // The pages show a configuration that changed since they were filled.
    bool pagesStale() const { return stale_; }
    // Whether the user changed values on the pages that a change underneath
    // replaces, and did not store them yet.
    virtual bool pagesEdited() const { return false; }
    // Shows the changed configuration anew; keepEdits: the values the user
    // changed (pagesEdited) go into it. Calls endStale before it fills.
    virtual void refillChanged(bool keepEdits);
    void endStale() { stale_ = false; }
    // Creates the tabs; false refuses the window.
    virtual bool Me_InitTabs() = 0;
    virtual void Me_InitLists();
    virtual void Me_SetKonfig() = 0;
    virtual void Me_GetKonfig() = 0;
    // The page of a tab key is shown; nullptr for none.
    virtual QWidget* pageOf(const QString& key) const = 0;
    // The pages parked when no configuration is selected.
    virtual QList<QWidget*> telephonePages() const = 0;
    // The widgets Me_enable switches besides the frame's own.
    virtual QList<QWidget*> enabledWithEditor() const = 0;
    virtual void editEntry(const QString& tabKey) = 0;
    virtual Focus focusOf(QWidget* w) const;
    virtual int selectedMsnRow() const { return 0; }
    virtual void setOpenFlag(bool open) = 0;
    virtual void writeColumnWidths();
    // A list's stored widths ([Konfig]): read and set, widened to the rows
    // it holds now, written.
    void loadWidths(QTreeWidget* list, const QList<mirla::columns::Column>& columns);
    static void growWidths(QTreeWidget* list);
    static void saveWidths(QTreeWidget* list);
    virtual void beforePageSwitch() { }
    // After the page of the tab key was placed and enabled.
    virtual void pageShown(const QString&) { }
    virtual void afterLayout() { }
    virtual void dropMsnRows(QTreeWidgetItem*) { }
    // Whether the window forces the simple view when it opens.
    virtual bool opensSimple() const { return true; }
    virtual void prepareOpening() { }
    void Form_Unload();

    // The frame's texts in the current language: title, menus, toolbar tips
    // and the title bar.
    void setFrameTexts();
    // A label of a page, kept by its name so setLabelText finds it again.
    QLabel* pageLabel(QWidget* page, const char* name);
    void setLabelText(const char* name, const QString& text);
    // Return or Enter pressed on a list edits its selected entry (not while
    // busy). For a key press on the list: true when the key was used up.
    bool enterEdits(QEvent* keyPress);
    // Falls back to the first configuration when the current one is gone;
    // false when there is none to show.
    bool selectValidKonfig();

    void Me_FillTree();
    void Me_StoreNodeNames();
    // What the user changed in the configurations or their list goes to its
    // files at once; a file that cannot be written is told.
    void keepConfigs();
    void Me_ShowSelectedKonfig();
    void Me_SaveToPhone(std::int16_t mode);
    void Me_ShowExtended(bool visible);
    void parkAll();
    void showPageAt(QWidget* page, bool withEditBar);
    int selectedZielKey() const;
    EditContext editContext() const;
    void refillZiel();
    void setBusy(bool on);
    void popup(QMenu* menu);
    // A left click beside the columns selects the row at that height; true
    // when it did (the click is then used up).
    static bool selectRowBeside(QTreeWidget* list, QMouseEvent* e);

    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    // --- Controls ------------------------------------------------------------
    QToolBar* tbToolBar = nullptr;
    QWidget* picTitles = nullptr;
    QLabel* lblTitle_0 = nullptr;
    QLabel* lblTitle_1 = nullptr;
    QWidget* area = nullptr;
    QTreeWidget* tvTreeView = nullptr;
    QFrame* imgSplitter = nullptr;
    QFrame* picSplitter = nullptr;
    QWidget* tabArea = nullptr;
    QTabBar* TabStrip1 = nullptr;
    QToolBar* tbEditBAR = nullptr;
    QStackedWidget* stack = nullptr;
    QWidget* noPage = nullptr;
    QTreeWidget* lvListZiel = nullptr;
    QStatusBar* sbStatusBar = nullptr;
    QLabel* statusPanel = nullptr;
    QProgressBar* prbProgressBar = nullptr;
    QHash<QString, QIcon> listIcons;
    QHash<QString, QWidget*> labels_; // the pages' labels by name

    QMenu* mnuConfig = nullptr;
    QMenu* mnuEdit = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuHelp = nullptr;
    QHash<QString, QAction*> actions_;
    QHash<QString, QAction*> toolButtons_; // tbToolBar by key
    QHash<QString, QAction*> editButtons_; // tbEditBAR by key

    // --- Window state ---------------------------------------------------------
    int current_ = 1;
    std::int16_t extended_ = 0;
    bool splitterMoving_ = false;
    bool busy_ = false;
    bool loaded_ = false;
    bool filling_ = false; // the tree or the tabs are being rebuilt
    bool stale_ = false;   // the shown configuration changed underneath
    bool asking_ = false;  // the question about the user's changes is open
    bool inResize_ = false;
    CopyBuffer copy_;
    std::int32_t splitterX_ = 2000; // the grip's left edge, twips
    // The tree's fit of the grip x (twips), widening the window of scale width
    // scaleWidth where the pages would lose their room.
    void fitTree(std::int32_t& x, std::int32_t& scaleWidth);
    // A layout for names a refilled tree no longer fits.
    void refitTree();
    // The grip was never stored or moved: the tree is as wide as its names.
    bool fitTree_ = false;
    // The window still has its designed width: this opening may widen it for the fit.
    bool widen_ = false;
    std::int32_t pageWidth_;
    std::int32_t minTrackWidth_;
    int lastState_ = 0;
    bool stateShown_ = false;
    QPoint msnDown_;
    Qt::MouseButton lastButton_ = Qt::NoButton;
    QTreeWidgetItem* dropRow_ = nullptr;
    QTreeWidgetItem* dropNode_ = nullptr;
    // The [Konfig] values as read, so unchanged sizes are written back as
    // they were.
    std::int32_t readWidth_ = 0, readHeight_ = 0, readLeft_ = 0, readTop_ = 0, readSplitter_ = 0;
};

// The dynamic property that carries a control's tag.
inline constexpr const char* kTag = "Tag";

} // namespace mirla::configeditor

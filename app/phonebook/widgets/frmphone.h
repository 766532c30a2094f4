// The phonebook window: the tree of books on the left, the entries of the
// chosen book on the right, a movable bar between them, a toolbar above and a
// status bar with a progress bar below; the book, edit, view, extras and help
// menus. It keeps [PhoneBook] window keys and column widths in "Mirla.ini".
//
// The window object is made once (Instance()) and lives until the program
// ends. Unload runs the unload steps and hides it; the next show runs the
// load steps again. So a handler still on the stack (a wizard's loop, a copy
// that lets messages run) never meets a destroyed window.
//
// Layout is computed in twips (15 twips per pixel), as the stored keys are.
//
// Thread: user-interface thread only.
#pragma once

#include "common/services.h"
#include "entrylist.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class clsPhonebook;
class QAction;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace mirla::mainwindow {
struct WindowSlot;
}

namespace mirla::phonebook {

class frmFind;

// 1 while the phonebook window is loaded, 0 otherwise.
extern std::int16_t PhoneOpen;

// One row of the entry list: a tree item that the books fill through the
// EntryListItem interface. The entry's key is a double in Qt::UserRole of
// column 0; the icon key ("S", "NOS") in Qt::UserRole + 1.
class PhoneListItem final : public QTreeWidgetItem, public EntryListItem {
public:
    PhoneListItem();
    void setText(const QString& text) override;
    QString text() const override;
    void setSubItem(int n, const QString& text) override;
    QString subItem(int n) const override;
    void setIcon(const QString& key) override;
    QString icon() const override;
    void setTag(double key) override;
    double tag() const override;
    void setMarked(bool on) override;
    bool marked() const override;
};

// The entry list `lvListView`: report view with eight columns, several marks
// at once and a current item apart from the marks. Items are numbered 1..n
// in the order the list shows them. The list's own sort (sort key = 0-based
// column) is applied whenever the list is refreshed.
class PhoneListView final : public QTreeWidget, public EntryListView {
public:
    explicit PhoneListView(QWidget* parent = nullptr);

    bool hasSmallIcons() const override { return smallIcons_; }
    void setSmallIcons(bool on) { smallIcons_ = on; }
    void clear() override;
    EntryListItem* addItem() override;
    int count() const override;
    EntryListItem* item(int index) override;
    int selectedIndex() const override;
    // Makes the item current and marks it (other marks stay); 0: none.
    void setSelectedIndex(int index) override;
    void refresh() override;

    PhoneListItem* row(int index) const;
    // The 1-based index of the item whose key equals key (the one read from
    // `record` where two rows share the key), 0 when none.
    int indexOfKey(double key, std::int32_t record = 0) const;
    // Counts every clear(): a row reference taken before a refill is stale.
    std::uint64_t generation() const { return generation_; }

    // The list's own sort.
    void setSortKey(int column);
    int sortKey() const { return sortKey_; }
    void setSorted(bool on);
    bool sorted() const { return sorted_; }

    // The icons of the icon keys ("S", "NOS").
    void setIcons(const QHash<QString, QIcon>& icons);
    QIcon iconFor(const QString& key) const;

    // What the window does on the list's events (filled by the window).
    // onColumnClick: 1-based column.
    std::function<void(int column)> onColumnClick;
    std::function<void()> onStartDrag;
    std::function<void(Qt::MouseButton)> onMouseDown;
    std::function<void()> onClick;
    std::function<void()> onDoubleClick;
    // key: 45 for Insert, 13 for Return or Enter, 0 for any other key.
    std::function<void(int key, Qt::KeyboardModifiers)> onKeyDown;
    std::function<void(int key, Qt::KeyboardModifiers)> onKeyUp;
    std::function<void()> onFocusIn;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    bool smallIcons_ = true;
    QHash<QString, QIcon> icons_;
    std::uint64_t generation_ = 0;
    int sortKey_ = 0;
    bool sorted_ = false;
};

// The tree of books `tvTreeView`; its drag-and-drop events go to the window.
class BookTreeView final : public QTreeWidget {
public:
    explicit BookTreeView(QWidget* parent = nullptr);

    std::function<void(QDragMoveEvent*)> onDragOver; // enter and move
    std::function<void()> onDragLeave;
    std::function<void(QDropEvent*)> onDrop;
    std::function<void(Qt::MouseButton)> onMouseDown;
    // A key moved the current node (the list follows as after a click).
    std::function<void(QTreeWidgetItem*)> onKeySelect;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class frmPhone final : public QMainWindow, public mirla::LinkWindow {
public:
    // The one window, made on first use.
    static frmPhone* Instance();
    // The window when it exists (nothing is made).
    static frmPhone* Existing();
    // Deletes the window (the program's end and tests).
    static void Release();
    ~frmPhone() override;

    // --- Window life ---------------------------------------------------------
    // Opens the window: loads it when it is not loaded, shows it, restores it
    // when minimized and activates it.
    void ShowWindow();
    void Form_Load();
    void Form_Activate();
    void Form_Resize();
    void Form_QueryUnload();
    void Form_Unload();
    // Close request and unload; the window is hidden afterwards.
    void Unload();
    bool loaded() const { return PhoneOpen == 1; }

    // --- Layout (twips) --------------------------------------------------------
    void SizeControls(std::int32_t x);
    // Splitter drag: mouse down, move (x relative to the splitter), up.
    void imgSplitter_MouseDown();
    void imgSplitter_MouseMove(std::int32_t x);
    void imgSplitter_MouseUp();

    // --- Tree and books --------------------------------------------------------
    void FillTreeView();
    void StoreNodeNames();
    void tvTreeView_NodeClick(QTreeWidgetItem* node);
    void tvTreeView_Click();
    void tvTreeView_MouseDown(Qt::MouseButton button);
    void mnuViewRefresh_Click();
    void mnuBookNew_Click();
    void mnuBookedit_Click();
    void mnuBookdelete_Click();
    void mnuBookReindex_Click();
    void mnuImportExport_Click(); // exchange hook
    void mnuBookZadadload_Click();
    void mnuBookZadadsave_Click();
    void mnuBookClose_Click();
    // on_off: -1 True, 0 False.
    void Me_enable(int on_off);

    // --- Entry list and status -------------------------------------------------
    void SetColumnHeaders();
    void fitTree();
    // The tree's width in twips that shows every name whole, at least the
    // stored boundary.
    std::int32_t treeNamesWidth() const;
    // The fitted boundary at the window's present width.
    std::int32_t fittedTree() const;
    // The width in twips the list's title needs for the widest of the books'
    // whole titles that are at most `most` wide; at the least, for the counts
    // after a name cut to "…".
    std::int32_t widestTitle(std::int32_t most) const;
    void UpdateTitle();
    // The title's counts part: text 3821, the count and the marked count.
    QString titleCounts(int count, int marked) const;
    void setTitle(const QString& name, const QString& separator, const QString& counts);
    void showTitle();
    void CheckSortMenu();
    void SetStatus();
    void Me_Set_Language();
    // column: 1-based.
    void lvListView_ColumnClick(int column);
    void lvListView_Click();
    void lvListView_DblClick();
    void lvListView_KeyDown(int keyCode, Qt::KeyboardModifiers shift);
    void lvListView_KeyUp(int keyCode, Qt::KeyboardModifiers shift);
    void lvListView_GotFocus();
    void lvListView_MouseDown(Qt::MouseButton button);
    void mnuVAIByName_Click(int index);
    void mnuEditSelectAll_Click();
    void mnuViewToolbar_Click();
    void mnuViewStatusBar_Click();
    void mnuHelpPhonebook_Click();
    void mnuHelpTelefon_Click();
    void mnuHelpFestplatte_Click();
    void mnuHelpQuick_Click();
    void mnuHelpContents_Click();
    void tbToolBar_ButtonClick(const QString& key);

    // --- Moving entries, dialling, owner lookup (exchange hooks) ---------------
    // Bodies in frmphoneexchange.cpp; until filled they do nothing.
    void lvListView_OLEStartDrag();
    // The data of a format announced without data at drag start.
    QVariant lvListView_OLESetData(const QString& mimeType);
    void tvTreeView_OLEDragOver(QDragMoveEvent* e);
    void tvTreeView_OLEDragLeave();
    void tvTreeView_OLEDragDrop(QDropEvent* e);
    void DropOnBook(QTreeWidgetItem* node);
    void mnuEditCopy_Click();
    void mnuEditCut_Click();
    void mnuEditPaste_Click();
    void mnuExtraPräfixSet_Click();
    void mnuExtraPräfixdel_Click();
    void mnuExtraswählen_Click();
    void mnuEditHangUp_Click();
    void mnuTranslate_Click();
    // Clears every item's mark; the current item stays.
    void lvListView_MarkierungLöschen();

    // --- Find --------------------------------------------------------------------
    void mnuEditFind_Click();
    // flags: 1 from the top (and, across books, from book 2), 4 begins-with.
    // -1 found and made current, 0 not.
    int FindEx(QString& text, int column, bool allFields, bool allBooks, std::int32_t& flags);
    int Find(QString& text, int column, bool allFields, std::int32_t& flags);
    void Search(QString& number);

    // --- Entries ---------------------------------------------------------------
    void mnuEintragNeu_Click();
    void mnuEintragBearbeiten_Click();
    void mnuEintragLöschen_Click();

    // --- State ---------------------------------------------------------------------
    std::int16_t currentBookIndex() const { return actualBook_; }
    void setCurrentBookIndex(std::int16_t index) { actualBook_ = index; }
    // The current book, none outside 1..Phonebooks.Count.
    std::shared_ptr<clsPhonebook> currentBook() const;
    // A node's book index: the key without its first character, 0 for roots.
    static int bookIndexOfNode(const QTreeWidgetItem* node);
    // The keys of the marked entries, in list order.
    QList<double> markedKeys() const;
    // What the marked rows were read as, in the same order.
    QList<QByteArray> markedEntries() const;
    // Rows named entries their keys no longer hold: told, and refreshed.
    void rowsGone();
    // True when no book of the list has that index.
    static bool outsideBooks(int index);
    // True while the hourglass shows (a fill, a transfer, a book operation).
    bool busy() const { return busy_ > 0; }

    PhoneListView* lvListView() const { return lvListView_; }
    BookTreeView* tvTreeView() const { return tvTreeView_; }
    QToolBar* tbToolBar() const { return tbToolBar_; }
    QStatusBar* sbStatusBar() const { return sbStatusBar_; }
    QProgressBar* prbProgressBar() const { return prbProgressBar_; }
    QLabel* lblTitle(int index) const { return lblTitle_[static_cast<std::size_t>(index & 1)]; }
    QWidget* picSplitter() const { return picSplitter_; }
    QWidget* imgSplitter() const { return imgSplitter_; }
    QWidget* picTitles() const { return picTitles_; }
    // A menu item or toolbar button by its key or object name; null when none.
    QAction* menuAction(const QString& objectName) const;
    QAction* toolButton(const QString& key) const;
    QMenu* mnuBook() const { return mnuBook_; }
    QMenu* mnuEdit() const { return mnuEdit_; }
    frmFind* findDialog() const;
    // The status panels' texts ("Anzahl", "Status").
    QString panelText(const QString& key) const;
    void setPanelText(const QString& key, const QString& text);
    // Tests: the context menus are recorded here instead of popping up.
    std::function<void(QMenu*)> popupMenu;

    // --- Exchange state (moving entries) --------------------------------------
    std::optional<QList<double>> colCopyKeys;
    // What the entries of colCopyKeys were read as, in the same order.
    QList<QByteArray> colCopyEntries;
    std::int16_t intCopyBook = 0;
    std::int16_t intCopyMode = 0;
    std::int16_t intDropMode = 0;

    // --- LinkWindow --------------------------------------------------------------
    Kind linkWindowKind() const override { return Kind::Phonebook; }
    void linkSetStatus() override { SetStatus(); }
    void linkSetProgress(int barValue, const QString& countText) override;
    void linkEnable() override { Me_enable(-1); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    frmPhone();
    void buildMenus();
    void buildToolbar();
    QAction* addMenuAction(QMenu* menu, const char* name, const QKeySequence& key = {});
    void setHourglass(bool on);
    void popup(QMenu* menu);
    int innerWidth() const;  // twips
    int innerHeight() const; // twips
    void place(QWidget* w, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    void placeProgressBar();
    // Shows or hides the bar and ticks its View item to match.
    void showToolbar(bool on);
    void showStatusBar(bool on);
    void fillList(const std::shared_ptr<clsPhonebook>& book);

    BookTreeView* tvTreeView_ = nullptr;
    PhoneListView* lvListView_ = nullptr;
    QToolBar* tbToolBar_ = nullptr;
    QStatusBar* sbStatusBar_ = nullptr;
    QLabel* panelAnzahl_ = nullptr;
    QLabel* panelStatus_ = nullptr;
    QProgressBar* prbProgressBar_ = nullptr;
    QWidget* central_ = nullptr;
    QWidget* picTitles_ = nullptr;
    std::array<QLabel*, 2> lblTitle_{};
    QWidget* imgSplitter_ = nullptr;
    QWidget* picSplitter_ = nullptr;
    QMenu *mnuBook_ = nullptr, *mnuEdit_ = nullptr, *mnuEintrag_ = nullptr, *mnuView_ = nullptr,
          *mnuViewArrangeIcons_ = nullptr, *mnuExtra_ = nullptr, *mnuHelp_ = nullptr;
    QHash<QString, QAction*> actions_;
    QHash<QString, QAction*> buttons_;
    QPointer<frmFind> find_;

    std::int16_t actualBook_ = 0;
    // The book whose entries the list was last filled with.
    std::weak_ptr<clsPhonebook> listed_;
    // Splitter left edge and the splitter bar, in twips.
    std::int32_t splitterLeft_ = 2000;
    std::int32_t picSplitterLeft_ = 0;
    bool splitterDrag_ = false;
    int busy_ = 0;
    // The follower of the books' tables (common/tablefollow.h).
    int booksFollowed_ = 0;
    bool statusShown_ = false;
    std::int16_t statusState_ = 0;
    Qt::MouseButton listButton_ = Qt::NoButton;
    bool dialImagesAdded_ = false;
    std::int32_t storedLeft_ = 0, storedTop_ = 0, storedWidth_ = 0, storedHeight_ = 0, storedSplitter_ = 0;
    // The boundary was never stored or moved: the tree fits its names.
    bool fitTree_ = false;
    // No width was stored: this opening may widen the window for the fit.
    bool widen_ = false;
    // The list's title: the book's name, which may be shown cut, and the rest.
    QString titleName_, titleRest_;
    bool laying_ = false;
};

// Fills the main window's phonebook slot (show, unload, loaded flag, texts),
// the books' entry dialog and the show-and-search hook of the number
// routines. Start-up calls it once, after the application object exists.
void InstallPhonebookWindows(mirla::mainwindow::WindowSlot& slot);

} // namespace mirla::phonebook

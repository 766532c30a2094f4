// The call log window: the logged calls of a date range (today, the last 7
// or 30 days, or a range typed into its date boxes), optionally only one
// direction and calls whose MSN or partner begins with a typed text, with the
// totals of the listed calls in its status bar, and the commands on the
// listed calls (dial, hang up, phonebook, recordings, copy, delete, print,
// export, dragging calls out as a number and as text).
//
// One instance, modeless, without owner. Place, size, the filter and
// phonebook-name switches and the column widths are kept in [EZG] of the
// settings file. The list is filled anew on a refresh (opening, F5, a
// view, a switch, Enter in a box) and follows the call log as it changes
// (a call that ends, deleting calls, another program's write); a refill
// keeps the marked calls, the current one and the view where they were.
//
// While the window runs a command that takes a while it is busy: busy() is
// true and the hourglass pointer is shown over it.
//
// Thread: user-interface thread.
#pragma once

#include "calllist.h"
#include "ezgdb.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QMainWindow>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;

namespace mirla::mainwindow {
struct WindowSlot;
}

namespace mirla::calllog {

// 1 while the call log window is loaded, 0 otherwise.
extern std::int16_t EZGOpen;

// The rows of the call log window's list, top first. Not editable.
class CallListModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setColumns(const QList<CallListColumn>& columns);
    void setColumnTitle(int index, const QString& title);
    const QList<CallListColumn>& columns() const { return columns_; }
    // The pictures of the rows' keys (32 x 16).
    void setPictures(const QHash<QString, QPixmap>& pictures);

    void clearRows();
    // Rows put on top wait until flush(), which adds them in one step: a
    // fill of thousands of rows costs one update of the view, not one each.
    void pushTop(CallListRow row) { pending_.push_back(std::move(row)); }
    void flush();
    const CallListRow& rowAt(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    void setIconKey(int index, const QString& key);
    void setRow(int index, const CallListRow& row);

private:
    QList<CallListColumn> columns_;
    std::vector<CallListRow> rows_;
    std::vector<CallListRow> pending_; // bottom first
    QHash<QString, QPixmap> pictures_;
};

// The list widget "lvListView": a click beside a row selects that row, the
// right button pops up the context menu, dragging asks the window for the
// data. Label editing is never possible.
class CallListWidget final : public QTreeView {
public:
    explicit CallListWidget(QWidget* parent);
    std::function<void(const QPoint& globalPos)> onContextMenu;
    std::function<QMimeData*()> onStartDrag;

    // Selects the row under the x of 50 twips at y (viewport coordinates)
    // when no row lies under pos; true when it did.
    bool selectBeside(const QPoint& pos);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void startDrag(Qt::DropActions supported) override;
};

// The list as the call log fills it and the export and printout read it.
class CallListAdapter final : public CallListView {
public:
    CallListAdapter(CallListModel& model, CallListWidget& view) : model_(model), view_(view) { }
    QString name() const override;
    void clearColumns() override;
    void addColumn(const CallListColumn& column) override;
    int columnCount() const override;
    // The width is the column's current one, in twips as stored.
    CallListColumn column(int index) const override;
    void clear() override;
    void insertTop(CallListRow row) override;
    int rowCount() const override;
    CallListRow row(int index) const override;
    void select(int index) override;

    // The current row (0-based), -1 when there is none.
    int current() const;
    // The selected rows in list order.
    QList<int> selectedRows() const;

private:
    CallListModel& model_;
    CallListWidget& view_;
};

// What a drag out of the list carries: the current call's number in the
// program's phone-number format (when the call has one and the format is
// registered), and plain text of every selected row, rendered only when a
// drop target asks for it.
class CallDragData final : public QMimeData {
public:
    // number empty: plain text only.
    CallDragData(const QString& number, std::function<QString()> renderText);
    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    // How often the text was rendered (tests).
    int renderCount() const { return renders_; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::function<QString()> render_;
    mutable QString text_;
    mutable bool rendered_ = false;
    mutable int renders_ = 0;
};

class frmEZG final : public QMainWindow {
public:
    // The loaded window, or nullptr.
    static frmEZG* Instance();
    // The main window's request: loads and opens the window when it is not
    // loaded; otherwise only shows it, restores it to normal state and gives
    // it the focus.
    static frmEZG* ShowWindow();
    ~frmEZG() override;

    void Me_SetLanguage();
    // false: busy, with the hourglass pointer; true: normal pointer.
    void Me_Enabl_Disabl(bool enable);
    bool busy() const { return busy_; }

    // Reads and rewrites one date box: its date (and time) as a day number,
    // or today at midnight when the text is no date.
    double ReadDate(QLineEdit* box);
    void SetDays(int n);
    void CheckViewMenu();
    // Fills the list as the boxes and switches ask now (what the user
    // confirmed: Enter, F5, a view or a switch).
    void FillList();
    void mnuRefresh_Click();
    void mnuViewHeute_Click();
    void mnuViewWoche_Click();
    void mnuViewMonat_Click();
    void mnuViewUseBook_Click();
    void mnuViewFilter_Click();
    void tbToolBar_ButtonClick(const QString& key);
    void tbFilter_ButtonClick();

    void mnuEditDial_Click();
    void mnuEditHangUp_Click();
    void mnuEditGotoBook_Click();
    void mnuEditDeleteSound_Click();
    void mnuEditPlaySound_Click();
    void mnuEditCopy_Click();
    void mnuEditDelete_Click();
    void mnuLogDrucken_Click();
    void mnuLogExport_Click();
    void mnuHelpShow_Click();
    void mnuHelpContents_Click();
    void mnuLogQuit_Click();
    void lvListView_ItemClick(int row);
    // The data of a drag that starts now; nullptr: no drag.
    QMimeData* lvListView_OLEStartDrag();
    // The plain text of the selected rows, as a drag hands it over.
    QString lvListView_OLESetData();

    CallListAdapter& list() { return adapter_; }
    CallListWidget* listWidget() const { return lvListView_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // No toolbar menu: the toolbars are fixed parts of the window.
    QMenu* createPopupMenu() override { return nullptr; }

private:
    frmEZG();
    void buildMenus();
    void buildToolbars();
    void Form_Load();
    void InitImages();
    void ReadOptions();
    void fitNewColumns();
    void Form_Resize();
    void Form_QueryUnload();
    void Form_Unload();
    // The number to dial or look up for the current row: empty when there
    // is no row, the call has no number, or its record holds another call
    // now (then the user is told and the list refreshed).
    QString currentNumber();
    // Rows named calls their records no longer hold: told, and refreshed.
    void rowsGone();

    // What the list shows: its range, switches and filter texts as they were
    // when it was filled. Text typed into a box since, and not confirmed,
    // changes nothing until it is.
    struct ListQuery {
        double from = 0, to = 0;
        std::uint8_t flags = 0;
        QString partner, msn;
        QString fromText, toText; // the range as the boxes showed it
    };
    ListQuery typedQuery();
    // What names a row's call across fills: its record and the call it held.
    static QByteArray keyOf(const CallListRow& row);
    // keep: the list keeps the user's place (refill); else it starts at the
    // top with the first row marked (a range or filter the user confirmed).
    void fillWith(const ListQuery& query, bool keep);
    // The list filled again from the call log as it is now, for what the
    // list shows (the follow of the call log, a printout, an export, after
    // a delete), keeping the user's place.
    void refill();
    // The rows marked now, as the call log acts on them.
    QList<CallListRow> markedCalls() const;

    bool busy_ = false;
    // The call log changed while busy_: the list is filled again once it is not.
    bool refillWhenDone_ = false;
    bool filterOn_ = true;  // mnuViewFilter ticked
    bool useBookOn_ = true; // mnuViewUseBook ticked
    std::optional<ListQuery> shown_;
    // The follower of the call log's table (common/tablefollow.h).
    int tableFollowed_ = 0;
    std::int32_t storedLeft_ = 0, storedTop_ = 0, storedWidth_ = 0, storedHeight_ = 0;

    CallListModel model_;
    CallListWidget* lvListView_;
    CallListAdapter adapter_;
    QToolBar *tbToolbar_, *tbFilter_;
    QLineEdit *txtVon_, *txtTo_, *txtBis_, *txtMSN_, *txtPartner_;
    QLabel *lblMSN_, *lblPartner_;
    QWidget* picFilter_;
    QLabel *GESLBL_, *GESDAUERLBL_, *GESDAUER_, *GESDMLBL_, *GESDM_;
    QMenu *M_Nachweise_, *mnuEdit_, *mnuView_, *M_Help_;
    QAction *mnuRefresh_, *mnuLogDrucken_, *mnuLogExport_, *mnuLogQuit_;
    QAction *mnuEditDial_, *mnuEditHangUp_, *mnuEditGotoBook_, *mnuBlank9_, *mnuEditDeleteSound_, *mnuEditPlaySound_,
        *mnuEditCopy_, *mnuEditDelete_;
    QAction *mnuViewHeute_, *mnuViewWoche_, *mnuViewMonat_, *mnuViewUseBook_, *mnuViewFilter_;
    QAction *mnuHelpShow_, *mnuHelpContents_;
    QHash<QString, QAction*> buttons_; // both toolbars' buttons by key
    QHash<QString, QPixmap> icons_;    // imlIcons
};

// Fills the main window's slot of the call log window: show, unload,
// loaded (EZGOpen) and the language change.
void InstallCallLogWindow(mirla::mainwindow::WindowSlot& slot);

} // namespace mirla::calllog

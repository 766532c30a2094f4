/*
 * Shows the call log in a main window: a tree view over CallListModel, filled by modEZGDB through
 * CallListAdapter for the date range and filter typed into two toolbars, with the totals shown in
 * the status bar. ShowWindow keeps at most one window in a guarded pointer and raises it or
 * creates and loads it; closing writes the geometry, options and column widths to the settings
 * file's EZG section and clears EZGOpen. Rows arrive in a pending buffer that every read of rows
 * flushes to the top first. Commands on the marked rows run under BusyGuard, and a table change
 * noticed meanwhile is refilled once the guard ends. A drag carries CallDragData, whose
 * tab-separated text is built only when a target asks for it.
 */
#include "frmezg.h"

#include "print/printersurface.h"
#include "printlist.h"

#include "common/auxiliary.h"
#include "common/formatservice.h"
#include "common/inifile.h"
#include "common/language.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/tablefollow.h"
#include "common/twips.h"
#include "common/widgets/captionfit.h"
#include "common/widgets/listplace.h"
#include "common/widgets/storedwidths.h"
#include "common/widgets/windowhelpers.h"
#include "commondialog.h"
#include "flatbar.h"
#include "mainwindow/windowslots.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDrag>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <functional>

// The pictures live in this library's resources, registered on first use.
static void initCallLogPictures() { Q_INIT_RESOURCE(calllogwindow); }

namespace mirla::calllog {

// Set to 1 by Form_Load and back to 0 by Form_Unload; closeEvent and the wiring slots act only
// while it is 1.
std::int16_t EZGOpen = 0;

namespace {

// Help topic opened by mnuHelpShow_Click.
constexpr int kHelpContext = 39;
// Section of the settings file that holds this window's geometry, its two options and its column
// widths.
const QString kSection = QStringLiteral("EZG");

QString lang(int id) { return modLanguage::GetLangString(id); }

// Returns the configured settings file, or, when none is configured, a file of a fixed name in the
// current working directory, so the result depends on that directory.
QString settingsFile()
{
    const QString& f = Settings().SettingsFile;
    return f.isEmpty() ? QDir::current().filePath(QStringLiteral("Mirla.ini")) : f;
}

// Reads an integer from the EZG section; def is what the caller gets for a key that has no value.
std::int32_t readKey(const QString& key, std::int32_t def)
{
    return mirla::ini::readInt(settingsFile(), kSection, key, def);
}

// Writes the value as decimal text through the OrLog variant, tagged with the window's name, so a
// failed write does not throw here.
void writeKey(const QString& key, std::int32_t value)
{
    mirla::ini::writeStringOrLog(QStringLiteral("frmEZG"), settingsFile(), kSection, key, QString::number(value));
}

// Runs f and swallows any exception, so one failing step of loading, filling or saving does not
// stop the steps that follow it.
template <typename F> void ignoringErrors(F&& f)
{
    try {
        f();
    } catch (...) { }
}

// Loads a PNG from the resources, e.g. "dial" gives ":/calllog/dial.png"; callers lower-case their
// keys before passing them.
QPixmap picture(const char* name) { return QPixmap(QStringLiteral(":/calllog/%1.png").arg(QLatin1String(name))); }

// Whether a column text reads as a number, as a spreadsheet would take it.
bool readsAsNumber(const QString& text)
{
    // Text without any digit, such as an empty cell, never counts as a number, whatever the
    // parsers would accept. Otherwise the C locale is tried first and then the program's own
    // locale, so "12,5" fails the first and passes the second under a locale with a decimal comma.
    const QString t = text.trimmed();
    if (!std::any_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    bool ok = false;
    QLocale::c().toDouble(t, &ok);
    if (!ok)
        mirla::formats().locale().toDouble(t, &ok);
    return ok;
}

// The one window; QPointer turns null once the window is destroyed, so nothing here raises a
// deleted window.
QPointer<frmEZG>& instance()
{
    static QPointer<frmEZG> one;
    return one;
}

// Busy for the lifetime of the guard, restoring what was before.
class BusyGuard {
public:
    // Records what busy() reported before, then marks the window busy. The destructor enables it
    // again only if it was not busy before, so in nested guards only the outermost one ends the
    // busy state and runs a deferred refill. Example: outer was_ false, inner was_ true; the inner
    // destructor keeps the window busy and the outer one enables it.
    explicit BusyGuard(frmEZG& w) : w_(w), was_(w.busy()) { w_.Me_Enabl_Disabl(false); }
    ~BusyGuard() { w_.Me_Enabl_Disabl(!was_); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    frmEZG& w_;
    bool was_;
};

} // namespace

// --- The list's rows -----------------------------------------------------------------

int CallListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CallListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// Rows past the end give no data. Column 0 shows the row's text and, for the decoration role, the
// picture under its iconKey; other columns show subItem(column). An iconKey without a picture
// gives no icon.
QVariant CallListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const CallListRow& r = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? r.text : r.subItem(index.column());
    if (role == Qt::DecorationRole && index.column() == 0) {
        auto it = pictures_.constFind(r.iconKey);
        if (it != pictures_.constEnd())
            return *it;
    }
    return {};
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display titles exist; any section outside the column list gives nothing.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_.size())
        return columns_.at(section).title;
    return {};
}

Qt::ItemFlags CallListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be dragged out but never edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// A full reset, which makes the view drop its section sizes; addColumn saves and restores them
// around this.
void CallListModel::setColumns(const QList<CallListColumn>& columns)
{
    beginResetModel();
    columns_ = columns;
    endResetModel();
}

// An index outside the columns is ignored; only the header is told about the change.
void CallListModel::setColumnTitle(int index, const QString& title)
{
    if (index < 0 || index >= columns_.size())
        return;
    columns_[index].title = title;
    emit headerDataChanged(Qt::Horizontal, index, index);
}

// Existing rows are told that their column-0 decoration changed, so icons are redrawn without a
// reset.
void CallListModel::setPictures(const QHash<QString, QPixmap>& pictures)
{
    pictures_ = pictures;
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0), {Qt::DecorationRole});
}

// Pending rows that were never flushed go as well.
void CallListModel::clearRows()
{
    beginResetModel();
    rows_.clear();
    pending_.clear();
    endResetModel();
}

// Pending rows go above the existing ones in reverse order, and the view is told of an insertion
// at rows 0 to n-1. Example: rows_ holds [A] and pending_ holds [B, C]; afterwards rows_ is [C, B,
// A]. An empty buffer returns without any signal.
void CallListModel::flush()
{
    if (pending_.empty())
        return;
    const int n = static_cast<int>(pending_.size());
    beginInsertRows({}, 0, n - 1);
    std::vector<CallListRow> rows;
    rows.reserve(pending_.size() + rows_.size());
    rows.insert(rows.end(), std::make_move_iterator(pending_.rbegin()), std::make_move_iterator(pending_.rend()));
    rows.insert(rows.end(), std::make_move_iterator(rows_.begin()), std::make_move_iterator(rows_.end()));
    rows_ = std::move(rows);
    pending_.clear();
    endInsertRows();
}

// An index out of range is ignored; otherwise the whole row is replaced and every column of it is
// reported changed.
void CallListModel::setRow(int i, const CallListRow& row)
{
    if (i < 0 || i >= static_cast<int>(rows_.size()))
        return;
    rows_[static_cast<std::size_t>(i)] = row;
    emit dataChanged(index(i, 0), index(i, columnCount() - 1));
}

// Changes only the icon, so only column 0's decoration is reported changed.
void CallListModel::setIconKey(int i, const QString& key)
{
    if (i < 0 || i >= static_cast<int>(rows_.size()))
        return;
    rows_[static_cast<std::size_t>(i)].iconKey = key;
    emit dataChanged(index(i, 0), index(i, 0), {Qt::DecorationRole});
}

// --- The list widget ---------------------------------------------------------------

CallListWidget::CallListWidget(QWidget* parent) : QTreeView(parent)
{
    // Whole rows are selected, several with Ctrl and Shift, nothing is editable and rows can only
    // be dragged out, as a copy. The last section does not stretch and sections do not move, so
    // the widths set in twips keep their positions.
    setObjectName(QStringLiteral("lvListView"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(32, 16));
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

// When the point hits no item, e.g. to the right of the last column, the item 50 twips from the
// left at the same height is looked up; its row becomes the only selection and current row and is
// scrolled into view. Returns false when the point hit an item or no row lies at that height, so
// the caller handles the event normally.
bool CallListWidget::selectBeside(const QPoint& pos)
{
    if (indexAt(pos).isValid())
        return false;
    const QModelIndex beside = indexAt(QPoint(mirla::twips::toPixels(50), pos.y()));
    if (!beside.isValid())
        return false;
    const QModelIndex first = model()->index(beside.row(), 0);
    selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(first);
    return true;
}

void CallListWidget::mousePressEvent(QMouseEvent* e)
{
    // The base class handles the press first so that the context menu acts on the row just
    // pressed; the callback is optional.
    if (e->button() == Qt::RightButton) {
        QTreeView::mousePressEvent(e);
        if (onContextMenu)
            onContextMenu(e->globalPosition().toPoint());
        return;
    }
    // Only a plain left press is redirected; with Ctrl or Shift the base class extends the
    // selection as usual.
    if (e->button() == Qt::LeftButton && e->modifiers() == Qt::NoModifier && selectBeside(e->position().toPoint()))
        return; // a click beside a row is a click on it
    QTreeView::mousePressEvent(e);
}

void CallListWidget::mouseReleaseEvent(QMouseEvent* e)
{
    // The base class handles the release first; a plain left release beside a row then selects
    // that row again.
    QTreeView::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && e->modifiers() == Qt::NoModifier)
        selectBeside(e->position().toPoint());
}

void CallListWidget::startDrag(Qt::DropActions)
{
    // The actions the view offers are ignored. With no callback, or a callback that returns null,
    // no drag starts; otherwise the QDrag takes the data and runs as a copy only.
    QMimeData* data = onStartDrag ? onStartDrag() : nullptr;
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// --- The adapter -------------------------------------------------------------------

QString CallListAdapter::name() const { return view_.objectName(); }

// An empty column list resets the model, so the view keeps no columns.
void CallListAdapter::clearColumns() { model_.setColumns({}); }

void CallListAdapter::addColumn(const CallListColumn& column)
{
    // Works on a copy of the list; the new column is last, so the loop below saves the widths of
    // every column before it.
    QList<CallListColumn> columns = model_.columns();
    columns.append(column);
    // Widths of the columns there are survive the model's reset.
    QList<int> widths;
    for (int i = 0; i < columns.size() - 1; ++i)
        widths.append(view_.header()->sectionSize(i));
    model_.setColumns(columns);
    for (int i = 0; i < widths.size(); ++i)
        view_.header()->resizeSection(i, widths.at(i));
    // The new column's width comes from its widthTwips, turned into pixels.
    view_.header()->resizeSection(static_cast<int>(columns.size()) - 1, mirla::twips::toPixels(column.widthTwips));
}

int CallListAdapter::columnCount() const { return static_cast<int>(model_.columns().size()); }

CallListColumn CallListAdapter::column(int index) const
{
    // value() gives a default column for an index out of range. In range, widthTwips is replaced
    // by what toStore makes of the stored width and the section's current pixel width, so a width
    // the user dragged is reported.
    CallListColumn c = model_.columns().value(index);
    if (index >= 0 && index < columnCount())
        c.widthTwips = mirla::twips::toStore(c.widthTwips, view_.header()->sectionSize(index));
    return c;
}

void CallListAdapter::clear() { model_.clearRows(); }

// Adds to the pending buffer only; the row shows up at the next flush.
void CallListAdapter::insertTop(CallListRow row) { model_.pushTop(std::move(row)); }

int CallListAdapter::rowCount() const
{
    // Each read below flushes first, so rows inserted since the last fill are counted and
    // addressable.
    model_.flush();
    return model_.rowCount();
}

CallListRow CallListAdapter::row(int index) const
{
    model_.flush();
    // An index out of range gives a default row. Otherwise selected is filled in from the view's
    // selection, since the model does not keep it.
    if (index < 0 || index >= model_.rowCount())
        return {};
    CallListRow r = model_.rowAt(index);
    r.selected = view_.selectionModel()->isRowSelected(index, {});
    return r;
}

void CallListAdapter::select(int index)
{
    model_.flush();
    if (index < 0 || index >= model_.rowCount())
        return;
    // Adds the row to the selection and makes it current without clearing the other marked rows.
    view_.selectionModel()->setCurrentIndex(model_.index(index, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

int CallListAdapter::current() const
{
    model_.flush();
    const QModelIndex i = view_.selectionModel()->currentIndex();
    // -1 when no row is current.
    return i.isValid() ? i.row() : -1;
}

QList<int> CallListAdapter::selectedRows() const
{
    model_.flush();
    QList<int> rows;
    // One entry per fully selected row, sorted so callers walk the rows top to bottom.
    for (const QModelIndex& i : view_.selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// --- Drag data ---------------------------------------------------------------------

CallDragData::CallDragData(const QString& number, std::function<QString()> renderText) : render_(std::move(renderText))
{
    // The clipboard format of the number is added only when there is a number and the format is
    // registered; otherwise only text is offered.
    if (!number.isEmpty() && modClipboard::FormatId() != 0)
        setData(modClipboard::MimeType(), modClipboard::Encode(number));
}

QStringList CallDragData::formats() const
{
    // text/plain is always offered, even though the text is built only on request; hasFormat uses
    // this same list.
    QStringList f = QMimeData::formats();
    if (!f.contains(QStringLiteral("text/plain")))
        f.append(QStringLiteral("text/plain"));
    return f;
}

bool CallDragData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QVariant CallDragData::retrieveData(const QString& mimeType, QMetaType type) const
{
    // The first request for text calls render_ and caches the result, so later requests by the
    // same target reuse it; renders_ counts the calls. Without a renderer the cached text stays
    // empty.
    if (mimeType == QLatin1String("text/plain")) {
        if (!rendered_ && render_) {
            ++renders_;
            text_ = render_();
            rendered_ = true;
        }
        return text_;
    }
    return QMimeData::retrieveData(mimeType, type);
}

// --- The window --------------------------------------------------------------------

frmEZG* frmEZG::Instance() { return instance().data(); }

frmEZG* frmEZG::ShowWindow()
{
    // An open window is shown, taken out of the minimized or maximized state, raised and
    // activated, and returned.
    if (frmEZG* w = instance().data()) {
        ignoringErrors([w] {
            w->show();
            w->setWindowState(w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
            w->raise();
            w->activateWindow();
        });
        return w;
    }
    auto* w = new frmEZG;
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The pointer is set before Form_Load, so code reached during loading finds this window
    // through Instance().
    instance() = w;
    w->Form_Load();
    return w;
}

frmEZG::frmEZG()
    : lvListView_(new CallListWidget(this)),
      adapter_(model_, *lvListView_),
      tbToolbar_(new QToolBar(this)),
      tbFilter_(new QToolBar(this))
{
    // The static initialiser registers the picture resources once per process, before the first
    // window needs them.
    static const bool pictures = (initCallLogPictures(), true);
    (void)pictures;
    setObjectName(QStringLiteral("frmEZG"));
    lvListView_->setModel(&model_);
    setCentralWidget(lvListView_);
    buildMenus();
    buildToolbars();

    // Sunken panels hold right-aligned values and are at least 1200 twips wide; the others are
    // plain captions.
    auto panel = [this](const char* key, bool sunken) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(key));
        if (sunken) {
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setMinimumWidth(mirla::twips::toPixels(1200));
        }
        statusBar()->addWidget(l);
        return l;
    };
    statusBar()->setObjectName(QStringLiteral("sbStatusBar"));
    statusBar()->setSizeGripEnabled(true);
    GESLBL_ = panel("GESLBL", false);
    GESLBL_->setText(QStringLiteral("Gesamt:"));
    GESDAUERLBL_ = panel("GESDAUERLBL", false);
    GESDAUER_ = panel("GESDAUER", true);
    GESDMLBL_ = panel("GESDMLBL", false);
    GESDM_ = panel("GESDM", true);

    // While a command runs, a right click shows no menu.
    lvListView_->onContextMenu = [this](const QPoint& at) {
        if (!busy_)
            mnuEdit_->popup(at);
    };
    lvListView_->onStartDrag = [this] { return lvListView_OLEStartDrag(); };
    // A click updates whether the recording commands are enabled for that row.
    connect(lvListView_, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        if (i.isValid())
            lvListView_ItemClick(i.row());
    });
    // A double click opens the phonebook at the current call's number.
    connect(lvListView_, &QAbstractItemView::doubleClicked, this, [this] { mnuEditGotoBook_Click(); });
    // The list shows the call log as another program left it, its totals
    // too, for the range and filter it shows.
    tableFollowed_ = mirla::tables::Follow([] { return QStringList{modEZGDB::TableFile()}; },
                                           [this] {
                                               // A change met while a command holds the list (its
                                               // question stands) is followed once it is done:
                                               // the follow does not bring it again.
                                               if (isVisible() && busy_)
                                                   refillWhenDone_ = true;
                                               else if (isVisible())
                                                   ignoringErrors([this] { refill(); });
                                           });
}

// Following stops first, so the change callback can no longer reach a window being destroyed.
frmEZG::~frmEZG()
{
    mirla::tables::Stop(tableFollowed_);
    // The model goes before the window's children do.
    lvListView_->setModel(nullptr);
    // The pointer is cleared only when it still points here; closeEvent may already have cleared
    // it or another window may hold it.
    if (instance().data() == this)
        instance() = nullptr;
}

void frmEZG::buildMenus()
{
    // Most captions here are replaced by Me_SetLanguage; the two recording items keep the ones
    // given here.
    auto menu = [this](const char* name, const char* caption) {
        QMenu* m = menuBar()->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [](QMenu* m, const char* name, const char* caption, const QKeySequence& key = {}) {
        QAction* a = m->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    auto separator = [](QMenu* m, const char* name) {
        QAction* a = m->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    M_Nachweise_ = menu("M_Nachweise", "Nachweise");
    mnuRefresh_ = item(M_Nachweise_, "mnuRefresh", "Aktualisieren", QKeySequence(Qt::Key_F5));
    separator(M_Nachweise_, "mnuBlank1");
    mnuLogDrucken_ = item(M_Nachweise_, "mnuLogDrucken", "Drucken...");
    mnuLogExport_ = item(M_Nachweise_, "mnuLogExport", "Exportieren...");
    separator(M_Nachweise_, "M_Blank3");
    mnuLogQuit_ = item(M_Nachweise_, "mnuLogQuit", "Beenden");

    mnuEdit_ = menu("mnuEdit", "Bearbeiten");
    mnuEditDial_ = item(mnuEdit_, "mnuEditDial", "Markierte Nummer wählen", QKeySequence(Qt::CTRL | Qt::Key_D));
    mnuEditHangUp_ = item(mnuEdit_, "mnuEditHangUp", "Auflegen", QKeySequence(Qt::CTRL | Qt::Key_H));
    separator(mnuEdit_, "mnuBlank10");
    mnuEditGotoBook_ = item(mnuEdit_, "mnuEditGotoBook", "Gehe zu Telefonbuch");
    mnuBlank9_ = separator(mnuEdit_, "mnuBlank9");
    mnuEditDeleteSound_ = item(mnuEdit_, "mnuEditDeleteSound", "Aufnahme(n) löschen");
    mnuEditPlaySound_ = item(mnuEdit_, "mnuEditPlaySound", "Aufnahme abspielen");
    separator(mnuEdit_, "mnuBlank11");
    // A focused text box keeps Ctrl+C for itself (the box's own copy).
    mnuEditCopy_ = item(mnuEdit_, "mnuEditCopy", "Kopieren", QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuEditDelete_ = item(mnuEdit_, "mnuEditDelete", "Löschen");
    // Hidden until InitImages shows them.
    for (QAction* a : {mnuBlank9_, mnuEditDeleteSound_, mnuEditPlaySound_})
        a->setVisible(false);

    mnuView_ = menu("mnuView", "&Ansicht");
    mnuViewHeute_ = item(mnuView_, "mnuViewHeute", "&Heute anzeigen");
    mnuViewWoche_ = item(mnuView_, "mnuViewWoche", "&Woche anzeigen");
    mnuViewMonat_ = item(mnuView_, "mnuViewMonat", "&Monat anzeigen");
    separator(mnuView_, "mnublank2");
    mnuViewUseBook_ = item(mnuView_, "mnuViewUseBook", "&Telefonbuch verwenden");
    mnuViewFilter_ = item(mnuView_, "mnuViewFilter", "&Filter");
    // Checkable; CheckViewMenu sets the three range items, ReadOptions and the toggles set the
    // other two.
    for (QAction* a : {mnuViewHeute_, mnuViewWoche_, mnuViewMonat_, mnuViewUseBook_, mnuViewFilter_})
        a->setCheckable(true);

    M_Help_ = menu("M_Help", "Hilfe");
    mnuHelpShow_ = item(M_Help_, "mnuHelpShow", "Hilfe anzeigen");
    separator(M_Help_, "mnuBlank5");
    mnuHelpContents_ = item(M_Help_, "mnuHelpContents", "Inhalt");

    // Each item runs the handler of the same name; the toolbar buttons reach most of these
    // handlers through tbToolBar_ButtonClick.
    connect(mnuRefresh_, &QAction::triggered, this, &frmEZG::mnuRefresh_Click);
    connect(mnuLogDrucken_, &QAction::triggered, this, &frmEZG::mnuLogDrucken_Click);
    connect(mnuLogExport_, &QAction::triggered, this, &frmEZG::mnuLogExport_Click);
    connect(mnuLogQuit_, &QAction::triggered, this, &frmEZG::mnuLogQuit_Click);
    connect(mnuEditDial_, &QAction::triggered, this, &frmEZG::mnuEditDial_Click);
    connect(mnuEditHangUp_, &QAction::triggered, this, &frmEZG::mnuEditHangUp_Click);
    connect(mnuEditGotoBook_, &QAction::triggered, this, &frmEZG::mnuEditGotoBook_Click);
    connect(mnuEditDeleteSound_, &QAction::triggered, this, &frmEZG::mnuEditDeleteSound_Click);
    connect(mnuEditPlaySound_, &QAction::triggered, this, &frmEZG::mnuEditPlaySound_Click);
    connect(mnuEditCopy_, &QAction::triggered, this, &frmEZG::mnuEditCopy_Click);
    connect(mnuEditDelete_, &QAction::triggered, this, &frmEZG::mnuEditDelete_Click);
    connect(mnuViewHeute_, &QAction::triggered, this, &frmEZG::mnuViewHeute_Click);
    connect(mnuViewWoche_, &QAction::triggered, this, &frmEZG::mnuViewWoche_Click);
    connect(mnuViewMonat_, &QAction::triggered, this, &frmEZG::mnuViewMonat_Click);
    connect(mnuViewUseBook_, &QAction::triggered, this, &frmEZG::mnuViewUseBook_Click);
    connect(mnuViewFilter_, &QAction::triggered, this, &frmEZG::mnuViewFilter_Click);
    connect(mnuHelpShow_, &QAction::triggered, this, &frmEZG::mnuHelpShow_Click);
    connect(mnuHelpContents_, &QAction::triggered, this, &frmEZG::mnuHelpContents_Click);
}

void frmEZG::buildToolbars()
{
    tbToolbar_->setObjectName(QStringLiteral("tbToolbar"));
    tbFilter_->setObjectName(QStringLiteral("tbFilter"));
    // Both bars are fixed and show 16-pixel icons only; the break puts the filter bar on its own
    // row below the main bar.
    for (QToolBar* t : {tbToolbar_, tbFilter_}) {
        t->setMovable(false);
        t->setFloatable(false);
        t->setIconSize(QSize(16, 16));
        t->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    addToolBar(Qt::TopToolBarArea, tbToolbar_);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, tbFilter_);

    // Each button keeps its key as object name and as data, and is stored in buttons_ under that
    // key so other code finds it by key.
    auto button = [this](QToolBar* bar, const char* key, bool toggle) {
        QAction* a = bar->addAction(QString());
        a->setObjectName(QString::fromLatin1(key));
        a->setData(QString::fromLatin1(key));
        a->setCheckable(toggle);
        buttons_.insert(QString::fromLatin1(key), a);
        return a;
    };
    // A separator is stored only when given a key, so later code can show or hide it.
    auto separator = [this](QToolBar* bar, const char* key) {
        QAction* a = bar->addSeparator();
        if (key) {
            a->setObjectName(QString::fromLatin1(key));
            buttons_.insert(QString::fromLatin1(key), a);
        }
        return a;
    };
    button(tbToolbar_, "DIAL", false);
    button(tbToolbar_, "HANGUP", false);
    separator(tbToolbar_, nullptr);
    button(tbToolbar_, "GOTOBOOK", false);
    button(tbToolbar_, "USEBOOK", true);
    // Hidden until InitImages shows it with the recording buttons.
    separator(tbToolbar_, "SEPSOUND2")->setVisible(false);
    button(tbToolbar_, "DELETESOUND", false);
    button(tbToolbar_, "PLAY", false);
    separator(tbToolbar_, "SEPFILTER");
    // "1DAY" is a plain button, but shows itself pressed while the view of
    // today is shown.
    button(tbToolbar_, "1DAY", true);
    button(tbToolbar_, "7DAY", true);
    button(tbToolbar_, "30DAY", true);
    separator(tbToolbar_, nullptr);
    button(tbToolbar_, "FILTER", true);
    // Every action of the main bar comes here, and the key held in its data picks the handler.
    connect(tbToolbar_, &QToolBar::actionTriggered, this,
            [this](QAction* a) { tbToolBar_ButtonClick(a->data().toString()); });

    // The date boxes, wide enough for a short date of this locale.
    const QFontMetrics fm(font());
    // At least 1035 twips, or the width of a formatted sample date plus 12 pixels when that is
    // wider.
    const int dateWidth = std::max(mirla::twips::toPixels(1035),
                                   fm.horizontalAdvance(mirla::formats().shortDate(QDate(2028, 12, 28))) + 12);
    auto box = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setFrame(false);
        e->setAlignment(Qt::AlignCenter);
        return e;
    };
    txtVon_ = box("txtVon");
    txtVon_->setFixedWidth(dateWidth);
    txtTo_ = box("txtTo");
    txtTo_->setText(QStringLiteral("->"));
    txtTo_->setEnabled(false);
    txtTo_->setReadOnly(true);
    // The arrow box uses a fixed bold font, and its base colour takes the button colour in every
    // colour group, so the disabled, read-only box reads as a label between the two dates.
    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    txtTo_->setFont(bold);
    {
        QPalette p = txtTo_->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::Base, p.color(group, QPalette::Button));
        txtTo_->setPalette(p);
    }
    // At least 195 twips, or the arrow's width plus 6 pixels when that is wider.
    txtTo_->setFixedWidth(
        std::max(mirla::twips::toPixels(195), QFontMetrics(bold).horizontalAdvance(QStringLiteral("->")) + 6));
    txtBis_ = box("txtBis");
    txtBis_->setFixedWidth(dateWidth);
    tbToolbar_->addWidget(txtVon_);
    tbToolbar_->addWidget(txtTo_);
    tbToolbar_->addWidget(txtBis_);

    // Both directions start checked; typedQuery reads them only while the filter is on.
    button(tbFilter_, "IN", true)->setChecked(true);
    button(tbFilter_, "OUT", true)->setChecked(true);
    // These two are wired on their own: they sit on the filter bar, which tbToolBar_ButtonClick
    // does not serve.
    connect(buttons_.value(QStringLiteral("IN")), &QAction::triggered, this, &frmEZG::tbFilter_ButtonClick);
    connect(buttons_.value(QStringLiteral("OUT")), &QAction::triggered, this, &frmEZG::tbFilter_ButtonClick);

    picFilter_ = new QWidget(this);
    picFilter_->setObjectName(QStringLiteral("picFilter"));
    auto* row = new QHBoxLayout(picFilter_);
    row->setContentsMargins(mirla::twips::toPixels(300), 0, 0, 0);
    row->setSpacing(mirla::twips::toPixels(90));
    lblMSN_ = new QLabel(QStringLiteral("MSN:"), picFilter_);
    lblMSN_->setObjectName(QStringLiteral("lblMSN"));
    lblPartner_ = new QLabel(QStringLiteral("Partner:"), picFilter_);
    lblPartner_->setObjectName(QStringLiteral("lblPartner"));
    for (QLabel* l : {lblMSN_, lblPartner_})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblMSN_->setMinimumWidth(mirla::twips::toPixels(630));
    lblPartner_->setMinimumWidth(mirla::twips::toPixels(990));
    txtMSN_ = box("txtMSN");
    txtPartner_ = box("txtPartner");
    for (QLineEdit* e : {txtMSN_, txtPartner_})
        e->setFixedWidth(mirla::twips::toPixels(1455));
    row->addWidget(lblMSN_);
    row->addWidget(txtMSN_);
    row->addWidget(lblPartner_);
    row->addWidget(txtPartner_);
    row->addStretch(1);
    tbFilter_->addWidget(picFilter_);

    // Return in any of the four boxes refreshes the list with what is typed.
    for (QLineEdit* e : {txtVon_, txtBis_, txtMSN_, txtPartner_})
        connect(e, &QLineEdit::returnPressed, this, &frmEZG::mnuRefresh_Click);
}

void frmEZG::Form_Load()
{
    // The steps run in a fixed order: geometry, then pictures and columns, then texts and options,
    // then the bar states, then the first fill and the column widths. Each guarded step may fail
    // without stopping the rest.
    ignoringErrors([this] { basCommon::SetFormIcon(this); });
    EZGOpen = 1;
    ignoringErrors([this] {
        // Defaults in twips apply when the settings file has no value.
        storedWidth_ = readKey(QStringLiteral("Fenster Width"), 7500);
        storedHeight_ = readKey(QStringLiteral("Fenster Height"), 4000);
        resize(mirla::twips::toPixels(storedWidth_), mirla::twips::toPixels(storedHeight_));
        const QScreen* s = QGuiApplication::primaryScreen();
        const int screenWidth = s ? s->geometry().width() : 1024;
        const std::int32_t width = mirla::twips::fromPixels(this->width());
        // The default left edge centres the window on the primary screen; with a screen of 15360
        // twips and a window of 7500, it is (15360 - 7500) / 2 = 3930. Without a primary screen,
        // 1024 pixels are assumed.
        const auto centred = static_cast<std::int32_t>(
            std::lround((static_cast<double>(mirla::twips::fromPixels(screenWidth)) - width) / 2.0));
        storedLeft_ = readKey(QStringLiteral("Fenster Left"), centred);
        storedTop_ = readKey(QStringLiteral("Fenster Top"), 2085);
        move(mirla::twips::toPixels(basCommon::ClampToScreen(storedLeft_, 0)),
             mirla::twips::toPixels(basCommon::ClampToScreen(storedTop_, -1)));
        basCommon::KeepOnScreen(this);
    });
    ignoringErrors([this] { InitImages(); });
    ignoringErrors([this] { Me_SetLanguage(); });
    ignoringErrors([this] { ReadOptions(); });
    // Syncs the toolbar toggles with the options just read and shows or hides the filter bar
    // before the window appears.
    Form_Resize();
    show();
    // The first view covers today only.
    ignoringErrors([this] { SetDays(1); });
    mnuRefresh_Click();
    fitNewColumns();
}

void frmEZG::fitNewColumns()
{
    // The columns the program sizes fit their titles and the longest texts
    // they can show (never narrower than their default), so nothing is cut
    // off: when the call came with its seconds beside its icon, the MSN and
    // the partner's number whole, the longest time, amount and state.
    ignoringErrors([this] {
        QTreeView* list = lvListView_;
        auto width = [list](const QString& text) { return QFontMetrics(list->font()).horizontalAdvance(text) + 16; };
        // One sample per column position, 0 to 6; position 2 has none, and columns from 7 on get
        // none either.
        const std::function<int()> samples[7] = {
            [list, width] {
                // Column 0 holds the icon and the full date and time, so its sample is the icon
                // width plus 8 pixels plus a formatted date-time.
                return list->iconSize().width() + 8 +
                    width(mirla::formats().generalDate(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58), Qt::UTC)));
            },
            [list] { return mirla::captions::NumberColumnWidth(list, 1); },
            {},
            [list] { return mirla::captions::NumberColumnWidth(list, 3); },
            [width] { return width(mirla::formats().longTime(QTime(23, 58, 58))); },
            [width] { return width(mirla::formats().currency(999.99)); },
            [width] {
                // The widest of these language texts sets the width of the last column.
                int most = 0;
                for (const int id : {620, 621, 622, 623, 624, 625, 626, 627, 628, 631})
                    most = std::max(most, width(lang(id)));
                return most;
            }};
        QList<mirla::columns::Column> columns;
        for (int i = 0; i < adapter_.columnCount(); ++i)
            columns << mirla::columns::Column{QStringLiteral("S_%1").arg(i + 1), adapter_.column(i).designTwips,
                                              i < 7 ? samples[i] : std::function<int()>()};
        mirla::columns::StoredWidths* widths = mirla::columns::WidthsOf(list, settingsFile(), kSection);
        widths->setColumns(columns);
        widths->load();
    });
}

void frmEZG::InitImages()
{
    // The columns are set up first, through the adapter, so that the model has its columns before
    // any titles or widths are applied.
    modEZGDB::SEZGSetColumns(adapter_);
    QHash<QString, QPixmap> rows;
    // Row pictures are stored under the icon keys the rows carry, each loaded from the lower-cased
    // key, e.g. "NSIN" from ":/calllog/nsin.png".
    for (const char* key : {"SIN", "SOUT", "NSIN", "NSOUT", "IN", "OUT"})
        rows.insert(QString::fromLatin1(key), picture(QByteArray(key).toLower().constData()));
    model_.setPictures(rows);
    icons_.clear();
    for (const char* key : {"DIAL", "HANGUP", "GOTOBOOK", "FILTER", "USEBOOK", "IN", "OUT", "1DAY", "7DAY", "30DAY",
                            "DELETESOUND", "PLAY"})
        icons_.insert(QString::fromLatin1(key), picture(QByteArray(key).toLower().constData()));
    // Only keys that have a button get an icon; IN and OUT appear in both sets, as row icons and
    // as the filter buttons' icons.
    for (auto it = icons_.constBegin(); it != icons_.constEnd(); ++it)
        if (QAction* a = buttons_.value(it.key()))
            a->setIcon(QIcon(it.value()));
    // The recording commands become visible here; before this they stay hidden.
    buttons_.value(QStringLiteral("SEPSOUND2"))->setVisible(true);
    Flatbar::SetFlatBar(tbToolbar_, true);
    Flatbar::SetFlatBar(tbFilter_, true);
    for (QAction* a : {mnuEditDeleteSound_, mnuEditPlaySound_, mnuBlank9_})
        a->setVisible(true);
}

void frmEZG::ReadOptions()
{
    // A stored 1, or no value at all, turns an option on; any other number, such as 0 or 2, turns
    // it off.
    filterOn_ = readKey(QStringLiteral("Filter"), 1) == 1;
    useBookOn_ = readKey(QStringLiteral("UseBook"), 1) == 1;
    mnuViewFilter_->setChecked(filterOn_);
    mnuViewUseBook_->setChecked(useBookOn_);
}

void frmEZG::Me_SetLanguage()
{
    setWindowTitle(lang(273));
    GESLBL_->setText(lang(490));
    GESDAUERLBL_->setText(lang(505));
    GESDMLBL_->setText(lang(506));
    M_Nachweise_->setTitle(lang(942));
    mnuLogExport_->setText(lang(944));
    mnuLogDrucken_->setText(lang(946));
    mnuRefresh_->setText(lang(947));
    mnuLogQuit_->setText(lang(950));
    M_Help_->setTitle(lang(3));
    mnuHelpShow_->setText(lang(949));
    mnuHelpContents_->setText(lang(13));
    mnuEdit_->setTitle(lang(951));
    mnuEditCopy_->setText(lang(952));
    mnuEditDial_->setText(lang(953));
    mnuEditHangUp_->setText(lang(3101));
    mnuEditGotoBook_->setText(lang(3131));
    mnuEditDelete_->setText(lang(3734));
    mnuView_->setTitle(lang(3116));
    mnuViewUseBook_->setText(lang(279));
    mnuViewFilter_->setText(lang(513));
    mnuViewHeute_->setText(lang(510));
    mnuViewWoche_->setText(lang(511));
    mnuViewMonat_->setText(lang(512));
    // Column titles by position; position 2 has no language text and gets a fixed title.
    const int headers[] = {500, 502, 0, 504, 505, 506, 507};
    for (int i = 0; i < 7; ++i)
        model_.setColumnTitle(i, headers[i] ? lang(headers[i]) : QStringLiteral("Provider"));
    // The widths the program gave fit the new titles and texts.
    if (auto* widths = mirla::columns::MadeWidthsOf(lvListView_))
        widths->fit();
    const std::pair<const char*, int> tips[] = {{"DIAL", 3172}, {"HANGUP", 3174}, {"USEBOOK", 279}, {"GOTOBOOK", 3131},
                                                {"1DAY", 510},  {"7DAY", 511},    {"30DAY", 512},   {"FILTER", 513},
                                                {"IN", 630},    {"OUT", 629}};
    // Each button shows its language text as text and as tooltip; the icon-only style keeps the
    // text off the button.
    for (const auto& [key, id] : tips) {
        QAction* a = buttons_.value(QString::fromLatin1(key));
        a->setText(lang(id));
        a->setToolTip(lang(id));
    }
    lblPartner_->setText(lang(277));
    txtVon_->setToolTip(lang(274));
    txtBis_->setToolTip(lang(275));
}

void frmEZG::Me_Enabl_Disabl(bool enable)
{
    // Disabling marks the window busy and shows the wait cursor; enabling does the opposite.
    busy_ = !enable;
    if (enable)
        unsetCursor();
    else
        setCursor(Qt::WaitCursor);
    // The flag is cleared before the refill, so a refill that fails is not repeated at the next
    // enable; a hidden window skips it.
    if (enable && refillWhenDone_) {
        refillWhenDone_ = false;
        if (isVisible())
            ignoringErrors([this] { refill(); });
    }
}

void frmEZG::Form_Resize()
{
    // A minimized window keeps its state untouched until it is restored.
    if (isMinimized())
        return;
    // The list fills what the toolbars and the status bar leave; the window's
    // layout places it, below the filter bar only while that is shown.
    ignoringErrors([this] { buttons_.value(QStringLiteral("FILTER"))->setChecked(filterOn_); });
    ignoringErrors([this] { buttons_.value(QStringLiteral("USEBOOK"))->setChecked(useBookOn_); });
    // The filter bar is shown exactly while the FILTER button is checked, which the line before
    // set from filterOn_.
    ignoringErrors([this] { tbFilter_->setVisible(buttons_.value(QStringLiteral("FILTER"))->isChecked()); });
}

void frmEZG::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    // Every resize syncs the toggles and the filter bar again through Form_Resize.
    Form_Resize();
}

double frmEZG::ReadDate(QLineEdit* box)
{
    // Text that does not read as a date becomes today, e.g. "abc" gives today's value. The box is
    // rewritten in the general date format, so what it shows matches what is returned as a day
    // count.
    const mirla::FormatService& fmt = mirla::formats();
    const std::optional<QDateTime> typed = fmt.readDate(box->text());
    const QDateTime value = typed ? *typed : mirla::DateTimeFromDays(modEZGDB::Today());
    box->setText(fmt.generalDate(value));
    return mirla::DaysFromDateTime(value);
}

void frmEZG::SetDays(int n)
{
    // The range ends today and starts n-1 days before, so n = 7 covers today and the six days
    // before it.
    const double today = modEZGDB::Today();
    const mirla::FormatService& fmt = mirla::formats();
    txtVon_->setText(fmt.generalDate(today - n + 1));
    txtBis_->setText(fmt.generalDate(today));
}

void frmEZG::CheckViewMenu()
{
    // Reading both boxes rewrites them in the date format as well.
    const double from = ReadDate(txtVon_);
    const double to = ReadDate(txtBis_);
    const std::pair<QAction*, const char*> views[] = {
        {mnuViewHeute_, "1DAY"}, {mnuViewWoche_, "7DAY"}, {mnuViewMonat_, "30DAY"}};
    // All three range items and their buttons are cleared first, so at most one stays checked.
    for (const auto& [item, key] : views) {
        item->setChecked(false);
        buttons_.value(QString::fromLatin1(key))->setChecked(false);
    }
    // A range that does not end exactly on Today's value checks none of them.
    if (to != modEZGDB::Today())
        return;
    // Half days round to the even neighbour.
    const double d = std::nearbyint(to - from);
    // The spans 0, 6 and 29 days match the ranges SetDays(1), SetDays(7) and SetDays(30) produce;
    // any other span checks nothing.
    const int index = d == 0 ? 0 : d == 6 ? 1 : d == 29 ? 2 : -1;
    if (index < 0)
        return;
    views[index].first->setChecked(true);
    buttons_.value(QString::fromLatin1(views[index].second))->setChecked(true);
}

frmEZG::ListQuery frmEZG::typedQuery()
{
    ListQuery q;
    q.from = ReadDate(txtVon_);
    q.to = ReadDate(txtBis_);
    q.fromText = txtVon_->text();
    q.toText = txtBis_->text();
    // With the filter on, the checked directions, the filter flag and both filter texts go into
    // the query; with both directions unchecked neither direction flag is set.
    if (filterOn_) {
        if (buttons_.value(QStringLiteral("IN"))->isChecked())
            q.flags |= kListIncoming;
        if (buttons_.value(QStringLiteral("OUT"))->isChecked())
            q.flags |= kListOutgoing;
        q.flags |= kListFilter;
        q.partner = txtPartner_->text();
        q.msn = txtMSN_->text();
    } else {
        // Without the filter, both directions are listed and the partner and MSN texts are left
        // out.
        q.flags = kListIncoming | kListOutgoing;
    }
    // The names flag is added whenever the phonebook option is on, filtered or not.
    if (useBookOn_)
        q.flags |= kListNames;
    return q;
}

// A fresh fill from what the boxes hold, without keeping the place in the list.
void frmEZG::FillList() { fillWith(typedQuery(), false); }

void frmEZG::refill()
{
    // Repeats the last query shown, not what the boxes hold now, and keeps the place in the list;
    // before the first fill it reads the boxes instead.
    if (shown_)
        fillWith(*shown_, true);
    else
        FillList();
}

// A row's identity across fills: its tag and call joined by '\x1e', e.g. tag 12 and call "ab" give
// "12\x1eab".
QByteArray frmEZG::keyOf(const CallListRow& row) { return QByteArray::number(row.tag) + '\x1e' + row.call; }

QList<CallListRow> frmEZG::markedCalls() const
{
    QList<CallListRow> calls;
    // Copies of the marked rows, in row order from top to bottom.
    for (const int row : adapter_.selectedRows())
        calls << model_.rowAt(row);
    return calls;
}

void frmEZG::fillWith(const ListQuery& query, bool keep)
{
    // The current and marked rows are remembered by key before the fill, so they can be found
    // again after the rows move.
    const mirla::widgets::ListPlace was(lvListView_, [this](const QModelIndex& i) {
        return i.row() < model_.rowCount() ? keyOf(model_.rowAt(i.row())) : QByteArray();
    });
    // Stored before the fill, so refill, the printout and the export repeat this query.
    shown_ = query;
    EZGListFilter filter;
    filter.Partner = query.partner;
    filter.MSN = query.msn;
    // The database code fills the rows through the adapter and adds up the totals into filter.
    modEZGDB::SEZGDisplayInList(query.from, query.to, query.flags, filter, adapter_);
    // Flushed here, so the place is restored on the final rows.
    model_.flush();
    if (keep)
        was.restore();
    if (auto* widths = mirla::columns::MadeWidthsOf(lvListView_))
        widths->grow();
    // The whole total, hours going on past a day.
    GESDAUER_->setText(mirla::DurationText(std::llround(filter.TotalDuration * 86400.0)));
    GESDM_->setText(mirla::formats().currency(filter.TotalAmount));
}

void frmEZG::mnuRefresh_Click()
{
    // The range check rewrites both boxes before FillList reads them again; the guard keeps the
    // window busy across both steps.
    BusyGuard busy(*this);
    ignoringErrors([this] { CheckViewMenu(); });
    ignoringErrors([this] { FillList(); });
}

void frmEZG::mnuViewFilter_Click()
{
    // Each toggle flips its option, updates its menu item, syncs the toolbar and the filter bar,
    // then refills.
    filterOn_ = !filterOn_;
    mnuViewFilter_->setChecked(filterOn_);
    Form_Resize();
    mnuRefresh_Click();
}

void frmEZG::mnuViewUseBook_Click()
{
    useBookOn_ = !useBookOn_;
    mnuViewUseBook_->setChecked(useBookOn_);
    Form_Resize();
    mnuRefresh_Click();
}

void frmEZG::mnuViewHeute_Click()
{
    SetDays(1);
    mnuRefresh_Click();
}

void frmEZG::mnuViewWoche_Click()
{
    SetDays(7);
    mnuRefresh_Click();
}

void frmEZG::mnuViewMonat_Click()
{
    SetDays(30);
    mnuRefresh_Click();
}

void frmEZG::tbFilter_ButtonClick() { mnuRefresh_Click(); }

// Maps a main-bar button key to its handler; keys without a handler, such as those of the date
// boxes, do nothing.
void frmEZG::tbToolBar_ButtonClick(const QString& key)
{
    static const QHash<QString, void (frmEZG::*)()> dispatch = {
        {QStringLiteral("DIAL"), &frmEZG::mnuEditDial_Click},
        {QStringLiteral("HANGUP"), &frmEZG::mnuEditHangUp_Click},
        {QStringLiteral("GOTOBOOK"), &frmEZG::mnuEditGotoBook_Click},
        {QStringLiteral("DELETESOUND"), &frmEZG::mnuEditDeleteSound_Click},
        {QStringLiteral("PLAY"), &frmEZG::mnuEditPlaySound_Click},
        {QStringLiteral("FILTER"), &frmEZG::mnuViewFilter_Click},
        {QStringLiteral("USEBOOK"), &frmEZG::mnuViewUseBook_Click},
        {QStringLiteral("1DAY"), &frmEZG::mnuViewHeute_Click},
        {QStringLiteral("7DAY"), &frmEZG::mnuViewWoche_Click},
        {QStringLiteral("30DAY"), &frmEZG::mnuViewMonat_Click},
    };
    auto it = dispatch.constFind(key);
    if (it != dispatch.constEnd())
        (this->*(*it))();
}

// --- Commands on the listed calls ---------------------------------------------------

void frmEZG::rowsGone()
{
    // Tells that rows no longer match the call log, then refills under its own guard.
    modEZGDB::SEZGDB_TellRowsGone(this);
    BusyGuard busy(*this);
    ignoringErrors([this] { refill(); });
}

QString frmEZG::currentNumber()
{
    // Empty when no row is current, when the row's record cannot be read (the list is then
    // refilled), or when the call has no number.
    const int row = adapter_.current();
    if (row < 0)
        return {};
    const CallListRow call = model_.rowAt(row);
    QString msn, number;
    if (!modEZGDB::SEZGDB_GetNummer(call, msn, number)) {
        rowsGone();
        return {};
    }
    // A call without a number shows as "extern", which is nothing to dial or
    // to look up.
    if (!modEZGDB::SEZGDB_HasNummer(call))
        return {};
    return number;
}

void frmEZG::mnuEditDial_Click()
{
    const QString number = currentNumber();
    if (number.isEmpty())
        return;
    // Dialing happens only when a call-handling service is available.
    if (auto* calls = mirla::Services().callHandling)
        calls->dial(number);
}

void frmEZG::mnuEditHangUp_Click()
{
    if (auto* calls = mirla::Services().callHandling)
        calls->hangUp();
}

void frmEZG::mnuEditGotoBook_Click()
{
    const QString number = currentNumber();
    if (!number.isEmpty())
        Num_module::ShowInPhonebook(number);
}

void frmEZG::mnuEditDeleteSound_Click()
{
    // Nothing happens without a current row, even if rows are marked.
    if (adapter_.current() < 0)
        return;
    BusyGuard busy(*this);
    // The calls asked about are taken before the question: the list may be
    // filled again while it stands.
    QList<CallListRow> calls = markedCalls();
    // The singular or plural text is picked by the count, and %d is replaced by it.
    QString question = modLanguage::GetLangStringFor(calls.size(), 3137, 3138);
    question.replace(QStringLiteral("%d"), QString::number(calls.size()));
    // Only an explicit Yes deletes: a box closed without an answer (the
    // program's end) changes nothing.
    if (!mirla::prompt().askYesNo(question, {}, this))
        return;
    // A rewrite the call log refused is told there; the row keeps showing
    // the recording it still has. When a record holds another call now,
    // nothing is deleted.
    const QList<CallListRow> asked = calls;
    // One entry is added per row the callback reaches, in order, true when that recording is
    // deleted.
    QList<bool> done;
    const modEZGDB::RowResult result = modEZGDB::SEZGDB_ForEveryRowOrNone(calls, [&done](CallListRow& call) {
        const modEZGDB::RowResult r = modEZGDB::SEZGDB_DeleteAufnahme(call);
        done << (r == modEZGDB::RowResult::Done);
        return r;
    });
    // When a record holds another call now, the list is refilled and no row is patched.
    if (result == modEZGDB::RowResult::NotTheCall) {
        rowsGone();
        return;
    }
    // The rows show the calls without their messages where they stand now.
    QHash<QByteArray, qsizetype> deleted;
    // The keys of the deleted calls are mapped to their positions in the list that was asked
    // about.
    for (qsizetype n = 0; n < asked.size(); ++n)
        if (done.value(n))
            deleted.insert(keyOf(asked.at(n)), n);
    // Matches are looked up by key in the list as it is now, since it may have been refilled while
    // the question stood; calls.at gives each row's data as the deletion left it.
    for (int i = 0; i < model_.rowCount(); ++i) {
        const auto it = deleted.constFind(keyOf(model_.rowAt(i)));
        if (it == deleted.cend())
            continue;
        CallListRow call = calls.at(*it);
        // The icon switches to the form without a recording; other icon keys stay.
        if (call.iconKey == QLatin1String("SIN"))
            call.iconKey = QStringLiteral("NSIN");
        else if (call.iconKey == QLatin1String("SOUT"))
            call.iconKey = QStringLiteral("NSOUT");
        model_.setRow(i, call);
    }
}

void frmEZG::mnuEditPlaySound_Click()
{
    ignoringErrors([this] {
        const int row = adapter_.current();
        if (row < 0)
            return;
        const CallListRow call = model_.rowAt(row);
        const QString file = modEZGDB::SEZGDB_GetAufnahme(call);
        // No recording file: the list is refilled only when the row's record no longer holds this
        // call.
        if (file.isEmpty()) {
            if (!modEZGDB::SEZGDB_HoldsRow(call))
                rowsGone();
            return;
        }
        if (auto* calls = mirla::Services().callHandling)
            calls->showPlayRecord(this, nullptr, file, true);
    });
}

void frmEZG::lvListView_ItemClick(int row)
{
    if (row < 0 || row >= model_.rowCount())
        return;
    // Playing is enabled only for a row that has a recording file, in the menu and on the toolbar
    // alike.
    const bool recorded = !modEZGDB::SEZGDB_GetAufnahme(model_.rowAt(row)).isEmpty();
    mnuEditPlaySound_->setEnabled(recorded);
    buttons_.value(QStringLiteral("PLAY"))->setEnabled(recorded);
}

void frmEZG::mnuEditCopy_Click()
{
    ignoringErrors([this] {
        const int row = adapter_.current();
        if (row < 0)
            return;
        // The current row's column 3 text goes to the clipboard as shown.
        if (QClipboard* c = QGuiApplication::clipboard())
            c->setText(model_.rowAt(row).subItem(3));
    });
}

void frmEZG::mnuEditDelete_Click()
{
    // The calls asked about are taken before the question: the list is
    // filled again while it stands, as calls end.
    QList<CallListRow> calls = markedCalls();
    if (calls.isEmpty())
        return;
    // The text before the count ends in a blank of its own.
    const QString question = modLanguage::GetLangStringFor(calls.size(), 1183, 1186).trimmed() + QLatin1Char(' ') +
        QString::number(calls.size()) + QLatin1Char(' ') + modLanguage::GetLangStringFor(calls.size(), 1184, 1185);
    // Only an explicit Yes deletes: a box closed without an answer (the
    // program's end) changes nothing.
    if (!mirla::prompt().askYesNo(question, {}, this))
        return;
    // A delete the table refuses is told as a refused write; when a record
    // holds another call now, nothing is deleted.
    if (modEZGDB::SEZGDB_ForEveryRowOrNone(calls, [](CallListRow& call) {
            return modEZGDB::SEZGDB_DeleteEintrag(call);
        }) == modEZGDB::RowResult::NotTheCall)
        modEZGDB::SEZGDB_TellRowsGone(this);
    // The list is refilled under the guard whatever the deletion's result.
    BusyGuard busy(*this);
    ignoringErrors([this] { refill(); });
}

void frmEZG::mnuLogDrucken_Click()
{
    clsCommonDialog dialog;
    dialog.PrinterHwndOwner = this;
    // Print-to-file stays offered: without a print queue a PDF file is the
    // only way to print.
    dialog.flags = commondialog::PD_NOSELECTION | commondialog::PD_NOPAGENUMS;
    dialog.ShowPrinter();
    // Any return other than 1 ends without printing.
    if (dialog.APIReturn() != 1)
        return;
    BusyGuard busy(*this);
    // Printed as the call log is now, not as the list read it before, for
    // the range and filter the list shows.
    ignoringErrors([this] { refill(); });
    PrintHeaderTexts header;
    // The header shows the range as typed for the shown query, or the boxes' text when nothing has
    // been shown.
    header.DateFrom = shown_ ? shown_->fromText : txtVon_->text();
    header.DateTo = shown_ ? shown_->toText : txtBis_->text();
    // The duration comes from the status bar, as the refill just set it.
    header.TotalDuration = GESDAUER_->text();
    // A printout to a file may wait on a program reading it.
    const mirla::WindowHeldWhileWriting held(this);
    modPrint::PrintListView(adapter_, dialog.Printer(), false, header);
}

void frmEZG::mnuLogExport_Click()
{
    clsCommonDialog dialog;
    dialog.hdc = this;
    dialog.Filter = QStringLiteral("Alle Dateien (*.*)|*.*");
    dialog.FilterIndex = 1;
    dialog.DialogTitle = lang(584);
    // The read-only box does not exist here; the export asks before it
    // replaces a file, so the dialog does not.
    dialog.flags = 0x4; // OFN_HIDEREADONLY
    dialog.DefaultExt = QStringLiteral("txt");
    dialog.ShowSave();
    // An empty file name means the dialog was left; nothing is written.
    if (dialog.FileName.isEmpty())
        return;
    // Written as the call log is now, not as the list read it before, for
    // the range and filter the list shows.
    ignoringErrors([this] { refill(); });
    PrintHeaderTexts header;
    header.DateFrom = shown_ ? shown_->fromText : txtVon_->text();
    header.DateTo = shown_ ? shown_->toText : txtBis_->text();
    // The file may be a pipe whose reader the export waits on.
    const mirla::WindowHeldWhileWriting held(this);
    modPrint::PrintListToFile(adapter_, dialog.FileName, false, header);
}

void frmEZG::mnuHelpShow_Click() { modLanguage::ShowHelpContext(this, kHelpContext); }

void frmEZG::mnuHelpContents_Click() { modLanguage::ShowHelpContents(this); }

void frmEZG::mnuLogQuit_Click() { close(); }

QMimeData* frmEZG::lvListView_OLEStartDrag()
{
    // No current row means no drag.
    const int row = adapter_.current();
    if (row < 0)
        return nullptr;
    const CallListRow call = model_.rowAt(row);
    QString msn, number;
    if (!modEZGDB::SEZGDB_GetNummer(call, msn, number)) {
        // The record cannot be read, or holds another call now.
        if (modEZGDB::IsOpen())
            rowsGone();
        return nullptr;
    }
    // A call without a number of its own drags as text only.
    if (!modEZGDB::SEZGDB_HasNummer(call))
        number.clear();
    // The text is built later, when a target asks for it; the guarded pointer makes it empty if
    // the window is gone by then.
    QPointer<frmEZG> self(this);
    return new CallDragData(number, [self] { return self ? self->lvListView_OLESetData() : QString(); });
}

QString frmEZG::lvListView_OLESetData()
{
    // Rows are listed in order from top to bottom, each starting with an arrow for its direction
    // (none for other icons) and the row text, then every other column followed by a tab and the
    // line ending. Columns 1 to 3 that read as numbers are quoted, so a spreadsheet keeps them as
    // text. Example: icon SIN, text "t", cells "0301" and "x" give "<-\tt\t'0301'\tx\t\r\n".
    BusyGuard busy(*this);
    QString text;
    const int columns = adapter_.columnCount();
    for (const int i : adapter_.selectedRows()) {
        const CallListRow& r = model_.rowAt(i);
        const bool incoming = r.iconKey == QLatin1String("SIN") || r.iconKey == QLatin1String("NSIN");
        const bool outgoing = r.iconKey == QLatin1String("SOUT") || r.iconKey == QLatin1String("NSOUT");
        text += incoming ? QStringLiteral("<-") : outgoing ? QStringLiteral("->") : QString();
        text += QLatin1Char('\t') + r.text + QLatin1Char('\t');
        for (int c = 1; c < columns; ++c) {
            const QString cell = r.subItem(c);
            if (c <= 3 && readsAsNumber(cell))
                text += QLatin1Char('\'') + cell + QLatin1Char('\'');
            else
                text += cell;
            text += QLatin1Char('\t');
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

// --- Closing -----------------------------------------------------------------------

void frmEZG::Form_QueryUnload()
{
    // Geometry is written only for a normal window, each value through toStore with the value read
    // at load, so a minimized, maximized or full-screen window keeps the last normal geometry.
    ignoringErrors([this] {
        if ((windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0) {
            writeKey(QStringLiteral("Fenster Left"), mirla::twips::toStore(storedLeft_, x()));
            writeKey(QStringLiteral("Fenster Top"), mirla::twips::toStore(storedTop_, y()));
            writeKey(QStringLiteral("Fenster Width"), mirla::twips::toStore(storedWidth_, width()));
            writeKey(QStringLiteral("Fenster Height"), mirla::twips::toStore(storedHeight_, height()));
        }
    });
    ignoringErrors([this] {
        // The options are saved from the toolbar toggles, which Form_Resize keeps equal to the
        // flags.
        writeKey(QStringLiteral("Filter"), buttons_.value(QStringLiteral("FILTER"))->isChecked() ? 1 : 0);
        writeKey(QStringLiteral("UseBook"), buttons_.value(QStringLiteral("USEBOOK"))->isChecked() ? 1 : 0);
    });
}

void frmEZG::Form_Unload()
{
    ignoringErrors([this] {
        // A failed save of the column widths is only logged, naming the settings file.
        if (auto* widths = mirla::columns::MadeWidthsOf(lvListView_); widths && !widths->save())
            Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                                QStringLiteral("frmEZG: column widths not written to ") + settingsFile());
    });
    EZGOpen = 0;
}

void frmEZG::closeEvent(QCloseEvent* e)
{
    // Saving runs once, only for the current window while loaded; clearing the pointer lets
    // ShowWindow create a new window while this one is still being deleted.
    if (EZGOpen == 1 && instance().data() == this) {
        Form_QueryUnload();
        Form_Unload();
        instance() = nullptr;
    }
    QMainWindow::closeEvent(e);
}

// --- Wiring ------------------------------------------------------------------------

void InstallCallLogWindow(mirla::mainwindow::WindowSlot& slot)
{
    // The parent widget is ignored; showing goes through ShowWindow, and a failure there is
    // swallowed.
    slot.show = [](QWidget*) { ignoringErrors([] { frmEZG::ShowWindow(); }); };
    slot.unload = [] {
        if (frmEZG* w = frmEZG::Instance())
            w->close();
    };
    // Loaded means Form_Load has run and Form_Unload has not.
    slot.loaded = [] { return EZGOpen == 1; };
    slot.setLanguage = [] {
        // Texts are reapplied only to a window that exists and is loaded.
        if (frmEZG* w = frmEZG::Instance(); w && EZGOpen == 1)
            w->Me_SetLanguage();
    };
}

} // namespace mirla::calllog

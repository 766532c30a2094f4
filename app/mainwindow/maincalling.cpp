// The main window's calling parts: the number box's drop and focus, the dial
// menu, the dial MSN's tooltips, the name label's menu, the carrier label and
// popup, and the three lists under the tab strip (quick dial, new calls, last
// used) with their toolbar, context menu, keys and drags.
#include "calling.h"
#include "frmproviders.h"
#include "mainform.h"
#include "windowslots.h"

#include "calllog/calllogservice.h"
#include "calllog/ezgdb.h"
#include "calls/currentcall.h"
#include "common/auxiliary.h"
#include "common/formatservice.h"
#include "common/inifile.h"
#include "common/log.h"
#include "common/language.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "common/tablefollow.h"
#include "common/twips.h"
#include "common/widgets/captionfit.h"
#include "common/widgets/listplace.h"
#include "common/widgets/pasteguard.h"
#include "common/widgets/storedwidths.h"
#include "windowparts.h"
#include "config/colconfig.h"
#include "phonebook/entrylist.h"
#include "phonebook/bookviews.h"
#include "phonebook/phonebooks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <deque>
#include <optional>
#include <utility>

namespace mirla::mainwindow {

namespace {

using parts::px;
using parts::quiet;

// Returns the language table's text for id, or the German fallback when the table gives an empty
// string; for example lang(971, "Name") yields "Name" when 971 has no text.
QString lang(int id, const char* fallback)
{
    const QString t = modLanguage::GetLangString(id);
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

// Roles of column 0's data. kTagRole holds a quick-dial entry's key (stored as a double) or a call
// row's tag (an int); kIconRole holds the icon key, such as "S01" for the new-calls pictures.
constexpr int kTagRole = Qt::UserRole;
constexpr int kIconRole = Qt::UserRole + 1;
// The call a call list row was read as (CallListRow::call).
constexpr int kCallRole = Qt::UserRole + 2;

// The carrier label: caption and Tag of cmdProvider.
class CarrierLabel final : public modVorwahlen::ProviderLabel {
public:
    // The caption is the label's text, and the Tag is a dynamic "Tag" property on the QLabel;
    // buildCalling starts it at "0" before the carrier module reads it.
    explicit CarrierLabel(QLabel* l) : l_(l) { }
    QString caption() const override { return l_->text(); }
    void setCaption(const QString& text) override { l_->setText(text); }
    QString tag() const override { return l_->property("Tag").toString(); }
    void setTag(const QString& tag) override { l_->setProperty("Tag", tag); }

private:
    QLabel* l_;
};

// The quick-dial list as the phonebook fills it: the current row is the
// tree's current item, "marked" its highlight.
class TreeEntryItem final : public EntryListItem {
public:
    // The tree owns the QTreeWidgetItem; this adapter only points at it, so it must not outlive
    // the row (TreeEntryList::clear drops both together).
    explicit TreeEntryItem(QTreeWidgetItem* i) : i_(i) { }
    void setText(const QString& t) override { i_->setText(0, t); }
    QString text() const override { return i_->text(0); }
    // Sub-items 1..7 map to the columns of the same number; any other n is ignored, and subItem
    // returns an empty string for it.
    void setSubItem(int n, const QString& t) override
    {
        if (n >= 1 && n <= 7)
            i_->setText(n, t);
    }
    QString subItem(int n) const override { return n >= 1 && n <= 7 ? i_->text(n) : QString(); }
    // Only the key is kept in the item's data; no picture is drawn for it in this list.
    void setIcon(const QString& key) override { i_->setData(0, kIconRole, key); }
    QString icon() const override { return i_->data(0, kIconRole).toString(); }
    void setTag(double key) override { i_->setData(0, kTagRole, key); }
    double tag() const override { return i_->data(0, kTagRole).toDouble(); }
    // Marked is the tree's selection highlight, which is separate from the current row that
    // selectedIndex reports.
    void setMarked(bool on) override { i_->setSelected(on); }
    bool marked() const override { return i_->isSelected(); }

private:
    QTreeWidgetItem* i_;
};

// Indices are 1-based, as the phonebook uses them. items_ keeps one adapter per row added through
// addItem, in the same order as the tree's rows, so item(n) and the tree's row n-1 agree.
class TreeEntryList final : public EntryListView {
public:
    explicit TreeEntryList(QTreeWidget* t) : t_(t) { }
    bool hasSmallIcons() const override { return false; }
    void clear() override
    {
        // Adapters and tree rows are dropped in the same call, so no adapter is left pointing at a
        // deleted item.
        items_.clear();
        t_->clear();
    }
    EntryListItem* addItem() override
    {
        // The new item is appended to the tree, which owns it. The adapter lives in the deque
        // behind a unique_ptr, so the pointer returned here stays valid until clear.
        auto* i = new QTreeWidgetItem(t_);
        items_.push_back(std::make_unique<TreeEntryItem>(i));
        return items_.back().get();
    }
    int count() const override { return t_->topLevelItemCount(); }
    // For example, item(1) is the first row added and item(count()) the last; index 0, a negative
    // index or count()+1 gives nullptr.
    EntryListItem* item(int index) override
    {
        return index >= 1 && index <= static_cast<int>(items_.size()) ? items_[std::size_t(index - 1)].get() : nullptr;
    }
    // 1-based position of the current item, 0 when there is none; with the third row current,
    // indexOfTopLevelItem gives 2 and the result is 3.
    int selectedIndex() const override
    {
        QTreeWidgetItem* c = t_->currentItem();
        return c ? t_->indexOfTopLevelItem(c) + 1 : 0;
    }
    // Index 0 or one past the end finds no item, and then nothing changes.
    void setSelectedIndex(int index) override
    {
        // The current row moves without touching the highlight.
        if (QTreeWidgetItem* i = t_->topLevelItem(index - 1))
            t_->setCurrentItem(i, 0, QItemSelectionModel::NoUpdate);
    }
    // Only repaints the viewport; the rows themselves are already updated through the item
    // adapters.
    void refresh() override { t_->viewport()->update(); }

private:
    QTreeWidget* t_;
    std::deque<std::unique_ptr<TreeEntryItem>> items_;
};

// Fills the last-used list with two columns: the display text and the number. GetSelectedNumber
// and the drag read the number back from column 1.
class TreeNumberList final : public Num_module::NumberListView {
public:
    explicit TreeNumberList(QTreeWidget* t) : t_(t) { }
    void clear() override { t_->clear(); }
    void addRow(const QString& text, const QString& number) override
    {
        new QTreeWidgetItem(t_, QStringList{text, number});
    }

private:
    QTreeWidget* t_;
};

// The new-calls list as the call log builds it. icons_ points at ListAdapters::icons, which is
// declared before this adapter and so lives at least as long.
class TreeCallList final : public mirla::calllog::CallListView {
public:
    TreeCallList(QTreeWidget* t, const QHash<QString, QIcon>* icons) : t_(t), icons_(icons) { }
    QString name() const override { return t_->objectName(); }
    void clearColumns() override { t_->setColumnCount(0); }
    // Each column is appended at the end, and its twips width is turned into pixels; column()
    // turns the section's pixel width back into twips, so the call log reads what it set.
    void addColumn(const mirla::calllog::CallListColumn& c) override
    {
        const int n = t_->columnCount();
        t_->setColumnCount(n + 1);
        t_->headerItem()->setText(n, c.title);
        t_->header()->resizeSection(n, px(c.widthTwips));
    }
    int columnCount() const override { return t_->columnCount(); }
    mirla::calllog::CallListColumn column(int index) const override
    {
        return {t_->headerItem()->text(index), mirla::twips::fromPixels(t_->header()->sectionSize(index))};
    }
    void clear() override { t_->clear(); }
    // Each row goes in at the top, so rows inserted in the order A, B end up with B above A. A key
    // with no picture yields an empty icon.
    void insertTop(mirla::calllog::CallListRow row) override
    {
        auto* i = new QTreeWidgetItem;
        i->setText(0, row.text);
        for (int n = 0; n < row.subItems.size(); ++n)
            i->setText(n + 1, row.subItems.at(n));
        i->setData(0, kTagRole, row.tag);
        i->setData(0, kCallRole, row.call);
        i->setData(0, kIconRole, row.iconKey);
        i->setIcon(0, icons_->value(row.iconKey));
        t_->insertTopLevelItem(0, i);
        // The highlight is set only after the item is in the tree, whose selection model holds it.
        i->setSelected(row.selected);
    }
    int rowCount() const override { return t_->topLevelItemCount(); }
    // Unlike the entry list, index is 0-based here; an index out of range returns a
    // default-constructed row. Sub-items are read from columns 1 to columnCount()-1.
    mirla::calllog::CallListRow row(int index) const override
    {
        mirla::calllog::CallListRow r;
        QTreeWidgetItem* i = t_->topLevelItem(index);
        if (!i)
            return r;
        r.text = i->text(0);
        r.tag = i->data(0, kTagRole).toInt();
        r.call = i->data(0, kCallRole).toByteArray();
        for (int n = 1; n < t_->columnCount(); ++n)
            r.subItems << i->text(n);
        r.iconKey = i->data(0, kIconRole).toString();
        r.selected = i->isSelected();
        return r;
    }
    // Makes the row current and leaves it as the only highlighted one.
    void select(int index) override
    {
        if (QTreeWidgetItem* i = t_->topLevelItem(index))
            t_->setCurrentItem(i, 0, QItemSelectionModel::ClearAndSelect);
    }

private:
    QTreeWidget* t_;
    const QHash<QString, QIcon>* icons_;
};

// The four 32 x 16 pictures of the new-calls list: a loudspeaker when the
// call left a recording, a green dot while it is new, a red one once read.
QHash<QString, QIcon> callListIcons()
{
    // Builds exactly four pictures, keyed "S" plus a recorded digit and a read digit: "S10" is
    // recorded and new (loudspeaker, green dot), and "S01" is not recorded and read (red dot
    // only).
    QHash<QString, QIcon> icons;
    for (const bool recorded : {true, false})
        for (const bool read : {false, true}) {
            // 32 x 16 on a transparent ground, the size both lists' setIconSize uses, so the
            // pictures are not scaled.
            QPixmap p(32, 16);
            p.fill(Qt::transparent);
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            // The loudspeaker takes the left part (x 2 to about 15) and the dot the right part (x
            // 20.5 to 29.5), so the two never overlap inside the 32-pixel width.
            if (recorded) {
                g.setPen(Qt::NoPen);
                g.setBrush(QColor(60, 60, 60));
                g.drawRect(2, 6, 4, 5);
                g.drawPolygon(QPolygon({QPoint(6, 6), QPoint(11, 2), QPoint(11, 14), QPoint(6, 11)}));
                g.setPen(QPen(QColor(60, 60, 60), 1.2));
                g.setBrush(Qt::NoBrush);
                g.drawArc(QRect(9, 4, 6, 8), -60 * 16, 120 * 16);
            }
            g.setPen(QPen(QColor(40, 40, 40), 1));
            g.setBrush(read ? QColor(210, 30, 30) : QColor(30, 170, 50));
            g.drawEllipse(QRectF(20.5, 3.5, 9, 9));
            // Painting is ended before the pixmap is handed to QIcon.
            g.end();
            const QString key = QStringLiteral("S") + (recorded ? QLatin1Char('1') : QLatin1Char('0')) +
                (read ? QLatin1Char('1') : QLatin1Char('0'));
            icons.insert(key, QIcon(p));
        }
    return icons;
}

// True when either the application's override cursor or this widget's own cursor is the wait
// cursor; tabStripClick sets the latter while it refills.
bool waitCursor(const QWidget* w)
{
    if (const QCursor* c = QApplication::overrideCursor(); c && c->shape() == Qt::WaitCursor)
        return true;
    return w->cursor().shape() == Qt::WaitCursor;
}

} // namespace

// icons is declared first, so it is built before callList takes its address. entries and numbers
// both wrap lvListView_, because the quick-dial and last-used tabs share that tree.
struct Main::ListAdapters {
    ListAdapters(QTreeWidget* view, QTreeWidget* calls)
        : icons(callListIcons()), entries(view), numbers(view), callList(calls, &icons)
    { }
    QHash<QString, QIcon> icons;
    TreeEntryList entries;
    TreeNumberList numbers;
    TreeCallList callList;
};

// --- Set-up -------------------------------------------------------------------

void Main::buildCalling()
{
    // The carrier module gets the label and the popup once. The popup is created hidden as a child
    // of this window and is only shown and hidden afterwards.
    carrierLabel_ = std::make_unique<CarrierLabel>(cmdProvider_);
    cmdProvider_->setProperty("Tag", QStringLiteral("0"));
    modVorwahlen::SetLabel(carrierLabel_.get());
    frmProviders_ = new frmProviders(this);
    frmProviders_->hide();
    modVorwahlen::SetPopup(frmProviders_);

    // The table follow below registers two callbacks. The first lists the files watched: every
    // phonebook table plus the call log's file.
    adapters_ = std::make_shared<ListAdapters>(lvListView_, lvListAnrufe_);
    // The quick-dial list shows its book, and the new calls' list the call
    // log, as another program left them.
    tablesFollowed_ = mirla::tables::Follow(
        [] {
            QStringList tables = Phonebook::BookTables();
            tables << modEZGDB::TableFile();
            return tables;
        },
        [this] {
            // Another program's write refills the lists only while the window is visible and the
            // tab shown is QUICK or LOG, the two tabs whose rows come from those files.
            const QString key = selectedTabKey();
            if (isVisible() && (key == QLatin1String("QUICK") || key == QLatin1String("LOG")))
                tabStripClick();
        });
    // The call log asks which adapter belongs to a widget; only lvListAnrufe_ has one, and any
    // other widget gets nullptr.
    mirla::calllog::ServiceImpl().listFor = [this](QObject* o) -> mirla::calllog::CallListView* {
        return o == lvListAnrufe_ ? &adapters_->callList : nullptr;
    };

    // Filtering the window itself lets callingEventFilter see activation and focus-in, which hand
    // the number box the focus it asked for.
    installEventFilter(this);
    for (QObject* o : {static_cast<QObject*>(cmdProvider_), static_cast<QObject*>(lblName_)})
        o->installEventFilter(this);
    // With drops accepted, a drop's events reach the watched == txtNumber_ branch of
    // callingEventFilter.
    txtNumber_->setAcceptDrops(true);
    mirla::TakesItsOwnDrops(txtNumber_);
    for (QTreeWidget* l : {lvListView_, lvListAnrufe_}) {
        // One row at a time; the current row may be shown without its
        // highlight.
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The last column keeps its stored width instead of stretching, so saved widths round-trip
        // unchanged.
        l->header()->setStretchLastSection(false);
        // The view's built-in drag is off; callingEventFilter starts the program's own drag, with
        // its own data, through startListDrag.
        l->setDragEnabled(false);
        // Key presses arrive at the tree, but mouse presses arrive at its viewport, so both are
        // filtered.
        l->installEventFilter(this);
        l->viewport()->installEventFilter(this);
    }
    // Matches the 32 x 16 call-list pictures.
    lvListAnrufe_->setIconSize(QSize(32, 16));
    // Dialling may refill the last-used list, so it runs after the view has
    // finished with the double click.
    connect(
        lvListView_, &QTreeWidget::itemDoubleClicked, this, [this] { quiet([this] { mnuKontextwählen_Click(); }); },
        Qt::QueuedConnection);
    // A double click plays the row's recording. A click or a change of current row re-evaluates
    // whether the play entry of the context menu is enabled.
    connect(lvListAnrufe_, &QTreeWidget::itemDoubleClicked, this, [this] { mnuKontextPlayAnsage_Click(); });
    connect(lvListAnrufe_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { callListItemClicked(i); });
    connect(lvListAnrufe_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* i) { callListItemClicked(i); });

    // The name label's menu.
    M_Main_Kontext_ = new QMenu(this);
    // Actions are found by object name everywhere in this file; setCallingTexts gives them their
    // texts afterwards and can run again to relabel them.
    M_Main_Kontext_->setObjectName(QStringLiteral("M_Main_Kontext"));
    auto add = [](QMenu* m, const char* name) {
        QAction* a = m->addAction(QString());
        a->setObjectName(QString::fromUtf8(name));
        return a;
    };
    connect(add(M_Main_Kontext_, "M_DialCurrentNumber"), &QAction::triggered, this, [this] { Dial_current_Number(); });
    connect(add(M_Main_Kontext_, "mnuMainEditEntry"), &QAction::triggered, this, [this] { lblName_DblClick(); });
    connect(add(M_Main_Kontext_, "mnuMainGotoPhoneBook"), &QAction::triggered, this,
            [] { quiet([] { Num_module::ShowInPhonebook(mirla::calls::CurrentNumber()); }); });

    // The lists' menu.
    mnuKontext_ = new QMenu(this);
    mnuKontext_->setObjectName(QStringLiteral("mnuKontext"));
    // Names starting with mnuBlank or mnublank become separators that keep the name, so
    // showViewEntries can hide or show them like entries (mnublank11 belongs to the mark-as-read
    // group).
    for (const QString& name : ContextMenuEntries()) {
        if (name.startsWith(QLatin1String("mnuBlank")) || name.startsWith(QLatin1String("mnublank"))) {
            mnuKontext_->addSeparator()->setObjectName(name);
            continue;
        }
        QAction* a = mnuKontext_->addAction(QString());
        a->setObjectName(name);
    }
    // Connects the context-menu action with the given object name to a member function of Main.
    auto on = [this](const char* name, void (Main::*f)()) {
        connect(mnuKontext_->findChild<QAction*>(QString::fromUtf8(name)), &QAction::triggered, this,
                [this, f] { (this->*f)(); });
    };
    on("mnuKontextwählen", &Main::mnuKontextwählen_Click);
    on("mnuKontextTophonebook", &Main::mnuKontextTophonebook_Click);
    on("mnuKontextPlayAnsage", &Main::mnuKontextPlayAnsage_Click);
    on("mnuKontextGelesen", &Main::mnuKontextGelesen_Click);
    on("mnuKontextGelesenAll", &Main::mnuKontextGelesenAll_Click);
    on("mnuKontextDelete", &Main::mnuKontextDelete_Click);
    on("mnuKontextDeleteSound", &Main::mnuKontextDeleteSound_Click);
    on("mnuKontextDeleteSoundAll", &Main::mnuKontextDeleteSoundAll_Click);
    on("mnuKontextMarkandDeleteAll", &Main::mnuKontextMarkandDeleteAll_Click);

    // Toolbar buttons are told apart by object name in tbToolBar_ButtonClick.
    for (QAction* a : tbToolbar_->actions()) {
        connect(a, &QAction::triggered, this, [this, a] { tbToolBar_ButtonClick(a->objectName()); });
        // Nothing ever shows STOP.
        if (a->objectName() == QLatin1String("STOP"))
            a->setVisible(false);
    }
    connect(menuAction("mnuZadadSelProvider"), &QAction::triggered, this, [this] { mnuZadadSelProvider_Click(); });
    setCallingTexts();
}

void Main::setCallingTexts()
{
    // An action the menu lacks is skipped. Entries without a language id get fixed German texts.
    auto set = [this](QMenu* m, const char* name, const QString& text) {
        if (QAction* a = m->findChild<QAction*>(QString::fromUtf8(name)))
            a->setText(text);
    };
    set(M_Main_Kontext_, "M_DialCurrentNumber", lang(3600, "Angezeigte Nummer wählen..."));
    set(M_Main_Kontext_, "mnuMainEditEntry", lang(3603, "Eintrag bearbeiten..."));
    set(M_Main_Kontext_, "mnuMainGotoPhoneBook", lang(3602, "Gehe zum Telefonbuch"));
    set(mnuKontext_, "mnuKontextwählen", lang(3130, "Nummer wählen..."));
    set(mnuKontext_, "mnuKontextTophonebook", lang(3131, "Gehe zum Telefonbuch"));
    set(mnuKontext_, "mnuKontextPlayAnsage", QStringLiteral("Ansage anhören"));
    set(mnuKontext_, "mnuKontextGelesen", lang(3132, "Als gelesen markieren"));
    set(mnuKontext_, "mnuKontextGelesenAll", lang(3133, "Alle als gelesen markieren"));
    set(mnuKontext_, "mnuKontextDelete", lang(3134, "Eintrag löschen"));
    set(mnuKontext_, "mnuKontextDeleteSound", QStringLiteral("Aufnahme löschen"));
    set(mnuKontext_, "mnuKontextDeleteSoundAll", QStringLiteral("Alle Aufnahmen löschen"));
    set(mnuKontext_, "mnuKontextMarkandDeleteAll", QStringLiteral("Alle Aufnahmen löschen und als gelesen markieren"));
}

// --- Number box, focus, dial menu ------------------------------------------------

bool Main::callingEventFilter(QObject* watched, QEvent* event)
{
    // Returns true when the event was handled here and must not reach the watched object; every
    // branch that does not handle its event returns false.
    const QEvent::Type type = event->type();
    if (watched == this) {
        if (type == QEvent::WindowActivate) {
            // The window manager activates the main window as start-up shows
            // it, after any notice of the start: the notice gets the keyboard
            // back, so that the Enter meant for it does not dial.
            if (std::exchange(firstActivation_, false))
                QTimer::singleShot(0, this, [] { mirla::prompt().focusMessageWindow(); });
            // Form_Activate: the number box takes the focus it asked for.
            if (focusRequest_ != 0 && txtNumber_->isEnabled()) {
                txtNumber_->setFocus();
                focusRequest_ = 0;
            }
        } else if (type == QEvent::FocusIn) {
            // The pending request is cleared on every focus-in, whether or not one was pending.
            if (focusRequest_ != 0)
                txtNumber_->setFocus();
            focusRequest_ = 0;
        }
        return false;
    }
    // Drag-enter and drag-move accept only the program's own clipboard format or plain text.
    // Returning true keeps the line edit's default drop handling out.
    if (watched == txtNumber_) {
        // What a drop offers is known at once; its data, from another
        // program, is read without waiting and used when it comes.
        if (type == QEvent::DragEnter || type == QEvent::DragMove) {
            auto* e = static_cast<QDropEvent*>(event);
            const QMimeData* m = e->mimeData();
            if (m && (m->hasFormat(modClipboard::MimeType()) || m->hasText()))
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        if (type == QEvent::Drop) {
            // mirla::ReadDrop gets the drop formats and the number box, and its callback runs only
            // while the box is enabled; whether the drop is accepted follows ReadDrop's result.
            auto* e = static_cast<QDropEvent*>(event);
            // Data that comes late is dropped when the box changed meanwhile
            // (a call's number, a dial, the user's typing); a drop during a
            // call is refused by the dial as any other dial is.
            if (mirla::ReadDrop(*e, modClipboard::DropFormats(), txtNumber_, [this](const QMimeData& data) {
                    if (txtNumber_->isEnabled())
                        txtNumber_OLEDragDrop(data);
                }))
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        return false;
    }
    // A double click opens the entry editor, and a press goes to lblName_MouseDown, which shows
    // the menu only for the right button; both are consumed.
    if (watched == lblName_) {
        if (type == QEvent::MouseButtonDblClick) {
            lblName_DblClick();
            return true;
        }
        if (type == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            lblName_MouseDown(e->button(), e->globalPosition().toPoint());
            return true;
        }
        return false;
    }
    // The click position inside the label is passed on so the popup opens near the pointer.
    if (watched == cmdProvider_) {
        if (type == QEvent::MouseButtonPress) {
            cmdProvider_MouseDown(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        }
        return false;
    }
    // Keys go to listKey. Mouse handling tracks a possible drag, and a right press makes the row
    // under the pointer current before the context menu opens.
    for (QTreeWidget* list : {lvListView_, lvListAnrufe_}) {
        if (watched == list && type == QEvent::KeyPress)
            return listKey(list, static_cast<QKeyEvent*>(event));
        if (watched != list->viewport())
            continue;
        if (type == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            // The press point and list are remembered. A drag begins only when a later move in the
            // same list passes the start distance.
            if (e->button() == Qt::LeftButton) {
                dragStart_ = e->position().toPoint();
                dragList_ = list;
            } else if (e->button() == Qt::RightButton) {
                // The row under the pointer becomes the selected one first.
                if (QTreeWidgetItem* i = list->itemAt(e->position().toPoint()))
                    list->setCurrentItem(i);
                ShowContextMenu(e->globalPosition().toPoint());
                return true;
            }
        } else if (type == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(event);
            // For example, with a start distance of 10, a move of (6, 5) from the press gives a
            // Manhattan length of 11 and starts the drag. dragList_ is cleared first, so one press
            // starts at most one drag.
            if ((e->buttons() & Qt::LeftButton) && dragList_ == list &&
                (e->position().toPoint() - dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
                dragList_ = nullptr;
                startListDrag(list);
                return true;
            }
        } else if (type == QEvent::MouseButtonRelease) {
            // Releasing the button ends any pending drag.
            dragList_ = nullptr;
        }
        return false;
    }
    return false;
}

// No number in the data returns false and leaves the box untouched. An empty number is written to
// the box but not dialled.
bool Main::txtNumber_OLEDragDrop(const QMimeData& data)
{
    const std::optional<QString> number = DroppedNumber(data);
    if (!number)
        return false;
    writeNumberBox(*number);
    if (!number->isEmpty())
        quiet([&] { Zadad30::Dial(*number); });
    return true;
}

// With the focus in either list, the highlighted row's number is dialled. Otherwise the number
// box's text is dialled. With no focus widget, nothing happens.
void Main::M_Wählen_Click()
{
    quiet([this] {
        QWidget* f = focusWidget();
        if (!f)
            return;
        QString number;
        if (f == lvListView_ || f == lvListAnrufe_) {
            // A call without a number of its own ("extern") is not dialled.
            if (!callListRowHasNumber())
                return;
            number = GetSelectedNumber();
        } else {
            number = txtNumber_->text();
        }
        Zadad30::Dial(number);
    });
}

// Acts only when the link's transfer state changed since the last call. State 0 (also the state
// when no link service exists) enables dialling; any other state disables the buttons, menu
// entries and number box.
void Main::Me_EnableDisableDial()
{
    std::int16_t state = 0;
    quiet([&] {
        if (auto* link = mirla::Services().phoneLink)
            state = link->transferState();
    });
    if (state == lastTransferState_)
        return;
    const bool idle = state == 0;
    for (const char* key : {"DIAL", "HANGUP", "ANSWER"})
        quiet([&] { bigButtons_.value(QLatin1String(key))->setEnabled(idle); });
    quiet([&] { menuAction("M_Wählen")->setEnabled(idle); });
    quiet([&] { menuAction("M_Auflegen")->setEnabled(idle); });
    quiet([&] { txtNumber_->setEnabled(idle); });
    // Back to idle, the box takes the focus at once unless the phonebook, call log or either
    // configuration window is loaded. focusRequest_ is set, so the next activation or focus-in
    // gives the box the focus too.
    if (idle) {
        quiet([&] {
            const WindowSlots& s = Slots();
            if (!s.frmPhone.isLoaded() && !s.frmEZG.isLoaded() && !s.frmKonfig.isLoaded() && !s.frmKonfigE22.isLoaded())
                txtNumber_->setFocus();
        });
        focusRequest_ = -1;
    }
    lastTransferState_ = state;
}

// The current call's number is written to the box first, and the box's text is what is dialled.
void Main::Dial_current_Number()
{
    quiet([this] {
        writeNumberBox(mirla::calls::CurrentNumber());
        Zadad30::Dial(txtNumber_->text());
    });
}

// Does nothing while no phonebooks are loaded.
void Main::lblName_DblClick()
{
    quiet([] {
        if (Phonebook::Phonebooks)
            Phonebook::Phonebooks->ShowEditWindowFree(mirla::calls::CurrentNumber());
    });
}

// Only the right button opens the menu, and not while a wait cursor is shown.
void Main::lblName_MouseDown(Qt::MouseButton button, QPoint global)
{
    if (button != Qt::RightButton || waitCursor(this))
        return;
    M_Main_Kontext_->popup(global);
}

// --- Carriers --------------------------------------------------------------------

void Main::cmdProvider_MouseDown(QPoint pos)
{
    // The popup is refilled on every opening, before it is shown. With no screen at all, a 1024 x
    // 768 area is assumed for the placement.
    quiet([&] {
        // The label's corner inside the client area plus the window's outer
        // corner: the popup opens a little above and left of the pointer.
        const QPoint click = frameGeometry().topLeft() + cmdProvider_->mapTo(central_, QPoint(0, 0)) + pos;
        QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
        const QRect area = sc ? sc->geometry() : QRect(0, 0, 1024, 768);
        frmProviders_->move(modVorwahlen::PlaceProviderPopup(click, frmProviders_->size(), area));
        modVorwahlen::FillProviderList();
        frmProviders_->show();
        frmProviders_->raise();
        frmProviders_->activateWindow();
        frmProviders_->setFocus();
    });
}

// ShowProviderSelect is set to 1 and My_width runs before the popup opens, as if clicked at
// px(50), px(100) inside the label.
void Main::mnuZadadSelProvider_Click()
{
    ShowProviderSelect = 1;
    My_width();
    cmdProvider_MouseDown(QPoint(px(50), px(100)));
}

// --- Lists ---------------------------------------------------------------------------

void Main::tabStripClick()
{
    // The wait cursor covers the whole refill. Each step runs in its own quiet block, so a failure
    // in one still lets the later steps and unsetCursor run.
    setCursor(Qt::WaitCursor);
    const QString key = selectedTabKey();
    const TabView view = ViewForTab(key);
    // A list filled again for the tab it shows keeps the rows the user
    // marked, the current one and the view by what they show: a call that
    // ends or another program's write puts rows between them. Taken before
    // the columns are set, which empties the list.
    std::optional<mirla::widgets::ListPlace> place;
    quiet([&] {
        // The places are kept only when the same tab is filled again; switching tabs starts the
        // list fresh.
        if (key != filledTab_)
            return;
        if (key == QLatin1String("QUICK"))
            place.emplace(lvListView_, [this](const QModelIndex& i) {
                const EntryListItem* row = adapters_->entries.item(i.row() + 1);
                return row ? i.data(kTagRole).toString().toUtf8() + '\x1e' + row->entry() : QByteArray();
            });
        else if (key == QLatin1String("LOG"))
            place.emplace(lvListAnrufe_, [](const QModelIndex& i) {
                return i.data(kTagRole).toString().toUtf8() + '\x1e' + i.data(kCallRole).toByteArray();
            });
    });
    // The call list's columns are not rebuilt here; only the shared list takes the tab's column
    // count.
    quiet([&] {
        if (!view.callList)
            SetListColumns(view.columns);
    });
    quiet([&] {
        // STOP is hidden by the other tabs and keeps its state on LOG, so it
        // never shows.
        for (QAction* a : tbToolbar_->actions())
            if (!view.callList || a->objectName() != QLatin1String("STOP"))
                a->setVisible(view.toolbar.contains(a->objectName()));
        lvListView_->setVisible(!view.callList);
        lvListAnrufe_->setVisible(view.callList);
    });
    quiet([&] {
        // filledTab_ is set before filling, so the next refill of this tab keeps its places even
        // when this fill fails.
        filledTab_ = key;
        if (key == QLatin1String("QUICK")) {
            if (Phonebook::Phonebooks)
                if (auto book = Phonebook::Phonebooks->Item(QStringLiteral("QUICK")))
                    book->DisplayInList(&adapters_->entries, 0);
        } else if (key == QLatin1String("LASTUSED")) {
            Num_module::LastUsedFill(adapters_->numbers);
        } else if (key == QLatin1String("LOG")) {
            // The new-calls list shows the last seven days: with Today() at 45000, calls from
            // 44993 to 45000.
            const double today = modEZGDB::Today();
            modEZGDB::SEZGDisplayNeueAnrufe(today - 7, today, adapters_->callList);
        }
        if (place)
            place->restore();
    });
    // Columns the program sizes show the rows they hold now whole.
    quiet([&] { widthsOf(view.callList ? lvListAnrufe_ : lvListView_)->grow(); });
    quiet([this] { SetContextMenuItems(); });
    unsetCursor();
}

void Main::refreshCallList()
{
    if (selectedTabKey() == QLatin1String("LOG"))
        tabStripClick();
}

// Zero means 10, which the clamp then cuts to 6, so both 0 and 10 give six columns, while 3 gives
// three. The previous tab's widths are saved before the columns change, and the new tab's widths
// are loaded after.
void Main::SetListColumns(int count)
{
    if (count == 0)
        count = 10;
    SaveColumnWidths(columnsTab_);
    columnsTab_ = selectedTabKey();
    lvListView_->clear();
    const int n = std::clamp(count, 0, 6);
    // Dropping to zero columns first discards the earlier header before the new count is set.
    lvListView_->setColumnCount(0);
    lvListView_->setColumnCount(n);
    SetListColumnTitles();
    LoadColumnWidths(columnsTab_);
}

void Main::SetListColumnTitles()
{
    static const std::pair<int, const char*> titles[] = {{971, "Name"}, {972, "Nummer"}, {973, "Adresse"},
                                                         {974, "PLZ"},  {975, "Ort"},    {976, "Beschreibung"}};
    // Titles only go to the columns that exist, at most six.
    const int n = std::min(lvListView_->columnCount(), static_cast<int>(std::size(titles)));
    for (int k = 0; k < n; ++k)
        lvListView_->headerItem()->setText(k, lang(titles[k].first, titles[k].second));
}

// Each list's widths are kept in the settings file under the "Main" section.
mirla::columns::StoredWidths* Main::widthsOf(QTreeWidget* list)
{
    return mirla::columns::WidthsOf(list, Settings().SettingsFile, QStringLiteral("Main"));
}

// Empty keys are ignored. A failed write is logged with the key of column 1 and the file name.
void Main::SaveColumnWidths(const QString& tabKey)
{
    // lvListView's widths are stored under the keys of the tab whose columns
    // it carries.
    if (tabKey.isEmpty() || (tabKey != QLatin1String("LOG") && tabKey != columnsTab_))
        return;
    QTreeWidget* list = tabKey == QLatin1String("LOG") ? lvListAnrufe_ : lvListView_;
    if (!widthsOf(list)->save())
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Main SaveColumnWidths: ") + ColumnWidthKey(tabKey, 1) +
                                QStringLiteral("... not written to ") + Settings().SettingsFile);
}

// Column keys are 1-based, from ColumnWidthKey(tabKey, k).
void Main::LoadColumnWidths(const QString& tabKey)
{
    if (tabKey.isEmpty())
        return;
    const bool log = tabKey == QLatin1String("LOG");
    QTreeWidget* list = log ? lvListAnrufe_ : lvListView_;
    // The widths the list was laid out with; a column the program sizes is
    // never narrower. A number column shows a whole number (a caller no book
    // knows is named by the number), the call list's first one when the call
    // came, with its seconds, beside its icon.
    static const int logDesign[] = {1800, 900, 1400, 1400};
    QList<mirla::columns::Column> columns;
    for (int k = 1; k <= list->columnCount(); ++k) {
        // Every column of a non-LOG tab, and any LOG column after the fourth, starts from
        // kDefaultColumnWidth.
        mirla::columns::Column c{ColumnWidthKey(tabKey, k), log && k <= 4 ? logDesign[k - 1] : kDefaultColumnWidth, {}};
        // Number columns are never narrower than a whole number needs. The LOG list's first column
        // must fit a date and time whose every field has two digits.
        if (ShowsNumbers(tabKey, k - 1))
            c.needs = [list, k] { return mirla::captions::NumberColumnWidth(list, k - 1); };
        else if (log && k == 1)
            c.needs = [list] {
                return mirla::captions::TextColumnWidth(
                    list, 0, mirla::formats().generalDate(QDateTime(QDate(2028, 12, 28), QTime(20, 58, 58))), true);
            };
        columns << c;
    }
    mirla::columns::StoredWidths* widths = widthsOf(list);
    widths->setColumns(columns);
    widths->load();
}

// Four columns with their titles and their widths turned from twips into pixels; the list is
// emptied first.
void Main::InitCallList()
{
    lvListAnrufe_->clear();
    lvListAnrufe_->setColumnCount(0);
    lvListAnrufe_->setIconSize(QSize(32, 16));
    static const std::tuple<int, const char*, int> columns[] = {
        {978, "Letzter Anruf", 1800}, {3223, "MSN", 900}, {971, "Name", 1400}, {972, "Nummer", 1400}};
    lvListAnrufe_->setColumnCount(4);
    int k = 0;
    for (const auto& [id, fallback, width] : columns) {
        lvListAnrufe_->headerItem()->setText(k, lang(id, fallback));
        lvListAnrufe_->header()->resizeSection(k, px(width));
        ++k;
    }
    lvListAnrufe_->viewport()->update();
}

namespace {

// Shows the context menu's entries the view lists and hides the others: the
// entries of its "mark as read" row (markRow true) or all but those.
void showViewEntries(QMenu* menu, const TabView& view, bool markRow)
{
    // The three names of the mark-as-read group. markRow chooses whether that group or everything
    // else is set here; each entry in the chosen part is visible only when the view lists it.
    static const QStringList row = {QStringLiteral("mnublank11"), QStringLiteral("mnuKontextGelesen"),
                                    QStringLiteral("mnuKontextGelesenAll")};
    for (QAction* a : menu->actions())
        if (row.contains(a->objectName()) == markRow)
            a->setVisible(view.menu.contains(a->objectName()));
}

} // namespace

// Done on every refill for everything outside the mark-as-read group; that group is settled just
// before the menu opens.
void Main::SetContextMenuItems() { showViewEntries(mnuKontext_, ViewForTab(selectedTabKey()), false); }

void Main::ShowContextMenu(QPoint global)
{
    showViewEntries(mnuKontext_, ViewForTab(selectedTabKey()), true);
    mnuKontext_->popup(global);
}

QTreeWidgetItem* Main::highlightedRow(QTreeWidget* list) const
{
    // A current row that is not highlighted counts as none.
    QTreeWidgetItem* i = list->currentItem();
    return i && i->isSelected() ? i : nullptr;
}

// The number sits in column 3 of the call list and in column 1 of the shared list; with no
// highlighted row, the result is empty.
QString Main::GetSelectedNumber() const
{
    QString out;
    quiet([&] {
        const bool log = selectedTabKey() == QLatin1String("LOG");
        if (QTreeWidgetItem* i = highlightedRow(log ? lvListAnrufe_ : lvListView_))
            out = i->text(log ? 3 : 1);
    });
    return out;
}

namespace {
// The call a call list row shows, as the call log acts on it.
mirla::calllog::CallListRow callOfRow(const QTreeWidgetItem* i)
{
    // Only tag and call are filled, which is all the call log uses to find the row's call.
    mirla::calllog::CallListRow r;
    r.tag = i->data(0, kTagRole).toInt();
    r.call = i->data(0, kCallRole).toByteArray();
    return r;
}
} // namespace

void Main::callRowsGone()
{
    // The call log is told its rows are gone first, then the LOG list is refilled.
    modEZGDB::SEZGDB_TellRowsGone(this);
    refreshCallList();
}

bool Main::callListRowHasNumber()
{
    // Outside LOG, or with no highlighted row, true lets the caller go on; GetSelectedNumber then
    // decides what is dialled.
    if (selectedTabKey() != QLatin1String("LOG"))
        return true;
    QTreeWidgetItem* i = highlightedRow(lvListAnrufe_);
    if (!i)
        return true;
    const mirla::calllog::CallListRow call = callOfRow(i);
    if (!modEZGDB::SEZGDB_HoldsRow(call)) {
        // Its record holds another call now: nothing is dialled.
        callRowsGone();
        return false;
    }
    return modEZGDB::SEZGDB_HasNummer(call);
}

void Main::mnuKontextwählen_Click()
{
    quiet([this] {
        // A call without a number, or an empty number, dials nothing. Otherwise the number goes to
        // the box first, then to the dial.
        if (!callListRowHasNumber())
            return;
        const QString number = GetSelectedNumber();
        if (number.isEmpty())
            return;
        writeNumberBox(number);
        Zadad30::Dial(number);
    });
}

void Main::mnuKontextTophonebook_Click()
{
    quiet([this] {
        // The number is reduced by MakeNumeric; an empty result shows nothing.
        const QString number = Twixapi2::MakeNumeric(GetSelectedNumber());
        if (!number.isEmpty())
            Num_module::ShowInPhonebook(number);
    });
}

void Main::mnuKontextPlayAnsage_Click()
{
    quiet([this] {
        // Plays from the current row even when it is not highlighted. An empty file means no
        // recording; the list is refilled only when the row no longer holds its call.
        QTreeWidgetItem* i = lvListAnrufe_->currentItem();
        if (!i)
            return;
        const mirla::calllog::CallListRow call = callOfRow(i);
        const QString file = modEZGDB::SEZGDB_GetAufnahme(call);
        if (file.isEmpty()) {
            if (!modEZGDB::SEZGDB_HoldsRow(call))
                callRowsGone();
            return;
        }
        if (auto* calls = mirla::Services().callHandling)
            calls->showPlayRecord(this, nullptr, file, true);
    });
}

void Main::forCalls(const QList<mirla::calllog::CallListRow>& calls, CallAction each)
{
    // Taken before the first action: one that follows a replaced call log
    // refills the list.
    bool gone = false;
    for (mirla::calllog::CallListRow call : calls)
        gone = each(call) == modEZGDB::RowResult::NotTheCall || gone;
    if (gone)
        modEZGDB::SEZGDB_TellRowsGone(this);
    // Refilled whatever the outcome, so read marks and deleted recordings show at once.
    tabStripClick();
}

void Main::forHighlightedCall(CallAction each)
{
    quiet([this, each] {
        if (selectedTabKey() != QLatin1String("LOG"))
            return;
        // Only a highlighted row of the LOG tab is acted on.
        QTreeWidgetItem* i = highlightedRow(lvListAnrufe_);
        if (!i)
            return;
        forCalls({callOfRow(i)}, each);
    });
}

void Main::mnuKontextGelesen_Click()
{
    forHighlightedCall([](mirla::calllog::CallListRow& call) { return modEZGDB::SEZGDB_SetGelesen(call); });
}

namespace {
// The calls of every row, first to last.
QList<mirla::calllog::CallListRow> allCalls(QTreeWidget* list)
{
    QList<mirla::calllog::CallListRow> calls;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        calls << callOfRow(list->topLevelItem(i));
    return calls;
}
bool ask(int id, QObject* owner)
{
    // Only a Yes answer counts; No, or a closed box, returns false.
    return mirla::prompt().message(modLanguage::GetLangString(id), mirla::PromptButtons::YesNo,
                                   mirla::PromptIcon::Question, {}, owner) == mirla::PromptResult::Yes;
}
} // namespace

void Main::forAllListedCalls(int question, CallAction each)
{
    quiet([this, question, each] {
        if (selectedTabKey() != QLatin1String("LOG"))
            return;
        // The calls asked about, taken before the question: the list is
        // filled again while it stands, as calls end.
        QList<mirla::calllog::CallListRow> calls = allCalls(lvListAnrufe_);
        if (!ask(question, this))
            return;
        // SEZGDB_ForEveryRowOrNone gets all the calls at once; a NotTheCall result tells the call
        // log its rows are gone before the refill.
        if (modEZGDB::SEZGDB_ForEveryRowOrNone(calls, each) == modEZGDB::RowResult::NotTheCall)
            modEZGDB::SEZGDB_TellRowsGone(this);
        tabStripClick();
    });
}

void Main::mnuKontextGelesenAll_Click()
{
    forAllListedCalls(3135, [](mirla::calllog::CallListRow& call) { return modEZGDB::SEZGDB_SetGelesen(call); });
}

void Main::mnuKontextDelete_Click()
{
    quiet([this] {
        if (selectedTabKey() != QLatin1String("LASTUSED"))
            return;
        // Works only on the last-used tab: the highlighted number leaves the list, and the list is
        // filled again.
        Num_module::LastUsedRemove(GetSelectedNumber());
        Num_module::LastUsedFill(adapters_->numbers);
    });
}

void Main::mnuKontextDeleteSound_Click()
{
    forHighlightedCall([](mirla::calllog::CallListRow& call) { return modEZGDB::SEZGDB_DeleteAufnahme(call); });
}

void Main::mnuKontextDeleteSoundAll_Click()
{
    forAllListedCalls(3136, [](mirla::calllog::CallListRow& call) { return modEZGDB::SEZGDB_DeleteAufnahme(call); });
}

void Main::mnuKontextMarkandDeleteAll_Click()
{
    // Yes deletes every recording, so the question is the one about deleting
    // them all.
    forAllListedCalls(3136, [](mirla::calllog::CallListRow& call) {
        // The deletion leaves the row naming its call without its message.
        const modEZGDB::RowResult deleted = modEZGDB::SEZGDB_DeleteAufnahme(call);
        // A row that no longer holds its call is not marked read.
        if (deleted == modEZGDB::RowResult::NotTheCall)
            return deleted;
        return modEZGDB::SEZGDB_SetGelesen(call);
    });
}

void Main::tbToolBar_ButtonClick(const QString& key)
{
    // Toolbar keys map to the same handlers as the context menu; any other key does nothing.
    if (key == QLatin1String("GOTOBOOK"))
        mnuKontextTophonebook_Click();
    else if (key == QLatin1String("DELETE"))
        mnuKontextDelete_Click();
    else if (key == QLatin1String("MARKREAD"))
        mnuKontextGelesen_Click();
    else if (key == QLatin1String("MARKALLREAD"))
        mnuKontextGelesenAll_Click();
    else if (key == QLatin1String("PLAY"))
        mnuKontextPlayAnsage_Click();
}

void Main::callListItemClicked(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Only the key "S00" (no recording, not read) disables the play entry; "S01" leaves it
    // enabled, as do the recorded keys.
    if (QAction* a = mnuKontext_->findChild<QAction*>(QStringLiteral("mnuKontextPlayAnsage")))
        a->setEnabled(item->data(0, kIconRole).toString() != QLatin1String("S00"));
}

bool Main::listKey(QTreeWidget* list, QKeyEvent* event)
{
    const bool calls = list == lvListAnrufe_;
    // Delete and Ctrl+C are checked before the modifier test, so Shift+Delete deletes too. Ctrl+C
    // copies the current row's number column.
    if (event->key() == Qt::Key_Delete) {
        mnuKontextDelete_Click();
        return true;
    }
    if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
        if (QTreeWidgetItem* i = list->currentItem())
            QApplication::clipboard()->setText(i->text(calls ? 3 : 1));
        return true;
    }
    const QString text = event->text();
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Letters match exactly, so a shifted "P" is not taken.
    if (text == QLatin1String("p")) {
        mnuKontextTophonebook_Click();
        return true;
    }
    if (text == QLatin1String("d")) {
        mnuKontextwählen_Click();
        return true;
    }
    if (text == QLatin1String("m")) {
        mnuKontextGelesen_Click();
        return true;
    }
    // Type-ahead search only in the phonebook-like list; the call list takes
    // no typed characters.
    return calls && !text.isEmpty() && text.at(0).isPrint();
}

QMimeData* Main::listDragData(QTreeWidget* list)
{
    // The caller owns the returned data; nullptr means nothing is dragged.
    QTreeWidgetItem* i = list->currentItem();
    if (!i)
        return nullptr;
    QString number;
    // A call-list row offers its number as plain text only, after the call log confirms the row
    // still holds its call.
    if (list == lvListAnrufe_) {
        QString msn;
        if (!modEZGDB::SEZGDB_GetNummer(callOfRow(i), msn, number)) {
            // Its record holds another call now: nothing is dragged.
            if (modEZGDB::IsOpen())
                callRowsGone();
            return nullptr;
        }
        if (number.isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        data->setText(number);
        return data;
    }
    const QString tab = selectedTabKey();
    if (tab == QLatin1String("QUICK")) {
        // A quick-dial row goes through its book entry, so the dialable number is dragged, not the
        // shown text.
        auto book = Phonebook::Phonebooks ? Phonebook::Phonebooks->Item(QStringLiteral("QUICK")) : nullptr;
        EntryListItem* row = adapters_->entries.item(list->indexOfTopLevelItem(i) + 1);
        auto entry = book && row ? book->EntryOfRow(clsPhonebook::RowOf(*row)) : nullptr;
        if (!entry) {
            // Its key holds another entry now, or none: nothing is dragged.
            if (book && row) {
                clsPhonebook::TellRowsGone(this);
                tabStripClick();
            }
            return nullptr;
        }
        number = entry->NumberDialable();
    } else if (tab == QLatin1String("LASTUSED")) {
        number = i->text(1);
    } else {
        return nullptr;
    }
    // Quick-dial and last-used numbers carry the program's own clipboard format as well as plain
    // text.
    auto* data = new QMimeData;
    data->setData(modClipboard::MimeType(), modClipboard::Encode(number));
    data->setText(number);
    return data;
}

void Main::startListDrag(QTreeWidget* list)
{
    QMimeData* data = nullptr;
    quiet([&] { data = listDragData(list); });
    if (!data)
        return;
    // The drag is parented to the list and takes the data; exec runs until the drop ends, and
    // offers a copy only.
    auto* drag = new QDrag(list);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

} // namespace mirla::mainwindow

/*
 * Builds and runs the two windows for the rows of Settings().ActionTable: a single list window and
 * an editor dialog for one row that is not modal. Every way of giving a command in the list window
 * leads to the same five handlers: menu items, toolbar buttons, a double-click and the Insert,
 * Enter and Delete keys. These handlers edit the table in place, refill the list through
 * Set_Values and ask keep::Now for a settings save. The editor is created on demand by openEdit
 * and loaded by SetValues with a 1-based row number. It writes back through StoreEntry, and OK
 * then refills its owner's list. Test stores the entry, posts it to the call engine and shows the
 * answer when it comes back on this thread. The list window's Me_SetLanguage builds the state and
 * kind names, and the editor reads them through its owner.
 */
#include "frmactionsetup.h"

#include "calls/callengine.h"
#include "calls/runactions.h"

#include "common/inifile.h"
#include "common/keep.h"
#include "common/language.h"
#include "common/log.h"
#include "common/prompt.h"
#include "common/settingsio.h"
#include "common/twips.h"
#include "common/uithread.h"
#include "common/widgets/captionfit.h"
#include "common/widgets/storedwidths.h"
#include "common/widgets/windowhelpers.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace mirla::calls {
namespace {

constexpr int kHelpContext = 70;
// Every key this file reads or writes sits in this section, and so do the stored column widths.
const QString kSection = QStringLiteral("Actions");

QString lang(int id) { return modLanguage::GetLangString(id); }

// def is handed to readInt as the value to use in place of the stored one.
std::int32_t readKey(const QString& key, std::int32_t def)
{
    return mirla::ini::readInt(Settings().SettingsFile, kSection, key, def);
}

void writeKey(const QString& key, std::int32_t value)
{
    mirla::ini::writeStringOrLog(QStringLiteral("frmActionSetup"), Settings().SettingsFile, kSection, key,
                                 QString::number(value));
}

// The widget gets its parent at creation, so Qt's parent-child ownership deletes it with the
// window.
template <typename W> W* named(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromUtf8(name));
    return w;
}

// The action starts with no text; Me_SetLanguage gives every action its text, after construction
// and on each language change.
QAction* namedAction(QMenu* menu, const char* name)
{
    QAction* a = menu->addAction(QString());
    a->setObjectName(QString::fromUtf8(name));
    return a;
}

// Swallows every exception, so a failing step leaves the window partly set up or the command
// undone instead of ending the program. Every handler below runs inside it.
template <typename F> void ignoringErrors(F&& f)
{
    try {
        f();
    } catch (...) { }
}

// A reference to the live table: removing, inserting or assigning here changes the settings
// directly, with no copy to commit.
QVector<ActionEntry>& table() { return Settings().ActionTable; }

} // namespace

// --- List window ------------------------------------------------------------------

frmActionSetup* frmActionSetup::Instance()
{
    // The QPointer goes null when the window deletes itself on close (WA_DeleteOnClose), so the
    // next call builds a new window with fresh state.
    static QPointer<frmActionSetup> one;
    if (!one) {
        one = new frmActionSetup;
        one->setAttribute(Qt::WA_DeleteOnClose);
    }
    return one;
}

frmActionSetup::frmActionSetup()
    : toolBar_(new QToolBar(this)),
      lblDescription_(named<QLabel>(this, "lblDescription")),
      lvActions_(named<QTreeWidget>(this, "lvActions"))
{
    setObjectName(QStringLiteral("frmActionSetup"));
    toolBar_->setObjectName(QStringLiteral("tbToolBar"));
    toolBar_->setMovable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    auto* central = new QWidget(this);
    setCentralWidget(central);
    lblDescription_->setParent(central);
    lvActions_->setParent(central);

    mnuAction_ = menuBar()->addMenu(QString());
    mnuAction_->setObjectName(QStringLiteral("mnuAction"));
    mnuNew_ = namedAction(mnuAction_, "mnuNew");
    mnuEdit_ = namedAction(mnuAction_, "mnuEdit");
    mnuDelete_ = namedAction(mnuAction_, "mnuDelete");
    // The list takes Delete itself; the menu shows it.
    mnuDelete_->setShortcut(QKeySequence(Qt::Key_Delete));
    // With a widget context the action fires only when the menu has focus, so Delete pressed in
    // the list reaches eventFilter and deletes once.
    mnuDelete_->setShortcutContext(Qt::WidgetShortcut);
    mnuAction_->addSeparator();
    mnuExit_ = namedAction(mnuAction_, "mnuExit");
    mnuBearbeiten_ = menuBar()->addMenu(QString());
    mnuBearbeiten_->setObjectName(QStringLiteral("mnuBearbeiten"));
    mnuCopy_ = namedAction(mnuBearbeiten_, "mnuCopy");
    mnuCopy_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuPaste_ = namedAction(mnuBearbeiten_, "mnuPaste");
    mnuPaste_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    mnuHelp_ = menuBar()->addMenu(QString());
    mnuHelp_->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpSetup_ = namedAction(mnuHelp_, "mnuHelpSetup");
    mnuHelp_->addSeparator();
    mnuHelpContents_ = namedAction(mnuHelp_, "mnuHelpContents");
    mnuHelpSearch_ = namedAction(mnuHelp_, "mnuHelpSearch");

    // Each toolbar action carries its tag both as object name and as data; its visible text and
    // tooltip come later from Me_SetLanguage.
    auto tool = [this](const char* tag) {
        QAction* a = toolBar_->addAction(QString());
        a->setObjectName(QString::fromLatin1(tag));
        a->setData(QString::fromLatin1(tag));
        return a;
    };
    tbAdd_ = tool("ADD");
    tbEdit_ = tool("EDIT");
    tbDelete_ = tool("DELETE");
    toolBar_->addSeparator();
    tbCopy_ = tool("COPY");
    tbPaste_ = tool("PASTE");

    // The list shows whole rows, one at a time, and is never edited in place; the event filter
    // installed below sends its key presses to eventFilter.
    lvActions_->setRootIsDecorated(false);
    lvActions_->setColumnCount(5);
    lvActions_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvActions_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvActions_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvActions_->installEventFilter(this);
    lblDescription_->setAlignment(Qt::AlignCenter);
    lblDescription_->setWordWrap(true);

    connect(mnuNew_, &QAction::triggered, this, &frmActionSetup::mnuNew_Click);
    connect(tbAdd_, &QAction::triggered, this, &frmActionSetup::mnuNew_Click);
    connect(mnuEdit_, &QAction::triggered, this, &frmActionSetup::mnuEdit_Click);
    connect(tbEdit_, &QAction::triggered, this, &frmActionSetup::mnuEdit_Click);
    connect(mnuDelete_, &QAction::triggered, this, &frmActionSetup::mnuDelete_Click);
    connect(tbDelete_, &QAction::triggered, this, &frmActionSetup::mnuDelete_Click);
    connect(mnuCopy_, &QAction::triggered, this, &frmActionSetup::mnuCopy_Click);
    connect(tbCopy_, &QAction::triggered, this, &frmActionSetup::mnuCopy_Click);
    connect(mnuPaste_, &QAction::triggered, this, &frmActionSetup::mnuPaste_Click);
    connect(tbPaste_, &QAction::triggered, this, &frmActionSetup::mnuPaste_Click);
    connect(mnuExit_, &QAction::triggered, this, &QWidget::close);
    connect(mnuHelpSetup_, &QAction::triggered, this, [this] { modLanguage::ShowHelpContext(this, kHelpContext); });
    connect(mnuHelpContents_, &QAction::triggered, this, [this] { modLanguage::ShowHelpContents(this); });
    connect(lvActions_, &QTreeWidget::itemDoubleClicked, this, [this] { mnuEdit_Click(); });

    // Opening: icon, size, place (clamped to the screen), columns, texts, list.
    ignoringErrors([this] {
        basCommon::SetFormIcon(this);
        // Sizes and places are handled in twips and converted to pixels only when applied to the
        // window.
        setMinimumSize(twips::toPixels(6000), twips::toPixels(3000));
        // Stored size defaults are 3000 twips wide and 5000 high, then raised by the minimum size
        // set just before.
        storedWidth_ = readKey(QStringLiteral("Fenster Width"), 3000);
        storedHeight_ = readKey(QStringLiteral("Fenster Height"), 5000);
        resize(twips::toPixels(storedWidth_), twips::toPixels(storedHeight_));
        const QScreen* s = QGuiApplication::primaryScreen();
        const QSize px = s ? s->geometry().size() : QSize(1024, 768);
        const std::int32_t w = twips::fromPixels(width()), h = twips::fromPixels(height());
        // With no stored left edge the window is centred: a screen 28800 twips wide and a window
        // 6000 wide give (28800 - 6000) / 2 = 11400.
        storedLeft_ = basCommon::ClampToScreen(
            readKey(QStringLiteral("Fenster Left"), (twips::fromPixels(px.width()) - w) / 2), 0);
        storedTop_ = basCommon::ClampToScreen(
            readKey(QStringLiteral("Fenster Top"), (twips::fromPixels(px.height()) - h) / 2), -1);
        move(twips::toPixels(storedLeft_), twips::toPixels(storedTop_));
        basCommon::KeepOnScreen(this);
    });
    // The order matters. SetColumns first creates the stored widths, which Me_SetLanguage then
    // fits to the titles. Me_SetLanguage fills the state and kind names that Set_Values puts in
    // the rows. Each step is wrapped on its own, so one failure does not stop the rest.
    ignoringErrors([this] { SetColumns(); });
    ignoringErrors([this] { Me_SetLanguage(); });
    ignoringErrors([this] { Set_Values(); });
    layoutControls();
}

frmActionSetup::~frmActionSetup() = default;

void frmActionSetup::Me_SetLanguage()
{
    setWindowTitle(lang(260));
    lblDescription_->setText(lang(261));
    const QString p = lang(265);
    // Five columns: the state, the kind, then three parameter columns that share one title with
    // the suffixes 1 to 3.
    lvActions_->setHeaderLabels(
        {lang(263), lang(264), p + QStringLiteral(" 1"), p + QStringLiteral(" 2"), p + QStringLiteral(" 3")});
    mnuAction_->setTitle(lang(220));
    mnuNew_->setText(lang(221));
    mnuEdit_->setText(lang(222));
    mnuDelete_->setText(lang(223));
    mnuExit_->setText(lang(224));
    mnuBearbeiten_->setTitle(lang(225));
    mnuCopy_->setText(lang(226));
    mnuPaste_->setText(lang(227));
    mnuHelp_->setTitle(lang(3));
    mnuHelpSetup_->setText(lang(230));
    mnuHelpContents_->setText(lang(13));
    mnuHelpSearch_->setText(lang(16));
    const std::pair<QAction*, int> tips[] = {
        {tbAdd_, 221}, {tbEdit_, 222}, {tbDelete_, 223}, {tbCopy_, 226}, {tbPaste_, 227}};
    for (const auto& [a, id] : tips) {
        a->setText(lang(id));
        a->setToolTip(lang(id));
    }
    // Six names, indexed by action state 0 to 5; the four middle ones each join two texts with a
    // space.
    stateNames_ = {lang(619),
                   lang(626) + QLatin1Char(' ') + lang(629),
                   lang(624) + QLatin1Char(' ') + lang(629),
                   lang(626) + QLatin1Char(' ') + lang(630),
                   lang(624) + QLatin1Char(' ') + lang(630),
                   lang(620)};
    // Five names, indexed by action kind 0 to 4.
    kindNames_.clear();
    for (int id = 266; id <= 270; ++id)
        kindNames_ << lang(id);
    // The widths the program gave fit the new titles.
    if (auto* widths = mirla::columns::MadeWidthsOf(lvActions_))
        widths->fit();
}

void frmActionSetup::SetColumns()
{
    // The columns the program sizes fit their titles and texts (never
    // narrower than the usual default), so nothing is cut off.
    QList<mirla::columns::Column> columns;
    // Five columns, stored under the keys S_1 to S_5, each starting at width 900.
    for (int i = 0; i < 5; ++i)
        columns << mirla::columns::Column{QStringLiteral("S_%1").arg(i + 1), 900, {}};
    // The longest call state a row can name.
    columns[0].needs = [this] {
        int most = 0;
        for (const QString& name : std::as_const(stateNames_))
            most = std::max(most, mirla::captions::TextColumnWidth(lvActions_, 0, name));
        return most;
    };
    // WidthsOf ties the stored widths to this list and to the Actions section, and load applies
    // any saved widths.
    mirla::columns::StoredWidths* widths = mirla::columns::WidthsOf(lvActions_, Settings().SettingsFile, kSection);
    widths->setColumns(columns);
    widths->load();
}

// QStringList::value returns an empty string for an index outside the list, negative ones
// included, so unknown values show as blank cells.
QString frmActionSetup::stateName(int state) const { return stateNames_.value(state); }
QString frmActionSetup::kindName(int typ) const { return kindNames_.value(typ); }

int frmActionSetup::selectedRow() const
{
    const auto items = lvActions_->selectedItems();
    // Selection is single, so the first selected item is the only one; its 0-based index becomes
    // 1-based.
    return items.isEmpty() ? 0 : lvActions_->indexOfTopLevelItem(items.front()) + 1;
}

void frmActionSetup::Set_Values()
{
    ignoringErrors([this] {
        // The position is taken before clear() removes the selection; with nothing selected, row 1
        // is selected again after the refill.
        int position = selectedRow();
        if (position == 0)
            position = 1;
        lvActions_->clear();
        for (ActionEntry& a : table()) {
            // Out-of-range values are reset in the table itself, not only in the display, so the
            // next save stores 0.
            if (a.Status > 5)
                a.Status = 0;
            if (a.Typ > 4)
                a.Typ = 0;
            // A negative value (only from a hand-edited file) has no name.
            auto* item = new QTreeWidgetItem(lvActions_,
                                             {stateName(a.Status), kindName(a.Typ), a.Command, a.Command2, a.Command3});
            (void)item;
        }
        // Pulls the position back to the last row: 7 with 5 rows becomes 5. An empty table stops
        // at 1, topLevelItem(0) is null and nothing is selected.
        while (lvActions_->topLevelItemCount() < position && position > 1)
            --position;
        if (QTreeWidgetItem* item = lvActions_->topLevelItem(position - 1)) {
            lvActions_->setCurrentItem(item);
            item->setSelected(true);
        }
        // Widths are only widened to fit the new rows, never narrowed.
        if (auto* widths = mirla::columns::MadeWidthsOf(lvActions_))
            widths->grow();
    });
}

frmEintragAction* frmActionSetup::openEdit()
{
    // There is only one editor. Its QPointer goes null when it closes and deletes itself, and a
    // call while it is open reuses it, so SetValues replaces what it showed.
    if (!edit_) {
        edit_ = new frmEintragAction(this);
        edit_->setAttribute(Qt::WA_DeleteOnClose);
    }
    edit_->show();
    edit_->raise();
    edit_->activateWindow();
    return edit_;
}

void frmActionSetup::mnuNew_Click()
{
    // A number one above the count makes SetValues show a blank entry. StoreEntry appends the row
    // only on OK or Test, so Cancel leaves the table unchanged.
    ignoringErrors([this] { openEdit()->SetValues(static_cast<std::int16_t>(Settings().ActionCount() + 1)); });
}

void frmActionSetup::mnuEdit_Click()
{
    ignoringErrors([this] {
        const int row = selectedRow();
        if (row == 0)
            return;
        openEdit()->SetValues(static_cast<std::int16_t>(row));
    });
}

void frmActionSetup::mnuDelete_Click()
{
    ignoringErrors([this] {
        const int row = selectedRow();
        // The row is checked against the table as well, because the list can show rows the table
        // no longer has.
        if (row == 0 || row > table().size())
            return;
        table().removeAt(row - 1);
        // Set_Values keeps the position, so the row that moves up into the deleted place, or the
        // new last row, becomes selected.
        Set_Values();
        mirla::keep::Now(this, {Zadad30::SettingsSave});
    });
}

void frmActionSetup::mnuCopy_Click()
{
    ignoringErrors([this] {
        const int row = selectedRow();
        if (row == 0 || row > table().size())
            return;
        // clipboard_ is a copy held by this window, not the system clipboard; it is lost when the
        // window closes and deletes itself.
        clipboard_ = table().at(row - 1);
    });
}

void frmActionSetup::mnuPaste_Click()
{
    ignoringErrors([this] {
        int position = selectedRow();
        // Paste inserts before the selected row, or appends when nothing is selected. With 3 rows
        // and row 2 selected the copy goes to index 1 and becomes row 2, and the old row 2 moves
        // to row 3.
        if (position == 0 || position > table().size())
            position = static_cast<int>(table().size()) + 1;
        if (table().size() >= 32767)
            return; // the count is 16-bit
        table().insert(position - 1, clipboard_);
        Set_Values();
        mirla::keep::Now(this, {Zadad30::SettingsSave});
    });
}

void frmActionSetup::layoutControls()
{
    ignoringErrors([this] {
        QWidget* c = centralWidget();
        const int w = c->width();
        // The description takes the height its wrapped text needs at the current width, but never
        // less than its size hint.
        const int descHeight = std::max(lblDescription_->heightForWidth(w), lblDescription_->sizeHint().height());
        lblDescription_->setGeometry(0, 0, w, descHeight);
        // The list starts 50 twips below the description and fills the rest; its height is held at
        // 0 or more when the window is very small.
        const int top = descHeight + twips::toPixels(50);
        lvActions_->setGeometry(0, top, w, std::max(0, c->height() - top));
    });
}

void frmActionSetup::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    // Controls are not laid out again while the window is minimized.
    if (!isMinimized())
        layoutControls();
}

bool frmActionSetup::eventFilter(QObject* watched, QEvent* e)
{
    // Only key presses in the list are taken. Returning true consumes the key, so the list does
    // not also act on it; any other key or event goes to the base class.
    if (watched == lvActions_ && e->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(e)->key()) {
        case Qt::Key_Insert:
            mnuNew_Click();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            mnuEdit_Click();
            return true;
        case Qt::Key_Delete:
            mnuDelete_Click();
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void frmActionSetup::closeEvent(QCloseEvent* e)
{
    ignoringErrors([this] {
        // The place and size are written only in the normal state, so a maximized or minimized
        // window does not overwrite them.
        if (windowState() == Qt::WindowNoState) {
            writeKey(QStringLiteral("Fenster Left"), twips::toStore(storedLeft_, x()));
            writeKey(QStringLiteral("Fenster Top"), twips::toStore(storedTop_, y()));
            writeKey(QStringLiteral("Fenster Width"), twips::toStore(storedWidth_, width()));
            writeKey(QStringLiteral("Fenster Height"), twips::toStore(storedHeight_, height()));
        }
        // A failed save of the column widths is only logged; closing goes on.
        if (auto* widths = mirla::columns::MadeWidthsOf(lvActions_); widths && !widths->save())
            Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                                QStringLiteral("frmActionSetup: column widths not written to ") +
                                    Settings().SettingsFile);
    });
    // Closing the list also closes an open editor, which holds a pointer to this window as its
    // owner.
    if (edit_)
        edit_->close();
    QMainWindow::closeEvent(e);
}

// --- Edit window ------------------------------------------------------------------

frmEintragAction::frmEintragAction(frmActionSetup* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      owner_(owner),
      lblStatus_(named<QLabel>(this, "lblStatus")),
      lblTyp_(named<QLabel>(this, "lblTyp")),
      lblTestNumber_(named<QLabel>(this, "lblTestNumber")),
      cboStatus_(named<QComboBox>(this, "cboStatus")),
      cboTyp_(named<QComboBox>(this, "cboTyp")),
      cmdTest_(named<QPushButton>(this, "cmdTest")),
      cmdOK_(named<QPushButton>(this, "cmdOK")),
      cmdCancel_(named<QPushButton>(this, "cmdCancel")),
      txtTestNumber_(named<QLineEdit>(this, "txtTestNumber")),
      txtResult_(named<QPlainTextEdit>(this, "txtResult"))
{
    setObjectName(QStringLiteral("frmEintragAction"));
    // Not modal, so the list stays usable while an entry is being edited.
    setModal(false);
    for (std::size_t i = 0; i < 3; ++i) {
        lblParameter_[i] = new QLabel(this);
        lblParameter_[i]->setObjectName(QStringLiteral("lblParameter_%1").arg(i));
        txtParameter_[i] = new QLineEdit(this);
        txtParameter_[i]->setObjectName(QStringLiteral("txtParameter_%1").arg(i));
    }
    txtResult_->setReadOnly(true);
    // The result box is four text lines tall plus 12 pixels.
    txtResult_->setFixedHeight(txtResult_->fontMetrics().lineSpacing() * 4 + 12);
    txtParameter_[0]->setMinimumWidth(320);
    // Enter in a field presses OK. Test and Cancel are not auto-default, so focusing them does not
    // take Enter away from OK.
    cmdOK_->setDefault(true);
    cmdOK_->setAutoDefault(true);
    cmdCancel_->setAutoDefault(false);
    cmdTest_->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(lblStatus_, 0, 0);
    grid->addWidget(cboStatus_, 0, 1);
    grid->addWidget(lblTyp_, 1, 0);
    grid->addWidget(cboTyp_, 1, 1);
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(lblParameter_[static_cast<std::size_t>(i)], 2 + i, 0);
        grid->addWidget(txtParameter_[static_cast<std::size_t>(i)], 2 + i, 1);
    }
    auto* test = new QHBoxLayout;
    test->addWidget(cmdTest_);
    test->addWidget(lblTestNumber_);
    test->addWidget(txtTestNumber_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK_);
    buttons->addWidget(cmdCancel_);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addLayout(test);
    outer->addWidget(txtResult_);
    outer->addLayout(buttons);
    // The dialog takes its size from the layout and shrinks or grows as kindChanged hides or shows
    // parameter rows.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Changing the kind relabels the parameter rows and shows only as many as the kind uses.
    connect(cboTyp_, &QComboBox::currentIndexChanged, this, &frmEintragAction::kindChanged);
    connect(cmdOK_, &QPushButton::clicked, this, &frmEintragAction::cmdOK_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &frmEintragAction::cmdCancel_Click);
    connect(cmdTest_, &QPushButton::clicked, this, &frmEintragAction::cmdTest_Click);

    ignoringErrors([this] {
        basCommon::SetFormIcon(this);
        // The last test number comes from the settings; done writes it back.
        txtTestNumber_->setText(
            mirla::ini::readString(Settings().SettingsFile, kSection, QStringLiteral("TestNumber")));
    });
    Me_SetLanguage();
}

frmEintragAction::~frmEintragAction() = default;

void frmEintragAction::Me_SetLanguage()
{
    setWindowTitle(lang(260));
    lblStatus_->setText(lang(263));
    lblTyp_->setText(lang(264));
    cmdTest_->setText(lang(17));
    lblTestNumber_->setText(lang(271));
    cmdOK_->setText(lang(1));
    cmdCancel_->setText(lang(2));
    // Signals are blocked while the combos are emptied and refilled, so kindChanged does not run
    // in the middle of a refill. SetValues calls it itself afterwards.
    const QSignalBlocker blockState(cboStatus_), blockKind(cboTyp_);
    cboStatus_->clear();
    cboTyp_->clear();
    // The names come from the owner, so the combos match the list's columns index for index:
    // states 0 to 5, kinds 0 to 4.
    for (int i = 0; i <= 5; ++i)
        cboStatus_->addItem(owner_->stateName(i));
    for (int i = 0; i <= 4; ++i)
        cboTyp_->addItem(owner_->kindName(i));
}

void frmEintragAction::kindChanged(int typ)
{
    // An index of -1 means no kind is selected; the labels and rows stay as they were.
    if (typ < 0)
        return;
    const QString p = lang(265);
    QString texts[3] = {p + QStringLiteral(" 1"), {}, {}};
    bool shown[3] = {true, false, false};
    // Kinds 0 to 2 use one parameter, kind 3 uses three and kind 4 uses two. Kind 4 gives its
    // second field the text that kind 3 shows on its third.
    if (typ == 3) {
        texts[0] = lang(256);
        texts[1] = lang(257);
        texts[2] = lang(258);
        shown[1] = shown[2] = true;
    } else if (typ == 4) {
        texts[0] = lang(256);
        texts[1] = lang(258);
        shown[1] = true;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        lblParameter_[i]->setText(texts[i]);
        lblParameter_[i]->setVisible(shown[i]);
        txtParameter_[i]->setVisible(shown[i]);
    }
}

void frmEintragAction::SetValues(std::int16_t number)
{
    // The combos are refilled first, so they show the current language's names before an index is
    // chosen.
    Me_SetLanguage();
    number_ = number;
    // An out-of-range number shows a blank entry, state 0 and kind 0, and number_ keeps that
    // number.
    if (number > Settings().ActionCount() || number < 1) {
        cboStatus_->setCurrentIndex(0);
        cboTyp_->setCurrentIndex(0);
        for (QLineEdit* t : txtParameter_)
            t->clear();
    } else {
        const ActionEntry& a = table().at(number - 1);
        // A value the list cannot show leaves it without a selection.
        cboStatus_->setCurrentIndex(a.Status >= 0 && a.Status <= 5 ? a.Status : -1);
        cboTyp_->setCurrentIndex(a.Typ >= 0 && a.Typ <= 4 ? a.Typ : -1);
        txtParameter_[0]->setText(a.Command);
        txtParameter_[1]->setText(a.Command2);
        txtParameter_[2]->setText(a.Command3);
    }
    // Called directly because the combo signals were blocked while they were filled.
    kindChanged(cboTyp_->currentIndex());
}

bool frmEintragAction::StoreEntry()
{
    // A new entry is appended only here, and number_ becomes the new count. A second OK or Test
    // then updates that same row. For example, with 4 rows, new number 5 appends row 5 and later
    // stores overwrite row 5.
    if (number_ > Settings().ActionCount()) {
        // The count is 16-bit, so the table stops at 32767 rows.
        if (Settings().ActionCount() >= 32767)
            return false;
        table().append(ActionEntry{});
        number_ = static_cast<std::int16_t>(Settings().ActionCount());
    }
    // A combo with no selection, from a stored state or kind outside the list, is refused with a
    // message and nothing is written.
    if (cboStatus_->currentIndex() < 0 || cboTyp_->currentIndex() < 0) {
        mirla::prompt().message(QStringLiteral("Ihre Eingabe ist nicht korrekt!"), mirla::PromptButtons::Ok,
                                mirla::PromptIcon::None, {}, this);
        return false;
    }
    ActionEntry& a = table()[number_ - 1];
    a.Status = static_cast<std::int16_t>(cboStatus_->currentIndex());
    a.Typ = static_cast<std::int16_t>(cboTyp_->currentIndex());
    a.Command = txtParameter_[0]->text();
    // Kinds 0 to 2 keep only the first parameter; the other two are cleared so hidden text is not
    // stored.
    if (a.Typ <= 2) {
        a.Command2.clear();
        a.Command3.clear();
    } else {
        a.Command2 = txtParameter_[1]->text();
        a.Command3 = txtParameter_[2]->text();
    }
    return true;
}

void frmEintragAction::cmdOK_Click()
{
    // When storing fails the dialog stays open with the entry as typed.
    if (!StoreEntry())
        return;
    owner_->Set_Values();
    mirla::keep::Now(this, {Zadad30::SettingsSave});
    close();
}

void frmEintragAction::cmdCancel_Click() { close(); }

void frmEintragAction::cmdTest_Click()
{
    // Test also writes the entry into the table, but, unlike OK, it requests no settings save.
    if (!StoreEntry())
        return;
    txtResult_->setPlainText(QStringLiteral("Test ........ "));
    // The entry as stored now is the one the engine runs.
    PublishCallSettings();
    // A command to another program is answered later; the window may be
    // gone by then.
    // The engine runs it as it runs a call's actions; the answer comes back
    // to this thread.
    auto show = std::make_shared<std::function<void(const QString&)>>(
        [box = QPointer<QPlainTextEdit>(txtResult_)](const QString& answer) {
            if (box)
                box->setPlainText(answer);
        });
    // The row index and test number are copied when the job is posted, so later edits do not
    // change the run.
    mirla::calls::engine::Post([index = number_, number = txtTestNumber_->text(), show] {
        Zadad30::RunActions(0, index, number, [show](const QString& answer) {
            mirla::ui::PostView([show, answer] { (*show)(answer); });
        });
    });
}

void frmEintragAction::done(int result)
{
    ignoringErrors([this] {
        // Wrapped so that a failed write still lets the dialog close.
        mirla::ini::writeStringOrLog(QStringLiteral("frmEintragAction"), Settings().SettingsFile, kSection,
                                     QStringLiteral("TestNumber"), txtTestNumber_->text());
    });
    QDialog::done(result);
}

void ShowActionSetup()
{
    // Creates the window if none exists, then brings it to the front.
    frmActionSetup* w = frmActionSetup::Instance();
    w->show();
    w->raise();
    w->activateWindow();
}

mirla::ActionWindowServices& ActionWindowsImpl()
{
    class Impl final : public mirla::ActionWindowServices {
    public:
        void showActionSetup() override { ShowActionSetup(); }
    };
    // A single object, created on the first call and kept until the program ends.
    static Impl impl;
    return impl;
}

void InstallActionWindowFunctions()
{
    // The first function turns WindowExists's number into a bool: any nonzero value counts as
    // found.
    SetActionWindowFunctions([](const QString& title) { return basCommon::WindowExists(title) != 0; },
                             [](const QString& title) { return basCommon::CloseWindowByTitle(title); });
}

} // namespace mirla::calls

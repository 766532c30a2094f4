/*
 * Builds the time-control list window and its entry dialog over the global TimeControl list and
 * the Configs collection. The list window restores its twips geometry and column widths from the
 * Zeitsteuerung section of the settings file and fills the tree through a TreeListView. Its event
 * filter turns Return, Insert and Delete on the list into edit, add and delete. Edit and add reuse
 * one frmZeiteintrag held through a QPointer, which SetValues points at an existing entry or at
 * none; its OK either changes that entry or adds a new one, then refills the list. Deleting the
 * edited entry, or closing the list, first closes the dialog.
 */
#include "frmzeitsteuerung.h"

#include "config/colconfig.h"
#include "config/deps.h"
#include "dialogparts.h"
#include "treelistview.h"

#include <common/inifile.h>
#include <common/keep.h>
#include <common/language.h>
#include <common/prompt.h>
#include <common/settings.h>
#include <common/twips.h>
#include <common/widgets/captionfit.h>
#include <common/widgets/storedwidths.h>
#include <common/widgets/windowhelpers.h>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeWidget>

#include <cmath>

namespace mirla::config {

using dialogparts::named;

namespace {

// Help topic shared by the list window's F1 key and help button and by the entry dialog's help
// key.
constexpr int kHelpContext = 61;
const QString kSection = QStringLiteral("Zeitsteuerung");

// Reads an integer from the Zeitsteuerung section; def comes back for a missing key, which is how
// the window defaults below apply.
int readKey(const QString& key, int def) { return mirla::ini::readInt(deps::settingsFile(), kSection, key, def); }

// Stores value as decimal text under key in the same section readKey reads.
void writeKey(const QString& key, int value)
{
    mirla::ini::writeStringOrLog(QStringLiteral("frmZeitsteuerung"), deps::settingsFile(), kSection, key,
                                 QString::number(value));
}

// Primary screen size in twips, used to centre a window that has no stored position; 1024 x 768
// pixels are used when no primary screen exists.
QSize screenTwips()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize px = s ? s->geometry().size() : QSize(1024, 768);
    return {twips::fromPixels(px.width()), twips::fromPixels(px.height())};
}

} // namespace

// --- List window --------------------------------------------------------------

frmZeitsteuerung::frmZeitsteuerung(QWidget* owner)
    : QWidget(owner, Qt::Window),
      menuBar_(new QMenuBar(this)),
      lvListView_(named<QTreeWidget>(this, "lvListView")),
      lblDescription_(named<QLabel>(this, "lblDescription")),
      cmdOK_(named<QPushButton>(this, "cmdOK")),
      cmdHelp_(named<QPushButton>(this, "cmdHelp"))
{
    setObjectName(QStringLiteral("frmZeitsteuerung"));
    mnuZeitsteuerung_ = menuBar_->addMenu(QString());
    mnuZeitsteuerung_->setObjectName(QStringLiteral("mnuZeitsteuerung"));
    mnuHinzufuegen_ = mnuZeitsteuerung_->addAction(QString());
    mnuHinzufuegen_->setObjectName(QStringLiteral("mnuHinzufügen"));
    mnuEdit_ = mnuZeitsteuerung_->addAction(QString());
    mnuEdit_->setObjectName(QStringLiteral("mnuEdit"));
    mnuLoeschen_ = mnuZeitsteuerung_->addAction(QString());
    mnuLoeschen_->setObjectName(QStringLiteral("mnulöschen"));
    // The list handles the key itself; the menu only shows it.
    mnuLoeschen_->setShortcut(QKeySequence(Qt::Key_Delete));
    mnuLoeschen_->setShortcutContext(Qt::WidgetShortcut);
    mnuZeitsteuerung_->addSeparator();
    mnuBeenden_ = mnuZeitsteuerung_->addAction(QString());
    mnuBeenden_->setObjectName(QStringLiteral("mnuBeenden"));

    // Whole rows, one at a time, are selected, which selectedRow and the edit and delete handlers
    // rely on.
    lvListView_->setRootIsDecorated(false);
    lvListView_->setColumnCount(6);
    lvListView_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvListView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The filter sees Return, Enter, Insert and Delete before the tree's own key handling; see
    // eventFilter.
    lvListView_->installEventFilter(this);
    lblDescription_->setAlignment(Qt::AlignCenter);
    lblDescription_->setWordWrap(true);

    connect(mnuHinzufuegen_, &QAction::triggered, this, &frmZeitsteuerung::mnuHinzufuegen_Click);
    connect(mnuEdit_, &QAction::triggered, this, &frmZeitsteuerung::mnuEdit_Click);
    connect(mnuLoeschen_, &QAction::triggered, this, &frmZeitsteuerung::mnuLoeschen_Click);
    connect(mnuBeenden_, &QAction::triggered, this, &frmZeitsteuerung::mnuBeenden_Click);
    connect(cmdOK_, &QPushButton::clicked, this, &frmZeitsteuerung::cmdOK_Click);
    connect(cmdHelp_, &QPushButton::clicked, this, &frmZeitsteuerung::cmdHelp_Click);
    connect(lvListView_, &QTreeWidget::itemDoubleClicked, this, [this] { mnuEdit_Click(); });

    // Opening: icon, size, position (on this screen), minimum size, columns.
    basCommon::SetFormIcon(this);
    // Geometry is kept in twips; 6000 by 5000 apply when the file holds no size.
    storedWidth_ = readKey(QStringLiteral("Fenster Width"), 6000);
    storedHeight_ = readKey(QStringLiteral("Fenster Height"), 5000);
    const QSize screen = screenTwips();
    // A missing left or top centres the window from the stored size, for example a 19200-twip
    // screen and a 6000-twip width give (19200 - 6000) / 2 = 6600; the tests show ClampToScreen
    // turning a left of 9000000 and a top of -15 into 0.
    storedLeft_ = basCommon::ClampToScreen(
        readKey(QStringLiteral("Fenster Left"), static_cast<int>(std::lround((screen.width() - storedWidth_) / 2.0))),
        0);
    storedTop_ = basCommon::ClampToScreen(
        readKey(QStringLiteral("Fenster Top"), static_cast<int>(std::lround((screen.height() - storedHeight_) / 2.0))),
        -1);
    // The minimum is applied after centring, so a stored width of 1000 is centred as 1000 wide but
    // opens 4000 twips wide; storedWidth_ then holds the raised 4000, which closeEvent passes to
    // toStore.
    if (storedWidth_ < 4000)
        storedWidth_ = 4000;
    if (storedHeight_ < 3500)
        storedHeight_ = 3500;
    resize(twips::toPixels(storedWidth_), twips::toPixels(storedHeight_));
    move(twips::toPixels(storedLeft_), twips::toPixels(storedTop_));
    // Runs after resize and move; the tests show a stored size of 30000 twips still opening inside
    // the screen's free area.
    basCommon::KeepOnScreen(this);

    lvListView_->clear();
    // Six columns stored under the keys S_1 to S_6, each given 900; setColumns and load run before
    // Me_SetLanguage and Me_SetEntrys, whose fit and grow act on this widths object.
    QList<mirla::columns::Column> columns;
    for (int i = 0; i < 6; ++i)
        columns << mirla::columns::Column{QStringLiteral("S_%1").arg(i + 1), 900, {}};
    mirla::columns::StoredWidths* widths = mirla::columns::WidthsOf(lvListView_, deps::settingsFile(), kSection);
    widths->setColumns(columns);
    widths->load();
    // Titles come before entries, so grow starts from widths fitted to the titles, and
    // layoutControls runs last, once the description text is there to be measured.
    Me_SetLanguage();
    Me_SetEntrys();
    layoutControls();
}

frmZeitsteuerung::~frmZeitsteuerung() = default;

frmZeitsteuerung* frmZeitsteuerung::Instance(QWidget* owner)
{
    return dialogparts::oneInstance<frmZeitsteuerung>(owner);
}

void frmZeitsteuerung::Me_SetLanguage()
{
    setWindowTitle(deps::langString(1700));
    lblDescription_->setText(deps::langString(1701));
    cmdOK_->setText(deps::langString(1));
    cmdHelp_->setText(deps::langString(3));
    mnuZeitsteuerung_->setTitle(deps::langString(1720));
    mnuHinzufuegen_->setText(deps::langString(1721));
    mnuLoeschen_->setText(deps::langString(1722));
    mnuBeenden_->setText(deps::langString(1723));
    mnuEdit_->setText(deps::langString(1724));
    // Six header titles, one per column set up in the constructor.
    QStringList headers;
    for (int id = 1710; id <= 1715; ++id)
        headers << deps::langString(id);
    lvListView_->setHeaderLabels(headers);
    // The widths the program gave fit the new titles.
    if (auto* widths = mirla::columns::MadeWidthsOf(lvListView_))
        widths->fit();
}

void frmZeitsteuerung::fitColumns()
{
    // Columns the user never sized show their titles and rows whole.
    if (auto* widths = mirla::columns::MadeWidthsOf(lvListView_))
        widths->grow();
}

void frmZeitsteuerung::Me_SetEntrys()
{
    // Without a TimeControl list the tree keeps the rows it shows.
    if (!TimeControl)
        return;
    // The tests show the edited row still selected after an edit's OK and no selection after a
    // delete's refill.
    TreeListView view(lvListView_);
    TimeControl->FillList(&view);
    fitColumns();
}

void frmZeitsteuerung::layoutControls()
{
    // Lays out bottom-up in pixels with a 50-twip gap: menu bar across the top, OK at the bottom
    // right and help at the bottom left at their size hints, the wrapped description just above
    // OK, and the list filling what remains.
    try {
        const int gap = twips::toPixels(50);
        const int top = menuBar_->sizeHint().height();
        menuBar_->setGeometry(0, 0, width(), top);
        const QSize ok = cmdOK_->sizeHint();
        const QSize help = cmdHelp_->sizeHint();
        cmdOK_->setGeometry(width() - gap - ok.width(), height() - gap - ok.height(), ok.width(), ok.height());
        cmdHelp_->setGeometry(gap, height() - gap - help.height(), help.width(), help.height());
        // heightForWidth gives the wrapped height of the word-wrapped text; when it returns 0 or
        // less, the size hint is used.
        const int descHeight = lblDescription_->heightForWidth(width() - 2 * gap) > 0
            ? lblDescription_->heightForWidth(width() - 2 * gap)
            : lblDescription_->sizeHint().height();
        const int descTop = cmdOK_->y() - gap - descHeight;
        lblDescription_->setGeometry(gap, descTop, width() - 2 * gap, descHeight);
        // Clamped at 0, so a window shorter than menu, buttons and description gives an empty list
        // area instead of a negative height.
        lvListView_->setGeometry(gap, top + gap, width() - 2 * gap, std::max(0, descTop - gap - top - gap));
    } catch (...) { }
}

void frmZeitsteuerung::resizeEvent(QResizeEvent* e)
{
    // The base class runs first so width() and height() already hold the new size.
    QWidget::resizeEvent(e);
    layoutControls();
}

void frmZeitsteuerung::changeEvent(QEvent* e)
{
    // Activating a minimized window restores it.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isMinimized())
        showNormal();
    QWidget::changeEvent(e);
}

bool frmZeitsteuerung::eventFilter(QObject* watched, QEvent* e)
{
    // Return or Enter edits, Insert adds and Delete deletes; returning true keeps the tree from
    // also handling the key, and every other key or event goes on unchanged.
    if (watched == lvListView_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            mnuEdit_Click();
            return true;
        }
        if (key == Qt::Key_Insert) {
            mnuHinzufuegen_Click();
            return true;
        }
        if (key == Qt::Key_Delete) {
            mnuLoeschen_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void frmZeitsteuerung::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void frmZeitsteuerung::cmdOK_Click()
{
    // OK hands Zeitsteuerung_Save to keep::Now for this window before closing; the tests show that
    // closing through the menu instead writes no entry count.
    mirla::keep::Now(this, {modZeitsteuerung::Zeitsteuerung_Save});
    close();
}

void frmZeitsteuerung::cmdHelp_Click() { modLanguage::ShowHelpContext(this, kHelpContext); }

void frmZeitsteuerung::mnuBeenden_Click() { close(); }

// One dialog serves add and edit. WA_DeleteOnClose deletes it when it closes and the QPointer then
// reads null, so the next call creates a fresh one; show, raise and activateWindow bring a hidden
// or covered dialog forward.
frmZeiteintrag* frmZeitsteuerung::openDialog()
{
    if (!dialog_) {
        dialog_ = new frmZeiteintrag(this);
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    return dialog_;
}

// A null entry makes the dialog add on OK; its controls keep what they showed, including values of
// an entry it was editing.
void frmZeitsteuerung::mnuHinzufuegen_Click() { openDialog()->SetValues(nullptr); }

void frmZeitsteuerung::mnuEdit_Click()
{
    try {
        // selectedRow is 1-based with 0 for no selection; Item takes the same number.
        const int row = TreeListView(lvListView_).selectedRow();
        if (row == 0 || !TimeControl)
            return;
        const auto entry = TimeControl->Item(row);
        openDialog()->SetValues(entry);
    } catch (...) { }
}

void frmZeitsteuerung::mnuLoeschen_Click()
{
    const int row = TreeListView(lvListView_).selectedRow();
    // Without a selection, without a list or for a row past the end nothing happens and nothing is
    // asked.
    if (row == 0 || !TimeControl || row > TimeControl->Count())
        return;
    if (mirla::prompt().message(deps::langString(1761), mirla::PromptButtons::YesNo, mirla::PromptIcon::Question, {},
                                this) != mirla::PromptResult::Yes)
        return;
    // The entry dialog must never store into an entry that is gone.
    if (dialog_ && dialog_->editing() && dialog_->entry() == TimeControl->Item(row))
        dialog_->close();
    // The comparison above must run before Remove: afterwards Item(row) would give the next entry
    // or none.
    TimeControl->Remove(row);
    // The refilled list has no selection, so a second Delete asks nothing.
    Me_SetEntrys();
    mirla::keep::Now(this, {modZeitsteuerung::Zeitsteuerung_Save});
}

void frmZeitsteuerung::closeEvent(QCloseEvent* e)
{
    // Geometry is written only in the normal state, so a maximized or minimized window leaves the
    // last normal size and position in the file.
    if (windowState() == Qt::WindowNoState) {
        writeKey(QStringLiteral("Fenster Width"), twips::toStore(storedWidth_, width()));
        writeKey(QStringLiteral("Fenster Height"), twips::toStore(storedHeight_, height()));
        writeKey(QStringLiteral("Fenster Left"), twips::toStore(storedLeft_, x()));
        writeKey(QStringLiteral("Fenster Top"), twips::toStore(storedTop_, y()));
    }
    // Column widths are written on every close, with or without OK; a failure is only logged.
    if (auto* widths = mirla::columns::MadeWidthsOf(lvListView_); widths && !widths->save())
        deps::writeLog(QStringLiteral("frmZeitsteuerung: column widths not written to ") + deps::settingsFile());
    // The entry dialog belongs to this window and closes with it.
    if (dialog_)
        dialog_->close();
    QWidget::closeEvent(e);
}

// --- Entry dialog -------------------------------------------------------------

frmZeiteintrag::frmZeiteintrag(frmZeitsteuerung* owner)
    : QDialog(owner),
      owner_(owner),
      lblKonfigTyp_(named<QLabel>(this, "lblKonfigTyp")),
      cboTagNacht_(named<QComboBox>(this, "cboTagNacht")),
      lblOptionen_(named<QLabel>(this, "lblOptionen")),
      optType_{named<QRadioButton>(this, "optType_0"), named<QRadioButton>(this, "optType_1")},
      lblTag_(named<QLabel>(this, "lblTag")),
      cboWochentage_(named<QComboBox>(this, "cboWochentage")),
      lblZeit_(named<QLabel>(this, "lblZeit")),
      txtZeit_(named<QLineEdit>(this, "txtZeit")),
      chkEnabled_(named<QCheckBox>(this, "chkEnabled")),
      cmdOK_(named<QPushButton>(this, "cmdOK")),
      cmdCancel_(named<QPushButton>(this, "cmdCancel"))
{
    setObjectName(QStringLiteral("frmZeiteintrag"));
    // Modeless, so the list stays usable while an entry is open.
    setModal(false);
    cmdOK_->setDefault(true);
    auto* grid = new QGridLayout;
    grid->addWidget(lblKonfigTyp_, 0, 0);
    grid->addWidget(cboTagNacht_, 0, 1);
    grid->addWidget(lblOptionen_, 1, 0);
    auto* options = new QHBoxLayout;
    options->addWidget(optType_[0]);
    options->addWidget(optType_[1]);
    grid->addLayout(options, 1, 1);
    grid->addWidget(lblTag_, 2, 0);
    grid->addWidget(cboWochentage_, 2, 1);
    grid->addWidget(lblZeit_, 3, 0);
    grid->addWidget(txtZeit_, 3, 1);
    grid->addWidget(chkEnabled_, 4, 1);
    dialogparts::gridLayout(this, nullptr, grid, cmdOK_, cmdCancel_);

    // Only user clicks switch the weekday list; code that checks a button calls optTypeClick
    // itself.
    connect(optType_[0], &QRadioButton::clicked, this, [this] { optTypeClick(0); });
    connect(optType_[1], &QRadioButton::clicked, this, [this] { optTypeClick(1); });
    connect(cmdOK_, &QPushButton::clicked, this, &frmZeiteintrag::cmdOK_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &frmZeiteintrag::cmdCancel_Click);
    basCommon::SetFormIcon(this);
    Me_SetLanguage();
}

void frmZeiteintrag::Me_SetLanguage()
{
    setWindowTitle(deps::langString(1750));
    lblKonfigTyp_->setText(deps::langString(1752));
    lblOptionen_->setText(deps::langString(1753));
    optType_[0]->setText(deps::langString(1754));
    optType_[1]->setText(deps::langString(1755));
    lblTag_->setText(deps::langString(1712));
    lblZeit_->setText(deps::langString(1713));
    chkEnabled_->setText(deps::langString(1710));
    cmdOK_->setText(deps::langString(1));
    cmdCancel_->setText(deps::langString(2));

    // Also resets the choices to option 0, the first weekday and the first configuration, so
    // calling it on an open dialog discards what the user picked.
    optType_[0]->setChecked(true);
    optTypeClick(0);
    cboWochentage_->clear();
    for (int id = 1734; id <= 1740; ++id)
        cboWochentage_->addItem(deps::langString(id));
    cboWochentage_->setCurrentIndex(0);
    cboTagNacht_->clear();
    // Items 2 to Count of Configs are offered, so combo index i stands for TagNacht i + 2; four
    // configurations give three choices, one gives none and OK then refuses.
    if (Configs)
        for (int i = 2; i <= Configs->Count(); ++i)
            cboTagNacht_->addItem(Configs->Item(i)->Name);
    cboTagNacht_->setCurrentIndex(cboTagNacht_->count() > 0 ? 0 : -1);
}

// Option 0 enables the weekday list, option 1 disables it.
void frmZeiteintrag::optTypeClick(int index) { cboWochentage_->setEnabled(index == 0); }

void frmZeiteintrag::SetValues(const std::shared_ptr<clsSteuereintrag>& entry)
{
    // Kept values are cleared first so an earlier entry's values cannot carry over; for a null
    // entry editingExisting_ turns false and the controls keep what they show.
    entry_ = entry;
    editingExisting_ = entry != nullptr;
    for (auto* kept : {&keptAktiv_, &keptTyp_, &keptTag_})
        kept->clear();
    if (!entry)
        return;
    const auto aktiv = entry->Aktiv();
    // Aktiv 1 checks and 2 checks partially; any other value, such as -1 from a hand-edited file,
    // shows unchecked and is held by keptAktiv_.
    chkEnabled_->setCheckState(aktiv == 1 ? Qt::Checked : aktiv == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    const int konfig = entry->TagNacht() - 2;
    // TagNacht 2 selects index 0; a value outside the list leaves no selection, so OK asks for a
    // configuration instead of picking one.
    cboTagNacht_->setCurrentIndex(konfig >= 0 && konfig < cboTagNacht_->count() ? konfig : -1);
    const int tag = entry->Tag() - 1;
    // Tag 1 selects the first weekday; a Tag such as 9 selects none.
    cboWochentage_->setCurrentIndex(tag >= 0 && tag < cboWochentage_->count() ? tag : -1);
    int h = 0, m = 0, s = 0;
    timeOfDay(entry->Zeit(), h, m, s);
    txtZeit_->setText(QLocale::system().toString(QTime(h, m, s), QLocale::ShortFormat));
    // Typ 0 or 1 checks its button and sets the weekday list to match; any other Typ leaves the
    // buttons as they were.
    if (entry->Typ() == 0 || entry->Typ() == 1) {
        optType_[entry->Typ()]->setChecked(true);
        optTypeClick(entry->Typ());
    }
    // Filled after the controls are set, so each kept value is paired with what its control now
    // reads; the tests show stored Aktiv -1, Typ 2 and Tag 9 surviving an untouched OK while a
    // clicked option button stores what it shows.
    keptAktiv_.fill(aktiv, aktivReading());
    keptTyp_.fill(entry->Typ(), typReading());
    keptTag_.fill(entry->Tag(), tagReading());
}

std::int16_t frmZeiteintrag::aktivReading() const
{
    // The reverse of the mapping SetValues uses: checked 1, partial 2, otherwise 0.
    return chkEnabled_->checkState() == Qt::Checked ? 1 : chkEnabled_->checkState() == Qt::PartiallyChecked ? 2 : 0;
}

std::int16_t frmZeiteintrag::typReading() const { return optType_[0]->isChecked() ? 0 : 1; }

std::int16_t frmZeiteintrag::tagReading() const
{
    // Weekday index 0 reads as Tag 1; no selection, index -1, reads as 0.
    return static_cast<std::int16_t>(cboWochentage_->currentIndex() + 1);
}

std::optional<double> frmZeiteintrag::parseTime(const QString& text)
{
    // Plain h:mm or h:mm:ss is tried first; other texts go to the system locale and then the C
    // locale, each in short then long format, and the first valid time wins.
    static const QRegularExpression plain(QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*$"));
    QTime t;
    const auto m = plain.match(text);
    if (m.hasMatch()) {
        // QTime rejects parts out of range, so 24:00 and 7:60 give an invalid time and no result.
        t = QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).isEmpty() ? 0 : m.captured(3).toInt());
    } else {
        for (const QLocale& loc : {QLocale::system(), QLocale::c()}) {
            for (auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
                t = loc.toTime(text.trimmed(), format);
                if (t.isValid())
                    break;
            }
            if (t.isValid())
                break;
        }
    }
    // An empty text or a date yields no valid time and no result; otherwise 7:30:15 gives (7 * 60
    // + 30) / 1440 = 450 / 1440 = 0.3125.
    if (!t.isValid())
        return std::nullopt;
    // Only hour and minute switch; seconds would not survive a save anyway.
    return (t.hour() * 60 + t.minute()) / 1440.0;
}

void frmZeiteintrag::cmdOK_Click()
{
    // The configuration is checked before the time, so with both missing only this message
    // appears; the dialog stays open for another try.
    if (cboTagNacht_->currentIndex() < 0) {
        mirla::prompt().message(deps::langString(1702), mirla::PromptButtons::Ok, mirla::PromptIcon::None, {}, this);
        return;
    }
    // Each kept value gives the stored number while the user left its control alone, otherwise
    // what the control reads.
    const std::int16_t typ = keptTyp_.value(typReading());
    const auto zeit = parseTime(txtZeit_->text());
    if (!zeit) {
        mirla::prompt().message(deps::langString(1760), mirla::PromptButtons::Ok, mirla::PromptIcon::Information, {},
                                this);
        return;
    }
    const std::int16_t aktiv = keptAktiv_.value(aktivReading());
    const std::int16_t tag = keptTag_.value(tagReading());
    // Combo index back to TagNacht: index 1 stores 3, the third configuration.
    const auto tagNacht = static_cast<std::int16_t>(cboTagNacht_->currentIndex() + 2);
    // An adding dialog appends a new entry marked as never fired; an editing one writes only while
    // its entry still exists, so a deleted entry is never written.
    if (!editingExisting_) {
        if (TimeControl)
            TimeControl->Add(aktiv, typ, tag, *zeit, tagNacht, neverFired());
    } else if (const auto e = entry_.lock()) {
        e->Aktiv(aktiv);
        e->Typ(typ);
        e->Tag(tag);
        e->Zeit(*zeit);
        e->TagNacht(tagNacht);
    }
    // Saving, refilling the owner's list and activating it also happen when the edited entry was
    // gone.
    mirla::keep::Now(this, {modZeitsteuerung::Zeitsteuerung_Save});
    if (owner_) {
        owner_->Me_SetEntrys();
        owner_->activateWindow();
    }
    close();
}

void frmZeiteintrag::cmdCancel_Click()
{
    if (owner_)
        owner_->activateWindow();
    close();
}

void frmZeiteintrag::closeEvent(QCloseEvent* e)
{
    // Dropping the entry makes editing() false once closed, so the list's delete check cannot
    // match a closed dialog.
    entry_.reset();
    editingExisting_ = false;
    QDialog::closeEvent(e);
}

void frmZeiteintrag::keyPressEvent(QKeyEvent* e)
{
    // Help and cancel keys go to the shared helper with this window's help topic; other keys get
    // QDialog's handling, where Return presses the default OK.
    if (!dialogparts::helpOrCancelKey(this, e, kHelpContext, [this] { cmdCancel_Click(); }))
        QDialog::keyPressEvent(e);
}

} // namespace mirla::config

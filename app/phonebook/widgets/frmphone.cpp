// The phonebook window: layout, books, entry list, status and texts.
#include "frmphone.h"

#include "frmeintrag.h"
#include "frmexp_imp.h"
#include "frmfind.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "common/tablefollow.h"
#include "common/twips.h"
#include "common/widgets/captionfit.h"
#include "common/widgets/listplace.h"
#include "common/widgets/plaintext.h"
#include "common/widgets/storedwidths.h"
#include "common/widgets/windowhelpers.h"
#include "entrytransfer.h"
#include "flatbar.h"
#include "bookviews.h"
#include "phonebook.h"
#include "phonebooks.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace mirla::phonebook {

// 1 from Form_Load until Form_Unload, 0 otherwise.
std::int16_t PhoneOpen = 0;

namespace {

namespace twips = mirla::twips;

const QString kSection = QStringLiteral("PhoneBook");
// The height of the title strip above the tree and the list, in twips.
constexpr std::int32_t kPicTitlesHeight = 300;
// The splitter's width in twips. The drag preview takes half of it; the grip takes at most 40.
constexpr std::int32_t kSplitterWidth = 150;
// The designed boundary and window width.
constexpr std::int32_t kDesignSplitter = 2000;
// The tree's designed share of the window is 2000/6100. Example: an inner width of 9150 gives it
// 3000.
constexpr std::int32_t kDesignWidth = 6100;

// The single window: made by Instance, cleared by Release and by the destructor.
frmPhone* g_window = nullptr;

QString T(int id) { return modLanguage::GetLangString(id); }

// Reads an integer from the PhoneBook section; def is used when the key is absent.
std::int32_t readKey(const QString& key, std::int32_t def)
{
    return mirla::ini::readInt(Settings().SettingsFile, kSection, key, def);
}

void writeKey(const QString& key, std::int32_t value)
{
    mirla::ini::writeStringOrLog(QStringLiteral("frmPhone"), Settings().SettingsFile, kSection, key,
                                 QString::number(value));
}

// One stored-width key per list column, in column order; SetColumnHeaders builds the columns from
// them.
const std::array<const char*, 8> kWidthKeys = {"S_Name",   "S_Nummer", "S_Nummer2", "S_Nummer3",
                                               "S_Adress", "S_PLZ",    "S_Ort",     "S_Beschr"};

// A small picture with a glyph, for the toolbar keys the style has no
// standard picture for.
QIcon glyphIcon(const QString& glyph, const QColor& colour)
{
    // A transparent 16 by 16 picture with a bold 14-pixel glyph centred in the given colour.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(pm.rect(), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

} // namespace

// ---- Window life ---------------------------------------------------------------

frmPhone* frmPhone::Instance()
{
    if (!g_window)
        g_window = new frmPhone;
    return g_window;
}

frmPhone* frmPhone::Existing() { return g_window; }

// Deletes the window. The destructor also clears the pointer, and the line after it keeps it
// cleared either way.
void frmPhone::Release()
{
    delete g_window;
    g_window = nullptr;
}

frmPhone::frmPhone()
{
    setObjectName(QStringLiteral("frmPhone"));
    // Closing never deletes the window. Its menus and toolbar stay between loads, and Form_Load
    // resets what belongs to a single load.
    setAttribute(Qt::WA_DeleteOnClose, false);

    central_ = new QWidget(this);
    setCentralWidget(central_);

    tbToolBar_ = new QToolBar(central_);
    tbToolBar_->setObjectName(QStringLiteral("tbToolBar"));
    tbToolBar_->setIconSize(QSize(16, 16));
    tbToolBar_->setMovable(false);

    picTitles_ = new QWidget(central_);
    picTitles_->setObjectName(QStringLiteral("picTitles"));
    // Label 0 heads the tree; label 1 heads the list and carries the book's name and counts.
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(picTitles_);
        label->setObjectName(QStringLiteral("lblTitle_%1").arg(i));
        // Book names and status texts are data: shown as written.
        label->setTextFormat(Qt::PlainText);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setIndent(4);
        label->setTextFormat(Qt::PlainText);
        lblTitle_[static_cast<std::size_t>(i)] = label;
    }

    tvTreeView_ = new BookTreeView(central_);
    mirla::captions::ShowCutNamesAsToolTips(tvTreeView_);
    lvListView_ = new PhoneListView(central_);

    imgSplitter_ = new QWidget(central_);
    imgSplitter_->setObjectName(QStringLiteral("imgSplitter"));
    imgSplitter_->setCursor(Qt::SplitHCursor);
    // eventFilter turns mouse presses, moves and releases on this strip into a boundary drag.
    imgSplitter_->installEventFilter(this);
    picSplitter_ = new QWidget(central_);
    picSplitter_->setObjectName(QStringLiteral("picSplitter"));
    // A grey bar that is shown only during a drag, as a preview of the new boundary.
    picSplitter_->setAutoFillBackground(true);
    QPalette grey = picSplitter_->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    picSplitter_->setPalette(grey);
    picSplitter_->hide();

    sbStatusBar_ = new QStatusBar(central_);
    sbStatusBar_->setObjectName(QStringLiteral("sbStatusBar"));
    sbStatusBar_->setSizeGripEnabled(false);
    panelAnzahl_ = new QLabel(sbStatusBar_);
    panelAnzahl_->setObjectName(QStringLiteral("Anzahl"));
    panelAnzahl_->setTextFormat(Qt::PlainText);
    // The progress bar lies over the left end of the status bar.
    panelAnzahl_->setContentsMargins(twips::toPixels(1500), 0, 0, 0);
    panelAnzahl_->setMinimumWidth(twips::toPixels(2400));
    panelStatus_ = new QLabel(sbStatusBar_);
    panelStatus_->setObjectName(QStringLiteral("Status"));
    panelStatus_->setTextFormat(Qt::PlainText);
    sbStatusBar_->addWidget(panelAnzahl_);
    sbStatusBar_->addWidget(panelStatus_, 1);
    prbProgressBar_ = new QProgressBar(central_);
    prbProgressBar_->setObjectName(QStringLiteral("prbProgressBar"));
    prbProgressBar_->setRange(0, 100);
    prbProgressBar_->setValue(0);
    prbProgressBar_->setTextVisible(false);

    // The menus come after the list exists, because the Del action is added to the list itself.
    buildMenus();
    buildToolbar();

    // The pictures of the tree ("closed", "open", "entry") and of the list.
    QStyle* st = style();
    QHash<QString, QIcon> listIcons;
    listIcons.insert(QStringLiteral("S"), st->standardIcon(QStyle::SP_MediaVolume));
    // Without an announcement: an empty picture, so the names stay aligned.
    QPixmap none(16, 16);
    none.fill(Qt::transparent);
    listIcons.insert(QStringLiteral("NOS"), QIcon(none));
    lvListView_->setIcons(listIcons);

    // The list's events are forwarded to the handlers named after them; the tree's events follow
    // below.
    lvListView_->onColumnClick = [this](int column) { lvListView_ColumnClick(column); };
    lvListView_->onStartDrag = [this] { lvListView_OLEStartDrag(); };
    lvListView_->onMouseDown = [this](Qt::MouseButton b) { lvListView_MouseDown(b); };
    lvListView_->onClick = [this] { lvListView_Click(); };
    lvListView_->onDoubleClick = [this] { lvListView_DblClick(); };
    lvListView_->onKeyDown = [this](int k, Qt::KeyboardModifiers m) { lvListView_KeyDown(k, m); };
    lvListView_->onKeyUp = [this](int k, Qt::KeyboardModifiers m) { lvListView_KeyUp(k, m); };
    lvListView_->onFocusIn = [this] { lvListView_GotFocus(); };

    tvTreeView_->onDragOver = [this](QDragMoveEvent* e) { tvTreeView_OLEDragOver(e); };
    tvTreeView_->onDragLeave = [this] { tvTreeView_OLEDragLeave(); };
    tvTreeView_->onDrop = [this](QDropEvent* e) { tvTreeView_OLEDragDrop(e); };
    tvTreeView_->onMouseDown = [this](Qt::MouseButton b) { tvTreeView_MouseDown(b); };
    // Choosing a node by keyboard does the same as a click: NodeClick fills the list, and Click
    // updates the title and stores the node names.
    tvTreeView_->onKeySelect = [this](QTreeWidgetItem* node) {
        tvTreeView_NodeClick(node);
        tvTreeView_Click();
    };
    connect(tvTreeView_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
        tvTreeView_NodeClick(node);
        tvTreeView_Click();
    });
    // A book another program changed is shown as it is now, its count too.
    booksFollowed_ = mirla::tables::Follow(Phonebook::BookTables, [this] {
        // A change while the window is hidden or busy is not shown here; the next refresh or load
        // shows it. busy_ keeps a long operation's list from being refilled under it.
        if (isVisible() && busy_ == 0)
            mnuViewRefresh_Click();
    });
}

frmPhone::~frmPhone()
{
    // Following stops before the window goes, so a late change cannot reach a deleted window.
    mirla::tables::Stop(booksFollowed_);
    mirla::unregisterLinkWindow(this);
    if (g_window == this)
        g_window = nullptr;
}

// The action's text starts as its object name until Me_Set_Language sets the language text. Each
// action is registered under its name so menuAction can find it later.
QAction* frmPhone::addMenuAction(QMenu* menu, const char* name, const QKeySequence& key)
{
    auto* action = menu->addAction(QString::fromUtf8(name));
    action->setObjectName(QString::fromUtf8(name));
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // A window shortcut fires anywhere in this window, but not in other windows.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    actions_.insert(action->objectName(), action);
    return action;
}

void frmPhone::buildMenus()
{
    // Only named separators are registered, so their visibility can be switched later: mnuBlank2
    // is hidden in Form_Load and mnuBlank10 is shown by Me_Set_Language.
    auto sep = [this](QMenu* menu, const char* name) {
        QAction* s = menu->addSeparator();
        if (name) {
            s->setObjectName(QString::fromUtf8(name));
            actions_.insert(s->objectName(), s);
        }
        return s;
    };
    // With no parent the menu goes on the menu bar. Its own action is registered too, so the menu
    // title gets a language text.
    auto menu = [this](QMenu* parent, const char* name) {
        QMenu* m = parent ? parent->addMenu(QString::fromUtf8(name)) : menuBar()->addMenu(QString::fromUtf8(name));
        m->setObjectName(QString::fromUtf8(name));
        m->menuAction()->setObjectName(QString::fromUtf8(name));
        actions_.insert(m->objectName(), m->menuAction());
        return m;
    };

    mnuBook_ = menu(nullptr, "mnuBook");
    connect(addMenuAction(mnuBook_, "mnuBookNew"), &QAction::triggered, this, [this] { mnuBookNew_Click(); });
    connect(addMenuAction(mnuBook_, "mnuBookedit"), &QAction::triggered, this, [this] { mnuBookedit_Click(); });
    connect(addMenuAction(mnuBook_, "mnuBookdelete"), &QAction::triggered, this, [this] { mnuBookdelete_Click(); });
    sep(mnuBook_, nullptr);
    connect(addMenuAction(mnuBook_, "mnuBookReindex"), &QAction::triggered, this, [this] { mnuBookReindex_Click(); });
    sep(mnuBook_, nullptr);
    connect(addMenuAction(mnuBook_, "mnuImportExport"), &QAction::triggered, this, [this] { mnuImportExport_Click(); });
    sep(mnuBook_, nullptr);
    connect(addMenuAction(mnuBook_, "mnuBookZadadload", QKeySequence(Qt::CTRL | Qt::Key_L)), &QAction::triggered, this,
            [this] { mnuBookZadadload_Click(); });
    connect(addMenuAction(mnuBook_, "mnuBookZadadsave", QKeySequence(Qt::CTRL | Qt::Key_S)), &QAction::triggered, this,
            [this] { mnuBookZadadsave_Click(); });
    sep(mnuBook_, "mnuBlank2");
    connect(addMenuAction(mnuBook_, "mnuBookClose"), &QAction::triggered, this, [this] { mnuBookClose_Click(); });

    mnuEdit_ = menu(nullptr, "mnuEdit");
    connect(addMenuAction(mnuEdit_, "mnuExtraswählen", QKeySequence(Qt::CTRL | Qt::Key_D)), &QAction::triggered, this,
            [this] { mnuExtraswählen_Click(); });
    connect(addMenuAction(mnuEdit_, "mnuEditHangup", QKeySequence(Qt::CTRL | Qt::Key_H)), &QAction::triggered, this,
            [this] { mnuEditHangUp_Click(); });
    mnuEintrag_ = menu(mnuEdit_, "mnuEintrag");
    connect(addMenuAction(mnuEintrag_, "mnuEintragNeu"), &QAction::triggered, this, [this] { mnuEintragNeu_Click(); });
    connect(addMenuAction(mnuEintrag_, "mnuEintragBearbeiten"), &QAction::triggered, this,
            [this] { mnuEintragBearbeiten_Click(); });
    connect(addMenuAction(mnuEdit_, "mnuEditFind", QKeySequence(Qt::CTRL | Qt::Key_F)), &QAction::triggered, this,
            [this] { mnuEditFind_Click(); });
    connect(addMenuAction(mnuEdit_, "mnuEditCut", QKeySequence(Qt::CTRL | Qt::Key_X)), &QAction::triggered, this,
            [this] { mnuEditCut_Click(); });
    connect(addMenuAction(mnuEdit_, "mnuEditCopy", QKeySequence(Qt::CTRL | Qt::Key_C)), &QAction::triggered, this,
            [this] { mnuEditCopy_Click(); });
    connect(addMenuAction(mnuEdit_, "mnuEditPaste", QKeySequence(Qt::CTRL | Qt::Key_V)), &QAction::triggered, this,
            [this] { mnuEditPaste_Click(); });
    QAction* del = addMenuAction(mnuEdit_, "mnuEintragLöschen", QKeySequence(Qt::Key_Delete));
    // Del deletes entries only while the list has the focus; in the tree's
    // label editor it stays a key of the text.
    del->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    lvListView_->addAction(del);
    connect(del, &QAction::triggered, this, [this] { mnuEintragLöschen_Click(); });
    connect(addMenuAction(mnuEdit_, "mnuEditSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A)), &QAction::triggered, this,
            [this] { mnuEditSelectAll_Click(); });

    mnuView_ = menu(nullptr, "mnuView");
    QAction* tb = addMenuAction(mnuView_, "mnuViewToolbar");
    // The check mark starts on; showToolbar and showStatusBar keep it matched to the bar.
    tb->setCheckable(true);
    tb->setChecked(true);
    connect(tb, &QAction::triggered, this, [this] { mnuViewToolbar_Click(); });
    QAction* sb = addMenuAction(mnuView_, "mnuViewStatusBar");
    sb->setCheckable(true);
    sb->setChecked(true);
    connect(sb, &QAction::triggered, this, [this] { mnuViewStatusBar_Click(); });
    mnuViewArrangeIcons_ = menu(mnuView_, "mnuViewArrangeIcons");
    // Five sort choices, mnuVAIByName_0 to _4; choice i sorts by key i.
    for (int i = 0; i < 5; ++i) {
        const QByteArray name = QStringLiteral("mnuVAIByName_%1").arg(i).toUtf8();
        QAction* a = addMenuAction(mnuViewArrangeIcons_, name.constData());
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, i] { mnuVAIByName_Click(i); });
    }
    connect(addMenuAction(mnuView_, "mnuViewRefresh", QKeySequence(Qt::Key_F5)), &QAction::triggered, this,
            [this] { mnuViewRefresh_Click(); });

    mnuExtra_ = menu(nullptr, "mnuExtra");
    connect(addMenuAction(mnuExtra_, "mnuExtraPräfixSet"), &QAction::triggered, this,
            [this] { mnuExtraPräfixSet_Click(); });
    connect(addMenuAction(mnuExtra_, "mnuExtraPräfixdel"), &QAction::triggered, this,
            [this] { mnuExtraPräfixdel_Click(); });
    // Both start hidden; Me_Set_Language shows them.
    sep(mnuExtra_, "mnuBlank10")->setVisible(false);
    QAction* translate = addMenuAction(mnuExtra_, "mnuTranslate");
    translate->setVisible(false);
    connect(translate, &QAction::triggered, this, [this] { mnuTranslate_Click(); });

    mnuHelp_ = menu(nullptr, "mnuHelp");
    connect(addMenuAction(mnuHelp_, "mnuHelpPhonebook"), &QAction::triggered, this,
            [this] { mnuHelpPhonebook_Click(); });
    connect(addMenuAction(mnuHelp_, "mnuHelpTelefon"), &QAction::triggered, this, [this] { mnuHelpTelefon_Click(); });
    connect(addMenuAction(mnuHelp_, "mnuHelpFestplatte"), &QAction::triggered, this,
            [this] { mnuHelpFestplatte_Click(); });
    connect(addMenuAction(mnuHelp_, "mnuHelpQuick"), &QAction::triggered, this, [this] { mnuHelpQuick_Click(); });
    sep(mnuHelp_, nullptr);
    connect(addMenuAction(mnuHelp_, "mnuHelpContents"), &QAction::triggered, this, [this] { mnuHelpContents_Click(); });
}

void frmPhone::buildToolbar()
{
    QStyle* st = style();
    // imlIcons: "DIAL" and "HANGUP" come with the first texts.
    const QHash<QString, QIcon> icons = {
        {QStringLiteral("addfolder"), st->standardIcon(QStyle::SP_FileDialogNewFolder)},
        {QStringLiteral("rmfolder"), st->standardIcon(QStyle::SP_TrashIcon)},
        {QStringLiteral("cut"), glyphIcon(QStringLiteral("\u2702"), QColor(0x30, 0x30, 0x90))},
        {QStringLiteral("copy"), glyphIcon(QStringLiteral("\u2750"), QColor(0x30, 0x30, 0x90))},
        {QStringLiteral("paste"), glyphIcon(QStringLiteral("\u2398"), QColor(0x30, 0x30, 0x90))},
        {QStringLiteral("add"), glyphIcon(QStringLiteral("+"), QColor(0x10, 0x80, 0x10))},
        {QStringLiteral("edit"), st->standardIcon(QStyle::SP_FileDialogDetailedView)},
        {QStringLiteral("delete"), glyphIcon(QStringLiteral("\u2715"), QColor(0xc0, 0x20, 0x20))},
        {QStringLiteral("download"), st->standardIcon(QStyle::SP_ArrowDown)},
        {QStringLiteral("upload"), st->standardIcon(QStyle::SP_ArrowUp)},
        {QStringLiteral("save"), st->standardIcon(QStyle::SP_DialogSaveButton)},
        {QStringLiteral("lt"), st->standardIcon(QStyle::SP_FileIcon)},
    };
    // The order of these keys is the toolbar's button order. DIAL and HANGUP have no picture in
    // the table and get an empty icon until Me_Set_Language gives them glyphs.
    const char* keys[] = {"addfolder", "rmfolder", "cut",      "copy",   "paste", "add",
                          "edit",      "delete",   "download", "upload", "DIAL",  "HANGUP"};
    for (const char* k : keys) {
        const QString key = QString::fromLatin1(k);
        QAction* a = tbToolBar_->addAction(icons.value(key), QString());
        a->setObjectName(key);
        a->setData(key);
        buttons_.insert(key, a);
        connect(a, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
        // A separator follows each of these four keys and splits the buttons into groups.
        if (key == QLatin1String("rmfolder") || key == QLatin1String("paste") || key == QLatin1String("delete") ||
            key == QLatin1String("upload"))
            tbToolBar_->addSeparator();
    }
}

void frmPhone::ShowWindow()
{
    // Form_Load shows the window itself, so show() is needed only when it is already loaded.
    if (!loaded())
        Form_Load();
    else
        show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void frmPhone::Form_Load()
{
    setWindowIcon(QApplication::windowIcon());
    PhoneOpen = 1;

    // With no stored Splitter the tree is fitted to its names; with no stored width the first
    // opening may widen the window (see fitTree).
    splitterLeft_ = readKey(QStringLiteral("Splitter"), kDesignSplitter);
    fitTree_ = !mirla::ini::hasKey(Settings().SettingsFile, kSection, QStringLiteral("Splitter"));
    widen_ = !mirla::ini::hasKey(Settings().SettingsFile, kSection, QStringLiteral("Fenster Width"));
    // The stored boundary stays the tree's minimum width while it is fitted.
    storedSplitter_ = splitterLeft_;
    storedWidth_ = readKey(QStringLiteral("Fenster Width"), kDesignWidth);
    storedHeight_ = readKey(QStringLiteral("Fenster Height"), 6000);
    // The max with 1 keeps a zero or negative stored size from giving an empty window.
    resize(std::max(1, twips::toPixels(storedWidth_)), std::max(1, twips::toPixels(storedHeight_)));
    // Used only when there is no primary screen.
    QSize screen(1024, 768);
    if (QScreen* s = QGuiApplication::primaryScreen())
        screen = s->geometry().size();
    const double sw = twips::fromPixels(screen.width()), sh = twips::fromPixels(screen.height());
    // The default position centres the window. Example: a screen 19200 twips wide and the default
    // width 6100 give a left edge of 6550.
    storedLeft_ =
        readKey(QStringLiteral("Fenster Left"), static_cast<std::int32_t>(std::lround((sw - storedWidth_) / 2)));
    storedTop_ =
        readKey(QStringLiteral("Fenster Top"), static_cast<std::int32_t>(std::lround((sh - storedHeight_) / 2)));
    move(twips::toPixels(storedLeft_), twips::toPixels(storedTop_));
    basCommon::KeepOnScreen(this);

    // The telephone commands stay hidden for every model.
    for (const char* name : {"mnuBookZadadload", "mnuBookZadadsave", "mnuBlank2", "mnuHelpTelefon"})
        if (QAction* a = menuAction(QString::fromUtf8(name)))
            a->setVisible(false);
    for (const char* key : {"upload", "download"})
        if (QAction* a = toolButton(QString::fromLatin1(key)))
            a->setVisible(false);

    // The copy buffer of the previous load is emptied.
    colCopyKeys.reset();
    colCopyEntries.clear();

    // The window object outlives a close, but the bars' choice and the sort
    // belong to one load: every load starts with both bars and unsorted.
    showToolbar(true);
    showStatusBar(true);
    lvListView_->setSortKey(0);
    lvListView_->setSorted(false);
    CheckSortMenu();

    // Stored column widths load before the language texts, so Me_Set_Language fits only the
    // columns never sized.
    SetColumnHeaders();
    Me_Set_Language();
    SetStatus();
    Flatbar::SetFlatBar(tbToolBar_, true);

    // A stored book outside the list falls back to 1. FillTreeView then raises anything below 2 to
    // 2, since book 1 has no node.
    actualBook_ = static_cast<std::int16_t>(readKey(QStringLiteral("ActualBook"), 1));
    if (outsideBooks(actualBook_))
        actualBook_ = 1;

    // The bar and the count show a transfer: one that ended while the window
    // was closed left its last values, which the link no longer updates.
    linkSetProgress(0, {});
    mirla::registerLinkWindow(this);
    // The window is shown before the layout so the central area has its real size. The refresh
    // fills the tree that fitTree then measures.
    show();
    Form_Resize();
    mnuViewRefresh_Click();
    fitTree();
}

void frmPhone::fitTree()
{
    // Until the user moves the boundary, the tree is as wide as its names
    // need (never narrower than designed), as far as the list keeps the room
    // for every book's whole title (name and counts), or at least the share
    // of the window the design gives it: a name too long for that is cut in
    // the tree and in the title. Choosing a book never moves the boundary;
    // a resize fits it again (fittedTree). The first opening from a fresh
    // program folder widens the window for the names and the whole titles,
    // by half at most (a quarter does not hold the name the program gives
    // the first book beside its title in German or Dutch; a name longer than
    // that, as an import's whole path, stays cut); the closes store that
    // size, so every later opening has the same.
    if (!fitTree_ || isMinimized())
        return;
    // The widening runs once per load, and only when no width was stored.
    if (std::exchange(widen_, false)) {
        const std::int32_t names = treeNamesWidth();
        const std::int32_t now = twips::fromPixels(width());
        // Example: now 6100, names 3000, widest title 4000, inner 6000 gives
        // 6100+3000+180+4000-6000 = 7280. That is below the cap of 6100+3050 = 9150, so the window
        // grows to 7280.
        const std::int32_t widened =
            std::min(now + names + 180 + widestTitle(std::numeric_limits<std::int32_t>::max()) - innerWidth(),
                     storedWidth_ + storedWidth_ / 2);
        if (widened > now) {
            // The growth in pixels; half of it moves the left edge so a centred window stays
            // centred.
            const int grown = twips::toPixels(widened) - width();
            resize(width() + grown, height());
            // A window placed by default stays centred.
            if (!mirla::ini::hasKey(Settings().SettingsFile, kSection, QStringLiteral("Fenster Left")))
                move(x() - grown / 2, y());
            basCommon::KeepOnScreen(this);
        }
    }
    SizeControls(fittedTree());
}

std::int32_t frmPhone::treeNamesWidth() const
{
    // Never narrower than the stored boundary, which is the designed 2000 when nothing was stored.
    return std::max(storedSplitter_, twips::fromPixels(mirla::captions::TreeNamesWidth(tvTreeView_)));
}

std::int32_t frmPhone::fittedTree() const
{
    const std::int32_t inner = innerWidth();
    // The tree's share of the window in the design: the default boundary in
    // the default width.
    const std::int32_t designed = static_cast<std::int32_t>(std::int64_t(inner) * kDesignSplitter / kDesignWidth);
    const std::int32_t titlesWhole = inner - 180 - widestTitle(std::numeric_limits<std::int32_t>::max());
    // Example: inner 9150 gives designed 3000. A widest title of 5000 gives 9150-180-5000 = 3970
    // for the whole titles. Names needing 4500 are cut to min(4500, 3970) = 3970, and the stored
    // 2000 is below that, so the boundary is 3970.
    return std::max(storedSplitter_, std::min(treeNamesWidth(), std::max(titlesWhole, designed)));
}

// Callers pass the largest int, so every book's title counts. A smaller most leaves out the names
// whose titles are wider than it.
std::int32_t frmPhone::widestTitle(std::int32_t most) const
{
    // The counts as the largest book gives them, all of its entries marked.
    std::int32_t entries = lvListView_->count();
    QStringList names;
    if (Phonebook::Phonebooks)
        for (int i = 2; i <= Phonebook::Phonebooks->Count(); ++i)
            if (auto book = Phonebook::Phonebooks->Item(i)) {
                entries = std::max(entries, book->EintragCount());
                names << book->Name();
            }
    const QString counts = QStringLiteral(":     ") + titleCounts(entries, entries);
    const QLabel* label = lblTitle_[1];
    const QFontMetrics fm = label->fontMetrics();
    // frame is the label's width beyond its text's advance: its frame and indent, plus one pixel.
    const int frame = mirla::captions::LabelTextWidth(label) - fm.horizontalAdvance(label->text()) + 1;
    // A name cut to nothing but its ellipsis.
    int widest = fm.horizontalAdvance(QChar(0x2026) + counts) + frame;
    for (const QString& name : names) {
        const int title = fm.horizontalAdvance(name + counts) + frame;
        if (twips::fromPixels(title) <= most)
            widest = std::max(widest, title);
    }
    return twips::fromPixels(widest);
}

// Activating the window restores it when it is minimized.
void frmPhone::Form_Activate()
{
    if (isMinimized())
        showNormal();
}

void frmPhone::Form_Resize()
{
    // SizeControls sets laying_ while it places; a resize arriving meanwhile is ignored rather
    // than starting another layout inside it.
    if (laying_)
        return;
    // The window is never narrower than 3000 twips; the resize brings this method back with the
    // new width.
    if (twips::fromPixels(width()) < 3000)
        resize(twips::toPixels(3000), height());
    if (!isMinimized()) {
        // A fitted boundary fits the new width, so the list keeps its room.
        SizeControls(fitTree_ ? fittedTree() : splitterLeft_);
    } else {
        update();
    }
    // The progress bar is placed only while the status bar it lies over is shown.
    if (sbStatusBar_->isVisibleTo(this))
        placeProgressBar();
}

void frmPhone::Form_QueryUnload()
{
    if (!Phonebook::Phonebooks)
        return;
    auto quick = Phonebook::Phonebooks->Item(QStringLiteral("QUICK"));
    // Only a quick-dial book whose Changed flag is exactly 1 needs the main window to lay out
    // again.
    if (!quick || quick->Changed() != 1)
        return;
    // The main window shows the quick-dial book: its layout runs again.
    if (auto* main = mirla::Services().mainWindow)
        if (auto* w = qobject_cast<QWidget*>(main->window())) {
            // A resize event with equal old and new sizes makes the main window run its layout
            // without changing size.
            QResizeEvent ev(w->size(), w->size());
            QCoreApplication::sendEvent(w, &ev);
        }
}

void frmPhone::Form_Unload()
{
    // The find dialog saves its choices before the window unloads.
    if (find_ && find_->isLoaded()) {
        find_->Form_Unload();
        find_->hide();
    }
    colCopyKeys.reset();
    colCopyEntries.clear();
    // An import and export wizard still open exports what the list showed.
    frmExp_Imp::ListClosing(*lvListView_);
    // The current book is stored and then cleared for this load.
    writeKey(QStringLiteral("ActualBook"), actualBook_);
    actualBook_ = 0;
    // A minimized window's geometry is not stored; the last stored values stay.
    if (!isMinimized()) {
        writeKey(QStringLiteral("Fenster Width"), twips::toStore(storedWidth_, width()));
        writeKey(QStringLiteral("Fenster Height"), twips::toStore(storedHeight_, height()));
        writeKey(QStringLiteral("Fenster Left"), twips::toStore(storedLeft_, x()));
        writeKey(QStringLiteral("Fenster Top"), twips::toStore(storedTop_, y()));
        // A boundary the tree's fit chose is not the user's: the next start fits again.
        if (!fitTree_)
            writeKey(QStringLiteral("Splitter"), splitterLeft_);
    }
    // A failed write of the column widths is only logged; the unload goes on.
    if (auto* widths = mirla::columns::MadeWidthsOf(lvListView_); widths && !widths->save())
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("frmPhone: column widths not written to ") + Settings().SettingsFile);
    // Renamed tree nodes are copied into the books before the book list is saved.
    StoreNodeNames();
    Phonebook::Phonebooks_SaveIni();
    mirla::unregisterLinkWindow(this);
    PhoneOpen = 0;
}

void frmPhone::Unload()
{
    // An unloaded window is only hidden, so nothing is stored twice.
    if (!loaded()) {
        hide();
        return;
    }
    Form_QueryUnload();
    Form_Unload();
    hide();
}

void frmPhone::closeEvent(QCloseEvent* e)
{
    // A close through the title bar stores the same things as Unload.
    if (loaded()) {
        Form_QueryUnload();
        Form_Unload();
    }
    e->accept();
}

void frmPhone::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmPhone::paintEvent(QPaintEvent* e)
{
    // The sort checks are set on every paint, so they follow the list's sort whatever changed it.
    CheckSortMenu();
    QMainWindow::paintEvent(e);
}

void frmPhone::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    Form_Resize();
}

// ---- Layout ---------------------------------------------------------------------

int frmPhone::innerWidth() const { return twips::fromPixels(central_->width()); }
int frmPhone::innerHeight() const { return twips::fromPixels(central_->height()); }

void frmPhone::place(QWidget* w, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    // Sizes below zero become zero, so a window narrower than the design gives empty controls
    // rather than negative sizes.
    w->setGeometry(twips::toPixels(left), twips::toPixels(top), std::max(0, twips::toPixels(width)),
                   std::max(0, twips::toPixels(height)));
}

// x is the tree's width in twips and is kept between 1500 and W-1500. Example: W 2800 makes x 1500
// and then 1300, so the upper limit wins.
void frmPhone::SizeControls(std::int32_t x)
{
    laying_ = true;
    // The central area follows the window at once, also before it is shown.
    if (!isVisible())
        layout()->activate();
    const std::int32_t W = innerWidth();
    const std::int32_t H = innerHeight();
    if (x < 1500)
        x = 1500;
    if (x > W - 1500)
        x = W - 1500;

    const bool toolbarShown = tbToolBar_->isVisibleTo(this);
    const bool statusShown = sbStatusBar_->isVisibleTo(this);
    const std::int32_t tbHeight = twips::fromPixels(tbToolBar_->sizeHint().height());
    const std::int32_t sbHeight = twips::fromPixels(sbStatusBar_->sizeHint().height());
    place(tbToolBar_, 0, 0, W, tbHeight);
    const std::int32_t titlesTop = toolbarShown ? tbHeight : 0;
    place(picTitles_, 0, titlesTop, W, kPicTitlesHeight);
    if (statusShown)
        place(sbStatusBar_, 0, H - sbHeight, W, sbHeight);

    const std::int32_t treeWidth = x;
    // The boundary after clamping; Form_Unload stores it when the user chose it.
    splitterLeft_ = x;
    const std::int32_t listLeft = x + 40;
    // Example: W 6000 and x 2000 put the list at 2040 with width 3860, so it ends 100 twips from
    // the right.
    const std::int32_t listWidth = W - (treeWidth + 140);
    place(lblTitle_[0], 0, 0, treeWidth, kPicTitlesHeight);
    place(lblTitle_[1], listLeft + 20, 0, listWidth - 40, kPicTitlesHeight);
    // The title is cut again because its label's width has just changed.
    showTitle();
    const std::int32_t top = toolbarShown ? tbHeight + kPicTitlesHeight : kPicTitlesHeight;
    const std::int32_t height =
        statusShown ? H - (sbHeight + titlesTop + kPicTitlesHeight) : H - (titlesTop + kPicTitlesHeight);
    place(tvTreeView_, 0, top, treeWidth, height);
    place(lvListView_, listLeft, top, listWidth, height);
    // The grip is at most 40 twips wide and fills the gap between the tree and the list; it is
    // raised so it receives the mouse.
    place(imgSplitter_, x, top, kSplitterWidth > 40 ? 40 : kSplitterWidth, height);
    imgSplitter_->raise();
    laying_ = false;
}

void frmPhone::placeProgressBar()
{
    const std::int32_t H = innerHeight();
    // The bar sits at the status bar's left end, 30 twips above the bottom, and is raised above
    // it.
    place(prbProgressBar_, 60, H - 30 - 180, 1395, 180);
    prbProgressBar_->raise();
}

void frmPhone::imgSplitter_MouseDown()
{
    const QRect g = imgSplitter_->geometry();
    picSplitterLeft_ = splitterLeft_;
    // The preview bar starts on the current boundary, as tall as the grip.
    place(picSplitter_, splitterLeft_, twips::fromPixels(g.top()), kSplitterWidth / 2,
          twips::fromPixels(g.height()) - 20);
    picSplitter_->show();
    picSplitter_->raise();
    splitterDrag_ = true;
}

void frmPhone::imgSplitter_MouseMove(std::int32_t x)
{
    if (!splitterDrag_)
        return;
    // x is the mouse position inside the grip. The grip's left edge is the boundary, so adding x
    // gives the new boundary.
    std::int32_t pos = splitterLeft_ + x;
    const std::int32_t W = innerWidth();
    // The preview stops at 500 twips from either edge. SizeControls later clamps to 1500, so a
    // drop at 800 ends at 1500.
    if (pos < 500)
        pos = 500;
    if (pos > W - 500)
        pos = W - 500;
    picSplitterLeft_ = pos;
    picSplitter_->move(twips::toPixels(pos), picSplitter_->y());
}

void frmPhone::imgSplitter_MouseUp()
{
    if (!splitterDrag_)
        return;
    SizeControls(picSplitterLeft_);
    picSplitter_->hide();
    splitterDrag_ = false;
    // From now on the boundary is the user's: resizes keep it and Form_Unload stores it.
    fitTree_ = false;
}

bool frmPhone::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == imgSplitter_) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            // Only the left button starts a drag; every press on the grip is consumed either way.
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                imgSplitter_MouseDown();
            return true;
        case QEvent::MouseMove:
            imgSplitter_MouseMove(
                twips::fromPixels(static_cast<int>(std::lround(static_cast<QMouseEvent*>(e)->position().x()))));
            return true;
        case QEvent::MouseButtonRelease:
            imgSplitter_MouseUp();
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

// ---- Helpers ----------------------------------------------------------------------

void frmPhone::setHourglass(bool on)
{
    // busy_ keeps the followed table's refresh, the popups and the column sort from running during
    // the operation.
    busy_ = on ? 1 : 0;
    if (on)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void frmPhone::popup(QMenu* menu)
{
    // A popupMenu handler, when one is set, replaces the default popup at the cursor.
    if (popupMenu) {
        popupMenu(menu);
        return;
    }
    menu->popup(QCursor::pos());
}

QAction* frmPhone::menuAction(const QString& objectName) const { return actions_.value(objectName); }
QAction* frmPhone::toolButton(const QString& key) const { return buttons_.value(key); }
frmFind* frmPhone::findDialog() const { return find_; }

QString frmPhone::panelText(const QString& key) const
{
    if (key == QLatin1String("Anzahl"))
        return panelAnzahl_->text();
    if (key == QLatin1String("Status"))
        return panelStatus_->text();
    // Keys other than Anzahl and Status give an empty text.
    return {};
}

void frmPhone::setPanelText(const QString& key, const QString& text)
{
    if (key == QLatin1String("Anzahl"))
        panelAnzahl_->setText(text);
    else if (key == QLatin1String("Status"))
        panelStatus_->setText(text);
}

std::shared_ptr<clsPhonebook> frmPhone::currentBook() const
{
    if (outsideBooks(actualBook_))
        return nullptr;
    return Phonebook::Phonebooks->Item(actualBook_);
}

int frmPhone::bookIndexOfNode(const QTreeWidgetItem* node)
{
    if (!node)
        return 0;
    // A book node's key is "C" followed by its index, so "C3" gives 3. The roots' keys "P" and "Q"
    // have no number and give 0, which outsideBooks rejects.
    const QString key = node->data(0, Qt::UserRole).toString();
    bool ok = false;
    const int n = key.mid(1).toInt(&ok);
    return ok ? n : 0;
}

QList<double> frmPhone::markedKeys() const { return EntryTransfer::MarkedKeys(*lvListView_); }

QList<QByteArray> frmPhone::markedEntries() const { return EntryTransfer::MarkedEntries(*lvListView_); }

void frmPhone::rowsGone()
{
    clsPhonebook::TellRowsGone(this);
    mnuViewRefresh_Click();
}

bool frmPhone::outsideBooks(int index)
{
    // Book indexes run from 1 to Count; without a book list every index is outside.
    return !Phonebook::Phonebooks || index < 1 || index > Phonebook::Phonebooks->Count();
}

void frmPhone::fillList(const std::shared_ptr<clsPhonebook>& book)
{
    // The same book filled again (another program's write, a refresh)
    // keeps the entries the user marked, the current one and the view by
    // the entries, not by their rows: an entry written meanwhile sorts in
    // between, and the row at the current one's place holds another.
    std::optional<mirla::widgets::ListPlace> place;
    // Only a refill of the book listed last keeps the place; another book starts at the top.
    if (book && listed_.lock() == book)
        place.emplace(lvListView_, [this](const QModelIndex& i) {
            const PhoneListItem* row = lvListView_->row(i.row() + 1);
            // Rows are 1-based, hence the +1. The key is written with 17 significant digits so the
            // double is kept exactly, then a 0x1E separator and the entry bytes.
            return row ? QByteArray::number(row->tag(), 'g', 17) + '\x1e' + row->entry() : QByteArray();
        });
    if (book)
        book->DisplayInList(lvListView_, -1);
    else
        lvListView_->clear();
    if (place)
        place->restore();
    // listed_ is only compared through lock(), so the list never keeps a book alive.
    listed_ = book;
    // Columns the program sizes show the entries they hold now whole.
    if (auto* widths = mirla::columns::MadeWidthsOf(lvListView_))
        widths->grow();
}

void frmPhone::linkSetProgress(int barValue, const QString& countText)
{
    prbProgressBar_->setValue(std::clamp(barValue, 0, 100));
    setPanelText(QStringLiteral("Anzahl"), countText);
}

// ---- Tree and books ------------------------------------------------------------------

void frmPhone::mnuViewRefresh_Click()
{
    setHourglass(true);
    // Without a valid book the tree is left as it was and only the list is emptied.
    if (!outsideBooks(actualBook_)) {
        FillTreeView();
        fillList(currentBook());
    } else {
        lvListView_->clear();
    }
    UpdateTitle();
    setHourglass(false);
}

void frmPhone::FillTreeView()
{
    tvTreeView_->clear();
    // Book 1 has no node, so the current book is at least 2.
    if (actualBook_ < 2)
        actualBook_ = 2;
    QStyle* st = style();
    QIcon folder = st->standardIcon(QStyle::SP_DirClosedIcon);
    folder.addPixmap(st->standardIcon(QStyle::SP_DirOpenIcon).pixmap(16, 16), QIcon::Selected);
    const QIcon entry = st->standardIcon(QStyle::SP_FileIcon);
    auto root = [&](const QString& key, const QString& text) {
        auto* node = new QTreeWidgetItem(tvTreeView_, QStringList{text});
        node->setData(0, Qt::UserRole, key);
        node->setIcon(0, folder);
        // Node texts can be edited in place; StoreNodeNames copies them back to the books as their
        // names.
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        node->setExpanded(true);
        return node;
    };
    QTreeWidgetItem* p = root(QStringLiteral("P"), T(3934));
    QTreeWidgetItem* q = root(QStringLiteral("Q"), QStringLiteral("Sonstige"));
    if (!Phonebook::Phonebooks)
        return;
    for (int i = 2; i <= Phonebook::Phonebooks->Count(); ++i) {
        auto book = Phonebook::Phonebooks->Item(i);
        if (!book)
            continue;
        QTreeWidgetItem* parent = p;
        QString text = book->Name();
        // The QUICK, NEW and MACRO books go under the second root, the quick-dial book with a
        // fixed name; every other book goes under the first.
        if (book->Key == QLatin1String("QUICK")) {
            parent = q;
            text = QStringLiteral("Quickdial");
        } else if (book->Key == QLatin1String("NEW") || book->Key == QLatin1String("MACRO")) {
            parent = q;
        }
        auto* node = new QTreeWidgetItem(parent, QStringList{text});
        node->setData(0, Qt::UserRole, QStringLiteral("C%1").arg(i));
        node->setIcon(0, entry);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        node->setExpanded(true);
        // The current book's node is selected, which is how the tree shows which list is open.
        if (i == actualBook_)
            tvTreeView_->setCurrentItem(node);
    }
}

void frmPhone::StoreNodeNames()
{
    if (!Phonebook::Phonebooks)
        return;
    for (QTreeWidgetItemIterator it(tvTreeView_); *it; ++it) {
        const int index = bookIndexOfNode(*it);
        // Root nodes give index 0 and are skipped.
        if (!outsideBooks(index))
            if (auto book = Phonebook::Phonebooks->Item(index))
                book->Name((*it)->text(0));
    }
}

void frmPhone::tvTreeView_NodeClick(QTreeWidgetItem* node)
{
    const int index = bookIndexOfNode(node);
    // A click on a root empties the list and clears the current book, so the entry commands do
    // nothing until a book is chosen.
    if (outsideBooks(index)) {
        lvListView_->clear();
        actualBook_ = 0;
        return;
    }
    setHourglass(true);
    fillList(Phonebook::Phonebooks->Item(index));
    actualBook_ = static_cast<std::int16_t>(index);
    setHourglass(false);
}

void frmPhone::tvTreeView_Click()
{
    UpdateTitle();
    StoreNodeNames();
}

void frmPhone::tvTreeView_MouseDown(Qt::MouseButton button)
{
    if (button == Qt::RightButton && !busy())
        popup(mnuBook_);
}

void frmPhone::mnuBookNew_Click()
{
    if (!Phonebook::Phonebooks)
        return;
    // The tree and the saved list are refreshed even when the new book failed.
    if (!Phonebook::Phonebooks->AddNew(T(3660), [](clsPhonebook& book) { return book.DBOpen(-1); }))
        mirla::prompt().message(QStringLiteral("Create  new Phonebook: failed !"), mirla::PromptButtons::Ok,
                                mirla::PromptIcon::None, {}, this);
    Phonebook::Phonebooks_SaveIni();
    FillTreeView();
}

void frmPhone::mnuBookedit_Click()
{
    if (QTreeWidgetItem* node = tvTreeView_->currentItem())
        tvTreeView_->editItem(node, 0);
}

void frmPhone::mnuBookdelete_Click()
{
    QTreeWidgetItem* node = tvTreeView_->currentItem();
    if (!node || !Phonebook::Phonebooks)
        return;
    const int index = bookIndexOfNode(node);
    // Book 1 and the QUICK, NEW and MACRO books are never deleted; asking for one shows a message.
    if (index >= 2 && index <= Phonebook::Phonebooks->Count()) {
        auto book = Phonebook::Phonebooks->Item(index);
        if (book && book->Key != QLatin1String("NEW") && book->Key != QLatin1String("MACRO") &&
            book->Key != QLatin1String("QUICK")) {
            const QString question = T(1190) + node->text(0) + QStringLiteral("?");
            if (mirla::prompt().message(question, mirla::PromptButtons::YesNo, mirla::PromptIcon::Question, {}, this) ==
                mirla::PromptResult::Yes) {
                // The book's table is closed before its files are deleted and it is taken out of
                // the list.
                book->DBClose();
                book->DeleteDBFiles(0);
                Phonebook::Phonebooks->Remove(index);
                // Falls back to book 1, which FillTreeView in the refresh raises to 2.
                actualBook_ = 1;
                mnuViewRefresh_Click();
            }
        } else {
            mirla::prompt().message(T(1194), mirla::PromptButtons::Ok, mirla::PromptIcon::Information, {}, this);
        }
    }
    Phonebook::Phonebooks_SaveIni();
}

void frmPhone::mnuBookReindex_Click()
{
    setHourglass(true);
    if (Phonebook::Phonebooks)
        Phonebook::Phonebooks->ReIndexAndRepair();
    setHourglass(false);
}

void frmPhone::mnuBookZadadload_Click()
{
    // Runs only while no transfer is going on; the list, the tree and the toolbar are off until
    // the load returns.
    if (!Num_module::TransferIdle())
        return;
    Me_enable(0);
    if (auto* link = mirla::Services().phoneLink)
        link->phonebookLoad();
    Me_enable(-1);
}

void frmPhone::mnuBookZadadsave_Click()
{
    int capacity = 0;
    // Each phone type has its own capacity. Type 3 sends nothing, and unknown types skip the count
    // check.
    switch (Settings().PhoneType) {
    case 0:
    case 1:
        capacity = 150;
        break;
    case 2:
        capacity = 600;
        break;
    case 3:
        return;
    case 4:
        capacity = 40;
        break;
    default:
        break;
    }
    if (capacity > 0) {
        // Book 1 as its table holds it, which is what the wizard sends:
        // start-up leaves the book closed. A table that does not open is
        // told by the wizard.
        std::int32_t count = 0;
        if (Phonebook::Phonebooks)
            if (auto first = Phonebook::Phonebooks->Item(1); first && first->OpenIfClosed() == 0)
                count = first->EintragCount();
        // Example: type 2 with 650 entries in book 1 exceeds 600; the user is told and nothing is
        // sent.
        if (count > capacity) {
            const QString text = T(3921) + QStringLiteral("\r\n") + T(3922) + QStringLiteral(" %1 ").arg(capacity) +
                T(3923) + QStringLiteral("\r\n") + T(3924);
            mirla::prompt().message(text, mirla::PromptButtons::Ok, mirla::PromptIcon::Information, {}, this);
            return;
        }
    }
    if (auto* link = mirla::Services().phoneLink)
        link->wizardNow();
    Me_enable(-1);
}

void frmPhone::mnuBookClose_Click() { Unload(); }

void frmPhone::Me_enable(int on_off)
{
    // Any nonzero value enables.
    const bool on = on_off != 0;
    lvListView_->setEnabled(on);
    tvTreeView_->setEnabled(on);
    if (Settings().PhoneType == 3) {
        for (const char* name : {"mnuBookZadadload", "mnuBookZadadsave"})
            if (QAction* a = menuAction(QString::fromLatin1(name)))
                a->setVisible(false);
        for (const char* key : {"upload", "download"})
            if (QAction* a = toolButton(QString::fromLatin1(key)))
                a->setVisible(false);
    }
    if (QAction* a = menuAction(QStringLiteral("mnuBookReindex")))
        a->setEnabled(on);
    tbToolBar_->setEnabled(on);
    if (on) {
        // Enabling rebuilds the tree that disabling emptied, and refills the list.
        FillTreeView();
        mnuViewRefresh_Click();
        setHourglass(false);
    } else {
        setHourglass(true);
        tvTreeView_->clear();
    }
    SetStatus();
}

// ---- Entry list and status ------------------------------------------------------------

void frmPhone::SetColumnHeaders()
{
    lvListView_->setColumnCount(8);
    // Number, Number 2 and Number 3 show a whole number, and so does the
    // name beside its icon: an entry made for a caller no book knew is named
    // by the number.
    QList<mirla::columns::Column> columns;
    for (int i = 0; i < 8; ++i) {
        mirla::columns::Column c{QString::fromLatin1(kWidthKeys[static_cast<std::size_t>(i)]), 900, {}};
        if (i <= 3)
            c.needs = [list = lvListView_, i] { return mirla::captions::NumberColumnWidth(list, i, {}, i == 0); };
        columns << c;
    }
    mirla::columns::StoredWidths* widths = mirla::columns::WidthsOf(lvListView_, Settings().SettingsFile, kSection);
    // The columns are set before the stored widths are loaded into them.
    widths->setColumns(columns);
    widths->load();
    lvListView_->setSmallIcons(true);
}

void frmPhone::UpdateTitle()
{
    int marked = 0;
    // Rows are 1-based; only marked rows count toward the marked figure.
    for (int i = 1; i <= lvListView_->count(); ++i)
        if (PhoneListItem* r = lvListView_->row(i); r && r->marked())
            ++marked;
    const auto book = currentBook();
    setTitle(book ? book->Name() : QString(), book ? QStringLiteral(":     ") : QString(),
             titleCounts(lvListView_->count(), marked));
}

QString frmPhone::titleCounts(int count, int marked) const
{
    return T(3821) + QStringLiteral(" ") + QString::number(count) + QStringLiteral(" (") + QString::number(marked) +
        QStringLiteral(" ") + T(3822) + QStringLiteral(")");
}

void frmPhone::setTitle(const QString& name, const QString& separator, const QString& counts)
{
    titleName_ = name;
    titleRest_ = separator + counts;
    showTitle();
}

void frmPhone::showTitle()
{
    // A book name too long for the title is cut there, the counts after it
    // stay whole, and the whole title shows as the tooltip.
    QLabel* label = lblTitle_[1];
    const QFontMetrics fm = label->fontMetrics();
    const QString whole = titleName_ + titleRest_;
    const int frame = mirla::captions::LabelTextWidth(label) - fm.horizontalAdvance(label->text());
    const int room = label->width() - frame;
    QString shown = whole;
    // Example: "Long name:     Entries 5 (0 marked)" too wide for the label keeps the counts whole
    // and ends the name in an ellipsis in the remaining room, down to zero.
    if (!titleName_.isEmpty() && fm.horizontalAdvance(whole) > room)
        shown = fm.elidedText(titleName_, Qt::ElideRight, std::max(0, room - fm.horizontalAdvance(titleRest_))) +
            titleRest_;
    label->setText(shown);
    // The tooltip is set only when the title was cut.
    label->setToolTip(shown == whole ? QString() : mirla::plaintext::ToolTip(whole));
}

void frmPhone::CheckSortMenu()
{
    for (int i = 0; i < 5; ++i)
        if (QAction* a = menuAction(QStringLiteral("mnuVAIByName_%1").arg(i)))
            a->setChecked(lvListView_->sorted() && lvListView_->sortKey() == i);
}

void frmPhone::SetStatus()
{
    const std::int16_t state = mirla::Services().phoneLink ? mirla::Services().phoneLink->transferState() : 0;
    // The status text changes only when the transfer state differs from the last one shown; a
    // state outside 0 to 4 keeps the old text.
    if (!statusShown_ || state != statusState_) {
        if (state >= 0 && state <= 4)
            setPanelText(QStringLiteral("Status"), T(3940 + state));
        statusState_ = state;
        statusShown_ = true;
    }
    const std::int16_t call = mirla::Services().callHandling ? mirla::Services().callHandling->callState() : 0;
    // Upload and download follow the call state; dial and hang up follow the transfer state.
    for (const char* key : {"upload", "download"})
        if (QAction* a = toolButton(QString::fromLatin1(key)))
            a->setEnabled(call == 0);
    for (const char* name : {"mnuBookZadadload", "mnuBookZadadsave"})
        if (QAction* a = menuAction(QString::fromLatin1(name)))
            a->setEnabled(call == 0);
    for (const char* key : {"DIAL", "HANGUP"})
        if (QAction* a = toolButton(QString::fromLatin1(key)))
            a->setEnabled(state == 0);
    for (const char* name : {"mnuExtraswählen", "mnuEditHangup"})
        if (QAction* a = menuAction(QString::fromUtf8(name)))
            a->setEnabled(state == 0);
}

void frmPhone::Me_Set_Language()
{
    setWindowTitle(T(3700));
    auto text = [this](const char* name, const QString& t) {
        if (QAction* a = menuAction(QString::fromUtf8(name)))
            a->setText(t);
    };
    const std::pair<const char*, int> items[] = {
        {"mnuBook", 3710},
        {"mnuBookNew", 3711},
        {"mnuBookedit", 3712},
        {"mnuBookdelete", 3713},
        {"mnuBookReindex", 954},
        {"mnuImportExport", 3714},
        {"mnuBookZadadload", 3715},
        {"mnuBookZadadsave", 3716},
        {"mnuBookClose", 3717},
        {"mnuEdit", 3730},
        {"mnuExtraswählen", 3793},
        {"mnuEditHangup", 3101},
        {"mnuEintrag", 3731},
        {"mnuEintragNeu", 3732},
        {"mnuEintragBearbeiten", 3733},
        {"mnuEditFind", 3739},
        {"mnuEditCut", 3735},
        {"mnuEditCopy", 3736},
        {"mnuEditPaste", 3737},
        {"mnuEintragLöschen", 3740},
        {"mnuEditSelectAll", 3738},
        {"mnuView", 3750},
        {"mnuViewToolbar", 3751},
        {"mnuViewStatusBar", 3752},
        {"mnuViewArrangeIcons", 3753},
        {"mnuVAIByName_0", 3754},
        {"mnuVAIByName_1", 3755},
        {"mnuVAIByName_2", 3756},
        {"mnuVAIByName_3", 3757},
        {"mnuVAIByName_4", 3758},
        {"mnuViewRefresh", 3760},
        {"mnuExtra", 3790},
        {"mnuExtraPräfixSet", 3791},
        {"mnuExtraPräfixdel", 3792},
        {"mnuTranslate", 3794},
        {"mnuHelp", 3770},
        {"mnuHelpContents", 3771},
        {"mnuHelpPhonebook", 3774},
        {"mnuHelpTelefon", 3775},
        {"mnuHelpFestplatte", 3776},
        {"mnuHelpQuick", 3777},
    };
    for (const auto& [name, id] : items)
        text(name, T(id));
    // The translate command and its separator are shown on every language change, though
    // buildMenus hid them.
    if (QAction* a = menuAction(QStringLiteral("mnuTranslate")))
        a->setVisible(true);
    if (QAction* a = menuAction(QStringLiteral("mnuBlank10")))
        a->setVisible(true);

    const std::pair<const char*, int> tips[] = {
        {"addfolder", 3800}, {"rmfolder", 3801}, {"cut", 3735},  {"copy", 3736},
        {"paste", 3737},     {"add", 3802},      {"edit", 3803}, {"delete", 3804},
        {"download", 3715},  {"upload", 3716},   {"DIAL", 3172}, {"HANGUP", 3174},
    };
    for (const auto& [key, id] : tips)
        if (QAction* a = toolButton(QString::fromLatin1(key))) {
            a->setToolTip(T(id));
            a->setText(T(id));
        }

    lblTitle_[0]->setText(T(3820));
    // Until UpdateTitle runs, the list's title shows only the counts text, with no book name.
    setTitle({}, {}, T(3821));
    const QString number = T(972);
    lvListView_->setHeaderLabels(
        {T(971), number, number + QStringLiteral(" 2"), number + QStringLiteral(" 3"), T(973), T(974), T(975), T(976)});
    // Columns the user never sized show their whole titles.
    if (auto* widths = mirla::columns::MadeWidthsOf(lvListView_))
        widths->fit();

    // The dial glyphs are added only on the first language change of this window object.
    if (!dialImagesAdded_) {
        dialImagesAdded_ = true;
        if (QAction* a = toolButton(QStringLiteral("DIAL")))
            a->setIcon(glyphIcon(QStringLiteral("\u260E"), QColor(0x10, 0x80, 0x10)));
        if (QAction* a = toolButton(QStringLiteral("HANGUP")))
            a->setIcon(glyphIcon(QStringLiteral("\u260E"), QColor(0xc0, 0x20, 0x20)));
    }
    SetStatus();
}

void frmPhone::lvListView_ColumnClick(int column)
{
    if (busy())
        return;
    // Columns arrive 1-based and sort keys are 0-based: the first column sorts by key 0.
    lvListView_->setSortKey(column - 1);
    lvListView_->setSorted(true);
    if (QTreeWidgetItem* current = lvListView_->currentItem())
        lvListView_->scrollToItem(current);
    CheckSortMenu();
}

void frmPhone::lvListView_Click()
{
    UpdateTitle();
    // The button was remembered by MouseDown; a right click opens the edit menu once the click is
    // done.
    if (listButton_ == Qt::RightButton && !busy())
        popup(mnuEdit_);
}

void frmPhone::lvListView_DblClick() { mnuEintragBearbeiten_Click(); }

void frmPhone::lvListView_KeyDown(int keyCode, Qt::KeyboardModifiers)
{
    if (keyCode == 45)
        mnuEintragNeu_Click();
    else if (keyCode == 13)
        mnuEintragBearbeiten_Click();
}

void frmPhone::lvListView_KeyUp(int, Qt::KeyboardModifiers shift)
{
    // Releasing a key with no Shift, Ctrl or Alt held sets intDropMode back to 2.
    if ((shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0 && intDropMode != 2)
        intDropMode = 2;
}

void frmPhone::lvListView_GotFocus() { UpdateTitle(); }

void frmPhone::lvListView_MouseDown(Qt::MouseButton button) { listButton_ = button; }

void frmPhone::mnuVAIByName_Click(int index)
{
    lvListView_->setSortKey(index);
    lvListView_->setSorted(true);
    CheckSortMenu();
}

void frmPhone::mnuEditSelectAll_Click()
{
    lvListView_->selectAll();
    UpdateTitle();
}

void frmPhone::showToolbar(bool on)
{
    if (QAction* a = menuAction(QStringLiteral("mnuViewToolbar")))
        a->setChecked(on);
    tbToolBar_->setVisible(on);
}

void frmPhone::showStatusBar(bool on)
{
    if (QAction* a = menuAction(QStringLiteral("mnuViewStatusBar")))
        a->setChecked(on);
    sbStatusBar_->setVisible(on);
    // The progress bar is shown and hidden together with the status bar it lies over.
    prbProgressBar_->setVisible(on);
}

void frmPhone::mnuViewToolbar_Click()
{
    showToolbar(!tbToolBar_->isVisibleTo(this));
    // The list and the tree take up or give back the toolbar's height.
    SizeControls(splitterLeft_);
}

void frmPhone::mnuViewStatusBar_Click()
{
    const bool on = !sbStatusBar_->isVisibleTo(this);
    showStatusBar(on);
    SizeControls(splitterLeft_);
    if (on)
        placeProgressBar();
}

void frmPhone::mnuHelpPhonebook_Click() { modLanguage::ShowHelpContext(this, 29); }
void frmPhone::mnuHelpTelefon_Click() { modLanguage::ShowHelpContext(this, 30); }
void frmPhone::mnuHelpFestplatte_Click() { modLanguage::ShowHelpContext(this, 31); }
void frmPhone::mnuHelpQuick_Click() { modLanguage::ShowHelpContext(this, 32); }
void frmPhone::mnuHelpContents_Click() { modLanguage::ShowHelpContents(this); }

void frmPhone::tbToolBar_ButtonClick(const QString& key)
{
    // An unknown key does nothing.
    if (key == QLatin1String("addfolder"))
        mnuBookNew_Click();
    else if (key == QLatin1String("rmfolder"))
        mnuBookdelete_Click();
    else if (key == QLatin1String("cut"))
        mnuEditCut_Click();
    else if (key == QLatin1String("copy"))
        mnuEditCopy_Click();
    else if (key == QLatin1String("paste"))
        mnuEditPaste_Click();
    else if (key == QLatin1String("add"))
        mnuEintragNeu_Click();
    else if (key == QLatin1String("edit"))
        mnuEintragBearbeiten_Click();
    else if (key == QLatin1String("delete"))
        mnuEintragLöschen_Click();
    else if (key == QLatin1String("download"))
        mnuBookZadadload_Click();
    else if (key == QLatin1String("upload"))
        mnuBookZadadsave_Click();
    else if (key == QLatin1String("DIAL"))
        mnuExtraswählen_Click();
    else if (key == QLatin1String("HANGUP"))
        mnuEditHangUp_Click();
}

void frmPhone::lvListView_MarkierungLöschen()
{
    for (int i = 1; i <= lvListView_->count(); ++i)
        if (PhoneListItem* r = lvListView_->row(i))
            r->setMarked(false);
}

// ---- Find ------------------------------------------------------------------------------

void frmPhone::mnuEditFind_Click()
{
    // Made once, owned by this window, and kept for later showings.
    if (!find_)
        find_ = new frmFind(this);
    find_->ShowDialog();
}

int frmPhone::FindEx(QString& text, int column, bool allFields, bool allBooks, std::int32_t& flags)
{
    if (!allBooks)
        return Find(text, column, allFields, flags);
    // Maps a list column to the book's field number. Example: column 1 searches field 6, and
    // column 4 searches field 2.
    static constexpr std::int32_t kFields[8] = {1, 6, 7, 8, 2, 3, 4, 5};
    const std::int32_t field = column >= 0 && column <= 7 ? kFields[column] : 0;
    if (!Phonebook::Phonebooks)
        return 0;
    int start = 0;
    std::int32_t fromStart = 0;
    // Flag bit 1 starts at the first book with a node; otherwise the search begins in the current
    // book.
    if (flags & 1) {
        // Book 1 has no node: searching starts with the first book shown.
        start = 2;
        fromStart = -1;
    } else {
        if (outsideBooks(actualBook_))
            return 0;
        start = actualBook_;
    }
    int other = 0;
    for (int b = start; b <= Phonebook::Phonebooks->Count(); ++b) {
        auto book = Phonebook::Phonebooks->Item(b);
        // Each book is first asked whether any of its entries matches. A hit in the current book
        // is then looked for in the list after the selection, and if the list has none the search
        // goes on to the next book.
        if (book && book->clsEintragByString(text, field, allFields ? -1 : 0, fromStart)) {
            if (b == actualBook_) {
                if (Find(text, column, allFields, flags))
                    return -1;
            } else {
                other = b;
                break;
            }
        }
        // Every book after the first is searched from its start, so a switch to another book
        // always finds from row 1.
        flags |= 1;
        fromStart = -1;
    }
    if (other == 0)
        return 0;
    actualBook_ = static_cast<std::int16_t>(other);
    mnuViewRefresh_Click();
    // A match in another book makes it current, refills the list and selects the first matching
    // row there.
    return Find(text, column, allFields, flags);
}

int frmPhone::Find(QString& text, int column, bool allFields, std::int32_t& flags)
{
    const int current = lvListView_->selectedIndex();
    // Example: row 4 selected and no bit 1 gives a start at row 5; bit 1 or no selection starts at
    // row 1.
    const int start = current > 0 && (flags & 1) == 0 ? current + 1 : 1;
    lvListView_MarkierungLöschen();
    // The caller's text is lowercased, so every comparison below ignores case.
    text = text.toLower();
    // Flag bit 4 makes a single-column search match the start of the value; searching all fields
    // always matches anywhere.
    const bool beginsWith = (flags & 4) != 0;
    auto matches = [&](const QString& value) {
        const QString v = value.toLower();
        return beginsWith ? v.startsWith(text) : v.contains(text);
    };
    for (int i = start; i <= lvListView_->count(); ++i) {
        PhoneListItem* r = lvListView_->row(i);
        if (!r)
            continue;
        bool hit = false;
        if (allFields) {
            hit = r->text().toLower().contains(text);
            for (int c = 1; !hit && c < lvListView_->columnCount(); ++c)
                hit = r->subItem(c).toLower().contains(text);
        } else if (column >= 1 && column <= 7) {
            hit = matches(r->subItem(column));
        } else if (column == 0) {
            hit = matches(r->text());
        }
        if (hit) {
            lvListView_->setSelectedIndex(i);
            lvListView_->scrollToItem(r);
            return -1;
        }
    }
    return 0;
}

void frmPhone::Search(QString& number)
{
    if (!Phonebook::Phonebooks)
        return;
    int found = 0;
    std::unique_ptr<clsEintrag> entry;
    // Book 1 has no node in the tree: the search starts with the first book
    // the window shows, so list and current book stay one book.
    for (int b = 2; b <= Phonebook::Phonebooks->Count() && !entry; ++b) {
        try {
            if (auto book = Phonebook::Phonebooks->Item(b))
                if ((entry = book->clsEintragByNumber(number)))
                    found = b;
        } catch (...) { }
    }
    if (!entry) {
        lvListView_MarkierungLöschen();
        UpdateTitle();
        return;
    }
    // A hit in the current book keeps the list; a hit elsewhere switches the book and refills the
    // list.
    if (found == actualBook_) {
        lvListView_MarkierungLöschen();
    } else {
        actualBook_ = static_cast<std::int16_t>(found);
        fillList(currentBook());
    }
    // The row of the found entry itself, when the list shows it.
    if (const int row = lvListView_->indexOfKey(entry->Key); row > 0) {
        lvListView_MarkierungLöschen();
        lvListView_->setSelectedIndex(row);
        lvListView_->scrollToItem(lvListView_->row(row));
    } else {
        QString first = entry->Number();
        std::int32_t flags = 5;
        // With no row for the key, the number is searched in column 1 from the top with
        // begins-with (flags 5); if that fails, the list is refilled and the search is tried once
        // more.
        if (!Find(first, 1, false, flags)) {
            fillList(currentBook());
            first = entry->Number();
            flags = 5;
            Find(first, 1, false, flags);
        }
    }
    // The tree is rebuilt so its selected node follows the book that holds the found entry.
    FillTreeView();
    UpdateTitle();
}

// ---- Entries ----------------------------------------------------------------------------

void frmPhone::mnuEintragNeu_Click()
{
    auto book = currentBook();
    if (!book)
        return;
    book->ShowNewWindow(lvListView_);
    // Opening the window marks the book as changed, whether or not an entry is saved.
    book->Changed(1);
}

void frmPhone::mnuEintragBearbeiten_Click()
{
    auto book = currentBook();
    if (!book)
        return;
    PhoneListItem* item = lvListView_->row(lvListView_->selectedIndex());
    // Only a selected row that is also marked is edited.
    if (!item || !item->marked())
        return;
    // The entry the row shows, or none: another one under its key now is
    // never opened for editing.
    if (!book->EntryOfRow(clsPhonebook::RowOf(*item))) {
        rowsGone();
        return;
    }
    book->ShowEditWindow(item->tag(), item);
    book->Changed(1);
}

void frmPhone::mnuEintragLöschen_Click()
{
    auto book = currentBook();
    if (!book)
        return;
    // Each marked row with the record it shows: two rows of one key delete
    // their own records.
    QList<clsPhonebook::EntryRow> rows;
    for (int i = 1; i <= lvListView_->count(); ++i)
        if (const PhoneListItem* item = lvListView_->row(i); item && item->marked())
            rows.append(clsPhonebook::RowOf(*item));
    if (rows.isEmpty())
        return;
    setHourglass(true);
    // A delete the table refuses is told by the book; a row whose key holds
    // another entry now deletes nothing.
    const clsPhonebook::Deleted deleted = book->DeleteRows(rows, 0, this);
    book->Changed(1);
    setHourglass(false);
    // Rows whose entries had gone are reported once for the whole delete.
    if (deleted.gone > 0)
        clsPhonebook::TellRowsGone(this);
    mnuViewRefresh_Click();
}

} // namespace mirla::phonebook

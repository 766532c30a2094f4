/*
 * Builds and runs the main window that configuration editors share: menus, toolbars, a tree of
 * configurations, a tab strip over a stack of pages, the destination list and a status bar with a
 * progress bar. Form_Load reads the window's geometry and view from the Konfig section of the
 * settings file, builds the lists, tree and pages, and shows the selected configuration;
 * Form_Unload writes them back. Subclasses supply the pages through virtual hooks (Me_InitTabs,
 * pageOf, Me_SetKonfig, Me_GetKonfig, editEntry, setOpenFlag and others). On a node selection or
 * tab switch the frame first stores the shown pages into current_'s configuration (Me_GetKonfig),
 * keeps the configurations, and only then fills or shows what was chosen. The busy_ and filling_
 * flags shut out user input and the signals raised while the code itself refills. Layout runs in
 * twips through toPixels and fromPixels, with a grip that can be dragged between tree and pages.
 */
#include "konfigframe.h"

#include "common/widgets/captionfit.h"
#include "common/widgets/storedwidths.h"

#include "editorparts.h"
#include "config/widgets/frmeintragmsn.h"
#include "config/widgets/frmzeitsteuerung.h"
#include "config/widgets/treelistview.h"

#include <auxiliary.h>
#include <common/inifile.h>
#include <common/keep.h>
#include <common/language.h>
#include <common/log.h>
#include <common/numbers.h>
#include <common/prompt.h>
#include <common/settings.h>
#include <common/twips.h>
#include <config/colconfig.h>
#include <config/zeitsteuerung.h>
#include <flatbar.h>
#include <widgets/pasteguard.h>
#include <widgets/windowhelpers.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirla::configeditor {

using mirla::twips::fromPixels;
using mirla::twips::toPixels;

namespace {

// Every window key is read and written under this section, and the list column widths are stored
// under it as well.
const QString kSection = QStringLiteral("Konfig");
// "Fenster Width" when none is stored.
constexpr std::int32_t kDesignedWidth = 7200;

QString L(int id) { return modLanguage::GetLangString(id); }

// Reads a whole number from Settings().SettingsFile under kSection and hands def on as readInt's
// default.
std::int32_t readKey(const char* key, std::int32_t def)
{
    return mirla::ini::readInt(Settings().SettingsFile, kSection, QString::fromUtf8(key), def);
}
void writeKey(const char* key, std::int32_t value)
{
    mirla::ini::writeInt(Settings().SettingsFile, kSection, QString::fromUtf8(key), value);
}

// Draws a 16×16 transparent pixmap with an antialiased filled circle in colour and an outline
// darkened by factor 150. The list icons S1 and S0 are made from it.
QIcon dot(const QColor& colour)
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(colour.darker(150));
    painter.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    return QIcon(p);
}

// The drag of MSN rows from the MSN list to the tree.
const QString kMsnRowsMime = QStringLiteral("application/x-mirla-msn-rows");

// The resize handler's previous scale width lives as long as the program.
std::int32_t& rememberedScaleWidth()
{
    // -1 marks it as unset: the first resize the window handles takes its width as the base.
    // fitTree sets it after its own widening so that the next resize measures from the widened
    // width.
    static std::int32_t w = -1;
    return w;
}

} // namespace

// Only builds the widgets, and their texts stay empty. Form_Load must run before the window is
// used. pageWidth and minTrackWidth are in twips.
KonfigFrame::KonfigFrame(QWidget* parent, std::int32_t pageWidth, std::int32_t minTrackWidth)
    : QMainWindow(parent), pageWidth_(pageWidth), minTrackWidth_(minTrackWidth)
{
    // The two keyed icons, green and grey, are handed to TreeListView when the destination list is
    // refilled.
    listIcons.insert(QStringLiteral("S1"), dot(QColor(0, 170, 0)));
    listIcons.insert(QStringLiteral("S0"), dot(QColor(150, 150, 150)));

    // --- Menus -------------------------------------------------------------------
    auto add = [this](QMenu* menu, const char* name, QKeySequence key = {}) {
        // Each action is registered in actions_ under its object name, so later code finds it by
        // name and action() can return it. Its text is set later, by setFrameTexts or in the
        // constructor.
        QAction* a = menu->addAction(QString());
        a->setObjectName(QString::fromUtf8(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        actions_.insert(a->objectName(), a);
        return a;
    };
    // Separators are registered too, so that Me_ShowExtended and setFrameTexts can hide them by
    // name.
    auto separator = [this](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(QString::fromUtf8(name));
        actions_.insert(a->objectName(), a);
    };
    auto menu = [this](const char* name) {
        QMenu* m = menuBar()->addMenu(QString());
        m->setObjectName(QString::fromUtf8(name));
        // The menu's own action is stored under the menu's name, so text("mnuConfig", …) sets the
        // menu title.
        actions_.insert(m->objectName(), m->menuAction());
        return m;
    };
    // Menu actions connected here run even while busy_ is set. The toolbar buttons made below
    // check busy_ themselves.
    auto on = [this](QAction* a, void (KonfigFrame::*f)()) { connect(a, &QAction::triggered, this, f); };

    mnuConfig = menu("mnuConfig");
    on(add(mnuConfig, "mnuConfigNew"), &KonfigFrame::mnuConfigNew_Click);
    on(add(mnuConfig, "mnuConfigedit"), &KonfigFrame::mnuConfigedit_Click);
    on(add(mnuConfig, "mnuConfigdelete"), &KonfigFrame::mnuConfigdelete_Click);
    separator(mnuConfig, "mnuFileBar1");
    on(add(mnuConfig, "mnuImportExport"), &KonfigFrame::mnuImportExport_Click);
    separator(mnuConfig, "mnuBlank3");
    on(add(mnuConfig, "mnuConfigZadadload", QKeySequence(Qt::CTRL | Qt::Key_L)),
       &KonfigFrame::mnuConfigZadadload_Click);
    on(add(mnuConfig, "mnuConfigZadadsave", QKeySequence(Qt::CTRL | Qt::Key_S)),
       &KonfigFrame::mnuConfigZadadsave_Click);
    on(add(mnuConfig, "mnuConfigZadadÄnderungenSave", QKeySequence(Qt::CTRL | Qt::Key_U)),
       &KonfigFrame::mnuConfigZadadÄnderungenSave_Click);
    separator(mnuConfig, "mnuConfigBlank2");
    on(add(mnuConfig, "mnuConfigZeitsteuerung"), &KonfigFrame::mnuConfigZeitsteuerung_Click);
    separator(mnuConfig, "mnuBlank2");
    // Close goes through QWidget::close, so closeEvent stores the pages and unloads.
    connect(add(mnuConfig, "mnuConfigClose"), &QAction::triggered, this, &QWidget::close);
    // The import/export item and its separator are hidden and are not shown again anywhere in this
    // file.
    actions_.value(QStringLiteral("mnuFileBar1"))->setVisible(false);
    actions_.value(QStringLiteral("mnuImportExport"))->setVisible(false);
    // setFrameTexts hides these three items together with mnuBlank3, whatever texts they get here.
    actions_.value(QStringLiteral("mnuConfigZadadload"))->setText(QStringLiteral("Erneut aus Zadad laden"));
    actions_.value(QStringLiteral("mnuConfigZadadsave"))->setText(QStringLiteral("Komplett in Zadad speichern"));
    actions_.value(QStringLiteral("mnuConfigZadadÄnderungenSave"))
        ->setText(QStringLiteral("Änderungen in Zadad speichern"));

    mnuEdit = menu("mnuEdit");
    on(add(mnuEdit, "mnuEintragBearbeiten"), &KonfigFrame::mnuEintragBearbeiten_Click);
    separator(mnuEdit, "mnuBlank5");
    add(mnuEdit, "mnuEditCut", QKeySequence(Qt::CTRL | Qt::Key_X))->setVisible(false);
    on(add(mnuEdit, "mnuEditCopy", QKeySequence(Qt::CTRL | Qt::Key_C)), &KonfigFrame::mnuEditCopy_Click);
    on(add(mnuEdit, "mnuEditPaste", QKeySequence(Qt::CTRL | Qt::Key_V)), &KonfigFrame::mnuEditPaste_Click);
    on(add(mnuEdit, "mnuEintragLöschen"), &KonfigFrame::mnuEintragLöschen_Click);
    separator(mnuEdit, "mnuEditBar2");
    on(add(mnuEdit, "mnuEditSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A)), &KonfigFrame::mnuEditSelectAll_Click);

    mnuView = menu("mnuView");
    on(add(mnuView, "mnuViewToolbar"), &KonfigFrame::mnuViewToolbar_Click);
    on(add(mnuView, "mnuViewStatusBar"), &KonfigFrame::mnuViewStatusBar_Click);
    on(add(mnuView, "mnuViewExtended"), &KonfigFrame::mnuViewExtended_Click);
    separator(mnuView, "mnuViewBar2");
    on(add(mnuView, "mnuViewRefresh", QKeySequence(Qt::Key_F5)), &KonfigFrame::mnuViewRefresh_Click);
    // The three view items are checkable. Only the status bar starts checked, because the status
    // bar is visible from the start.
    for (const char* name : {"mnuViewToolbar", "mnuViewStatusBar", "mnuViewExtended"})
        actions_.value(QString::fromUtf8(name))->setCheckable(true);
    actions_.value(QStringLiteral("mnuViewStatusBar"))->setChecked(true);

    mnuHelp = menu("mnuHelp");
    connect(add(mnuHelp, "mnuHelpKonfig"), &QAction::triggered, this,
            [this] { modLanguage::ShowHelpContext(this, 60); });
    separator(mnuHelp, "mnuHelpBlank");
    connect(add(mnuHelp, "mnuHelpContents"), &QAction::triggered, this,
            [this] { modLanguage::ShowHelpContents(this); });

    // --- Toolbars ------------------------------------------------------------------
    auto button = [this](QToolBar* bar, QHash<QString, QAction*>& keys, const char* key, QStyle::StandardPixmap pic,
                         void (KonfigFrame::*f)()) {
        // The action's object name is the toolbar's name joined to the key, and the short key goes
        // into the Key property and is the map's lookup key. The handler is skipped while busy_ is
        // set.
        QAction* a = bar->addAction(style()->standardIcon(pic), QString());
        a->setObjectName(bar->objectName() + QLatin1Char('_') + QString::fromUtf8(key));
        a->setProperty("Key", QString::fromUtf8(key));
        keys.insert(QString::fromUtf8(key), a);
        connect(a, &QAction::triggered, this, [this, f] {
            if (!busy_)
                (this->*f)();
        });
    };
    tbToolBar = new QToolBar(this);
    tbToolBar->setObjectName(QStringLiteral("tbToolBar"));
    tbToolBar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, tbToolBar);
    // Me_ShowExtended hides addfolder, rmfolder and Sep1 in the simple view.
    button(tbToolBar, toolButtons_, "addfolder", QStyle::SP_FileDialogNewFolder, &KonfigFrame::mnuConfigNew_Click);
    button(tbToolBar, toolButtons_, "rmfolder", QStyle::SP_TrashIcon, &KonfigFrame::mnuConfigdelete_Click);
    QAction* sep = tbToolBar->addSeparator();
    sep->setObjectName(QStringLiteral("tbToolBar_Sep1"));
    toolButtons_.insert(QStringLiteral("Sep1"), sep);
    button(tbToolBar, toolButtons_, "download", QStyle::SP_ArrowDown, &KonfigFrame::mnuConfigZadadload_Click);
    // The upload button sends only the changes, not the complete save.
    button(tbToolBar, toolButtons_, "upload", QStyle::SP_ArrowUp, &KonfigFrame::mnuConfigZadadÄnderungenSave_Click);

    // --- Title bar, tree, splitter, tab strip, pages ------------------------------------
    area = new QWidget(this);
    area->setObjectName(QStringLiteral("area"));
    setCentralWidget(area);
    // The central area's resize events drive the grip's move in eventFilter.
    area->installEventFilter(this);

    picTitles = new QWidget(area);
    picTitles->setObjectName(QStringLiteral("picTitles"));
    // The title strip is 300 twips high and its labels 270, so they fit inside it.
    picTitles->setFixedHeight(toPixels(300));
    for (QLabel** l : {&lblTitle_0, &lblTitle_1}) {
        *l = new QLabel(picTitles);
        // The titles name configurations and folders the user chose: as written.
        (*l)->setTextFormat(Qt::PlainText);
        (*l)->setFrameShape(QFrame::Panel);
        (*l)->setFrameShadow(QFrame::Sunken);
        (*l)->setFixedHeight(toPixels(270));
    }
    lblTitle_0->setObjectName(QStringLiteral("lblTitle_0"));
    lblTitle_1->setObjectName(QStringLiteral("lblTitle_1"));

    tvTreeView = new QTreeWidget(area);
    tvTreeView->setObjectName(QStringLiteral("tvTreeView"));
    // focusOf reads the kTag property to learn which list the edit commands act on.
    tvTreeView->setProperty(kTag, QStringLiteral("Tree"));
    tvTreeView->setHeaderHidden(true);
    // A name can be edited only through mnuConfigedit's editItem, never by clicks or keys on the
    // item.
    tvTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    tvTreeView->setAcceptDrops(true);
    mirla::captions::ShowCutNamesAsToolTips(tvTreeView);
    tvTreeView->viewport()->setAcceptDrops(true);
    // On the tree itself only the Insert key is handled. The viewport's filter blocks presses
    // while busy and handles MSN row drags.
    tvTreeView->installEventFilter(this);
    tvTreeView->viewport()->installEventFilter(this);
    connect(tvTreeView, &QTreeWidget::customContextMenuRequested, this, [this] {
        if (!busy_)
            popup(mnuConfig);
    });
    // A mouse press makes the node current before it selects it, and the
    // pages follow the selected node; so the node steps wait for the
    // selection (the keys move both together).
    connect(tvTreeView, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Me_FillTree sets filling_, so its own selection does not store pages. The order matters:
        // the old node names and pages go into the previous current_ before Me_ShowSelectedKonfig
        // switches current_ to the new node.
        if (filling_ || busy_ || tvTreeView->selectedItems().isEmpty())
            return;
        Me_StoreNodeNames();
        Me_GetKonfig();
        keepConfigs();
        Me_ShowSelectedKonfig();
    });
    // A name edited on a node belongs to its configuration as soon as the edit
    // ends, so that no refresh can bring the old one back.
    connect(tvTreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (filling_ || !item)
            return;
        // The node's UserRole key is turned back into a configuration position. Root folder nodes
        // are not editable, and any key not giving a valid position is ignored.
        const int n = nodeIndex(item->data(0, Qt::UserRole).toString());
        if (!validIndex(n))
            return;
        Configs->Item(n)->Name = item->text(0);
        // Only the shown configuration's title follows the edit, with the same suffix that
        // Me_ShowSelectedKonfig adds.
        if (n == current_)
            lblTitle_1->setText(item->text(0) + QStringLiteral(":     "));
        keepConfigs();
    });

    // imgSplitter is the grip the user presses. picSplitter is the grey bar that follows the mouse
    // while dragging and stays hidden otherwise.
    imgSplitter = new QFrame(area);
    imgSplitter->setObjectName(QStringLiteral("imgSplitter"));
    imgSplitter->setCursor(Qt::SizeHorCursor);
    imgSplitter->installEventFilter(this);
    picSplitter = new QFrame(area);
    picSplitter->setObjectName(QStringLiteral("picSplitter"));
    picSplitter->setAutoFillBackground(true);
    QPalette grey = picSplitter->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    picSplitter->setPalette(grey);
    picSplitter->hide();

    tabArea = new QWidget(area);
    tabArea->setObjectName(QStringLiteral("tabArea"));
    auto* tabLayout = new QVBoxLayout(tabArea);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(0);
    TabStrip1 = new QTabBar(tabArea);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    TabStrip1->setExpanding(false);
    TabStrip1->setDrawBase(false);
    // A click on a different tab reaches TabStrip1_Click through currentChanged. This path serves
    // only a click on the tab that is already current, so a switch never runs twice.
    connect(TabStrip1, &QTabBar::tabBarClicked, this, [this](int index) {
        // The page switch runs after the tab became the current one.
        if (index >= 0 && index == TabStrip1->currentIndex())
            TabStrip1_Click();
    });
    // Tab changes made while filling_ is set neither switch pages nor store.
    connect(TabStrip1, &QTabBar::currentChanged, this, [this] {
        if (filling_)
            return;
        TabStrip1_Click();
        keepConfigs();
    });
    tabLayout->addWidget(TabStrip1);
    auto* pageFrame = new QFrame(tabArea);
    pageFrame->setFrameShape(QFrame::StyledPanel);
    auto* pageLayout = new QVBoxLayout(pageFrame);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    pageLayout->setSpacing(0);
    tbEditBAR = new QToolBar(pageFrame);
    tbEditBAR->setObjectName(QStringLiteral("tbEditBAR"));
    tbEditBAR->setIconSize(QSize(16, 16));
    button(tbEditBAR, editButtons_, "edit", QStyle::SP_FileDialogDetailedView,
           &KonfigFrame::mnuEintragBearbeiten_Click);
    button(tbEditBAR, editButtons_, "delete", QStyle::SP_DialogDiscardButton, &KonfigFrame::mnuEintragLöschen_Click);
    button(tbEditBAR, editButtons_, "copy", QStyle::SP_DialogSaveButton, &KonfigFrame::mnuEditCopy_Click);
    button(tbEditBAR, editButtons_, "paste", QStyle::SP_DialogOpenButton, &KonfigFrame::mnuEditPaste_Click);
    pageLayout->addWidget(tbEditBAR);
    // noPage is the empty page the stack shows when no page is enabled. parkAll and
    // Me_ShowSelectedKonfig fall back to it.
    stack = new QStackedWidget(pageFrame);
    stack->setObjectName(QStringLiteral("stack"));
    noPage = new QWidget(stack);
    stack->addWidget(noPage);
    pageLayout->addWidget(stack, 1);
    tabLayout->addWidget(pageFrame, 1);

    // The destination list lives in the stack like the subclass pages and is shown through pageOf
    // for the "ZIEL" key.
    lvListZiel = new QTreeWidget(stack);
    lvListZiel->setObjectName(QStringLiteral("lvListZiel"));
    lvListZiel->setProperty(kTag, QStringLiteral("ListZiel"));
    lvListZiel->setRootIsDecorated(false);
    lvListZiel->setAcceptDrops(true);
    lvListZiel->viewport()->setAcceptDrops(true);
    lvListZiel->installEventFilter(this);
    lvListZiel->viewport()->installEventFilter(this);
    lvListZiel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvListZiel, &QTreeWidget::customContextMenuRequested, this, [this] {
        if (!busy_)
            popup(mnuEdit);
    });
    // A double click opens the same entry editor as the edit menu item and the Enter key.
    connect(lvListZiel, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!busy_)
            mnuEintragBearbeiten_Click();
    });
    stack->addWidget(lvListZiel);

    // --- Status bar ------------------------------------------------------------------------
    sbStatusBar = statusBar();
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    // The status text takes the free width (stretch 1), and the progress bar sits at the right as
    // a permanent widget.
    statusPanel = new QLabel(sbStatusBar);
    statusPanel->setObjectName(QStringLiteral("Status"));
    sbStatusBar->addWidget(statusPanel, 1);
    prbProgressBar = new QProgressBar(sbStatusBar);
    prbProgressBar->setObjectName(QStringLiteral("prbProgressBar"));
    prbProgressBar->setRange(0, 100);
    prbProgressBar->setValue(0);
    prbProgressBar->setTextVisible(false);
    // The progress bar has a fixed size in twips and runs from 0 to 100, set by linkSetProgress.
    prbProgressBar->setFixedSize(toPixels(1695), toPixels(180));
    sbStatusBar->addPermanentWidget(prbProgressBar);
}

// The editors unload in their own destructors, while their pages still exist.
KonfigFrame::~KonfigFrame() = default;

// Searches menu actions first, then toolbar buttons by short key, then edit buttons. QHash::value
// gives nullptr when no map has the name.
QAction* KonfigFrame::action(const QString& name) const
{
    if (QAction* a = actions_.value(name))
        return a;
    if (QAction* a = toolButtons_.value(name))
        return a;
    return editButtons_.value(name);
}

// --- Opening and closing ----------------------------------------------------------------

bool KonfigFrame::Form_Load()
{
    // The order matters: size limits and geometry come first, then view and current_, then lists,
    // tree and pages, and only then is the window shown and laid out.
    basCommon::SetFormIcon(this);
    winaux::LimitSize_Init(this);
    // The minimum track size is minTrackWidth_ wide and 4700 twips high.
    winaux::LimitSize_SetValues(this, toPixels(minTrackWidth_), toPixels(4700), 0);

    // Without a stored Splitter key the grip starts at 2000 and fitTree_ lets the tree fit its
    // names. Once the user drags the grip, fitTree_ turns false and Form_Unload stores the
    // position.
    readSplitter_ = readKey("Splitter", 2000);
    splitterX_ = readSplitter_;
    fitTree_ = !mirla::ini::hasKey(Settings().SettingsFile, kSection, QStringLiteral("Splitter"));
    picSplitter->raise();

    // With no primary screen the default position is centred on a 1024×768 area.
    const QRect screen =
        QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    readWidth_ = readKey("Fenster Width", kDesignedWidth);
    // The window widens itself for the tree once, while it still has its
    // designed width: from a fresh program folder, and after openings that
    // stayed in the simple view, whose closes store that width as it was. A
    // width the user gave it, or the widening, is kept from then on.
    widen_ = readWidth_ == kDesignedWidth;
    // Sizes are stored in twips. max(1, …) keeps a zero or negative stored size from reaching
    // resize.
    readHeight_ = readKey("Fenster Height", 5000);
    resize(std::max(1, toPixels(readWidth_)), std::max(1, toPixels(readHeight_)));
    // By default the window is centred. For example, a screen 15360 twips wide and a width of 7200
    // give a left edge of 4080.
    readLeft_ = basCommon::ClampToScreen(readKey("Fenster Left", (fromPixels(screen.width()) - readWidth_) / 2), 0);
    readTop_ = basCommon::ClampToScreen(readKey("Fenster Top", (fromPixels(screen.height()) - readHeight_) / 2), -1);
    move(toPixels(readLeft_), toPixels(readTop_));
    basCommon::KeepOnScreen(this);

    Flatbar::SetFlatBar(tbToolBar, true);
    Flatbar::SetFlatBar(tbEditBAR, true);

    // Only a stored 1 means the extended view, and any other value opens the simple view.
    const std::int32_t viewExtended = readKey("ViewExtended", 0);
    // The simple view shows configuration 1. The extended view returns to the stored
    // My_ActualKonfig, or to 1 when that position is no longer valid, for example after a delete.
    current_ = 1;
    // frmKonfigE22 answers false here. A subclass that answers true hides the toolbar and the
    // extended-view item, so it stays in the simple view.
    if (opensSimple()) {
        extended_ = 0;
        tbToolBar->hide();
        actions_.value(QStringLiteral("mnuViewToolbar"))->setChecked(false);
        actions_.value(QStringLiteral("mnuViewExtended"))->setVisible(false);
    } else {
        extended_ = viewExtended == 1 ? 1 : 0;
        actions_.value(QStringLiteral("mnuViewToolbar"))->setChecked(true);
        if (extended_ == 1) {
            const std::int32_t actual = readKey("My_ActualKonfig", 1);
            current_ = validIndex(actual) ? actual : 1;
        }
    }
    prepareOpening();

    Me_InitLists();
    Me_FillTree();
    // When the subclass cannot build its pages the window is not shown. Form_Unload still writes
    // the view and geometry keys, and loaded_ stays false.
    if (!Me_InitTabs()) {
        Form_Unload();
        return false;
    }
    Me_Set_Language();
    SetStatus();
    Me_ShowSelectedKonfig();

    // loaded_ is set before show(), so that the resize events of showing reach eventFilter's
    // layout handling.
    loaded_ = true;
    setOpenFlag(true);
    mirla::registerLinkWindow(this);
    show();
    // SizeControls takes x by reference and assigns splitterX_ itself, so a copy is passed.
    std::int32_t x = splitterX_;
    SizeControls(x);

    // When the first configuration reports that it does not exist, it is fetched from the
    // telephone at once after opening.
    if (Configs && Configs->Count() >= 1 && !Configs->Item(1)->Exists())
        mnuConfigZadadload_Click();
    return true;
}

// The pages are stored into current_'s configuration before Form_Unload resets current_ to 0, and
// keepConfigs then keeps the result.
void KonfigFrame::closeEvent(QCloseEvent* e)
{
    // The close is never refused.
    if (loaded_) {
        winaux::LimitSize_Exit(this);
        Me_GetKonfig();
        Form_Unload();
        keepConfigs();
    }
    e->accept();
}

// The open flag and link registration end first. current_ is written and then set to 0, so the
// next opening chooses it again in Form_Load.
void KonfigFrame::Form_Unload()
{
    winaux::LimitSize_Exit(this);
    copy_.release();
    setOpenFlag(false);
    loaded_ = false;
    mirla::unregisterLinkWindow(this);
    writeKey("My_ActualKonfig", current_);
    writeKey("ViewExtended", extended_ == 1 ? 1 : 0);
    current_ = 0;
    // Geometry is stored only in the normal window state, so a minimised or maximised size never
    // becomes the stored one. For the grip, the value read is written back when it maps to the
    // same pixels as now, so twip-to-pixel rounding does not creep over many openings.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        writeKey("Fenster Width", mirla::twips::toStore(readWidth_, width()));
        writeKey("Fenster Height", mirla::twips::toStore(readHeight_, height()));
        writeKey("Fenster Left", mirla::twips::toStore(readLeft_, x()));
        writeKey("Fenster Top", mirla::twips::toStore(readTop_, y()));
        // A grip the tree's fit placed is not the user's: the next opening fits again.
        if (!fitTree_)
            writeKey("Splitter", toPixels(readSplitter_) == toPixels(splitterX_) ? readSplitter_ : splitterX_);
    }
    writeColumnWidths();
    Me_StoreNodeNames();
}

// --- Lists -------------------------------------------------------------------------

void KonfigFrame::Me_InitLists()
{
    // Two columns whose widths are stored under LS_1 and LS_2, with 1100 and 2000 twips as
    // defaults.
    lvListZiel->setColumnCount(2);
    lvListZiel->setHeaderLabels({L(5060), L(5061)});
    lvListZiel->header()->setStretchLastSection(false);
    // The number column shows a whole number.
    loadWidths(lvListZiel, {{QStringLiteral("LS_1"), 1100, {}}, {QStringLiteral("LS_2"), 2000, [list = lvListZiel] {
                                                                     return mirla::captions::NumberColumnWidth(list, 1);
                                                                 }}});
}

void KonfigFrame::loadWidths(QTreeWidget* list, const QList<mirla::columns::Column>& columns)
{
    // WidthsOf hands out the list's stored-width object. growWidths and saveWidths act only when
    // MadeWidthsOf finds one, that is after loadWidths has run for that list.
    mirla::columns::StoredWidths* widths = mirla::columns::WidthsOf(list, Settings().SettingsFile, kSection);
    widths->setColumns(columns);
    widths->load();
}

void KonfigFrame::growWidths(QTreeWidget* list)
{
    if (auto* widths = mirla::columns::MadeWidthsOf(list))
        widths->grow();
}

void KonfigFrame::saveWidths(QTreeWidget* list)
{
    // A failed write only writes a line to debug.txt, and the close goes on.
    if (auto* widths = mirla::columns::MadeWidthsOf(list); widths && !widths->save())
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("KonfigFrame: column widths of ") + list->objectName() +
                                QStringLiteral(" not written to ") + Settings().SettingsFile);
}

void KonfigFrame::writeColumnWidths() { saveWidths(lvListZiel); }

void KonfigFrame::refillZiel()
{
    if (!validIndex(current_))
        return;
    // The highlighted drop row may be one of the rows the refill replaces, so the pointer is
    // dropped first.
    dropRow_ = nullptr;
    mirla::config::TreeListView view(lvListZiel, listIcons);
    Configs->Item(current_)->Ziel_DisplayInList(&view);
    growWidths(lvListZiel);
}

// Gives the UserRole number of the first selected row, or -1 when nothing is selected.
int KonfigFrame::selectedZielKey() const
{
    const auto sel = lvListZiel->selectedItems();
    return sel.isEmpty() ? -1 : sel.first()->data(0, Qt::UserRole).toInt();
}

// Return and Enter are consumed even while busy, so they never reach the list; every other key
// passes on.
bool KonfigFrame::enterEdits(QEvent* keyPress)
{
    const int key = static_cast<QKeyEvent*>(keyPress)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (!busy_)
        mnuEintragBearbeiten_Click();
    return true;
}

// Falls back to configuration 1 and returns false only when even that position is not valid.
bool KonfigFrame::selectValidKonfig()
{
    if (!validIndex(current_))
        current_ = 1;
    return validIndex(current_);
}

// Labels made here are registered by name, so setLabelText can set them later. An unknown name is
// ignored.
QLabel* KonfigFrame::pageLabel(QWidget* page, const char* name)
{
    auto* l = new QLabel(page);
    l->setObjectName(QString::fromUtf8(name));
    labels_.insert(l->objectName(), l);
    return l;
}

void KonfigFrame::setLabelText(const char* name, const QString& text)
{
    if (auto* l = qobject_cast<QLabel*>(labels_.value(QString::fromUtf8(name))))
        l->setText(text);
}

void KonfigFrame::setFrameTexts()
{
    const auto step = [](auto&& f) { parts::quietStep(f); };
    auto text = [this](const char* name, const QString& t) {
        if (QAction* a = actions_.value(QString::fromUtf8(name)))
            a->setText(t);
    };
    step([&] { setWindowTitle(L(5000)); });
    step([&] {
        text("mnuConfig", L(5101));
        text("mnuConfigNew", L(5102));
        text("mnuConfigedit", L(5103));
        text("mnuConfigdelete", L(5104));
    });
    step([&] {
        // The telephone load and save items and their separator are hidden here, whatever the
        // constructor set.
        for (const char* name :
             {"mnuConfigZadadload", "mnuConfigZadadsave", "mnuConfigZadadÄnderungenSave", "mnuBlank3"})
            actions_.value(QString::fromUtf8(name))->setVisible(false);
    });
    step([&] {
        text("mnuConfigZeitsteuerung", L(5109));
        text("mnuConfigClose", L(5107));
        text("mnuEdit", L(5120));
        text("mnuEintragBearbeiten", L(5121));
        text("mnuEditCut", L(3735));
        text("mnuEditCopy", L(3736));
        text("mnuEditPaste", L(3737));
        text("mnuEintragLöschen", L(3740));
        text("mnuEditSelectAll", L(3738));
        text("mnuView", L(3750));
        text("mnuViewToolbar", L(3751));
        text("mnuViewStatusBar", L(3752));
        text("mnuViewExtended", L(5130));
        // The extended-view item is made visible here whatever the view, so a call after
        // Form_Load's simple-view branch undoes its hiding.
        actions_.value(QStringLiteral("mnuViewExtended"))->setVisible(true);
        text("mnuViewRefresh", L(3760));
        text("mnuHelp", L(3));
        text("mnuHelpContents", L(13));
        text("mnuHelpKonfig", L(3122));
    });
    step([&] {
        toolButtons_.value(QStringLiteral("addfolder"))->setToolTip(L(5140));
        toolButtons_.value(QStringLiteral("rmfolder"))->setToolTip(L(5141));
        toolButtons_.value(QStringLiteral("upload"))->setToolTip(L(5144));
        toolButtons_.value(QStringLiteral("download"))->setToolTip(L(5142));
    });
    step([&] {
        editButtons_.value(QStringLiteral("edit"))->setToolTip(L(3803));
        editButtons_.value(QStringLiteral("delete"))->setToolTip(L(3804));
        editButtons_.value(QStringLiteral("copy"))->setToolTip(L(3736));
        editButtons_.value(QStringLiteral("paste"))->setToolTip(L(3737));
    });
    step([&] {
        lblTitle_0->setText(L(5000));
        lblTitle_1->setText(L(5000));
    });
}

// --- Tree --------------------------------------------------------------------------

void KonfigFrame::Me_FillTree()
{
    // filling_ keeps the selection, edit and tab signals raised by the rebuild from storing pages.
    // dropNode_ is cleared because clear() deletes the items.
    filling_ = true;
    tvTreeView->clear();
    dropNode_ = nullptr;
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    QIcon rootIcon = closed;
    // A root folder shows its open icon while it is selected.
    rootIcon.addPixmap(style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(16), QIcon::Selected);
    const QIcon entry = style()->standardIcon(QStyle::SP_FileIcon);
    auto node = [&](QTreeWidgetItem* parent, const QString& key, const QString& text) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvTreeView);
        item->setText(0, text);
        item->setData(0, Qt::UserRole, key);
        item->setIcon(0, parent ? entry : rootIcon);
        // Only configuration nodes can be renamed. The "E" and "P" root nodes cannot.
        if (parent)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        return item;
    };
    QTreeWidgetItem* selected = nullptr;
    // Root "E" holds configuration 1 alone, and root "P" holds positions 2 to Count. For example,
    // current_ 3 selects the second child of "P".
    QTreeWidgetItem* e = node(nullptr, QStringLiteral("E"), L(3933));
    if (Configs && Configs->Count() >= 1) {
        QTreeWidgetItem* one = node(e, nodeKey(1), Configs->Item(1)->Name);
        if (current_ == 1)
            selected = one;
    }
    QTreeWidgetItem* p = node(nullptr, QStringLiteral("P"), L(3934));
    for (int n = 2; Configs && n <= Configs->Count(); ++n) {
        QTreeWidgetItem* c = node(p, nodeKey(n), Configs->Item(n)->Name);
        if (n == current_)
            selected = c;
    }
    tvTreeView->expandAll();
    // When current_ names no node, for example 0 or a deleted position, the tree is left without a
    // selection.
    if (selected) {
        tvTreeView->setCurrentItem(selected);
        selected->setSelected(true);
    }
    filling_ = false;
}

void KonfigFrame::refitTree()
{
    // A layout stores the pages into the current configuration: it runs only
    // when the pages show it, and only for names the tree does not fit yet.
    if (!fitTree_ || !loaded_ || extended_ != 1 ||
        fromPixels(mirla::captions::TreeNamesWidth(tvTreeView)) <= splitterX_)
        return;
    std::int32_t x = splitterX_;
    SizeControls(x);
}

// Copies every node's text into its configuration's Name. Root nodes give no valid index and are
// skipped.
void KonfigFrame::Me_StoreNodeNames()
{
    for (QTreeWidgetItemIterator it(tvTreeView); *it; ++it) {
        const int n = nodeIndex((*it)->data(0, Qt::UserRole).toString());
        if (validIndex(n))
            Configs->Item(n)->Name = (*it)->text(0);
    }
}

// Without a configuration list there is nothing to keep, and the call does nothing.
void KonfigFrame::keepConfigs()
{
    if (Configs)
        mirla::keep::Now(this, {Konfiguration::Konfig_save});
}

// The tree is rebuilt first so that its selection exists when Me_ShowSelectedKonfig reads it. The
// fit runs last, on the new names.
void KonfigFrame::mnuViewRefresh_Click()
{
    Me_FillTree();
    Me_ShowSelectedKonfig();
    refitTree();
}

void KonfigFrame::Me_ShowSelectedKonfig()
{
    auto enableSaves = [this](bool changes, bool complete) {
        actions_.value(QStringLiteral("mnuConfigZadadÄnderungenSave"))->setEnabled(changes);
        actions_.value(QStringLiteral("mnuConfigZadadsave"))->setEnabled(complete);
        toolButtons_.value(QStringLiteral("upload"))->setEnabled(changes);
    };
    const auto sel = tvTreeView->selectedItems();
    // With no node selected only the save items are disabled, and the pages stay as they are.
    if (sel.isEmpty()) {
        enableSaves(false, false);
    } else {
        const int n = nodeIndex(sel.first()->data(0, Qt::UserRole).toString());
        // A root folder is selected: the pages are disabled, the shown one is swapped for noPage,
        // and tab switching is blocked until a configuration is chosen.
        if (!validIndex(n)) {
            enableSaves(false, false);
            for (QWidget* page : telephonePages()) {
                if (stack->currentWidget() == page)
                    stack->setCurrentWidget(noPage);
                page->setEnabled(false);
            }
            if (stack->currentWidget() == noPage)
                tbEditBAR->hide();
            TabStrip1->setEnabled(false);
        } else {
            // The caller's busy state is saved and restored, so a caller that is already busy
            // stays busy after the fill.
            const bool wasBusy = busy_;
            setBusy(true);
            clsConfig* shown = Configs->Item(n);
            // The condition is read before the fill, because the fill and the page switch store
            // the pages back into shown.
            const bool unreadAsRun = shown->FileUnread() && shown->SavedAsIs();
            current_ = n;
            Me_SetKonfig();
            TabStrip1->setEnabled(true);
            TabStrip1_Click();
            // Showing stores the pages back, which brings values they cannot
            // show into range. For a file that could not be read that is no
            // change of the user's, and its save would only tell the file
            // as not written.
            if (unreadAsRun)
                shown->MarkSavedAsIs();
            setBusy(wasBusy);
            // Only configuration 1 can send changes, while a complete save is offered for any
            // valid configuration.
            enableSaves(n == 1, true);
        }
    }
    // The title is emptied when current_ is not a valid position.
    lblTitle_1->setText(validIndex(current_) ? Configs->Item(current_)->Name + QStringLiteral(":     ") : QString());
}

// --- Layout ------------------------------------------------------------------------

void KonfigFrame::SizeControls(std::int32_t& x)
{
    // Works in twips. x comes in as the wanted grip position and leaves as the one that was used,
    // which is also kept in splitterX_.
    std::int32_t scaleWidth = fromPixels(area->width());
    if (fitTree_ && extended_ == 1)
        fitTree(x, scaleWidth);
    const SplitterLayout l = configeditor::SizeControls(x, scaleWidth, pageWidth_);
    x = l.x;
    // The layout may need a wider window, and the window grows by the difference, converted to
    // pixels.
    if (l.windowWidth != scaleWidth)
        resize(width() + toPixels(l.windowWidth - scaleWidth), height());
    splitterX_ = x;
    Me_ShowExtended(extended_ == 1);
    const int px = toPixels(x);
    const int width = area->width();
    // The title strip takes room only when it is visible, that is in the extended view.
    const int top = picTitles->isVisibleTo(this) ? picTitles->height() : 0;
    const int height = std::max(0, area->height() - top);
    picTitles->setGeometry(0, 0, width, picTitles->height());
    if (extended_ == 1) {
        tvTreeView->setGeometry(0, top, px, height);
        imgSplitter->setGeometry(px, top, toPixels(50), height);
        // The grip is 50 twips wide, and the page area leaves 160 twips free at its right.
        tabArea->setGeometry(px + toPixels(50), top, std::max(0, width - px - toPixels(160)), height);
        lblTitle_0->setGeometry(0, 0, px, lblTitle_0->height());
    } else {
        tabArea->setGeometry(0, top, width, height);
    }
    lblTitle_1->setGeometry(tabArea->x() + toPixels(20), 0, std::max(0, tabArea->width() - toPixels(40)),
                            lblTitle_1->height());
    afterLayout();
    // Ends by showing the page again, which also stores the pages into the current configuration
    // through Me_GetKonfig.
    TabStrip1_Click();
}

void KonfigFrame::fitTree(std::int32_t& x, std::int32_t& scaleWidth)
{
    // Until the grip is moved the tree shows its names whole; beside it the
    // pages and every tab title keep their room. The first extended view of a
    // program folder widens the window for both, once and by a quarter at
    // most; the closes store that size, so every later opening has the same.
    // A name that does not fit is cut and shows whole as its tooltip.
    x = std::max(x, fromPixels(mirla::captions::TreeNamesWidth(tvTreeView)));
    // The pages need pageWidth_ plus 300 twips, or the tab strip's hint plus 160, whichever is
    // larger.
    const std::int32_t room = std::max(pageWidth_ + 300, fromPixels(TabStrip1->sizeHint().width() + 1) + 160);
    // The widening is capped so the window reaches at most a quarter beyond its read width.
    // Example: x 2600, room 5000, scale width 7000 and read width 7200 at 7200 give min(600, 1800)
    // = 600 twips more.
    const std::int32_t missing = std::min(x + room - scaleWidth, readWidth_ + readWidth_ / 4 - fromPixels(width()));
    if (widen_ && missing > 0) {
        widen_ = false;
        // The widening is this layout's own: the resize handler does not move the grip for it.
        const bool wasResizing = inResize_;
        // With inResize_ set, eventFilter's resize branch ignores the resize below, so the grip is
        // not moved a second time.
        inResize_ = true;
        resize(width() + toPixels(missing), height());
        basCommon::KeepOnScreen(this);
        if (layout())
            layout()->activate();
        scaleWidth = fromPixels(area->width());
        // The resize handler measures later changes from the widened width.
        rememberedScaleWidth() = scaleWidth;
        inResize_ = wasResizing;
    }
    // The grip is capped so the pages keep their room, even when that cuts names.
    x = std::min(x, scaleWidth - room);
}

// The simple view hides the tree, grip, titles, folder buttons and the menu items that act on the
// tree.
void KonfigFrame::Me_ShowExtended(bool visible)
{
    actions_.value(QStringLiteral("mnuViewExtended"))->setChecked(visible);
    for (const char* key : {"Sep1", "addfolder", "rmfolder"})
        toolButtons_.value(QString::fromUtf8(key))->setVisible(visible);
    tvTreeView->setVisible(visible);
    imgSplitter->setVisible(visible);
    lblTitle_0->setVisible(visible);
    picTitles->setVisible(visible);
    for (const char* name : {"mnuConfigdelete", "mnuConfigedit", "mnuConfigNew", "mnuBlank3", "mnuConfigZeitsteuerung",
                             "mnuConfigBlank2", "mnuEditSelectAll", "mnuEditBar2"})
        actions_.value(QString::fromUtf8(name))->setVisible(visible);
}

// --- Pages ---------------------------------------------------------------------------

QString KonfigFrame::selectedTabKey() const
{
    // Each tab carries a string key as its data. Without a current tab the key is empty, and
    // pageOf gets an empty key.
    const int i = TabStrip1->currentIndex();
    return i < 0 ? QString() : TabStrip1->tabData(i).toString();
}

// Every page except noPage is disabled, so only the page shown next is enabled.
void KonfigFrame::parkAll()
{
    for (int i = 0; i < stack->count(); ++i)
        if (stack->widget(i) != noPage)
            stack->widget(i)->setEnabled(false);
    stack->setCurrentWidget(noPage);
    tbEditBAR->hide();
}

// The edit bar is shown only for pages whose entries it edits; TabStrip1_Click passes true only
// for "MSN" and "ZIEL".
void KonfigFrame::showPageAt(QWidget* page, bool withEditBar)
{
    tbEditBAR->setVisible(withEditBar);
    stack->setCurrentWidget(page);
    page->setEnabled(true);
}

void KonfigFrame::TabStrip1_Click()
{
    // Parking disables the page whose control may hold the keyboard focus,
    // and Qt then hands the focus on (to the tree). The control gets it back
    // when its page is shown again, so keys keep acting on it.
    const QPointer<QWidget> focused = focusWidget();
    parkAll();
    beforePageSwitch();
    Me_GetKonfig();
    // The key is read after Me_GetKonfig has stored the old page's values.
    const QString key = selectedTabKey();
    if (QWidget* page = pageOf(key)) {
        showPageAt(page, key == QLatin1String("MSN") || key == QLatin1String("ZIEL"));
        pageShown(key);
    }
    // Focus goes back only to a control of this window that is still enabled and visible after the
    // switch.
    if (focused && focused != focusWidget() && isAncestorOf(focused) && focused->isEnabled() &&
        focused->isVisibleTo(this))
        focused->setFocus(Qt::OtherFocusReason);
    update();
}

// --- A configuration changed underneath ----------------------------------------------------

void KonfigFrame::changedUnderneath(int position)
{
    // Only a change to the configuration on display matters, and stale_ records it until
    // refillChanged runs.
    if (!loaded_ || position != current_)
        return;
    stale_ = true;
    // The switch (and the call it may come with) goes on at once: the pages
    // follow once it is done.
    QTimer::singleShot(0, this, [this] {
        // asking_ stops a second queued refill from opening another prompt while the first is
        // still open.
        if (!loaded_ || !stale_ || asking_)
            return;
        bool keep = false;
        if (pagesEdited()) {
            asking_ = true;
            // The prompt runs its own event loop, and the window may be deleted during it. The
            // QPointer shows that, and then no member is touched.
            const QPointer<KonfigFrame> self(this);
            // Only an explicit Yes stores the user's values into the
            // switched configuration; any other close of the box (Escape,
            // its close box, the program's end) shows the configuration as
            // switched.
            keep = mirla::prompt().message(L(1431), mirla::PromptButtons::YesNo, mirla::PromptIcon::Question, {},
                                           this) == mirla::PromptResult::Yes;
            if (!self)
                return;
            asking_ = false;
            // The window may have closed, or the configuration been refilled, while the question
            // was open.
            if (!loaded_ || !stale_)
                return;
        }
        refillChanged(keep);
    });
}

// The frame refills without keeping edits, whatever keep says, and subclasses override this to use
// it.
void KonfigFrame::refillChanged(bool)
{
    endStale();
    mnuViewRefresh_Click();
}

// --- Busy, working and waiting, status --------------------------------------------------

void KonfigFrame::setBusy(bool on)
{
    // busy_ makes toolbar buttons, context menus, double clicks and tree and list presses do
    // nothing, and the wait cursor shows it.
    busy_ = on;
    if (on)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void KonfigFrame::popup(QMenu* menu) { menu->popup(QCursor::pos()); }

// A plain left click in a row's empty part, right of its last column, selects the row at the same
// height by probing 50 twips in. Returning true consumes the press.
bool KonfigFrame::selectRowBeside(QTreeWidget* list, QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || e->modifiers() != Qt::NoModifier)
        return false;
    const QPoint p = e->position().toPoint();
    if (list->itemAt(p))
        return false;
    // 50 twips from the left falls inside the first column of whatever row lies at that height.
    QTreeWidgetItem* row = list->itemAt(QPoint(toPixels(50), p.y()));
    if (!row)
        return false;
    list->setCurrentItem(row);
    list->scrollToItem(row);
    row->setSelected(true);
    return true;
}

// During a telephone transfer the controls and transfer items are disabled and the tree is
// emptied. Enabling rebuilds the tree and pages through the refresh.
void KonfigFrame::Me_enable(bool on)
{
    QList<QWidget*> widgets{lvListZiel, tvTreeView, tbEditBAR, tbToolBar, TabStrip1};
    widgets += enabledWithEditor();
    for (QWidget* w : widgets)
        w->setEnabled(on);
    for (const char* name :
         {"mnuConfigZadadload", "mnuConfigZadadsave", "mnuConfigZadadÄnderungenSave", "mnuConfigClose"})
        actions_.value(QString::fromUtf8(name))->setEnabled(on);
    if (on) {
        setBusy(false);
        mnuViewRefresh_Click();
    } else {
        setBusy(true);
        // filling_ keeps the clear from triggering a page store, and dropNode_ is cleared because
        // its item is gone.
        filling_ = true;
        tvTreeView->clear();
        dropNode_ = nullptr;
        filling_ = false;
    }
    SetStatus();
}

// Without a telephone link the state counts as 0. The text is reset only when the state changes or
// was never shown.
void KonfigFrame::SetStatus()
{
    auto* link = mirla::Services().phoneLink;
    const int state = link ? link->transferState() : 0;
    if (state != lastState_ || !stateShown_) {
        lastState_ = state;
        // States 0 to 4 pick consecutive language texts starting at 3940, and any other state
        // leaves the text as it was.
        if (state >= 0 && state <= 4)
            statusPanel->setText(L(3940 + state));
        stateShown_ = true;
    }
    auto* calls = mirla::Services().callHandling;
    // The transfer buttons and items are enabled only when no call handling exists or its call
    // state is 0.
    const bool idle = !calls || calls->callState() == 0;
    toolButtons_.value(QStringLiteral("upload"))->setEnabled(idle);
    toolButtons_.value(QStringLiteral("download"))->setEnabled(idle);
    actions_.value(QStringLiteral("mnuConfigZadadload"))->setEnabled(idle);
    actions_.value(QStringLiteral("mnuConfigZadadsave"))->setEnabled(idle);
}

void KonfigFrame::linkSetProgress(int barValue, const QString&) { prbProgressBar->setValue(barValue); }

// --- Configuration commands -------------------------------------------------------------

void KonfigFrame::mnuConfigNew_Click()
{
    // Needs configuration 1, since the new configuration copies its settings from it.
    if (!Configs || Configs->Count() < 1)
        return;
    clsConfig* added = Configs->Add(L(5201), Configs->GetNewFileName());
    colConfig::CopyExFromKonfToKonf(Configs->Item(1), added);
    // Its file and the list: the configuration exists in memory either way.
    keepConfigs();
    Me_FillTree();
    refitTree();
}

void KonfigFrame::mnuConfigedit_Click()
{
    const auto sel = tvTreeView->selectedItems();
    // Only editable nodes, the configurations, can be renamed; root folders are ignored.
    if (!sel.isEmpty() && (sel.first()->flags() & Qt::ItemIsEditable))
        tvTreeView->editItem(sel.first(), 0);
}

void KonfigFrame::mnuConfigdelete_Click()
{
    const auto sel = tvTreeView->selectedItems();
    if (sel.isEmpty())
        return;
    const int n = nodeIndex(sel.first()->data(0, Qt::UserRole).toString());
    // Positions below 2 are refused, so configuration 1 and the root folders cannot be deleted.
    if (n < 2 || !validIndex(n))
        return;
    QString question = L(5150) + sel.first()->text(0) + QStringLiteral("?");
    // When time control entries exist, the question is preceded by an extra warning.
    if (TimeControl && TimeControl->Count() > 0)
        question = L(5159) + QStringLiteral("\r\n") + question;
    if (!mirla::prompt().askYesNo(question, {}, this))
        return;
    Configs->Remove(n);
    // After the delete the view goes back to configuration 1, since the deleted position may no
    // longer be valid.
    current_ = 1;
    keepConfigs();
    mnuViewRefresh_Click();
}

void KonfigFrame::mnuConfigZeitsteuerung_Click()
{
    // Any exception raised while fetching or showing the time control window is caught, and the
    // command then does nothing.
    try {
        auto* w = mirla::config::frmZeitsteuerung::Instance();
        w->show();
        w->raise();
        w->activateWindow();
    } catch (...) { }
}

void KonfigFrame::mnuImportExport_Click()
{
    // The phonebook exchange wizard is not reachable from here (its item is
    // never visible); the tree is refilled as after it.
    Me_FillTree();
}

// --- Telephone commands -----------------------------------------------------------------

void KonfigFrame::mnuConfigZadadload_Click()
{
    // Nothing starts while a transfer is running.
    if (!Num_module::TransferIdle())
        return;
    Me_enable(false);
    if (auto* link = mirla::Services().phoneLink)
        link->konfigGet();
    // The fetched data lands in configuration 1, so that is the one shown.
    current_ = 1;
    keepConfigs();
    mnuViewRefresh_Click();
    Me_enable(true);
}

// Stores the shown pages first, then sends with mode 0, the changes.
void KonfigFrame::mnuConfigZadadÄnderungenSave_Click()
{
    if (!Num_module::TransferIdle())
        return;
    Me_GetKonfig();
    keepConfigs();
    Me_SaveToPhone(0);
}

// Sends with mode 1. Configuration 1 is sent after a confirmation; any other is first copied whole
// into configuration 1 and then sent.
void KonfigFrame::mnuConfigZadadsave_Click()
{
    if (!Num_module::TransferIdle())
        return;
    Me_GetKonfig();
    if (!validIndex(current_))
        return;
    if (current_ == 1) {
        if (!mirla::prompt().askYesNo(L(5153), {}, this))
            return;
    } else {
        // A configuration whose file could not be read is refused, with its name and file path
        // shown.
        if (Configs->Item(current_)->FileUnread()) {
            // It shows the defaults it runs on, not what the user stored.
            mirla::prompt().message(
                L(1430) + QStringLiteral("\r\n") + Configs->Item(current_)->Name + QStringLiteral("\r\n") +
                    QDir::toNativeSeparators(::Settings().ProgramFolder + Configs->Item(current_)->FileName()),
                mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation, {}, this);
            return;
        }
        const QString question =
            L(5154) + QStringLiteral("  ") + Configs->Item(current_)->Name + QStringLiteral("\r\n") + L(5155);
        if (!mirla::prompt().askYesNo(question, {}, this))
            return;
        colConfig::CopyAllFromKonfToKonf(Configs->Item(current_), Configs->Item(1));
    }
    keepConfigs();
    // Marks configuration 1 changed, so it stays marked when the send fails.
    Configs->Item(1)->Changed(true);
    Me_SaveToPhone(1);
}

// Returns without sending when current_ is not a valid position.
void KonfigFrame::Me_SaveToPhone(std::int16_t mode)
{
    if (!validIndex(current_))
        return;
    Me_enable(false);
    auto* link = mirla::Services().phoneLink;
    // The send counts as done only when a link exists and konfigSet answers 1.
    const bool sent = link && link->konfigSet(1, mode) == 1;
    // What the telephone did not get stays marked, so "save changes" can send
    // it later.
    if (sent && validIndex(1))
        Configs->Item(1)->Changed(false);
    Me_enable(true);
}

// --- Edit commands ------------------------------------------------------------------

Focus KonfigFrame::focusOf(QWidget* w) const
{
    // Checks the widget and then its parent, so a click on a list's viewport counts for the list
    // that carries the tag. The first non-empty tag decides.
    for (int depth = 0; w && depth < 2; ++depth, w = w->parentWidget()) {
        const QString tag = w->property(kTag).toString();
        if (tag == QLatin1String("ListMSN"))
            return Focus::ListMSN;
        if (tag == QLatin1String("ListZiel"))
            return Focus::ListZiel;
        if (tag == QLatin1String("Tree"))
            return Focus::Tree;
        if (!tag.isEmpty())
            return Focus::Other;
    }
    return Focus::Other;
}

// Takes a snapshot of position, focus and selections that the copy, paste and delete logic acts
// on.
EditContext KonfigFrame::editContext() const
{
    EditContext c;
    c.current = current_;
    c.focus = focusOf(QApplication::focusWidget());
    c.msnRow = selectedMsnRow();
    c.key = selectedZielKey();
    c.node = !tvTreeView->selectedItems().isEmpty();
    return c;
}

void KonfigFrame::mnuEintragBearbeiten_Click()
{
    if (!validIndex(current_))
        return;
    editEntry(selectedTabKey());
}

void KonfigFrame::mnuEditCopy_Click()
{
    // The pages are stored and kept first, so the copy sees the values on screen.
    Me_GetKonfig();
    keepConfigs();
    copy_.copy(editContext());
}

void KonfigFrame::mnuEditPaste_Click()
{
    // Tree and pages are refilled only when the paste changed something.
    if (copy_.paste(editContext())) {
        keepConfigs();
        mnuViewRefresh_Click();
    }
}

void KonfigFrame::mnuEintragLöschen_Click()
{
    bool deleteConfig = false;
    // The entry delete may ask for the whole configuration to go. That runs through
    // mnuConfigdelete_Click with its own question and its refusal of position 1.
    if (!copy_.deleteEntry(editContext(), deleteConfig))
        return;
    if (deleteConfig)
        mnuConfigdelete_Click();
    else
        keepConfigs();
    mnuViewRefresh_Click();
}

bool KonfigFrame::dropOnZiel(int y, const std::optional<QByteArray>& numberFormat, const std::optional<QString>& plain)
{
    // The row is found 50 twips in at the drop height, so a drop anywhere across a row counts.
    QTreeWidgetItem* row = lvListZiel->itemAt(QPoint(toPixels(50), y));
    if (!row || !validIndex(current_))
        return false;
    const std::optional<QString> text = droppedText(numberFormat, plain);
    if (!text)
        return false;
    Configs->Item(current_)->strZielwahl(row->data(0, Qt::UserRole).toInt(), *text);
    keepConfigs();
    mnuViewRefresh_Click();
    return true;
}

// --- View menu -----------------------------------------------------------------------

void KonfigFrame::mnuViewToolbar_Click()
{
    // Showing or hiding a bar changes the central area's height, so the controls are laid out
    // again.
    tbToolBar->setVisible(!tbToolBar->isVisible());
    actions_.value(QStringLiteral("mnuViewToolbar"))->setChecked(tbToolBar->isVisible());
    std::int32_t x = splitterX_;
    SizeControls(x);
}

void KonfigFrame::mnuViewStatusBar_Click()
{
    const bool show = !sbStatusBar->isVisible();
    sbStatusBar->setVisible(show);
    prbProgressBar->setVisible(show);
    actions_.value(QStringLiteral("mnuViewStatusBar"))->setChecked(show);
    std::int32_t x = splitterX_;
    SizeControls(x);
}

// Leaving the extended view goes back to configuration 1, since the simple view has no tree for
// choosing another.
void KonfigFrame::mnuViewExtended_Click()
{
    if (extended_ == 1) {
        extended_ = 0;
        if (current_ != 1) {
            current_ = 1;
            mnuViewRefresh_Click();
        }
    } else {
        extended_ = 1;
    }
    std::int32_t x = splitterX_;
    SizeControls(x);
}

// --- Events ---------------------------------------------------------------------------

bool KonfigFrame::eventFilter(QObject* watched, QEvent* e)
{
    // Events that arrive while the window is being built.
    if (!lvListZiel || !tvTreeView || !imgSplitter)
        return QMainWindow::eventFilter(watched, e);
    // The central area's size is the window's scale size.
    if (watched == area && e->type() == QEvent::Resize && loaded_ && !inResize_) {
        // inResize_ keeps the layout's own resizes, and fitTree's widening, from coming back into
        // this branch.
        inResize_ = true;
        const std::int32_t scaleWidth = fromPixels(area->width());
        std::int32_t& remembered = rememberedScaleWidth();
        if (remembered < 0)
            remembered = scaleWidth;
        if (!(windowState() & Qt::WindowMinimized)) {
            // The grip moves by the width change, so the page area keeps its width. Example:
            // remembered 9000, new 9600 and grip 2600 give 3200. A minimised window is skipped and
            // its width not remembered.
            std::int32_t x = scaleWidth - remembered + splitterX_;
            SizeControls(x);
            remembered = scaleWidth;
        }
        inResize_ = false;
        return false;
    }
    if (watched == imgSplitter) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (e->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            // The drag bar is half as wide as the grip and 20 twips shorter.
            picSplitter->setGeometry(imgSplitter->x(), imgSplitter->y(), std::max(1, imgSplitter->width() / 2),
                                     std::max(1, imgSplitter->height() - toPixels(20)));
            picSplitter->show();
            picSplitter->raise();
            splitterMoving_ = true;
            return true;
        }
        if (e->type() == QEvent::MouseMove && splitterMoving_) {
            // dragPosition gets the grip's x, the mouse x relative to the grip and the area width,
            // all in twips, and gives the bar's new left edge.
            const std::int32_t pos = dragPosition(fromPixels(imgSplitter->x()), fromPixels(int(me->position().x())),
                                                  fromPixels(area->width()));
            picSplitter->move(toPixels(pos), picSplitter->y());
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease && splitterMoving_) {
            // The user placed the grip, so fitting ends and Form_Unload stores the position.
            fitTree_ = false;
            std::int32_t x = fromPixels(picSplitter->x());
            SizeControls(x);
            picSplitter->hide();
            splitterMoving_ = false;
            return true;
        }
        return false;
    }
    // Insert on the tree adds a configuration, as the toolbar's addfolder button does.
    if (watched == tvTreeView && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Insert) {
        mnuConfigNew_Click();
        return true;
    }
    if (watched == tvTreeView->viewport()) {
        // While busy, presses on the tree are swallowed, so no node can be selected mid-transfer.
        if (busy_ && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick))
            return true;
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto* de = static_cast<QDragMoveEvent*>(e);
            // Only drags of MSN rows are taken. The node under the cursor is lit, and the previous
            // one is unlit.
            if (!de->mimeData()->hasFormat(kMsnRowsMime))
                return false;
            QTreeWidgetItem* node = tvTreeView->itemAt(de->position().toPoint());
            if (dropNode_ != node) {
                if (dropNode_)
                    dropNode_->setBackground(0, QBrush());
                dropNode_ = node;
                if (node)
                    node->setBackground(0, palette().brush(QPalette::Highlight).color().lighter(160));
            }
            de->setDropAction(Qt::CopyAction);
            de->accept();
            return true;
        }
        if (e->type() == QEvent::DragLeave || e->type() == QEvent::Drop) {
            QTreeWidgetItem* node = dropNode_;
            if (dropNode_)
                dropNode_->setBackground(0, QBrush());
            dropNode_ = nullptr;
            if (e->type() == QEvent::Drop) {
                auto* de = static_cast<QDropEvent*>(e);
                // The rows go to the node that was lit last, so a drop away from any node does
                // nothing.
                if (de->mimeData()->hasFormat(kMsnRowsMime) && node) {
                    de->accept();
                    dropMsnRows(node);
                }
            }
            return true;
        }
        return false;
    }
    // Keys on the destination list go through enterEdits, which passes on everything except Return
    // and Enter.
    if (watched == lvListZiel && e->type() == QEvent::KeyPress)
        return enterEdits(e);
    if (watched == lvListZiel->viewport()) {
        // While busy, every mouse press, release and double click on the list is swallowed.
        if (busy_ &&
            (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick ||
             e->type() == QEvent::MouseButtonRelease))
            return true;
        if (e->type() == QEvent::MouseButtonPress && selectRowBeside(lvListZiel, static_cast<QMouseEvent*>(e)))
            return true;
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto* de = static_cast<QDragMoveEvent*>(e);
            const QMimeData* m = de->mimeData();
            // Only data in the clipboard number format or as plain text can be dropped.
            if (!m->hasFormat(modClipboard::MimeType()) && !m->hasText()) {
                de->setDropAction(Qt::IgnoreAction);
                de->ignore();
                return true;
            }
            // The row is found 50 twips in, so the whole width of a row is a target, not only its
            // text.
            QTreeWidgetItem* row = lvListZiel->itemAt(QPoint(toPixels(50), de->position().toPoint().y()));
            if (dropRow_ != row) {
                if (dropRow_)
                    for (int c = 0; c < lvListZiel->columnCount(); ++c)
                        dropRow_->setBackground(c, QBrush());
                dropRow_ = row;
                if (row)
                    for (int c = 0; c < lvListZiel->columnCount(); ++c)
                        row->setBackground(c, palette().brush(QPalette::Highlight).color().lighter(160));
            }
            // Over a row the drop is a copy. Elsewhere the drag is still accepted, but Drop does
            // nothing without a row.
            if (row)
                de->setDropAction(Qt::CopyAction);
            de->accept();
            return true;
        }
        if (e->type() == QEvent::DragLeave || e->type() == QEvent::Drop) {
            QTreeWidgetItem* row = dropRow_;
            if (dropRow_)
                for (int c = 0; c < lvListZiel->columnCount(); ++c)
                    dropRow_->setBackground(c, QBrush());
            dropRow_ = nullptr;
            if (e->type() == QEvent::Drop && row) {
                auto* de = static_cast<QDropEvent*>(e);
                // Another program's data comes later: it goes to the row at
                // the height it was dropped at, and only while the same
                // configuration is shown.
                const int y = lvListZiel->visualItemRect(row).center().y();
                const int config = current_;
                if (mirla::ReadDrop(*de, modClipboard::DropFormats(), lvListZiel,
                                    [this, y, config](const QMimeData& m) {
                                        if (current_ != config)
                                            return;
                                        std::optional<QByteArray> number;
                                        std::optional<QString> plain;
                                        // The clipboard number format is preferred, and plain text
                                        // is used only without it.
                                        if (m.hasFormat(modClipboard::MimeType()))
                                            number = m.data(modClipboard::MimeType());
                                        else if (m.hasText())
                                            plain = m.text();
                                        dropOnZiel(y, number, plain);
                                    }))
                    de->acceptProposedAction();
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

} // namespace mirla::configeditor

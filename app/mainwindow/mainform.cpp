#include "mainform.h"

#include "ddeserver.h"
#include "singleinstance.h"
#include "startcalls.h"
#include "startform.h"
#include "startsteps.h"
#include "windowslots.h"

#include "calllog/calllogservice.h"
#include "calllog/ezgdb.h"
#include "calls/callengine.h"
#include "calls/callhandling.h"
#include "calls/calljournal.h"
#include "calls/clscti.h"
#include "calls/ctireconnect.h"
#include "calls/currentcall.h"
#include "common/numbers.h"
#include "calls/fatalstart.h"
#include "calls/modab.h"
#include "calls/modcti.h"
#include "calls/modduosound.h"
#include "calls/runactions.h"
#include "common/auxiliary.h"
#include "common/exitguard.h"
#include "common/inifile.h"
#include "common/pdb.h"
#include "common/language.h"
#include "common/libload.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "common/tablefollow.h"
#include "common/settingsio.h"
#include "common/twips.h"
#include "common/uithread.h"
#include "common/writenotice.h"
#include "common/widgets/captionfit.h"
#include "common/widgets/storedwidths.h"
#include "common/widgets/pasteguard.h"
#include "windowparts.h"
#include "config/colconfig.h"
#include "config/zeitsteuerung.h"
#include "flatbar.h"
#include "frminfo.h"
#include "phonebook/environment.h"
#include "phonebook/phonebooks.h"
#include "traymodule.h"
#include "traynotifyfrm.h"
#include "widgets/nestedloops.h"
#include "widgets/plaintext.h"
#include "widgets/windowhelpers.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

// The resource file sits in a static library, where nothing else would keep
// its registration.
void InitMainWindowPictures() { Q_INIT_RESOURCE(mainwindow); }

namespace mirla::mainwindow {

std::int16_t PreviousRunFailed = 0;

WindowSlots& Slots()
{
    static WindowSlots all;
    return all;
}

namespace {

// The engine's end: the queued records (3 s) and cti's end (9 s) at most,
// and a little more; the calls' end and the thread's end together.
constexpr int kEngineEndMs = 14000;
// What the windows' own end takes at most after the calls' end (settings,
// books, configurations written).
constexpr int kWindowsEndMs = 5000;

using parts::guarded;
using parts::kMain;
using parts::kSetup;
using parts::log;
using parts::px;
using parts::quiet;
using parts::readInt;
using parts::settingsFile;
using parts::step;
using parts::writeNumber;

void down(const char* name) { log(QStringLiteral("Main Form_QueryUnload: ") + QLatin1String(name)); }

QString errorText(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// A toggle turns 0 into 1 and every other value into 0.
std::int16_t toggled(std::int16_t v) { return v == 0 ? 1 : 0; }

// The tab bar's room beside each caption: the style's own while the
// captions fit with it, less once the bar is too narrow for them, and then a
// smaller type, so that every caption stays whole and no tab hides behind
// scroll arrows.
class TabPadding : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int padding = -1; // -1: the style's own
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace && padding >= 0)
            return padding;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

void fitTabs(QTabBar* bar, int room)
{
    auto* style = dynamic_cast<TabPadding*>(bar->style());
    if (!style)
        return;
    auto apply = [&](int padding) {
        if (style->padding == padding)
            return;
        style->padding = padding;
        QEvent changed(QEvent::StyleChange);
        QCoreApplication::sendEvent(bar, &changed);
    };
    auto tooWide = [&] { return bar->sizeHint().width() > room; };
    apply(-1);
    bar->setFont(QFont()); // the window's own type
    // A few pixels stay on each side of a caption; the type stays readable.
    constexpr int kLeastPadding = 8;
    constexpr double kLeastPoints = 7.0;
    int padding = style->baseStyle()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    while (tooWide() && padding > kLeastPadding) {
        padding = std::max(kLeastPadding, padding - 2);
        apply(padding);
    }
    QFont type = bar->font();
    while (tooWide() && type.pointSizeF() - 0.5 >= kLeastPoints) {
        type.setPointSizeF(type.pointSizeF() - 0.5);
        bar->setFont(type);
    }
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect twipsRect)
{
    auto* l = new QLabel(parent);
    // The call display shows callers' names and numbers: as written.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setObjectName(QString::fromUtf8(name));
    l->setGeometry(px(twipsRect.x()), px(twipsRect.y()), px(twipsRect.width()), px(twipsRect.height()));
    return l;
}

QFrame* makeLine(QWidget* parent, const char* name, QRect r, bool vertical)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setGeometry(px(r.x()), px(r.y()), vertical ? 2 : px(r.width()), vertical ? px(r.height()) : 2);
    return f;
}

} // namespace

// The window keeps its stored geometry so unchanged values are written back
// exactly as read.
struct StoredGeometry {
    int left = 0, top = 0, width = 0, height = 0, widthEx = 0;
    // The view switches and the carrier as read at start.
    int showQuick = 0, showMSNSelect = 0, showProviderSelect = 0;
    QString lastProvider;
};
static StoredGeometry g_stored;

namespace {
// The end writes a value of [Main] only when this copy changed it since
// start (or the file lacks it): another copy of the program in the same
// folder keeps what it wrote meanwhile.
// A write the file refuses is logged: the end holds no box.
void writeChanged(const QString& section, const char* key, int value, int read)
{
    if (value == read && mirla::ini::hasKey(settingsFile(), section, QLatin1String(key)))
        return;
    if (!writeNumber(section, key, value))
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Main Form_QueryUnload: [") + section + QStringLiteral("] ") +
                                QLatin1String(key) + QStringLiteral(" not written to ") + settingsFile());
}
} // namespace

Main::Main() : Main(Deferred{}) { buildWindow(); }

Main::Main(Deferred deferred) : callsStarted_(deferred.callsStarted), startNotices_(std::move(deferred.startNotices))
{
    setObjectName(QStringLiteral("Main"));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    buildTimers();
}

void Main::buildWindow()
{
    if (built_)
        return;
    built_ = true;
    setWindowTitle(QString::fromLatin1(kProductName));
    InitMainWindowPictures();
    buildControls();
    buildMenus();
    buildCalling();
    buildStatusBar();
    resize(px(8595), px(5925));
}

Main::~Main()
{
    if (Zadad30::StatusWindow() == this)
        Zadad30::SetStatusWindow(nullptr);
    mirla::unregisterLinkWindow(this);
    if (mirla::Services().mainWindow == this)
        mirla::Services().mainWindow = nullptr;
    modVorwahlen::SetLabel(nullptr);
    modVorwahlen::SetPopup(nullptr);
    mirla::calllog::ServiceImpl().listFor = nullptr;
    mirla::tables::Stop(tablesFollowed_);
}

void Main::buildControls()
{
    central_ = new QWidget(this);
    central_->setObjectName(QStringLiteral("MainClient"));
    setCentralWidget(central_);

    tbrBigButtons_ = new QToolBar(central_);
    tbrBigButtons_->setObjectName(QStringLiteral("tbrBigButtons"));
    tbrBigButtons_->setGeometry(px(50), 0, px(3435), px(870));
    tbrBigButtons_->setIconSize(QSize(28, 28));
    tbrBigButtons_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    struct Big {
        const char* key;
        const char* tip;
    };
    static const Big bigs[] = {
        {"PHONEBOOK", "Telefonbuch öffnen"}, {"PROTOKOLL", "Protokoll anzeigen"}, {"DIAL", "Wählen"},
        {"ANSWER", "Gespräch annehmen"},     {"ANSWERAB", "Anruf übernehmen"},    {"HANGUP", "Auflegen"}};
    for (const Big& b : bigs) {
        QAction* a = tbrBigButtons_->addAction(QString::fromUtf8(b.tip));
        a->setObjectName(QLatin1String(b.key));
        a->setToolTip(QString::fromUtf8(b.tip));
        if (QWidget* w = tbrBigButtons_->widgetForAction(a))
            w->setObjectName(QLatin1String(b.key));
        bigButtons_.insert(QLatin1String(b.key), a);
    }
    connect(bigButtons_["PHONEBOOK"], &QAction::triggered, this, [this] { Slots().frmPhone.open(this); });
    connect(bigButtons_["PROTOKOLL"], &QAction::triggered, this, [this] { Slots().frmEZG.open(this); });
    connect(bigButtons_["DIAL"], &QAction::triggered, this,
            [this] { quiet([&] { Zadad30::Dial(txtNumber_->text()); }); });
    connect(bigButtons_["ANSWER"], &QAction::triggered, this, [] { quiet([] { Zadad30::AnswerCall(); }); });
    connect(bigButtons_["ANSWERAB"], &QAction::triggered, this, [] { quiet([] { Zadad30::AnswerCallAB(); }); });
    connect(bigButtons_["HANGUP"], &QAction::triggered, this, [] { quiet([] { Zadad30::HangUp(); }); });

    Label1_ = makeLabel(central_, "Label1", QStringLiteral("Nummer:"), {60, 960, 855, 285});
    txtNumber_ = new QLineEdit(central_);
    txtNumber_->setObjectName(QStringLiteral("txtNumber"));
    txtNumber_->setGeometry(px(960), px(900), px(2475), px(285) + 2);
    txtNumber_->installEventFilter(this);

    tbMSNSelect_ = new QToolBar(central_);
    tbMSNSelect_->setObjectName(QStringLiteral("tbMSNSelect"));
    tbMSNSelect_->setGeometry(px(1320), px(1200), px(2205), px(255));
    // The letters are pictures small enough for the bar's designed height;
    // a text button would be cut by it.
    tbMSNSelect_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbMSNSelect_->setIconSize(QSize(21, 7));
    tbMSNSelect_->setMovable(false);
    for (int i = 1; i <= 5; ++i) {
        QAction* a = tbMSNSelect_->addAction(QString(QChar(u'A' + i - 1)));
        a->setObjectName(QStringLiteral("tbMSNSelect_%1").arg(i));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, i] { useDialMsn(i); });
    }
    tbMSNSelect_->hide();

    lblProvider_ = makeLabel(central_, "lblProvider", QStringLiteral("Provider:"), {4500, 4380, 855, 225});
    cmdProvider_ = makeLabel(central_, "cmdProvider", QStringLiteral("---"), {5400, 4320, 2475, 285});
    cmdProvider_->setFrameShape(QFrame::Box);
    lblProvider_->hide();
    cmdProvider_->hide();

    Frame1_ = new QFrame(central_);
    Frame1_->setObjectName(QStringLiteral("Frame1"));
    Frame1_->setFrameShape(QFrame::StyledPanel);
    Frame1_->setGeometry(px(50), px(1380), px(3435), px(2130));
    Frame1Caption_ = makeLabel(Frame1_, "Frame1Caption", QStringLiteral("Letzter Status"), {60, 0, 3000, 240});
    lblName_ = makeLabel(Frame1_, "lblName", QString(), {90, 240, 3285, 615});
    QFont big = lblName_->font();
    big.setBold(true);
    big.setPointSize(12);
    lblName_->setFont(big);
    lblName_->setWordWrap(true);
    lblName_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picFrame1_ = new QWidget(Frame1_);
    picFrame1_->setObjectName(QStringLiteral("picFrame1"));
    picFrame1_->setGeometry(px(60), px(840), px(3315), px(1215));
    lblOrtLabel_ = makeLabel(picFrame1_, "lblOrtLabel", QStringLiteral("Ort:"), {0, 45, 900, 255});
    lblOrt_ = makeLabel(picFrame1_, "lblOrt", QString(), {900, 45, 2400, 255});
    Laststate_label_ = makeLabel(picFrame1_, "Laststate_label", QStringLiteral("Status:"), {0, 345, 900, 255});
    lblStatus_ = makeLabel(picFrame1_, "lblStatus", QString(), {900, 345, 2400, 255});
    Last_Gebühren_label_ =
        makeLabel(picFrame1_, "Last_Gebühren_label", QStringLiteral("Gebühren:"), {0, 645, 900, 255});
    lblGebühren_ = makeLabel(picFrame1_, "lblGebühren", QString(), {900, 645, 840, 255});
    Last_dauer_label_ = makeLabel(picFrame1_, "Last_dauer_label", QStringLiteral("Dauer:"), {1800, 645, 600, 255});
    lblDauer_ = makeLabel(picFrame1_, "lblDauer", QString(), {2460, 645, 840, 255});
    lblMSNLabel_ = makeLabel(picFrame1_, "lblMSNLabel", QStringLiteral("MSN:"), {0, 945, 900, 255});
    lblMSN_ = makeLabel(picFrame1_, "lblMSN", QString(), {900, 945, 2400, 255});
    Line5_ = makeLine(picFrame1_, "Line5", {0, 0, 3315, 0}, false);
    makeLine(picFrame1_, "Line6", {0, 300, 3315, 0}, false);
    makeLine(picFrame1_, "Line2", {0, 600, 3315, 0}, false);
    makeLine(picFrame1_, "Line3", {0, 900, 3315, 0}, false);
    makeLine(picFrame1_, "Line4", {1740, 600, 0, 300}, true);

    tbsTabStrip_ = new QWidget(central_);
    tbsTabStrip_->setObjectName(QStringLiteral("tbsTabStrip"));
    tbsTabStrip_->setGeometry(px(3840), 0, px(3735), px(3075));
    tabBar_ = new QTabBar(tbsTabStrip_);
    tabBar_->setObjectName(QStringLiteral("tbsTabStripTabs"));
    tabBar_->setDrawBase(true);
    tabBar_->setExpanding(false);
    auto* tabStyle = new TabPadding(QStyleFactory::create(QApplication::style()->name()));
    tabStyle->setParent(tabBar_);
    tabBar_->setStyle(tabStyle);
    for (const char* key : {"QUICK", "LOG", "LASTUSED"}) {
        const int i = tabBar_->addTab(QString());
        tabBar_->setTabData(i, QLatin1String(key));
    }
    tabBar_->setTabText(0, QStringLiteral("Quickdial"));
    tabBar_->setTabText(1, QStringLiteral("Anrufe"));
    tabBar_->setTabText(2, QStringLiteral("Zuletzt benutzt"));
    connect(tabBar_, &QTabBar::currentChanged, this, [this] {
        tabStripClick();
        Form_Resize();
    });
    tbToolbar_ = new QToolBar(tbsTabStrip_);
    tbToolbar_->setObjectName(QStringLiteral("tbToolbar"));
    tbToolbar_->setIconSize(QSize(16, 16));
    for (const char* key : {"GOTOBOOK", "DELETE", "MARKREAD", "MARKALLREAD", "SEPSOUND", "STOP", "PLAY"}) {
        if (QLatin1String(key) == QLatin1String("SEPSOUND")) {
            tbToolbar_->addSeparator()->setObjectName(QLatin1String(key));
            continue;
        }
        QAction* a = tbToolbar_->addAction(QString());
        a->setObjectName(QLatin1String(key));
    }
    auto makeList = [&](const char* name, QStringList columns) {
        auto* l = new QTreeWidget(tbsTabStrip_);
        l->setObjectName(QLatin1String(name));
        l->setRootIsDecorated(false);
        l->setHeaderLabels(columns);
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->hide();
        return l;
    };
    lvListView_ = makeList("lvListView", {QStringLiteral("Name"), QStringLiteral("Nummer")});
    lvListAnrufe_ = makeList(
        "lvListAnrufe",
        {QStringLiteral("Letzter Anruf"), QStringLiteral("MSN"), QStringLiteral("Name"), QStringLiteral("Nummer")});

    DDENummer_ = new QLineEdit(central_);
    DDENummer_->setObjectName(QStringLiteral("DDENummer"));
    DDENummer_->setGeometry(px(3840), px(3240), px(1335), px(315));
    DDENummer_->hide();
    txtIconCtrl_ = new QWidget(central_);
    txtIconCtrl_->setObjectName(QStringLiteral("txtIconCtrl"));
    txtIconCtrl_->hide();
}

void Main::buildMenus()
{
    auto entry = [this](QMenu* menu, const char* name, const QString& text, QKeySequence key = {}) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromUtf8(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(QLatin1String(name)); };
    auto menu = [this](const char* name, const QString& text) {
        QMenu* m = menuBar()->addMenu(text);
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Action"));
        return m;
    };

    QMenu* zadad = menu("M_Zadad", QStringLiteral("&Zadad"));
    QAction* connectEntry = entry(zadad, "mnuZadadConnect", QStringLiteral("Verbinden"));
    connect(connectEntry, &QAction::triggered, this, [] {
        quiet([] {
            if (auto* link = mirla::Services().phoneLink)
                link->connected() ? link->disconnect() : link->connect();
        });
    });
    separator(zadad, "mnuBlank1");
    connect(entry(zadad, "M_Wählen", QStringLiteral("Wählen"), QKeySequence(Qt::CTRL | Qt::Key_D)), &QAction::triggered,
            this, [this] { M_Wählen_Click(); });
    connect(entry(zadad, "M_Auflegen", QStringLiteral("Auflegen"), QKeySequence(Qt::CTRL | Qt::Key_H)),
            &QAction::triggered, this, [] { quiet([] { Zadad30::HangUp(); }); });
    separator(zadad, "mnuZadadBlank");
    QMenu* useMsn = zadad->addMenu(QStringLiteral("MSN benutzen"));
    useMsn->setObjectName(QStringLiteral("mnuZadadUseMSN"));
    useMsn->menuAction()->setObjectName(QStringLiteral("mnuZadadUseMSNAction"));
    for (int i = 1; i <= 5; ++i) {
        QAction* a = useMsn->addAction(QStringLiteral("MSN ") + QChar(u'A' + i - 1));
        a->setObjectName(QStringLiteral("mnuZadadUseMSNA_%1").arg(i));
        a->setCheckable(true);
        a->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_F1 + i - 1)));
        connect(a, &QAction::triggered, this, [this, i] { useDialMsn(i); });
    }
    entry(zadad, "mnuZadadSelProvider", QStringLiteral("Provider auswählen..."), QKeySequence(Qt::CTRL | Qt::Key_S));
    separator(zadad, "M_Blank1");
    connect(entry(zadad, "mnuZadadProtokoll", QStringLiteral("Protokoll"), QKeySequence(Qt::CTRL | Qt::Key_P)),
            &QAction::triggered, this, [this] { Slots().frmEZG.open(this); });
    connect(entry(zadad, "mnuZadadKonfig", QStringLiteral("Konfiguration"), QKeySequence(Qt::CTRL | Qt::Key_K)),
            &QAction::triggered, this, [this] { Slots().frmKonfig.open(this); });
    connect(entry(zadad, "mnuZadadPhonebook", QStringLiteral("Telefonbuch"), QKeySequence(Qt::CTRL | Qt::Key_T)),
            &QAction::triggered, this, [this] { Slots().frmPhone.open(this); });
    separator(zadad, "M_Blank2");
    connect(entry(zadad, "M_Beenden", QStringLiteral("Beenden")), &QAction::triggered, this, [this] {
        // Hidden in the tray (the entry comes from the icon's menu then): back
        // in the task list first. The window stays minimised, so the close
        // keeps the stored window position as any minimised close does.
        quiet([&] {
            if (!ending_ && Settings().StartingFlag == 0 && !isVisible() && (windowState() & Qt::WindowMinimized)) {
                leavingFromTray_ = true;
                QMainWindow::showMinimized();
            }
        });
        quiet([&] { requestClose(); });
    });

    QMenu* options = menu("M_Optionen", QStringLiteral("Optionen"));
    connect(entry(options, "M_Setup", QStringLiteral("Einstellungen")), &QAction::triggered, this,
            [this] { Slots().frmOptions.open(this); });
    connect(entry(options, "M_Action", QStringLiteral("Programmierte Aktionen")), &QAction::triggered, this,
            [this] { Slots().frmActionSetup.open(this); });

    QMenu* view = menu("mnuView", QStringLiteral("Ansicht"));
    QAction* ext =
        entry(view, "mnuViewExtended", QStringLiteral("Fenster erweitert"), QKeySequence(Qt::CTRL | Qt::Key_W));
    ext->setCheckable(true);
    connect(ext, &QAction::triggered, this, [this] { mnuViewExtended_Click(); });
    QAction* msnSel = entry(view, "mnuViewMSNSelect", QStringLiteral("MSN Auswahl"));
    msnSel->setCheckable(true);
    connect(msnSel, &QAction::triggered, this, [this] { mnuViewMSNSelect_Click(); });
    QAction* prov = entry(view, "mnuViewProvider", QStringLiteral("Providerauswahl"));
    prov->setCheckable(true);
    connect(prov, &QAction::triggered, this, [this] { mnuViewProvider_Click(); });
    separator(view, "mnuViewBlank");
    connect(entry(view, "mnuViewAktualisieren", QStringLiteral("Anzeige Aktualisieren"), QKeySequence(Qt::Key_F5)),
            &QAction::triggered, this, [this] { tabStripClick(); });

    QMenu* help = menu("M_Help", QStringLiteral("Hilfe"));
    connect(entry(help, "mnuHelpAnzeige", QStringLiteral("Anzeige")), &QAction::triggered, this,
            [this] { quiet([&] { modLanguage::ShowHelpContext(this, 2); }); });
    connect(entry(help, "mnuHelpBedienung", QStringLiteral("Bedienung")), &QAction::triggered, this,
            [this] { quiet([&] { modLanguage::ShowHelpContext(this, 3); }); });
    separator(help, "mnuHelpBlank");
    connect(entry(help, "M_Help_cont", QStringLiteral("Inhalt...")), &QAction::triggered, this,
            [this] { quiet([&] { modLanguage::ShowHelpContents(this); }); });
    separator(help, "mnuHelpBlank2");
    connect(entry(help, "M_Info", QStringLiteral("Info über Mirla")), &QAction::triggered, this, [this] {
        // One about box, modeless, owned by the main window.
        static QPointer<frmInfo> info;
        if (!info) {
            info = new frmInfo(this);
            info->setAttribute(Qt::WA_DeleteOnClose);
        }
        info->show();
        info->raise();
        info->activateWindow();
    });
}

void Main::buildStatusBar()
{
    StatusBar1_ = statusBar();
    StatusBar1_->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1_->setSizeGripEnabled(false);
    struct Panel {
        const char* key;
        int width;
    };
    static const Panel panels[] = {{"VERSION", 2117}, {"VOLTEXT", 1023}, {"VOL", 423},
                                   {"ABTEXT", 670},   {"AB", 422},       {"ZIEL", 1058}};
    for (const Panel& p : panels) {
        auto* l = new QLabel(StatusBar1_);
        l->setTextFormat(Qt::PlainText);
        l->setObjectName(QStringLiteral("StatusBar1_") + QLatin1String(p.key));
        // The designed widths exceed the compact window; the panels share
        // what there is, the version panel taking the rest.
        (void)p.width;
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAlignment(Qt::AlignCenter);
        StatusBar1_->addWidget(l, QLatin1String(p.key) == QLatin1String("VERSION") ? 1 : 0);
        panels_.insert(QLatin1String(p.key), l);
        l->installEventFilter(this);
    }
    panels_["VERSION"]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void Main::buildTimers()
{
    auto timer = [this](const char* name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(ms);
        return t;
    };
    TimerSerialPoll_ = timer("TimerSerialPoll", 60);
    timerNexoCallback_ = timer("timerNexoCallback", 100);
    timer_MAILSlot_ = timer("timer_MAILSlot", 500);
    timerZeitsteuerung_ = timer("timerZeitsteuerung", 1000);
    Timer_checker_ = timer("Timer_checker", 5000);
    connect(TimerSerialPoll_, &QTimer::timeout, this, [this] { TimerSerialPoll_Timer(); });
    connect(timerNexoCallback_, &QTimer::timeout, this, [this] { timerNexoCallback_Timer(); });
    connect(timer_MAILSlot_, &QTimer::timeout, this, [this] { timer_MAILSlot_Timer(); });
    connect(timerZeitsteuerung_, &QTimer::timeout, this, [this] { timerZeitsteuerung_Timer(); });
    connect(Timer_checker_, &QTimer::timeout, this, [this] { Timer_checker_Timer(); });
}

// --- Start-up ---------------------------------------------------------------

Main::LoadResult Main::Form_Load()
{
    if (!callsStarted_) {
        callsStarted_ = true;
        StartedCalls calls = StartCalls();
        startNotices_ = std::move(calls.notices);
        if (calls.result == LoadResult::Refused)
            quiet([&] {
                mirla::prompt().message(calls.refusal, mirla::PromptButtons::Ok, mirla::PromptIcon::Critical,
                                        QString::fromLatin1(kProductName));
            });
        if (calls.result != LoadResult::Running)
            return calls.result;
    }
    buildWindow();
    ProgramSettings& s = Settings();
    mirla::Services().mainWindow = this;
    // The four timers run from the window's load; their work tolerates
    // subsystems that have not started yet.
    TimerSerialPoll_->start();
    timer_MAILSlot_->start();
    timerZeitsteuerung_->start();
    Timer_checker_->start();
    // 2
    basCommon::SetFormIcon(this);

    // 9
    guarded([&] {
        splash_ = std::make_unique<Start_form>();
        splash_->show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // 12
    guarded([this] {
        auto* tray = new Tray_notify_frm(this);
        tray->setObjectName(QStringLiteral("Tray_notify_frm"));
        tray->hide();
    });
    // 13, 14
    step("Winaux_init");
    guarded([] { modWinaux::SingleInit(); });
    step("NSM_init");
    guarded([] { modWinaux::QueueInit(); });
    // 17, 18
    guarded([this] { winaux::LimitSize_Init(this); });
    if (splash_)
        splash_->repaint();
    // 19-21
    step("ClipboardInit");
    guarded([] { modClipboard::ClipBoardInit(); });
    step("DINFO_Init");
    guarded([] {
        if (Slots().dinfoInit)
            Slots().dinfoInit();
    });
    step("Phonebooks_create");
    // Opened by the calls' start already where it ran.
    guarded([] { StartBooks(); });
    // 24, 25
    guarded([] {
        if (Slots().hotKeyInit)
            Slots().hotKeyInit();
    });
    guarded([] { modVorwahlen::ProviderLoad(); });
    guarded([] { Twixapi2::Open(); });
    // 31
    guarded([&] {
        ShowQuick = static_cast<std::int16_t>(readInt(kMain, "ShowQuick", 0));
        ShowMSNSelect = static_cast<std::int16_t>(readInt(kMain, "ShowMSNSelect", 0));
        ShowProviderSelect = static_cast<std::int16_t>(readInt(kMain, "ShowProviderSelect", 0));
        g_stored.showQuick = ShowQuick;
        g_stored.showMSNSelect = ShowMSNSelect;
        g_stored.showProviderSelect = ShowProviderSelect;
        g_stored.lastProvider = mirla::ini::readString(settingsFile(), QStringLiteral("Provider"),
                                                       QStringLiteral("LastProvider"), QString());
        modVorwahlen::SelectProvider(g_stored.lastProvider);
        g_stored.widthEx = readInt(kMain, "WidthEx", 8240);
        WidthEx = static_cast<std::int16_t>(std::clamp(g_stored.widthEx, -32768, 32767));
    });
    // 32
    step("Main Position");
    guarded([&] {
        g_stored.height = readInt(kMain, "Fenster Height", 4500);
        resize(width(), std::max(1, px(g_stored.height)));
        QRect screen(0, 0, 1024, 768);
        if (QScreen* sc = QGuiApplication::primaryScreen())
            screen = sc->geometry();
        const int screenW = mirla::twips::fromPixels(screen.width());
        const int screenH = mirla::twips::fromPixels(screen.height());
        int left = readInt(kMain, "Fenster Left", (screenW - 8595) / 2);
        int top = readInt(kMain, "Fenster Top", (screenH - g_stored.height) / 2);
        g_stored.left = left;
        g_stored.top = top;
        left = basCommon::ClampToScreen(left, 0);
        top = basCommon::ClampToScreen(top, -1);
        if (left < 0 || left > screenW)
            left = 0;
        if (top < 0 || top > screenH)
            top = 0;
        move(screen.x() + px(left), screen.y() + px(top));
    });
    // 33
    step("Zadad Init");
    guarded([this] {
        if (auto* link = mirla::Services().phoneLink)
            link->setLinkObjects(this, nullptr);
        mirla::registerLinkWindow(this);
        Zadad30::SetStatusWindow(this);
    });
    guarded([] {
        // The call as it is now, for the window just made its display (the
        // idle state's actions ran with the registration); it comes back
        // through the windows' work, run once more before the window shows.
        mirla::calls::engine::Post([] { Zadad30::ShowCallInfo(-1); });
    });
    // 34
    step("Monitor Tray");
    guarded([this] {
        if (Settings().MonitorImTray == 1)
            ICON_TRAY_MODULE::TrayIconAdd(this, QString::fromLatin1(kProductName));
    });
    // 35
    step("Tabstrip_click");
    guarded([this] { tabStripClick(); });
    guarded([this] { LoadToolbarImages(); });
    guarded([this] { InitCallList(); });
    guarded([this] { LoadColumnWidths(QStringLiteral("LOG")); });
    guarded([this] { My_width(); });
    guarded([this] { Form_Resize(); });
    guarded([this] {
        Flatbar::SetFlatBar(tbToolbar_, true);
        Flatbar::SetFlatBar(tbrBigButtons_, true);
    });
    // 36
    step("Language");
    guarded([this] {
        Me_Set_Language();
        Me_Set_Status();
    });
    // 37, 38
    step("Show");
    // What the engine handed over meanwhile (the first display), so that
    // a window minimised on silence is not shown first.
    guarded([] { mirla::ui::RunPosted(); });
    guarded([this] {
        const bool minimised = windowState() & Qt::WindowMinimized;
        if (minimised) {
            // An X window manager takes a window that is mapped as minimised
            // for a normal one, but follows a request to minimise a mapped
            // window: the window is shown and minimised at once, before it
            // paints.
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            QMainWindow::showMinimized();
        } else {
            show();
            repaint();
        }
    });
    step("Unload Start");
    splash_.reset();
    // 39-41
    step("Init");
    guarded([this] { Init(); });
    step(" Finished");
    PreviousRunFailed = 0;
    s.StartingFlag = 0;
    startNotices_.reset();
    if (closePending_)
        QTimer::singleShot(0, this, [this] { requestClose(); });
    return LoadResult::Running;
}

void Main::Init()
{
    // The call display starts empty. A call that rang or was connected before
    // the window appeared (offered as the program registered, or while the
    // display stood) has been drawn already and stays shown whole.
    if (mirla::calls::LastView().state == 0) {
        for (QLabel* l : {lblName_, lblStatus_, lblGebühren_, lblDauer_, lblMSN_, lblOrt_})
            l->clear();
        writeNumberBox(QString());
    }
    quiet([this] { useDialMsn(Settings().DialMSN); });
    Me_Set_Status();
}

// --- Shutdown ---------------------------------------------------------------

void Main::requestClose()
{
    if (ending_)
        return;
    if (Settings().StartingFlag == 1) {
        closePending_ = true;
        return;
    }
    // The phonebook wizard waits in a loop of its own: it ends as Cancel
    // does before anything of the shutdown runs.
    quiet([] {
        if (auto* link = mirla::Services().phoneLink)
            link->endWizard();
    });
    if (!mirla::AtTopLevel()) {
        // No new command opens another box meanwhile; the request is tried
        // again until the loops have returned.
        HoldDde(true);
        mirla::EndNestedLoops();
        if (!closeWaiting_) {
            closeWaiting_ = true;
            QTimer::singleShot(100, this, [this] {
                closeWaiting_ = false;
                requestClose();
            });
        }
        return;
    }
    HoldDde(false);
    if (Form_QueryUnload())
        Form_Unload();
}

void Main::terminationRequested()
{
    mirla::StopAwaitingAnswers();
    // A box of start-up ends here too: a close request during start-up only
    // waits for start-up to finish.
    mirla::EndNestedLoops();
    // Not inside the signal's own delivery: a notifier is not delivered again
    // while its handler runs, and a later signal must still get through.
    QTimer::singleShot(0, this, [this] { requestClose(); });
}

void Main::endAtOnce()
{
    if (ending_)
        return;
    mirla::StopAwaitingAnswers();
    HoldDde(true);
    if (mirla::EndingInsideExit())
        log(QStringLiteral("Main Form_QueryUnload: exit called under the program, ending in order"));
    // Stage 1's closing of the editors; its posted request is never needed.
    if (stage_ == 0)
        Form_QueryUnload();
    if (!Form_QueryUnload())
        log(QStringLiteral("Main Form_QueryUnload: the phonebook window stayed; the end goes on without it"));
    Form_Unload();
}

void Main::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (ending_) {
        event->accept();
        return;
    }
    // The close box: the same road as every other close request.
    QTimer::singleShot(0, this, [this] { requestClose(); });
}

bool Main::Form_QueryUnload()
{
    log(QStringLiteral("Main Form_QueryUnload: Begin"));
    if (stage_ == 0) {
        stage_ = 1;
        quiet([] {
            if (Slots().frmKonfig.isLoaded())
                Slots().frmKonfig.close();
            if (Slots().frmKonfigE22.isLoaded())
                Slots().frmKonfigE22.close();
        });
        quiet([] { winaux::LimitSize_ExitAll(); });
        // The windows closed here are gone before the second request runs.
        QTimer::singleShot(0, this, [this] { requestClose(); });
        return false;
    }
    // Inside exit() the display may be gone: no cursor, no painting.
    const bool display = !mirla::EndingInsideExit();
    if (display) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        quiet([this] { repaint(); });
    }
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) && isVisible();
    if (normal) {
        down("Save WindowPos");
        quiet([this] {
            // The corner start-up moves the window to: the frame's outer
            // corner on the screen, which pos() gives; geometry() is the
            // client area's, a title bar lower.
            const QRect g = geometry();
            QPoint corner = pos();
            if (QScreen* sc = QGuiApplication::primaryScreen())
                corner -= sc->geometry().topLeft();
            writeChanged(kMain, "Fenster Width", mirla::twips::toStore(g_stored.width, g.width()), g_stored.width);
            writeChanged(kMain, "Fenster Height", mirla::twips::toStore(g_stored.height, g.height()), g_stored.height);
            writeChanged(kMain, "Fenster Left", mirla::twips::toStore(g_stored.left, corner.x()), g_stored.left);
            writeChanged(kMain, "Fenster Top", mirla::twips::toStore(g_stored.top, corner.y()), g_stored.top);
            writeChanged(kMain, "WidthEx", mirla::twips::toStore(g_stored.widthEx, px(WidthEx)), g_stored.widthEx);
        });
    }
    down("Save Mainstate, Provider, coloumns");
    quiet([this] {
        writeChanged(kMain, "ShowQuick", ShowQuick, g_stored.showQuick);
        writeChanged(kMain, "ShowMSNSelect", ShowMSNSelect, g_stored.showMSNSelect);
        writeChanged(kMain, "ShowProviderSelect", ShowProviderSelect, g_stored.showProviderSelect);
        if ((cmdProvider_->text() != g_stored.lastProvider ||
             !mirla::ini::hasKey(settingsFile(), QStringLiteral("Provider"), QStringLiteral("LastProvider"))) &&
            !mirla::ini::writeString(settingsFile(), QStringLiteral("Provider"), QStringLiteral("LastProvider"),
                                     cmdProvider_->text()))
            log(QStringLiteral("Main Form_QueryUnload: [Provider] LastProvider not written to ") + settingsFile());
    });
    quiet([this] { SaveColumnWidths(QStringLiteral("LOG")); });
    quiet([this] { SaveColumnWidths(selectedTabKey()); });
    quiet([] {
        if (auto* link = mirla::Services().phoneLink)
            link->tapiShutdown();
    });
    down("Winaux exit");
    quiet([] { modWinaux::SingleExit(); });
    down("UnloadfrmPhone");
    quiet([] {
        if (Slots().frmPhone.isLoaded())
            Slots().frmPhone.close();
    });
    if (Slots().frmPhone.isLoaded()) {
        // The next close request runs this stage again from its start.
        leavingFromTray_ = false;
        if (display)
            QApplication::restoreOverrideCursor();
        return false;
    }
    down("Unload frmEZG");
    quiet([] {
        if (Slots().frmEZG.isLoaded())
            Slots().frmEZG.close();
    });
    timerNexoCallback_->stop();
    // The engine's end: the machine, the channel (the call in progress
    // logged, the registration released), the event actions, the DDE
    // server, then the sound library, the kept calls and the call log, all
    // on the engine; at once when a termination signal ended it already.
    // The windows answer what the engine asks them meanwhile.
    down("ABExit");
    down("CTIExit");
    down("WAVDUOExit");
    const bool calm = endEngine();
    // A signal's end of the process gives the rest of this end its time.
    mirla::calls::engine::WindowsEnding(kWindowsEndMs);
    quiet([] { modDuoSound::SaveSettings(); });
    down("DINFO_Exit");
    quiet([] {
        if (Slots().dinfoExit)
            Slots().dinfoExit();
    });
    down("NSM Exit");
    quiet([] { modWinaux::QueueExit(); });
    down("Zadad_Cfg_save");
    quiet([] { Zadad30::SettingsSave(); });
    down("HotKey Exit");
    quiet([] {
        if (Slots().hotKeyExit)
            Slots().hotKeyExit();
    });
    down("Vorwahl Exit");
    quiet([] { modVorwahlen::ProviderSave(); });
    down("Twix Exit");
    down("Phonebooks_destroy");
    // An engine that overran its bound still runs: nothing of the table
    // store or the time control it may use is freed under it (the process
    // leaves without them, the next start takes up what it left).
    if (calm)
        quiet([] { Phonebook::Phonebooks_destroy(); });
    down("Konfig_destroy");
    quiet([] { Konfiguration::Konfig_destroy(); });
    down("Calls kept");
    down("SEZGDB_Exit");
    down("Zeitsteuerung_Destroy");
    if (calm)
        quiet([] { modZeitsteuerung::Zeitsteuerung_Destroy(); });
    down("DeleteIcon");
    if (display)
        quiet([] { ICON_TRAY_MODULE::TrayIconDelete(); });
    down("End .");
    if (calm)
        quiet([] {
            if (!mirla::ini::writeString(settingsFile(), kSetup, QStringLiteral("IncorrectTerminate"),
                                         QStringLiteral("0")))
                log(QStringLiteral("Main Form_QueryUnload: [Setup] IncorrectTerminate not written to ") +
                    settingsFile());
        });
    if (display)
        QApplication::restoreOverrideCursor();
    return true;
}

void Main::Form_Unload()
{
    ending_ = true;
    quiet([this] { winaux::LimitSize_Exit(this); });
    for (QTimer* t : {TimerSerialPoll_, timerNexoCallback_, timer_MAILSlot_, timerZeitsteuerung_, Timer_checker_})
        t->stop();
    // An end that left Form_QueryUnload early ends the calls here; one
    // that ended them does not end them again.
    endEngine();
    Zadad30::SetStatusWindow(nullptr);
    mirla::unregisterLinkWindow(this);
    ReleaseInstanceLock();
    QCoreApplication::exit(0);
}

bool Main::endEngine()
{
    if (engineEndAsked_)
        return engineEnded_;
    engineEndAsked_ = true;
    // Inside exit() the display may be gone: the windows' work is not run
    // then, and a question of the engine waits for its own bound.
    const auto waiting = mirla::EndingInsideExit() ? mirla::calls::engine::WhileWaiting::Nothing
                                                   : mirla::calls::engine::WhileWaiting::AnswerWindows;
    engineEnded_ = true;
    quiet([&] { engineEnded_ = mirla::calls::engine::End(kEngineEndMs, waiting); });
    if (!engineEnded_)
        log(QStringLiteral("Main Form_QueryUnload: the calls did not end in time; the program leaves without closing "
                           "what they use"));
    return engineEnded_;
}

// --- Main loop --------------------------------------------------------------

void Main::TimerSerialPoll_Timer()
{
    if (inSerial_)
        return;
    inSerial_ = true;
    quiet([] {
        if (auto* link = mirla::Services().phoneLink)
            link->pollSerial();
    });
    inSerial_ = false;
}

// The calls' step where no engine runs (the window's tests); the program's
// engine has timers of its own.
void Main::timerNexoCallback_Timer()
{
    if (inNexo_)
        return;
    if (mirla::calls::engine::Running()) {
        // Asked from the windows' thread (their tests): one step on the
        // engine, and its display at once.
        inNexo_ = true;
        if (!mirla::calls::engine::Call(
                [] {
                    quiet([] { modCti::CtiProcessCallbackQueue(); });
                    quiet([] { modAB::ABTimer(); });
                    quiet([] { mirla::calls::journal::Note(); });
                },
                kEngineEndMs, mirla::calls::engine::WhileWaiting::AnswerWindows))
            log(QStringLiteral("Main timerNexoCallback: the call engine did not take its step in time"));
        mirla::ui::RunPosted();
        inNexo_ = false;
        return;
    }
    inNexo_ = true;
    quiet([] { modCti::CtiProcessCallbackQueue(); });
    quiet([] { modAB::ABTimer(); });
    quiet([] { mirla::calls::journal::Note(); });
    inNexo_ = false;
}

void Main::timer_MAILSlot_Timer()
{
    if (inMail_)
        return;
    inMail_ = true;
    quiet([] { modWinaux::Poll(); });
    inMail_ = false;
}

void Main::timerZeitsteuerung_Timer()
{
    if (inSeconds_) {
        // A box of the last tick stands (a switch waits for it): the entries
        // due now are logged as not switched. With the engine running, it
        // decides the switches and their runs log a busy one themselves.
        quiet([] {
            if (TimeControl && !mirla::calls::engine::Running())
                modZeitsteuerung::Zeitsteuerung_Skipped();
        });
        return;
    }
    inSeconds_ = true;
    if (!mirla::calls::engine::Running())
        quiet([] { Zadad30::UpdateDuration(); });
    quiet([] {
        if (Slots().dinfoPollResult)
            Slots().dinfoPollResult();
    });
    quiet([] {
        if (!TimeControl)
            return;
        if (mirla::calls::engine::Running())
            modZeitsteuerung::Zeitsteuerung_Retry();
        else
            modZeitsteuerung::Zeitsteuerung_Check();
    });
    refreshCounter_ = (refreshCounter_ + 1) % 120;
    if (refreshCounter_ == 1)
        quiet([] {
            auto* link = mirla::Services().phoneLink;
            if (link && link->connected() && link->transferState() == 0)
                link->setCallReporting(true);
        });
    inSeconds_ = false;
}

void Main::Timer_checker_Timer() { Timer_checker_->stop(); }

bool Main::Form_LinkExecute(const QString& command)
{
    auto result = std::make_shared<std::atomic<int>>(-1);
    auto done = [result](bool ok) { result->store(ok ? 1 : 0); };
    if (mirla::calls::engine::OnEngineThread()) {
        LinkExecute(command, done);
        if (result->load() >= 0)
            return result->load() == 1;
    } else {
        // Commands run where the DDE server runs them: on the engine.
        mirla::calls::engine::Post([command, done] { LinkExecute(command, done); });
    }
    // The windows' questions of the command are answered here meanwhile.
    QElapsedTimer waited;
    waited.start();
    while (result->load() < 0 && waited.elapsed() < kEngineEndMs) {
        if (mirla::ui::OnUiThread())
            mirla::ui::RunPosted();
        QThread::msleep(1);
    }
    if (mirla::ui::OnUiThread())
        mirla::ui::RunPosted();
    return result->load() == 1;
}

// --- Layout -----------------------------------------------------------------

int Main::compactWidthPx() const
{
    // The frame's width plus 100 twips; Qt's window width has no border.
    return Frame1_->width() + px(100);
}

void Main::My_width()
{
    quiet([&] { menuAction("mnuViewProvider")->setChecked(ShowProviderSelect == 1); });
    if (ShowQuick == 0) {
        quiet([&] {
            menuAction("mnuViewExtended")->setChecked(false);
            lvListView_->hide();
            lvListAnrufe_->hide();
            panels_["ZIEL"]->setPixmap(QPixmap(QStringLiteral(":/mirla/view_compact.png")));
            winaux::LimitSize_SetValues(this, compactWidthPx(), px(4560), 1);
            resize(compactWidthPx(), height());
        });
    } else {
        quiet([&] {
            menuAction("mnuViewExtended")->setChecked(true);
            const bool log = selectedTabKey() == QLatin1String("LOG");
            lvListAnrufe_->setVisible(log);
            lvListView_->setVisible(!log);
            panels_["ZIEL"]->setPixmap(QPixmap(QStringLiteral(":/mirla/view_extended.png")));
            if (WidthEx < 6600)
                WidthEx = 6600;
            // The new limits may resize the window at once, and the layout
            // then takes that width into WidthEx: the stored width is kept
            // aside and applied after them.
            const std::int16_t stored = WidthEx;
            winaux::LimitSize_SetValues(this, px(6600), px(4560), 0);
            WidthEx = stored;
            resize(px(WidthEx), height());
        });
    }
    QMenu* useMsn = findChild<QMenu*>(QStringLiteral("mnuZadadUseMSN"));
    if (ShowMSNSelect == 0) {
        quiet([&] {
            Settings().UseDialMSN = 0;
            useMsn->menuAction()->setVisible(false);
            menuAction("mnuZadadBlank")->setVisible(false);
            menuAction("mnuViewMSNSelect")->setChecked(false);
            tbMSNSelect_->hide();
        });
    } else {
        quiet([&] {
            Settings().UseDialMSN = 1;
            useMsn->menuAction()->setVisible(true);
            menuAction("mnuZadadBlank")->setVisible(true);
            menuAction("mnuViewMSNSelect")->setChecked(true);
            const int count = Settings().MSNAnzahl;
            if (count == 3 || count == 5) {
                const auto buttons = tbMSNSelect_->actions();
                for (int i = 4; i <= 5; ++i) {
                    menuAction(qPrintable(QStringLiteral("mnuZadadUseMSNA_%1").arg(i)))->setVisible(count == 5);
                    buttons[i - 1]->setVisible(count == 5);
                }
                // As wide as its buttons need, never narrower than designed:
                // a letter beyond the bar's end would wait behind its
                // extension arrow.
                const int w = std::max(px(2205) * count / 5, tbMSNSelect_->sizeHint().width());
                tbMSNSelect_->setGeometry(txtNumber_->geometry().right() + 1 - w - px(15), tbMSNSelect_->y(), w,
                                          tbMSNSelect_->height());
            }
            // As high as its buttons need: a bar lower than them leaves its
            // letters cut or hidden.
            tbMSNSelect_->resize(tbMSNSelect_->width(), std::max(px(255), tbMSNSelect_->sizeHint().height()));
            tbMSNSelect_->show();
        });
    }
    quiet([&] { useDialMsn(Settings().DialMSN); });
    Form_Resize();
    // A stored height or extended width larger than the screen is not kept.
    quiet([this] { basCommon::KeepOnScreen(this); });
}

void Main::Form_Resize()
{
    if (!central_)
        return;
    log(QStringLiteral("Main Form_Resize Begin"));
    auto attempt = [](auto&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            log(QStringLiteral("Main Form_Resize Error:") + errorText(e));
        }
    };
    if (windowState() & Qt::WindowMinimized) {
        attempt([&] {
            if (Settings().MonitorImTray == 1 && ICON_TRAY_MODULE::TrayAvailable())
                QTimer::singleShot(0, this, [this] {
                    // Not while the exit entry brought it back for its close.
                    if ((windowState() & Qt::WindowMinimized) && !leavingFromTray_)
                        hide();
                });
        });
        log(QStringLiteral("Main Form_Resize End: Windowstate <> Normal"));
        return;
    }
    if (windowState() & Qt::WindowMaximized)
        setWindowState(windowState() & ~Qt::WindowMaximized);

    // A stored switch other than 0 counts as on.
    int minH = 4560 + (ShowProviderSelect != 0 ? 200 : 0) + (ShowMSNSelect != 0 ? 200 : 0);
    attempt([&] {
        if (ShowQuick != 0)
            winaux::LimitSize_SetValues(this, px(6600), px(minH), 0);
        else
            winaux::LimitSize_SetValues(this, compactWidthPx(), px(minH), 1);
        if (height() < px(minH))
            resize(width(), px(minH));
    });
    StatusBar1_->setFixedHeight(px(270) + 2);
    int y = (ShowMSNSelect != 0 ? tbMSNSelect_->geometry().bottom() : txtNumber_->geometry().bottom()) + 1 + px(50);
    cmdProvider_->move(txtNumber_->x(), y);
    lblProvider_->move(px(45), y + px(60));
    if (ShowProviderSelect != 0) {
        cmdProvider_->show();
        lblProvider_->show();
        y = cmdProvider_->geometry().bottom() + 1 + px(50);
    } else {
        cmdProvider_->hide();
        lblProvider_->hide();
    }
    lblOrtLabel_->show();
    lblOrt_->show();
    Line5_->show();
    const int inner = central_->height();
    Frame1_->setGeometry(Frame1_->x(), y, Frame1_->width(), std::max(px(1500), inner - y - px(50)));
    picFrame1_->move(picFrame1_->x(), Frame1_->height() - px(75) - picFrame1_->height());
    lblName_->resize(lblName_->width(), std::max(0, picFrame1_->y() - px(20) - lblName_->y()));
    if (ShowQuick != 0) {
        const int left = tbrBigButtons_->geometry().right() + 1 + px(80);
        tbsTabStrip_->setGeometry(left, 0, std::max(10, central_->width() - left - px(60)),
                                  std::max(10, inner - px(50)));
        fitTabs(tabBar_, tbsTabStrip_->width());
        tabBar_->setGeometry(0, 0, tbsTabStrip_->width(), tabBar_->sizeHint().height());
        const int top = tabBar_->height();
        tbToolbar_->setGeometry(0, top, tbsTabStrip_->width(), tbToolbar_->sizeHint().height());
        const QRect list(0, top + tbToolbar_->height(), tbsTabStrip_->width(),
                         tbsTabStrip_->height() - top - tbToolbar_->height());
        lvListView_->setGeometry(list);
        lvListAnrufe_->setGeometry(list);
        tbsTabStrip_->show();
        WidthEx = static_cast<std::int16_t>(std::min(32767, mirla::twips::fromPixels(width())));
    } else {
        // The compact view leaves the lists where they were, beyond the edge.
        tbsTabStrip_->move(std::max(tbsTabStrip_->x(), width()), tbsTabStrip_->y());
    }
    log(QStringLiteral("Main Form_Resize End"));
}

void Main::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (Settings().StartingFlag == 0 || isVisible())
        Form_Resize();
}

// A hidden window's client area keeps a size of its own until the window is
// shown, and the resize a show delivers arrives before the window counts as
// visible: the layout made while hidden is made again here, with the client
// area's real size, before the first paint.
void Main::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    Form_Resize();
}

void Main::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

bool Main::eventFilter(QObject* watched, QEvent* event)
{
    if (callingEventFilter(watched, event))
        return true;
    if (watched == txtNumber_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            quiet([&] { Zadad30::Dial(txtNumber_->text()); });
            return true;
        }
        if (key == Qt::Key_Escape) {
            quiet([] { Zadad30::HangUp(); });
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == panels_.value(QStringLiteral("ZIEL"))) {
            mnuViewExtended_Click();
            return true;
        }
        if (watched == panels_.value(QStringLiteral("VOL"))) {
            Slots().frmVolumeControl.open(this);
            return true;
        }
        if (watched == panels_.value(QStringLiteral("AB"))) {
            quiet([] {
                if (auto* c = mirla::calls::Channel0())
                    Zadad30::ListenIn(!c->ABMithören());
            });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Main::mnuViewExtended_Click()
{
    ShowQuick = toggled(ShowQuick);
    My_width();
    tbToolbar_->update();
}

void Main::mnuViewMSNSelect_Click()
{
    ShowMSNSelect = toggled(ShowMSNSelect);
    My_width();
}

void Main::mnuViewProvider_Click()
{
    ShowProviderSelect = toggled(ShowProviderSelect);
    My_width();
}

QPoint VolumeWindowPlace(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    return {frame.left() + px(1400), frame.top() + frame.height() - px(1500)};
}

QAction* Main::menuAction(const char* name) const { return findChild<QAction*>(QString::fromUtf8(name)); }

// --- Texts and status bar ---------------------------------------------------

void Main::Me_Set_Language()
{
    auto text = [](int id) { return modLanguage::GetLangString(id); };
    auto set = [&](const char* name, int id) {
        const QString t = text(id);
        if (t.isEmpty())
            return;
        if (QMenu* m = findChild<QMenu*>(QString::fromUtf8(name)))
            m->setTitle(t);
        else if (QAction* a = menuAction(name))
            a->setText(t);
    };
    static const std::pair<const char*, int> menus[] = {{"M_Zadad", 3108},
                                                        {"mnuZadadConnect", 3105},
                                                        {"M_Wählen", 3100},
                                                        {"M_Auflegen", 3101},
                                                        {"mnuZadadUseMSN", 3118},
                                                        {"mnuZadadPhonebook", 3103},
                                                        {"mnuZadadKonfig", 3107},
                                                        {"mnuZadadProtokoll", 3102},
                                                        {"M_Beenden", 3104},
                                                        {"M_Optionen", 3110},
                                                        {"M_Setup", 3111},
                                                        {"M_Action", 3113},
                                                        {"mnuView", 3116},
                                                        {"mnuViewExtended", 3115},
                                                        {"mnuViewMSNSelect", 3117},
                                                        {"mnuViewAktualisieren", 3114},
                                                        {"M_Help", 3},
                                                        {"M_Help_cont", 13},
                                                        {"mnuHelpAnzeige", 14},
                                                        {"mnuHelpBedienung", 15},
                                                        {"M_Info", 3112}};
    for (const auto& [name, id] : menus)
        set(name, id);
    menuAction("M_Action")->setVisible(true);
    menuAction("mnuViewProvider")->setVisible(true);
    auto label = [&](QLabel* l, int id) {
        const QString t = text(id);
        if (!t.isEmpty())
            l->setText(t);
    };
    label(Label1_, 3200);
    label(Frame1Caption_, 3201);
    label(Laststate_label_, 3202);
    label(Last_Gebühren_label_, 3203);
    label(Last_dauer_label_, 3204);
    label(lblMSNLabel_, 3223);
    label(lblOrtLabel_, 3224);
    // The values of the place, status and MSN rows begin right after the
    // widest of their captions (never right of their designed place) and
    // reach the frame's edge: the longest state ("Answering machine
    // incoming") shows whole in every language.
    {
        int captions = 0;
        for (const QLabel* l : {lblOrtLabel_, Laststate_label_, lblMSNLabel_})
            captions = std::max(captions, l->sizeHint().width());
        const int left = std::min(px(900), captions + px(60));
        for (QLabel* l : {lblOrt_, lblStatus_, lblMSN_})
            l->setGeometry(left, l->y(), std::max(0, picFrame1_->width() - left), l->height());
    }
    // The duration sits right-aligned in its row, its caption before it,
    // however long the language's caption is; the split line and the
    // charge's value make room for it.
    {
        const int valueW = lblDauer_->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 4;
        const int captionW = Last_dauer_label_->sizeHint().width();
        const int w = picFrame1_->width();
        const int valueLeft = w - valueW;
        const int captionLeft = valueLeft - 4 - captionW;
        const int split = std::min(px(1740), captionLeft - 4);
        Last_dauer_label_->setGeometry(captionLeft, Last_dauer_label_->y(), captionW, Last_dauer_label_->height());
        lblDauer_->setGeometry(valueLeft, lblDauer_->y(), valueW, lblDauer_->height());
        lblGebühren_->resize(std::max(0, split - 2 - lblGebühren_->x()), lblGebühren_->height());
        if (auto* line = picFrame1_->findChild<QFrame*>(QStringLiteral("Line4")))
            line->move(split, line->y());
    }
    for (int i = 0; i < 3; ++i) {
        const QString caption = text(3150 + 2 * i);
        if (!caption.isEmpty())
            tabBar_->setTabText(i, caption);
        tabBar_->setTabToolTip(i, text(3151 + 2 * i));
    }
    fitTabs(tabBar_, tbsTabStrip_->width());
    static const std::pair<const char*, int> tools[] = {
        {"GOTOBOOK", 3131}, {"MARKREAD", 3132}, {"MARKALLREAD", 3133}, {"DELETE", 3134}};
    for (const auto& [key, id] : tools)
        for (QAction* a : tbToolbar_->actions())
            if (a->objectName() == QLatin1String(key))
                a->setToolTip(text(id));
    static const std::pair<const char*, int> bigs[] = {
        {"PHONEBOOK", 3170}, {"PROTOKOLL", 3171}, {"DIAL", 3172}, {"ANSWER", 3173}, {"HANGUP", 3174}};
    for (const auto& [key, id] : bigs) {
        const QString t = text(id);
        if (!t.isEmpty()) {
            bigButtons_[QLatin1String(key)]->setToolTip(t);
            bigButtons_[QLatin1String(key)]->setText(t);
        }
    }
    auto headers = [&](QTreeWidget* list, std::initializer_list<int> ids) {
        int column = 0;
        for (int id : ids) {
            const QString t = text(id);
            if (!t.isEmpty())
                list->headerItem()->setText(column, t);
            ++column;
        }
    };
    headers(lvListAnrufe_, {978, 3223, 971, 972});
    SetListColumnTitles();
    // The widths the program gave fit the new titles.
    for (QTreeWidget* list : {lvListAnrufe_, lvListView_})
        if (auto* widths = mirla::columns::MadeWidthsOf(list))
            widths->fit();
    panels_["ZIEL"]->setToolTip(text(3115));
    panels_["AB"]->setToolTip(QStringLiteral("Anrufbeantworter mithören an / aus"));
    setCallingTexts();
}

void Main::Me_Set_Status()
{
    // While the exchange is lost its first panel says so instead of the version.
    const QString version =
        QString::fromLatin1(kProductName) + QStringLiteral(" V") + QString::fromLatin1(kProgramVersion);
    const bool exchangeLost = modCti::ExchangeLost();
    panels_["VERSION"]->setText(exchangeLost ? modLanguage::GetLangString(1306) : version);
    panels_["VERSION"]->setToolTip(exchangeLost ? modLanguage::GetLangString(1307) : QString());
    panels_["VOLTEXT"]->setText(QStringLiteral("VOL"));
    panels_["VOL"]->setPixmap(QPixmap(QStringLiteral(":/mirla/speaker.png")));
    panels_["VOL"]->setFrameShadow(QFrame::Raised);
    panels_["ABTEXT"]->setText(QStringLiteral("AB"));
    bool listen = false;
    quiet([&] {
        if (auto* c = mirla::calls::Channel0())
            listen = c->ABMithören();
    });
    panels_["AB"]->setPixmap(
        QPixmap(listen ? QStringLiteral(":/mirla/speaker.png") : QStringLiteral(":/mirla/speaker_off.png")));
    panels_["AB"]->setFrameShadow(listen ? QFrame::Sunken : QFrame::Raised);
    menuAction("mnuZadadConnect")->setVisible(false);
    menuAction("mnuBlank1")->setVisible(false);
}

void Main::LoadToolbarImages()
{
    auto picture = [](const char* name) { return QIcon(QStringLiteral(":/mirla/%1.png").arg(QLatin1String(name))); };
    static const std::pair<const char*, const char*> bigs[] = {
        {"PROTOKOLL", "big_protokoll"}, {"PHONEBOOK", "big_phonebook"}, {"DIAL", "big_dial"},
        {"HANGUP", "big_hangup"},       {"ANSWER", "big_answer"},       {"ANSWERAB", "big_answerab"}};
    for (const auto& [key, name] : bigs)
        bigButtons_[QLatin1String(key)]->setIcon(picture(name));
    static const std::pair<const char*, const char*> smalls[] = {
        {"DELETE", "small_delete"},     {"MARKREAD", "small_markread"}, {"MARKALLREAD", "small_markallread"},
        {"GOTOBOOK", "small_gotobook"}, {"STOP", "small_stop"},         {"PLAY", "small_play"}};
    for (const auto& [key, name] : smalls)
        for (QAction* a : tbToolbar_->actions())
            if (a->objectName() == QLatin1String(key))
                a->setIcon(picture(name));
    static const char* const msn[] = {"msn_a", "msn_b", "msn_c", "msn_d", "msn_e"};
    const auto buttons = tbMSNSelect_->actions();
    for (int i = 0; i < 5 && i < buttons.size(); ++i)
        buttons[i]->setIcon(picture(msn[i]));
}

// --- Services ---------------------------------------------------------------

void Main::setStartProgress(double percent)
{
    if (splash_)
        splash_->setProgress(percent);
}

QString Main::selectedTabKey() const { return tabBar_->tabData(tabBar_->currentIndex()).toString(); }

void Main::useDialMsn(int index)
{
    if (index < 1 || index > 5)
        return;
    Settings().DialMSN = static_cast<std::int16_t>(index);
    PublishCallSettings();
    for (int i = 1; i <= 5; ++i) {
        if (QAction* a = menuAction(qPrintable(QStringLiteral("mnuZadadUseMSNA_%1").arg(i))))
            a->setChecked(i == index);
        tbMSNSelect_->actions().value(i - 1)->setChecked(i == index);
    }
    for (int i = 1; i <= 5; ++i)
        quiet([&] {
            const QString letter(QChar(u'A' + i - 1));
            QString tip = modLanguage::GetLangString(3118) + QStringLiteral(": ");
            if (Configs && Configs->Count() >= 1)
                tip += Configs->Item(1)->strMSN(i) + QStringLiteral("   ") + Configs->trlMSNName(letter, false);
            tbMSNSelect_->actions().value(i - 1)->setToolTip(mirla::plaintext::ToolTip(tip));
        });
    tbMSNSelect_->repaint();
}

void Main::showNormal()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    QMainWindow::showNormal();
    raise();
    activateWindow();
    txtNumber_->setFocus();
}

void Main::showMinimized()
{
    // Before start-up's first show the window is only marked minimised, so
    // that the first show is a minimised one.
    if (Settings().StartingFlag == 1 && !isVisible()) {
        setWindowState(windowState() | Qt::WindowMinimized);
        return;
    }
    QMainWindow::showMinimized();
}

void Main::setNumberText(const QString& number) { writeNumberBox(number); }

QString Main::applyProvider(const QString& number) { return modVorwahlen::ApplyProvider(number); }

QString Main::stripProvider(const QString& number, QString& description)
{
    return modVorwahlen::StripProvider(number, description);
}

QString Main::formatNumber(const QString& number, const QString& templ, QString& text1, QString& text2)
{
    return modVorwahlen::FormatNumber(number, templ, text1, text2);
}

// Looking the number up adds one no book knows to "NEW" and queues it for
// the directory lookup, as the call display does.
void Main::setStatusNummer()
{
    QString tip;
    const QString name = Num_module::NameForNumberEx(mirla::calls::CurrentNumber(), 1, tip);
    lblName(name, tip);
}

// --- The call display -------------------------------------------------------

void Main::lblStatus(const QString& t)
{
    lblStatus_->setText(t);
    // A text longer than the row (some of the exchange's clearing reasons)
    // shows whole in its tip.
    lblStatus_->setToolTip(mirla::captions::LabelTextWidth(lblStatus_) > lblStatus_->width() ? t : QString());
}
void Main::lblOrt(const QString& t, const QString& tip)
{
    lblOrt_->setText(t);
    lblOrt_->setToolTip(mirla::plaintext::ToolTip(tip));
}
void Main::lblName(const QString& t, const QString& tip)
{
    lblName_->setText(t);
    lblName_->setToolTip(mirla::plaintext::ToolTip(tip));
}
void Main::lblMSN(const QString& t) { lblMSN_->setText(t); }
void Main::lblDauer(const QString& t) { lblDauer_->setText(t); }
void Main::lblGebühren(const QString& t) { lblGebühren_->setText(t); }
void Main::txtNumber(const QString& t) { writeNumberBox(t); }

void Main::writeNumberBox(const QString& number)
{
    // A paste or drop still on its way must not land in what the program
    // wrote, even where the text stays the same (the same caller again).
    mirla::MarkWritten(txtNumber_);
    txtNumber_->setText(number);
}
void Main::DDENummer(const QString& t) { DDENummer_->setText(t); }
void Main::setButtonVisible(const QString& key, bool visible)
{
    if (QAction* a = bigButtons_.value(key))
        a->setVisible(visible);
}
void Main::setButtonEnabled(const QString& key, bool enabled)
{
    if (QAction* a = bigButtons_.value(key))
        a->setEnabled(enabled);
}
void Main::Timer_checker(bool enabled)
{
    if (enabled)
        Timer_checker_->start();
    else
        Timer_checker_->stop();
}

} // namespace mirla::mainwindow

// Mirla's entry point. Until the main window's own subsystem is built it runs
// the start-up and shutdown steps of the subsystems that exist (common
// services, phonebooks, configurations, call log, local sound, the telephony
// channel) around a minimal window that shows the call and offers its four
// operations.
#include "calllog/calllogservice.h"
#include "calllog/ezgdb.h"
#include "calls/callhandling.h"
#include "calls/currentcall.h"
#include "calls/fatalstart.h"
#include "calls/modab.h"
#include "calls/modcti.h"
#include "calls/modduosound.h"
#include "calls/statuswindow.h"
#include "calls/widgets/frmactionsetup.h"
#include "common/auxiliary.h"
#include "common/language.h"
#include "common/log.h"
#include "common/pdb.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/settingsio.h"
#include "config/colconfig.h"
#include "mboxprompt.h"
#include "phonebook/phonebooks.h"
#include "phonelink/zadad30.h"
#include "widgets/qtprompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

const QString kDebug = QStringLiteral("debug.txt");

void step(const QString& name) { Log_Modul::WriteLog(kDebug, QStringLiteral("Main Form_Load: ") + name); }

void down(const char* name)
{
    Log_Modul::WriteLog(kDebug, QStringLiteral("Main Form_QueryUnload: ") + QLatin1String(name));
}

// A failing step is logged and the next one runs; a step that ends the
// program passes through.
template <typename F> void guarded(const char* where, F&& f)
{
    try {
        f();
    } catch (const mirla::calls::FatalStart&) {
        throw;
    } catch (const std::exception& e) {
        Log_Modul::WriteLog(kDebug,
                            QLatin1String(where) + QStringLiteral(" Error: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Log_Modul::WriteLog(kDebug, QLatin1String(where) + QStringLiteral(" Error: unknown"));
    }
}

// SIGTERM, SIGINT and SIGHUP become a close request of the window, so the
// orderly shutdown runs and the CAPI library frees its application id (a
// killed process leaves it taken in libcapi20's shared table).
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    const ssize_t n = ::write(g_signalPipe[1], &c, 1);
    (void)n;
}

class MinimalWindow : public QMainWindow, public mirla::calls::CallStatusWindow {
public:
    MinimalWindow()
    {
        setObjectName(QStringLiteral("Main"));
        setWindowTitle(QString::fromLatin1(kProductName));
        auto* central = new QWidget(this);
        auto* grid = new QGridLayout(central);
        auto label = [&](const char* name, int row, int col) {
            auto* l = new QLabel(central);
            l->setObjectName(QString::fromUtf8(name));
            grid->addWidget(l, row, col);
            return l;
        };
        status_ = label("lblStatus", 0, 0);
        status_->setText(QString::fromLatin1(kProductName) + QStringLiteral(" V") +
                         QString::fromLatin1(kProgramVersion));
        name_ = label("lblName", 1, 0);
        place_ = label("lblOrt", 1, 1);
        msn_ = label("lblMSN", 2, 0);
        duration_ = label("lblDauer", 2, 1);
        charge_ = label("lblGebühren", 2, 2);
        number_ = new QLineEdit(central);
        number_->setObjectName(QStringLiteral("txtNumber"));
        grid->addWidget(number_, 3, 0, 1, 3);
        connect(number_, &QLineEdit::returnPressed, this, [this] { Zadad30::Dial(number_->text()); });
        dde_ = new QLineEdit(central);
        dde_->setObjectName(QStringLiteral("DDENummer"));
        dde_->setVisible(false);
        setCentralWidget(central);

        auto* bar = addToolBar(QStringLiteral("tbrBigButtons"));
        bar->setObjectName(QStringLiteral("tbrBigButtons"));
        auto button = [&](const char* key, const char* text, auto&& what) {
            auto* b = new QToolButton(bar);
            b->setObjectName(QLatin1String(key));
            b->setText(QLatin1String(text));
            connect(b, &QToolButton::clicked, this, what);
            bar->addWidget(b)->setObjectName(QLatin1String(key));
            buttons_.insert(QLatin1String(key), b);
        };
        button("DIAL", "Dial", [this] { Zadad30::Dial(number_->text()); });
        button("ANSWER", "Answer", [] { Zadad30::AnswerCall(); });
        button("ANSWERAB", "Take over", [] { Zadad30::AnswerCallAB(); });
        button("HANGUP", "Hang up", [] { Zadad30::HangUp(); });

        checker_ = new QTimer(this);
        checker_->setObjectName(QStringLiteral("Timer_checker"));
        setMinimumSize(420, 160);

        auto* poll = new QTimer(this);
        poll->setObjectName(QStringLiteral("timer_MAILSlot"));
        connect(poll, &QTimer::timeout, this, [] { modWinaux::Poll(); });
        poll->start(500);

        nexo_ = new QTimer(this);
        nexo_->setObjectName(QStringLiteral("timerNexoCallback"));
        nexo_->setInterval(100);
        connect(nexo_, &QTimer::timeout, this, [] {
            guarded("timerNexoCallback", [] { modCti::CtiProcessCallbackQueue(); });
            guarded("timerNexoCallback", [] { modAB::ABTimer(); });
        });
        seconds_ = new QTimer(this);
        seconds_->setObjectName(QStringLiteral("timerZeitsteuerung"));
        seconds_->setInterval(1000);
        connect(seconds_, &QTimer::timeout, this,
                [] { guarded("timerZeitsteuerung", [] { Zadad30::UpdateDuration(); }); });
    }

    QTimer* nexoTimer() { return nexo_; }
    QTimer* secondsTimer() { return seconds_; }

    void lblStatus(const QString& t) override { status_->setText(t); }
    void lblOrt(const QString& t, const QString& tip) override
    {
        place_->setText(t);
        place_->setToolTip(tip);
    }
    void lblName(const QString& t, const QString& tip) override
    {
        name_->setText(t);
        name_->setToolTip(tip);
    }
    void lblMSN(const QString& t) override { msn_->setText(t); }
    void lblDauer(const QString& t) override { duration_->setText(t); }
    void lblGebühren(const QString& t) override { charge_->setText(t); }
    void txtNumber(const QString& t) override { number_->setText(t); }
    void DDENummer(const QString& t) override { dde_->setText(t); }
    void setButtonVisible(const QString& key, bool v) override
    {
        if (auto* b = buttons_.value(key))
            if (QAction* a = findAction(b))
                a->setVisible(v);
    }
    void setButtonEnabled(const QString& key, bool e) override
    {
        if (auto* b = buttons_.value(key))
            b->setEnabled(e);
    }
    void Timer_checker(bool e) override
    {
        if (e)
            checker_->start(1000);
        else
            checker_->stop();
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        down("Begin");
        // --- TAPI: closed before winaux goes (no log line of its own) ---
        guarded("Main Form_QueryUnload", [] {
            if (auto* link = mirla::Services().phoneLink)
                link->tapiShutdown();
        });
        // --- end TAPI ---
        down("Winaux exit");
        guarded("Main Form_QueryUnload", [] { modWinaux::SingleExit(); });
        nexo_->stop();
        seconds_->stop();
        down("ABExit");
        guarded("Main Form_QueryUnload", [] { modAB::ABExit(); });
        down("CTIExit");
        guarded("Main Form_QueryUnload", [] { modCti::CtiExit(); });
        down("WAVDUOExit");
        guarded("Main Form_QueryUnload", [] { modDuoSound::WavduoExit(); });
        down("NSM Exit");
        guarded("Main Form_QueryUnload", [] { modWinaux::QueueExit(); });
        down("Zadad_Cfg_save");
        guarded("Main Form_QueryUnload", [] { Zadad30::SettingsSave(); });
        down("Phonebooks_destroy");
        guarded("Main Form_QueryUnload", [] { Phonebook::Phonebooks_destroy(); });
        down("Konfig_destroy");
        guarded("Main Form_QueryUnload", [] { Konfiguration::Konfig_destroy(); });
        down("SEZGDB_Exit");
        guarded("Main Form_QueryUnload", [] { modEZGDB::SEZGDB_Exit(); });
        down("End .");
        Zadad30::SetStatusWindow(nullptr);
        e->accept();
    }

private:
    QAction* findAction(QWidget* w)
    {
        auto* bar = findChild<QToolBar*>(QStringLiteral("tbrBigButtons"));
        return bar ? bar->actions().value(actionIndex(bar, w)) : nullptr;
    }
    static int actionIndex(QToolBar* bar, QWidget* w)
    {
        const auto actions = bar->actions();
        for (int i = 0; i < actions.size(); ++i)
            if (bar->widgetForAction(actions[i]) == w)
                return i;
        return -1;
    }

    QLabel *status_, *name_, *place_, *msn_, *duration_, *charge_;
    QLineEdit *number_, *dde_;
    QHash<QString, QToolButton*> buttons_;
    QTimer *checker_, *nexo_, *seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProductName));
    QApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));

    // A write to a cleared exchange connection must not kill the program.
    std::signal(SIGPIPE, SIG_IGN);

    // Every message of the program goes through its own message window.
    MboxPrompt prompt;
    mirla::QtDesktop desktop;
    mirla::setPrompt(&prompt);
    mirla::Services().desktop = &desktop;
    // The telephone link. Start-up hands it no serial port, so it stays
    // closed: everything that needs the telephone reports that it cannot
    // reach it.
    mirla::phonelink::Zadad30 phoneLink;
    mirla::Services().phoneLink = &phoneLink;
    // --- Event actions: their windows, and the desktop's window functions
    // for the actions that look for or close a window by its title.
    mirla::Services().actionWindows = &mirla::calls::ActionWindowsImpl();
    mirla::calls::InstallActionWindowFunctions();
    // --- End of event actions

    ProgramSettings& s = Settings();
    s.StartingFlag = 1;
    QString folder = QDir::currentPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    s.ProgramFolder = folder;
    s.SettingsFile = folder + QStringLiteral("Mirla.ini");

    MinimalWindow window;
    // From here on a termination signal is a close request; one arriving
    // during the start-up steps is taken once the event loop runs.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
            char c = 0;
            const ssize_t n = ::read(g_signalPipe[0], &c, 1);
            (void)n;
            window.close();
        });
        struct sigaction sa { };
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaction(sig, &sa, nullptr);
    }

    int rc = 0;
    try {
        guarded("Main Form_Load", [] { Zadad30::SettingsLoad(); });
        step(QStringLiteral("winaux"));
        guarded("Main Form_Load", [] {
            modWinaux::SingleInit();
            modWinaux::QueueInit();
        });
        // The telephone link's TAPI transport is never used from the start.
        s.USETAPI = 0;
        step(QStringLiteral("ClipBoardInit"));
        guarded("Main Form_Load", [] { modClipboard::ClipBoardInit(); });
        step(QStringLiteral("Phonebooks_create"));
        guarded("Main Form_Load", [] {
            Phonebook::Phonebooks_create();
            mirla::Services().phonebooks = &Phonebook::ServiceImpl();
        });
        guarded("Main Form_Load", [] { Konfiguration::Konfig_create(); });
        guarded("Main Form_Load", [] {
            mirla::Services().callLog = &mirla::calllog::ServiceImpl();
            mirla::calls::InstallCallLogEnvironment();
            modEZGDB::SEZGDB_Open();
        });
        mirla::Services().callHandling = &mirla::calls::ServiceImpl();
        guarded("Main Form_Load", [] { modAB::ABInit(); });
        guarded("Main Form_Load", [] { modDuoSound::WavduoInit(); });
        guarded("Main Form_Load", [] { modCti::CtiInit(); });
        window.nexoTimer()->start();
        step(QStringLiteral("Zadad Init"));
        mirla::Services().phoneLink->setLinkObjects(&window, nullptr);
        Zadad30::SetStatusWindow(&window);
        guarded("Main Form_Load", [] { modCti::CtiRegister(); });
        guarded("Main Form_Load", [] { Zadad30::ShowCallState(-1); });
        window.secondsTimer()->start();
    } catch (const mirla::calls::FatalStart& f) {
        std::fprintf(stderr, "%s\n", f.line.toLocal8Bit().constData());
        // cti's workers stop before the process ends normally.
        if (mirla::calls::Channel0())
            guarded("Main Form_Load", [] { modCti::CtiExit(); });
        // The tables close before the table store goes; nothing is saved.
        guarded("Main Form_Load", [] {
            modEZGDB::SEZGDB_Exit();
            Phonebook::Phonebooks.reset();
            Phonebook::PhoneMirror.reset();
            Configs.reset();
            mirla::pdb::Exit();
        });
        Zadad30::SetStatusWindow(nullptr);
        mirla::setPrompt(nullptr);
        mirla::Services() = {};
        return 1;
    }

    window.show();
    s.StartingFlag = 0;
    rc = app.exec();
    mirla::setPrompt(nullptr);
    mirla::Services() = {};
    return rc;
}

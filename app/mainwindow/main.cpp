// Mirla's entry point: the main window's load starts the program, its close
// ends it.
#include "calllog/ezgdb.h"
#include "calllog/widgets/frmezg.h"
#include "calls/callengine.h"
#include "calls/currentcall.h"
#include "calls/fatalstart.h"
#include "calls/modcti.h"
#include "calls/widgets/frmactionsetup.h"
#include "calls/widgets/frmplayrecord.h"
#include "common/exitguard.h"
#include "common/log.h"
#include "common/pdb.h"
#include "common/printsystem.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/uithread.h"
#include "installexchange.h"
#include "config/colconfig.h"
#include "frmoptions.h"
#include "configeditor/widgets/install.h"
#include "mainform.h"
#include "mboxprompt.h"
#include "readahead.h"
#include "startcalls.h"
#include "startform.h"
#include "modhotkey.h"
#include "phonebook/phonebooks.h"
#include "phonebook/widgets/frmphone.h"
#include "phonelink/zadad30.h"
#include "phonelink/widgets/frmbericht.h"
#include "traymodule.h"
#include "widgets/desktopbound.h"
#include "widgets/nestedloops.h"
#include "widgets/pasteguard.h"
#include "widgets/qtprompt.h"
#include "windowslots.h"

#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

// SIGTERM, SIGINT and SIGHUP end the program as its close request does,
// without waiting for any box, so the orderly shutdown runs and the CAPI library frees its application id (a
// killed process leaves it taken in libcapi20's shared table).
int g_signalPipe[2] = {-1, -1};
// The call engine's own: it ends the calls in order even while the windows'
// thread cannot run.
int g_enginePipe[2] = {-1, -1};
// The process's end after a signal, whatever holds the windows (also a start
// held in the display's connection).
int g_endPipe[2] = {-1, -1};
// After a signal, the windows have this long to end in order before the
// process ends without them: less than the 10 s within which a signal ends
// the program, whatever holds its windows (a stopped display).
constexpr int kProcessEndMs = 8000;
constexpr int kEngineEndMs = 14000;

void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    for (int fd : {g_signalPipe[1], g_enginePipe[1], g_endPipe[1]})
        if (fd >= 0) {
            const ssize_t n = ::write(fd, &c, 1);
            (void)n;
        }
    errno = saved;
}

// Termination signals are caught before anything else: one that comes while
// the program starts is kept in the pipes until the engine, the windows and
// the process's end watch them.
void catchTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_enginePipe) != 0)
        g_enginePipe[0] = g_enginePipe[1] = -1;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_endPipe) != 0)
        g_endPipe[0] = g_endPipe[1] = -1;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        g_signalPipe[0] = g_signalPipe[1] = -1;
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
    if (g_endPipe[0] >= 0)
        mirla::calls::engine::WatchProcessEnd(g_endPipe[0], kProcessEndMs);
}

// The end of a start that did not finish: cti's workers stop before the
// process ends, the tables close before the table store goes; nothing is
// saved. False when the calls did not end within their bound: then nothing
// is closed and the process must leave without its static destructors.
bool endUnstarted()
{
    bool ended = true;
    if (mirla::calls::engine::Running() || mirla::calls::Channel0())
        try {
            ended = mirla::calls::engine::End(kEngineEndMs);
        } catch (...) { }
    // Nothing the calls may still use is freed under them.
    if (!ended)
        return false;
    try {
        modEZGDB::SEZGDB_Exit();
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
        Configs.reset();
        mirla::pdb::Exit();
    } catch (...) { }
    Zadad30::SetStatusWindow(nullptr);
    // Inside exit() the display may be gone.
    if (!mirla::EndingInsideExit())
        ICON_TRAY_MODULE::TrayIconDelete();
    return true;
}

// The windows' start failed for good: Qt ends the process through its
// fatal message when the display refuses or goes away while the
// application object is made. The calls run by then: they are ended in
// order (the call in progress logged, the registration released), the tables
// closed, and the user told in a plain line; nothing is saved, as for any
// start that failed.
QtMessageHandler g_qtMessages = nullptr;

void windowsCouldNotStart(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        if (g_qtMessages)
            g_qtMessages(type, context, text);
        else
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    mirla::NoEndOnExit();
    const QString line = QStringLiteral("Mirla: the windows could not start, the display did not take the program (") +
        text.section(QLatin1Char('\n'), 0, 0).trimmed() + QStringLiteral("); the calls are ended");
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), line);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    endUnstarted();
    std::fflush(nullptr);
    ::_exit(1);
}

// A start-up step that ends the program failed (its line is in the log):
// what began ends, and the process leaves with status 1.
int endFailedStart(const mirla::calls::FatalStart& f)
{
    mirla::NoEndOnExit();
    std::fprintf(stderr, "%s\n", f.line.toLocal8Bit().constData());
    return endUnstarted() ? 1 : -1;
}

// The program's end before its windows were made (another instance runs, or
// the single-instance check could not be made): nothing of the calls began,
// the engine's thread only ends; nothing was written. The threads of the
// start (the process-end watch, the library's workers) are not joined: the
// process leaves without static destructors that would free what they use.
[[noreturn]] void leaveUnstarted(int status)
{
    mirla::NoEndOnExit();
    mirla::calls::engine::End(kEngineEndMs);
    mirla::setPrompt(nullptr);
    mirla::Services() = {};
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    catchTerminationSignals();
    // This thread will be the windows'. The calls start before the windows
    // (the display may not answer at the start): meanwhile whatever the
    // engine hands to the windows waits for them, and nothing meant for
    // them runs on the engine or here.
    mirla::ui::DeclareUiThread();
    // The fonts are read beside the start.
    mirla::mainwindow::StartupReadAhead readAhead;
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));

    // A write to a cleared exchange connection must not kill the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor a write past the user's file-size limit: it fails (EFBIG) and is
    // handled as a write on a full disk. Programs it starts get the
    // default actions back.
    std::signal(SIGXFSZ, SIG_IGN);

    mirla::QtDesktop desktop;
    mirla::Services().desktop = &desktop;
    // The telephone link. Start-up hands it no serial port, so it stays
    // closed: everything that needs the telephone reports that it cannot
    // reach it.
    mirla::phonelink::Zadad30 phoneLink;
    mirla::Services().phoneLink = &phoneLink;
    mirla::phonelink::InstallPhonebookWizard(phoneLink);
    // Event actions: their windows, opened from the main window's menu, and
    // the desktop's window functions for the actions that look for or close
    // a window by its title.
    mirla::Services().actionWindows = &mirla::calls::ActionWindowsImpl();
    mirla::calls::InstallActionWindowFunctions();
    mirla::mainwindow::Slots().frmActionSetup.show = [](QWidget*) {
        mirla::Services().actionWindows->showActionSetup();
    };

    // The answering machine's windows: the play and record window behind the
    // calls core, the volume window popping up over the main window's
    // status bar.
    mirla::calls::InstallSoundWindows();
    mirla::mainwindow::Slots().frmVolumeControl.show = [](QWidget* owner) {
        mirla::calls::frmVolumeControl::ShowAt(owner, mirla::mainwindow::VolumeWindowPlace(*owner));
    };

    mirla::calllog::InstallCallLogWindow(mirla::mainwindow::Slots().frmEZG);
    mirla::mainwindow::InstallOptionsWindow();
    // The phonebook window behind the main window's menu, its entry dialog
    // and the number routines' show-and-search.
    mirla::phonebook::InstallPhonebookWindows(mirla::mainwindow::Slots().frmPhone);
    mirla::configeditor::InstallConfigEditors();
    // The phonebook's exchange: directory-CD link and import/export wizard.
    mirla::phonebook::InstallPhonebookExchange();

    // The calls' thread and its own watch of the termination signals, before
    // anything of the desktop: a signal from here on ends the calls in order
    // on the engine, whatever holds this thread.
    mirla::calls::engine::Start();
    if (g_enginePipe[0] >= 0)
        mirla::calls::engine::WatchSignals(g_enginePipe[0]);

    // The calls first, before the display: the DDE socket and its server,
    // the settings and tables, the sound library, CTI and the registration.
    mirla::mainwindow::StartedCalls calls;
    try {
        calls = mirla::mainwindow::StartCalls();
    } catch (const mirla::calls::FatalStart& f) {
        const int rc = endFailedStart(f);
        mirla::setPrompt(nullptr);
        mirla::Services() = {};
        if (rc < 0)
            ::_exit(1);
        return rc;
    }
    if (calls.result == mirla::mainwindow::LoadResult::OtherInstance)
        leaveUnstarted(0);
    // The running instance was shown, or the user is told why this one does
    // not run; either wrote nothing.
    if (calls.result == mirla::mainwindow::LoadResult::Refused)
        mirla::calls::engine::End(kEngineEndMs);

    // Every end the program does not take by its own loop still ends it in
    // order: a library's exit() (Qt's X11 plugin when the display's
    // connection breaks, also while the application object is made), the
    // loop quit by someone else, the session's end. During start-up the
    // settings may not be loaded yet, so nothing is saved then: the end is
    // that of a start that failed.
    std::unique_ptr<mirla::mainwindow::Main> window;
    mirla::EndInOrderOnExit([&window] {
        if (!window || Settings().StartingFlag == 1) {
            endUnstarted();
            return 1;
        }
        window->endAtOnce();
        return 0;
    });

    // The windows. Qt opens the display here and waits for it without a
    // bound: the calls run meanwhile. A display that refuses ends in Qt's
    // fatal message, taken to end the calls in order.
    g_qtMessages = qInstallMessageHandler(windowsCouldNotStart);
    // It counts the events in delivery, so the shutdown knows when it is
    // asked from inside a nested event loop.
    mirla::Application app(argc, argv);
    qInstallMessageHandler(std::exchange(g_qtMessages, nullptr));
    // Every message of the program goes through its own message window
    // (the messages of the calls' start waited for it). Its windows go
    // before the application object.
    MboxPrompt prompt;
    mirla::setPrompt(&prompt);
    if (calls.result == mirla::mainwindow::LoadResult::Refused) {
        try {
            mirla::prompt().message(calls.refusal, mirla::PromptButtons::Ok, mirla::PromptIcon::Critical,
                                    QString::fromLatin1(kProductName));
        } catch (...) { }
        leaveUnstarted(1);
    }
    // System-wide hotkeys (X11 sessions; elsewhere silently off): they use
    // the display's connection.
    mirla::mainwindow::InstallHotkeys();
    // The program's icon and splash picture are decoded beside the start.
    mirla::mainwindow::ReadPicturesAhead();
    QApplication::setQuitOnLastWindowClosed(false);

    // The window object; its controls are built next. Its load ends the
    // start's notices-only time.
    window =
        std::make_unique<mirla::mainwindow::Main>(mirla::mainwindow::Main::Deferred{true, std::move(calls.notices)});
    // From here on a termination signal is a close request of the windows
    // too; one arriving during start-up is taken once start-up is over.
    if (g_signalPipe[0] >= 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window.get());
        QObject::connect(notifier, &QSocketNotifier::activated, window.get(), [w = window.get()] {
            char c = 0;
            const ssize_t n = ::read(g_signalPipe[0], &c, 1);
            (void)n;
            w->terminationRequested();
        });
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window.get(), [w = window.get()] { w->endAtOnce(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.get(),
                     [w = window.get()](QSessionManager&) { w->terminationRequested(); });

    std::optional<mirla::DesktopBound> desktopBound;
    try {
        // Then the desktop (a termination signal meanwhile ended the calls
        // on the engine, and the windows end in order once started). No
        // desktop service that holds its name and does not answer may hold
        // the start or a window: the notification area's host is asked now,
        // on a thread of its own, for when the tray icon is added; the
        // accessibility service and the global menu before the first window
        // is built.
        ICON_TRAY_MODULE::ProbeTrayHost();
        desktopBound = mirla::BoundDesktopServices();
        // Pastes and drops never wait for the program that owns the data.
        mirla::InstallPasteGuard();
        readAhead.fontsNeeded();
        window->buildWindow();
        // The program's icon, which every window, the tray and the about
        // box use; the main window's load is the first to read it.
        QApplication::setWindowIcon(mirla::mainwindow::ProgramIcon());
        window->Form_Load();
        for (const QString& line : desktopBound->notes)
            Log_Modul::WriteLog(QStringLiteral("debug.txt"), line);
    } catch (const mirla::calls::FatalStart& f) {
        const int rc = endFailedStart(f);
        window.reset();
        mirla::setPrompt(nullptr);
        mirla::Services() = {};
        if (rc < 0)
            ::_exit(1);
        return rc;
    }

    const int rc = app.exec();
    mirla::NoEndOnExit();
    // A printout the print server has not yet taken ends with the process.
    mirla::print::LogJobsUnderway();
    if (mirla::calls::engine::Running()) {
        // The calls did not end within their bound: the engine still uses
        // what static destructors would free. The settings are written; the
        // next start takes up what the calls left.
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Main: the calls did not end in time, the process leaves without them"));
        std::fflush(nullptr);
        ::_exit(rc);
    }
    window.reset();
    mirla::setPrompt(nullptr);
    mirla::Services() = {};
    return rc;
}

#include "startcalls.h"

#include "ddeserver.h"
#include "mainform.h"
#include "singleinstance.h"
#include "startform.h"
#include "startsteps.h"

#include "calllog/calllogservice.h"
#include "calllog/ezgdb.h"
#include "calls/callengine.h"
#include "calls/callhandling.h"
#include "calls/calljournal.h"
#include "calls/modab.h"
#include "calls/modcti.h"
#include "calls/modduosound.h"
#include "common/paths.h"
#include "common/pdb.h"
#include "common/libload.h"
#include "common/services.h"
#include "common/settingsio.h"
#include "common/uithread.h"
#include "common/writenotice.h"
#include "config/colconfig.h"
#include "config/zeitsteuerung.h"
#include "phonebook/environment.h"
#include "phonebook/phonebooks.h"
#include "phonelink/zadad30.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace mirla::mainwindow {
namespace {

// How long start-up waits for a helper program before it goes on.
constexpr int kHelperWaitMs = 60000;
// Start-up's work on the idle engine: making the DDE server.
constexpr int kEngineStepMs = 2000;
// cti's start on the engine (its connection to the exchange included).
constexpr int kCtiInitMs = 10000;
// A DDE "AT" command waits this long for the telephone link.
constexpr int kLinkCommandBoundMs = 3000;

using parts::guarded;
using parts::kMain;
using parts::kSetup;
using parts::log;
using parts::readInt;
using parts::settingsFile;
using parts::step;
using parts::writeNumber;

// Made, used and released on the call engine's thread: reached only through
// work posted to it.
DdeServer* g_dde = nullptr;

} // namespace

StartedCalls StartCalls()
{
    StartedCalls started;
    ProgramSettings& s = Settings();
    // 1, 3-5; the icon (2) and the caption (6) come with the window.
    const QString version = VersionText();
    (void)version;
    s.StartingFlag = 1;
    QString folder = QDir::currentPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    s.ProgramFolder = folder;
    s.SettingsFile = folder + QStringLiteral("Mirla.ini");

    // 7. The single-instance check; the running instance also owns the DDE
    // socket.
    const bool allowMultiple = readInt(kSetup, "AllowMultipleInstance", 0) != 0;
    InstanceResult instance = ActivatePrevInstance(!allowMultiple);
    // What such a start tells is in the user's language, which the
    // settings loaded later would set.
    if ((instance.endThisInstance && instance.otherSilent) || instance.refused)
        Zadad30::LanguageFromRegistry();
    if (instance.endThisInstance && instance.otherSilent) {
        // Another instance runs, but its window could not be shown: the user
        // is told as for a refused start (the caller shows the box).
        started.refusal = RefusalText(instance);
        std::fprintf(stderr, "Mirla: %s\n", started.refusal.toLocal8Bit().constData());
        started.result = LoadResult::Refused;
        return started;
    }
    if (instance.endThisInstance) {
        started.result = LoadResult::OtherInstance;
        return started;
    }
    if (instance.refused) {
        // The box waits for the windows (the caller shows it).
        started.refusal = RefusalText(instance);
        std::fprintf(stderr, "Mirla: %s\n", started.refusal.toLocal8Bit().constData());
        started.result = LoadResult::Refused;
        return started;
    }
    started.notices = std::make_unique<mirla::NoticesOnly>();
    // The calls' own thread, which also serves DDE: its listener answers
    // whatever the windows do. Commands wait in their connections until the
    // calls are registered.
    mirla::calls::engine::Start();
    if (!mirla::calls::engine::Call(
            [fd = instance.listenFd, path = instance.socketPath] {
                g_dde = new DdeServer(DdeServer::Execute(LinkExecute));
                g_dde->setHeld(true);
                if (fd >= 0)
                    g_dde->listenOn(fd, path);
            },
            kEngineStepMs))
        log(QStringLiteral("Main Form_Load: the call engine did not make the DDE server within %1 ms")
                .arg(kEngineStepMs));
    mirla::calls::engine::AtEnd([] { delete std::exchange(g_dde, nullptr); });

    // 8. Whether the settings file took the writes of start-up.
    bool settingsWritten = true;
    guarded([&] {
        PreviousRunFailed = static_cast<std::int16_t>(readInt(kSetup, "IncorrectTerminate", 0));
        settingsWritten =
            mirla::ini::writeString(settingsFile(), kSetup, QStringLiteral("IncorrectTerminate"), QStringLiteral("1"));
    });
    Phonebook::Env().previousRunFailed = [] { return static_cast<int>(PreviousRunFailed); };

    // 10
    guarded([] { Zadad30::SettingsLoad(); });
    step("Calls");
    if (instance.listenFd < 0)
        log(QStringLiteral("Main Form_Load: no DDE: ") + instance.note);
    // 11
    guarded([&] {
        const int v[3] = {readInt(kMain, "Lastversion1", 0), readInt(kMain, "Lastversion2", 0),
                          readInt(kMain, "Lastversion3", 0)};
        const QStringList mine = QString::fromLatin1(kProgramVersion).split(QLatin1Char('.'));
        if (v[0] != mine.value(0).toInt() || v[1] != mine.value(1).toInt() || v[2] != mine.value(2).toInt()) {
            for (int i = 0; i < 3; ++i) {
                const QByteArray key = "Lastversion" + QByteArray::number(i + 1);
                settingsWritten = writeNumber(kMain, key.constData(), mine.value(i).toInt()) && settingsWritten;
            }
        }
    });
    // 15. No CAPI test program ships with the program; the key still
    // records that the first start is over. A helper program is code: it is
    // run only from beside the executable, never from the program folder,
    // which holds data, and start-up waits for it a bounded time.
    guarded([&] {
        if (readInt(kSetup, "CapiChecked", 0) == 0) {
            const QFileInfo test(mirla::ExecutableFolder() + QStringLiteral("ctitest.exe"));
            if (test.isFile() && test.isExecutable())
                basCommon::RunAndWait(test.filePath(), {}, kHelperWaitMs);
            settingsWritten =
                mirla::ini::writeString(settingsFile(), kSetup, QStringLiteral("CapiChecked"), QStringLiteral("1")) &&
                settingsWritten;
        }
    });
    // A settings file that takes no writes keeps nothing of this run, and
    // its first start would come again at every start: the user is told.
    // A file that could not be read was told at its load.
    if (!settingsWritten && s.SettingsFileLoaded)
        guarded([] {
            mirla::writenotice::WriteFailed(settingsFile(),
                                            QStringLiteral("Main Form_Load: ") + settingsFile() +
                                                QStringLiteral(" could not be written"));
        });
    // 16
    s.USETAPI = 0;
    // The calls read the settings as published.
    PublishCallSettings();
    // 22, 23
    guarded([] { Konfiguration::Konfig_create(); });
    guarded([] { modZeitsteuerung::Zeitsteuerung_Create(); });
    // 26, 27: the table store starts with its first table, the call log's
    // (the phonebooks come later and find it started).
    guarded([] { mirla::pdb::Start(); });
    guarded([] {
        mirla::Services().callLog = &mirla::calllog::ServiceImpl();
        mirla::calls::InstallCallLogEnvironment();
        // The earlier program's calls come in after the registration.
        modEZGDB::SEZGDB_OpenTable();
    });
    // A call the last run left when it ended abruptly.
    guarded([] { mirla::calls::journal::TakeUpLastRun(); });
    // The books the calls name callers by, take their own announcements
    // from and add unknown callers to: open, and their views published,
    // before the registration, whatever the display does meanwhile.
    step("Phonebooks_create");
    guarded([] { StartBooks(); });
    // Unknown callers an earlier run noted and did not get into "New
    // entries" (it ended while the windows were held, or while another
    // program wrote the book) go there now.
    guarded([] { mirla::calls::journal::TakeUpNewCallers(); });
    mirla::Services().callHandling = &mirla::calls::ServiceImpl();
    guarded([] { modAB::ABInit(); });
    // 28-30: a failing sound or CTI start ends the program.
    guarded([] { modDuoSound::WavduoInit(); });
    // What the calls use is closed by the engine itself, after their end:
    // the last call's record is written by then, and nothing of a call
    // still running can find it closed.
    mirla::calls::engine::AtEnd([] {
        modDuoSound::CloseSoundLibrary();
        mirla::calls::journal::AtEnd();
        modEZGDB::SEZGDB_Exit();
    });
    guarded([] {
        if (!mirla::calls::engine::Call(
                [] {
                    if (!mirla::calls::engine::Ended())
                        modCti::CtiInit();
                },
                kCtiInitMs))
            log(QStringLiteral("Main Form_Load: CtiInit did not end within %1 ms; start-up goes on").arg(kCtiInitMs));
    });
    guarded([] { mirla::calls::engine::StartTicks(); });
    // 33, the registration: the engine registers while the windows go on;
    // a failure is logged and tried again there. Then the first display
    // with the idle state's event actions, before any call's: the windows
    // never wait for it (the actions may ask them about windows), its view
    // comes back through their work. DDE is answered from then on.
    guarded([] {
        mirla::calls::engine::Post([] {
            if (mirla::calls::engine::Ended())
                return;
            modCti::CtiRegister();
            Zadad30::ShowCallState(-1);
            // The one-time import of the earlier program's call file, off
            // the calls' path: thousands of records would hold the
            // registration for seconds.
            modEZGDB::SEZGDB_ImportAltLater();
        });
    });
    HoldDde(false);
    return started;
}

void StartBooks()
{
    if (!Phonebook::Phonebooks)
        Phonebook::Phonebooks_create();
    mirla::Services().phonebooks = &Phonebook::ServiceImpl();
}

bool SendTelephoneCommand(const QString& command, bool notices)
{
    // Another program's command: what the link would ask in a box becomes a
    // notice there too.
    std::optional<mirla::NoticesOnly> told;
    if (notices)
        told.emplace();
    auto* link = mirla::Services().phoneLink;
    return link && mirla::ui::MayAct() && link->sendCommand(command) == 1;
}

void LinkExecute(const QString& command, std::function<void(bool)> done)
{
    const DdeCommand c = ParseLinkExecute(command);
    switch (c.action) {
    // The window is the windows' thread's: the command is done once handed
    // to it (before the windows exist it waits there for them).
    case DdeAction::Show:
        mirla::ui::PostView([] {
            if (auto* w = mirla::Services().mainWindow)
                w->showNormal();
        });
        break;
    case DdeAction::Hide:
        mirla::ui::PostView([] {
            if (auto* w = mirla::Services().mainWindow)
                w->showMinimized();
        });
        break;
    case DdeAction::Dial:
        // Without a digit there is nothing to dial.
        if (std::none_of(c.argument.cbegin(), c.argument.cend(),
                         [](QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); })) {
            done(false);
            return;
        }
        // While a call is up the dial refuses and leaves it as it is. An
        // error on the way counts as a failed dial.
        try {
            Zadad30::DialLater(c.argument, done);
        } catch (...) {
            done(false);
        }
        return;
    case DdeAction::At:
        // As a dial: a command the telephone did not get has failed. The
        // telephone link is the windows': asked without waiting; one not
        // answered within the bound is not sent at all.
        mirla::ui::AskLater<bool>(
            QStringLiteral("to send a telephone command"),
            [argument = c.argument, notices = mirla::NoticesOnlyActive()] {
                return SendTelephoneCommand(argument, notices);
            },
            kLinkCommandBoundMs,
            [done](std::optional<bool> sent) {
                if (!sent)
                    log(QStringLiteral("Main Form_LinkExecute: the telephone link did not answer in time"));
                done(sent.value_or(false));
            },
            [](std::function<void()> back) { return mirla::calls::engine::Post(std::move(back)); });
        return;
    case DdeAction::None:
        break;
    }
    done(true);
}

void HoldDde(bool held)
{
    mirla::calls::engine::Post([held] {
        if (g_dde)
            g_dde->setHeld(held);
    });
}

} // namespace mirla::mainwindow

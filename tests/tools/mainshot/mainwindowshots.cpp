// The main window as the running program shows it: each picture comes from
// a start-up of its own (the main window's load, with every subsystem, on a
// temporary program folder, at the default size), in a child process of the
// tool, as each start of the program is a process of its own. The scripted
// cti stands in for the exchange and reports a ringing call.
#include "calls/ctiapi.h"
#include "calls/fatalstart.h"
#include "calls/testing/fakecti.h"
#include "calls/testing/fakewavduo.h"
#include "calls/wavduoapi.h"
#include "common/inifile.h"
#include "common/language.h"
#include "common/numbers.h"
#include "common/pdb.h"
#include "common/services.h"
#include "common/settingsio.h"
#include "common/testing/programfolder.h"
#include "common/testing/scriptedprompt.h"
#include "mainform.h"
#include "mainshot.h"
#include "phonebooks.h"
#include "phonelink/zadad30.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using mirla::calls::testing::FakeCti;
using mirla::mainwindow::Main;

// The pictures, each from its own start; "main-extended-start" starts with
// the extended view stored, "main-extended-narrow" with it at its least
// width; "main-msn-select" and "main-msn-select-5" with the MSN selector
// shown for three and for five MSNs.
const char* const kShots[] = {"main-compact",        "main-extended",      "main-ringing",
                              "main-extended-start", "main-exchange-lost", "main-extended-narrow",
                              "main-msn-select",     "main-msn-select-5",  "main-machine"};

// Events for about ms milliseconds, or until done() holds.
template <typename Done> void pump(int ms, Done done)
{
    for (int waited = 0; waited < ms && !done(); waited += 20) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

} // namespace

// In the child: one start of the main window and its picture; false when
// the start failed.
bool mainWindowShot(const QString& name, const QString& folder, std::int32_t languageId)
{
    mirla::testing::TempProgramFolder program;
    if (!program.enter())
        return false;
    // The instance lock, the DDE socket and the registry stay in the
    // temporary folder.
    const QString run = program.folder() + QStringLiteral("run");
    QDir().mkdir(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
    qputenv("MIRLA_REGISTRY", (program.folder() + QStringLiteral("Mirla.reg")).toLocal8Bit());
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    Twixapi2::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    // The language the start reads from the registry.
    modRegSet::WriteKeyValue(QString::fromLatin1(Zadad30::kRegistryKey), QStringLiteral("Language"),
                             modRegSet::RegValue{{}, std::uint32_t(languageId)}, modRegSet::REG_DWORD,
                             modRegSet::Root::LocalMachine);
    const QString ini = program.folder() + QStringLiteral("Mirla.ini");
    mirla::ini::writeString(ini, QStringLiteral("Setup"), QStringLiteral("AllowMultipleInstance"), QStringLiteral("1"));
    const bool extended = name.startsWith(QLatin1String("main-extended"));
    if (name == QLatin1String("main-extended-start"))
        mirla::ini::writeString(ini, QStringLiteral("Main"), QStringLiteral("ShowQuick"), QStringLiteral("1"));
    if (name == QLatin1String("main-extended-narrow")) {
        mirla::ini::writeString(ini, QStringLiteral("Main"), QStringLiteral("ShowQuick"), QStringLiteral("1"));
        mirla::ini::writeString(ini, QStringLiteral("Main"), QStringLiteral("WidthEx"), QStringLiteral("6600"));
    }
    if (name.startsWith(QLatin1String("main-msn-select"))) {
        mirla::ini::writeString(ini, QStringLiteral("Main"), QStringLiteral("ShowMSNSelect"), QStringLiteral("1"));
        // The telephone model with five MSNs.
        if (name.endsWith(QLatin1String("-5")))
            modRegSet::WriteKeyValue(QString::fromLatin1(Zadad30::kRegistryKey), QStringLiteral("PhoneType"),
                                     modRegSet::RegValue{{}, std::uint32_t(2)}, modRegSet::REG_DWORD,
                                     modRegSet::Root::LocalMachine);
    }
    // The quick-dial columns as a user leaves them.
    if (extended)
        for (const auto& [key, width] : {std::pair{"SQUICK1", "1900"}, std::pair{"SQUICK2", "1500"}})
            mirla::ini::writeString(ini, QStringLiteral("Main"), QLatin1String(key), QLatin1String(width));

    mirla::testing::ScriptedPrompt prompt;
    mirla::testing::ScopedPrompt installed(prompt);
    mirla::phonelink::Zadad30 link;
    mirla::Services().phoneLink = &link;
    FakeCti cti;
    cti.codes["cti_Register"] = 3;
    mirla::calls::testing::FakeWavduo sound;
    mirla::calls::setCti(&cti);
    mirla::calls::setWavduo(&sound);

    Main m;
    try {
        if (m.Form_Load() != Main::LoadResult::Running)
            return false;
    } catch (const mirla::calls::FatalStart&) {
        return false;
    }
    pump(300, [] { return false; });
    // Two quick-dial entries for the lists, shown by the view's refresh (F5);
    // the ringing caller stays one that no book knows.
    auto quick = Phonebook::Phonebooks ? Phonebook::Phonebooks->Item(QStringLiteral("QUICK")) : nullptr;
    if (extended && quick) {
        quick->EintragAdd(QStringLiteral("Anna Berg"), {}, {}, {}, {}, QStringLiteral("0301234567"), {}, {}, {});
        quick->EintragAdd(QStringLiteral("Praxis Dr. Lindner"), {}, {}, {}, {}, QStringLiteral("0897654321"), {}, {},
                          {});
        if (auto* refresh = m.findChild<QAction*>(QStringLiteral("mnuViewAktualisieren")))
            refresh->trigger();
    }
    if (name == QLatin1String("main-extended")) {
        // The view menu's entry, as Ctrl+W does.
        if (auto* entry = m.findChild<QAction*>(QStringLiteral("mnuViewExtended")))
            entry->trigger();
    } else if (name == QLatin1String("main-ringing") || name == QLatin1String("main-machine")) {
        // The exchange offers a call from 0301234567 to MSN 5551.
        cti.deliver(FakeCti::connection(3, "D_ConnectPending", 1, 0x101, "5551", "0301234567"));
        auto* caller = m.findChild<QLabel*>(QStringLiteral("lblName"));
        pump(3000, [&] { return caller && !caller->text().isEmpty(); });
        // The longest state the row shows: the machine has the call.
        if (name == QLatin1String("main-machine"))
            m.lblStatus(modLanguage::GetLangString(631) + QLatin1Char(' ') + modLanguage::GetLangString(630));
    } else if (name == QLatin1String("main-exchange-lost")) {
        // The exchange has gone away and does not take the registration yet.
        cti.codes["cti_Register"] = -34;
        cti.deliver(FakeCti::exchangeLost(3));
        pump(1000, [] { return false; });
    }
    mainshot::save(&m, folder, qPrintable(name));
    m.requestClose();
    pump(500, [] { return false; });
    mirla::calls::setCti(nullptr);
    mirla::calls::setWavduo(nullptr);
    program.leave();
    return true;
}

// In the tool: every main window picture, each from a child's start.
void mainWindowShots(const QString& folder, std::int32_t languageId)
{
    for (const char* shot : kShots) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--main-window"), QLatin1String(shot), folder, QString::number(languageId)});
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            mainshot::failed(shot);
    }
}

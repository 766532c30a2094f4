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
#include "calllog/ezgdb.h"
#include "common/inifile.h"
#include "common/language.h"
#include "common/numbers.h"
#include "common/pdb.h"
#include "common/services.h"
#include "common/settingsio.h"
#include "common/testing/cutcaptions.h"
#include "common/testing/programfolder.h"
#include "common/testing/scriptedprompt.h"
#include "config/colconfig.h"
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
#include <QTabBar>
#include <QThread>
#include <QHeaderView>
#include <QTreeView>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using mirla::calls::testing::FakeCti;
using mirla::mainwindow::Main;

// The pictures, each from its own start; "main-extended-start" starts with
// the extended view stored, "main-extended-narrow" with it at its least
// width; "main-msn-select" and "main-msn-select-5" with the MSN selector
// shown for three and for five MSNs; "main-extended-calls-otherlanguage"
// and "main-extended-calls-oldlayout" with the call list's widths as another
// language's run and an earlier build stored them.
const char* const kShots[] = {"main-compact",
                              "main-extended",
                              "main-ringing",
                              "main-extended-start",
                              "main-exchange-lost",
                              "main-extended-narrow",
                              "main-msn-select",
                              "main-msn-select-5",
                              "main-machine",
                              "main-extended-calls",
                              "main-extended-calls-otherlanguage",
                              "main-extended-calls-oldlayout",
                              "main-extended-lastused"};

// Events for about ms milliseconds, or until done() holds.
template <typename Done> void pump(int ms, Done done)
{
    for (int waited = 0; waited < ms && !done(); waited += 20) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// New calls to MSN 5551, named as a user names it: one from a quick-dial
// entry, the others from callers no book knows (their name is their number,
// up to the 20 digits a line takes), missed while ringing today.
void addNewCalls()
{
    if (Configs && Configs->Count() >= 1) {
        Configs->Item(1)->strMSN(1, QStringLiteral("5551"));
        Configs->Item(1)->strMSNText(1, QStringLiteral("B\u00fcro Hauptanschluss"));
    }
    const double today = modEZGDB::Today();
    int k = 0;
    for (const char* number :
         {"0301234567", "030987654321", "040123456789", "004930123456789", "00883512345678901234"}) {
        EZG_RECORD r{};
        r.ORGINAT = 1;
        r.NEW = 1;
        r.STATE = 134;
        std::snprintf(r.RUFNUMMER, sizeof r.RUFNUMMER, "%s", number);
        std::snprintf(r.MSN, sizeof r.MSN, "%s", "5551");
        modEZGDB::SEZGDBSave_EZG_Eintrag(today + (9.0 + ++k) / 24.0 + 17.0 / 1440.0, r);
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
    const bool callList = name.startsWith(QLatin1String("main-extended-calls"));
    if (name == QLatin1String("main-extended-start") || callList || name == QLatin1String("main-extended-lastused"))
        mirla::ini::writeString(ini, QStringLiteral("Main"), QStringLiteral("ShowQuick"), QStringLiteral("1"));
    // The call list's widths as another language's run stored them (the
    // program's own, fitted to that language's texts), and as an earlier
    // build stored them (every width, unasked): both narrower than this
    // language's date, MSN name and numbers need.
    if (name == QLatin1String("main-extended-calls-otherlanguage"))
        for (const auto& [key, width] : {std::pair{"SLOG1", "1500"}, std::pair{"SLOG2", "450"},
                                         std::pair{"SLOG3", "900"}, std::pair{"SLOG4", "900"}}) {
            mirla::ini::writeString(ini, QStringLiteral("Main"), QLatin1String(key), QLatin1String(width));
            mirla::ini::writeString(ini, QStringLiteral("Main"), QLatin1String(key) + QStringLiteral("_Fit"),
                                    QLatin1String(width));
        }
    if (name == QLatin1String("main-extended-calls-oldlayout"))
        for (const auto& [key, width] : {std::pair{"SLOG1", "1200"}, std::pair{"SLOG2", "700"},
                                         std::pair{"SLOG3", "700"}, std::pair{"SLOG4", "700"}})
            mirla::ini::writeString(ini, QStringLiteral("Main"), QLatin1String(key), QLatin1String(width));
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
        if (callList)
            addNewCalls();
        if (name == QLatin1String("main-extended-lastused"))
            for (const char* number : {"0897654321", "0301234567", "040987654321"})
                Num_module::LastUsedAdd(QLatin1String(number));
        if (auto* tabs = m.findChild<QTabBar*>(QStringLiteral("tbsTabStripTabs")))
            tabs->setCurrentIndex(callList ? 1 : name == QLatin1String("main-extended-lastused") ? 2 : 0);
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
    // At the size the window opens, the lists show when each call came with
    // its seconds, the MSN's name, the caller's name (a caller no book knows
    // by the whole number) and number, whatever widths were stored before.
    bool whole = true;
    if (callList || name == QLatin1String("main-extended-lastused")) {
        const bool calls = callList;
        auto* list = m.findChild<QTreeView*>(calls ? QStringLiteral("lvListAnrufe") : QStringLiteral("lvListView"));
        std::string cut = !list ? std::string("no list")
            : calls             ? mirla::testing::CutCells(list, {0, 1, 2, 3})
                                : mirla::testing::CutCells(list, {0, 1});
        // When the call came lies whole in the list's sight, and the
        // caller's column begins there (the list scrolls to its end).
        if (list && list->header()->sectionViewportPosition(0) + list->columnWidth(0) > list->viewport()->width())
            cut += " column 0 out of sight";
        if (list && list->header()->sectionViewportPosition(calls ? 2 : 1) >= list->viewport()->width())
            cut += " the caller's column out of sight";
        if (!cut.empty()) {
            std::fprintf(stderr, "mainshot: %s shows cut: %s\n", qPrintable(name), cut.c_str());
            whole = false;
        }
    }
    m.requestClose();
    pump(500, [] { return false; });
    mirla::calls::setCti(nullptr);
    mirla::calls::setWavduo(nullptr);
    program.leave();
    return whole;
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

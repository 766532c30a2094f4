// The main window's start-up against scripted cti and sound libraries and
// recording window hooks. Each start runs in a child process of its own, as
// each run of the program is a process of its own: a start that fails for
// good leaves the program half started, and the next start reads what the
// earlier one left in "Mirla.ini".
#include "mainform.h"
#include "windowslots.h"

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
#include "common/settings.h"
#include "common/writenotice.h"
#include "config/colconfig.h"
#include "phonebook/environment.h"
#include "testing/fakeservices.h"
#include "testing/filesizelimit.h"
#include "testing/programfolder.h"
#include "testing/scriptedprompt.h"

#include "common/twips.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace mirla::mainwindow {
namespace {

using mirla::calls::testing::FakeCti;
using mirla::calls::testing::FakeWavduo;

// A start that did not run to its end although nothing ended the program.
constexpr int kBadEnd = 99;

class MainStartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.enter());
        // The instance lock and DDE socket folder stay inside the test's folder.
        ASSERT_TRUE(QDir(folder.folder()).mkdir(QStringLiteral("run")));
        QFile::setPermissions(folder.folder() + QStringLiteral("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", (folder.folder() + QStringLiteral("run")).toLocal8Bit());
        modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        Twixapi2::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        setIni("Setup", "AllowMultipleInstance", "1");
        setIni("Setup", "ErrorLog", "1");
        cti.codes["cti_Register"] = 3;
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", oldRuntime_);
        folder.leave();
    }

    void setIni(const char* section, const char* key, const char* value)
    {
        mirla::ini::writeString(folder.folder() + QStringLiteral("Mirla.ini"), QLatin1String(section),
                                QLatin1String(key), QLatin1String(value));
    }
    QString ini(const char* section, const char* key)
    {
        return mirla::ini::readString(folder.folder() + QStringLiteral("Mirla.ini"), QLatin1String(section),
                                      QLatin1String(key), QStringLiteral("none"));
    }
    QByteArray debugLog()
    {
        QFile f(folder.folder() + QStringLiteral("debug.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // True when the lines occur in the log in this order.
    static bool inOrder(const QByteArray& log, const QList<QByteArray>& lines)
    {
        qsizetype at = 0;
        for (const QByteArray& l : lines) {
            at = log.indexOf(l, at);
            if (at < 0)
                return false;
            ++at;
        }
        return true;
    }

    // One run of the program in a child process: the start with the scripted
    // libraries and hooks; a start that ends the program leaves with 1 at
    // once (nothing of the shutdown runs), else the close box's shutdown runs
    // and the child leaves with `body`'s result.
    int run(const std::function<int(Main&)>& body = [](Main&) { return 0; })
    {
        const pid_t pid = fork();
        if (pid == 0) {
            mirla::testing::ScriptedPrompt prompt;
            mirla::testing::ScopedPrompt installed(prompt);
            mirla::testing::FakePhoneLink link;
            Services().phoneLink = &link;
            mirla::calls::setCti(&cti);
            mirla::calls::setWavduo(&sound);
            int rc = 0;
            try {
                Main m;
                if (m.Form_Load() != Main::LoadResult::Running || Settings().StartingFlag != 0)
                    _exit(kBadEnd);
                rc = body(m);
                m.requestClose();
                QApplication::processEvents();
            } catch (const mirla::calls::FatalStart& f) {
                QFile out(folder.folder() + QStringLiteral("fatal.txt"));
                if (out.open(QIODevice::WriteOnly)) {
                    out.write(f.line.toUtf8());
                    out.close();
                }
                _exit(1);
            }
            _exit(rc);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    mirla::testing::TempProgramFolder folder;
    FakeCti cti;
    FakeWavduo sound;

private:
    QByteArray oldRuntime_;
};

// A failing step is logged with its description and start-up goes on with
// the next step to its end; a step that throws something else is logged as
// an unknown error.
TEST_F(MainStartUp, FailingStepIsLoggedAndTheNextStepRuns)
{
    struct Case {
        const char* hook;
        std::function<void()> fail;
        QByteArray error;
        QByteArray before, after;
    };
    const Case cases[] = {
        {"dinfo", [] { throw std::runtime_error("directory CD gone"); }, "Main Form_Load: Error:directory CD gone",
         "Main Form_Load:DINFO_Init", "Main Form_Load:Phonebooks_create"},
        {"hotkey", [] { throw std::runtime_error("no hotkeys"); }, "Main Form_Load: Error:no hotkeys",
         "Main Form_Load:Phonebooks_create", "Main Form_Load:Main Position"},
        {"hotkey", [] { throw 7; }, "Main Form_Load: Error:unknown error", "Main Form_Load:Phonebooks_create",
         "Main Form_Load:Main Position"},
    };
    for (const Case& c : cases) {
        QFile::remove(folder.folder() + QStringLiteral("debug.txt"));
        Slots() = {};
        (std::string(c.hook) == "dinfo" ? Slots().dinfoInit : Slots().hotKeyInit) = c.fail;
        // The child reports whether each later step still reached its library.
        const int rc = run([this](Main&) {
            const auto j = cti.journal();
            const bool ctiRan = std::find(j.begin(), j.end(), "cti_Register") != j.end();
            return ctiRan && !sound.journal().empty() ? 0 : 2;
        });
        EXPECT_EQ(rc, 0) << c.error.constData();
        const QByteArray log = debugLog();
        EXPECT_TRUE(inOrder(log, {c.before, c.error, c.after, "Main Form_Load: Finished", "End ."}))
            << c.error.constData() << "\n"
            << log.constData();
        EXPECT_EQ(log.count("Main Form_Load: Error:"), 1) << log.constData();
    }
    Slots() = {};
}

// The exchange goes away: once the window has taken the loss its status bar
// says so (through the failed attempts to register again), a dial over DDE
// is answered as failed, and once the channel has registered again the
// version is back and dialling works.
TEST_F(MainStartUp, LostExchangeShowsInTheStatusBarUntilRegisteredAgain)
{
    const int rc = run([this](Main& m) {
        auto* panel = m.findChild<QLabel*>(QStringLiteral("StatusBar1_VERSION"));
        if (!panel)
            return 1;
        const QString version = panel->text();
        auto tickUntil = [&](const std::function<bool()>& done) {
            QElapsedTimer t;
            t.start();
            while (!done() && t.elapsed() < 10000) {
                m.timerNexoCallback_Timer();
                QApplication::processEvents();
                QThread::msleep(20);
            }
            return done();
        };
        int failed = 0;
        // The exchange does not take the first attempt.
        cti.codes["cti_Register"] = -34;
        cti.deliver(FakeCti::exchangeLost(3));
        m.timerNexoCallback_Timer();
        if (panel->text() != QStringLiteral("Exchange lost"))
            failed |= 2;
        if (m.Form_LinkExecute(QStringLiteral("DIAL 0301")))
            failed |= 4;
        if (!tickUntil([this] { return debugLog().contains("registering again failed"); }))
            failed |= 8;
        if (panel->text() == version)
            failed |= 16;
        cti.codes["cti_Register"] = 3;
        if (!tickUntil([&] { return panel->text() == version; }))
            failed |= 32;
        const auto j = cti.journal();
        if (std::find(j.begin(), j.end(), "cti_Release 3") == j.end())
            failed |= 64;
        if (!m.Form_LinkExecute(QStringLiteral("DIAL 0301")))
            failed |= 128;
        return failed;
    });
    EXPECT_EQ(rc, 0) << debugLog().constData();
}

// An exchange that does not answer at start (the program started at login
// before the network or the CAPI server is up) does not end the program:
// start-up runs to its end, the status bar tells that the exchange is not
// reachable, the user is told once in the message window, dialling fails
// meanwhile, and the channel registers once the exchange answers, after
// pauses that grow.
TEST_F(MainStartUp, ExchangeAwayAtStartOpensTheWindowAndRegistersOnceItAnswers)
{
    cti.codes["cti_Register"] = -5;
    const int rc = run([this](Main& m) {
        auto* panel = m.findChild<QLabel*>(QStringLiteral("StatusBar1_VERSION"));
        if (!panel)
            return 1;
        auto tickUntil = [&](const std::function<bool()>& done, int ms) {
            QElapsedTimer t;
            t.start();
            while (!done() && t.elapsed() < ms) {
                m.timerNexoCallback_Timer();
                QApplication::processEvents();
                QThread::msleep(20);
            }
            return done();
        };
        int failed = 0;
        if (!m.isVisible())
            failed |= 2;
        if (panel->text() != QStringLiteral("Exchange lost") || panel->toolTip() != modLanguage::GetLangString(1307))
            failed |= 4;
        auto& prompt = dynamic_cast<mirla::testing::ScriptedPrompt&>(mirla::prompt());
        if (prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow) !=
            QStringList{modLanguage::GetLangString(1321)})
            failed |= 8;
        if (m.Form_LinkExecute(QStringLiteral("DIAL 0301")))
            failed |= 16;
        // Two more attempts fail, 1 s and then 2 s apart.
        if (!tickUntil([this] { return debugLog().count("registering again failed") >= 2; }, 10000))
            failed |= 32;
        if (!debugLog().contains("next attempt in 1 s") || !debugLog().contains("next attempt in 2 s"))
            failed |= 64;
        cti.codes["cti_Register"] = 3;
        if (!tickUntil([&] { return panel->text() != QStringLiteral("Exchange lost"); }, 10000))
            failed |= 128;
        if (!m.Form_LinkExecute(QStringLiteral("DIAL 0301")))
            failed |= 256;
        // Told once only.
        if (prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).size() != 1)
            failed |= 512;
        return failed;
    });
    EXPECT_EQ(rc, 0) << debugLog().constData();
    const QByteArray log = debugLog();
    EXPECT_TRUE(inOrder(log,
                        {"CtiRegister: Failed Channel 0 Err: -5", "Main Form_Load:Monitor Tray",
                         "Main Form_Load: Finished", "registered again", "End ."}))
        << log.constData();
    EXPECT_EQ(ini("Setup", "IncorrectTerminate"), QStringLiteral("0"));
}

// A sound or CTI start that fails ends the program at that step without any
// part of the shutdown; the next start sees the previous run failed (the
// phonebooks rebuild their indexes), and after its orderly end the one after
// it does not.
TEST_F(MainStartUp, FatalStartMarksTheNextStartAsFollowingAFailedRun)
{
    struct Case {
        const char* library;
        const char* function;
        std::int32_t code;
        const char* line;
        QByteArray notRun; // the first step that no longer runs
    };
    const Case cases[] = {
        {"sound", "wavduo_Init", -2, "WavduoInit:Failed Reason:-2", "Main Form_Load:Main Position"},
        {"cti", "cti_Init", 0, "CtiInit:Failed Reason: 0", "Main Form_Load:Main Position"},
    };
    // What the phonebooks were told during each start.
    Slots().dinfoInit = [this] {
        const int seen = Phonebook::Env().previousRunFailed ? Phonebook::Env().previousRunFailed() : -1;
        QFile out(folder.folder() + QStringLiteral("seen.txt"));
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray::number(seen));
    };
    const auto seen = [this] {
        QFile in(folder.folder() + QStringLiteral("seen.txt"));
        return in.open(QIODevice::ReadOnly) ? in.readAll().toInt() : -1;
    };
    const auto afterStart = [](Main&) { return PreviousRunFailed == 0 ? 0 : 2; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(run(afterStart), 0);
        ASSERT_EQ(ini("Setup", "IncorrectTerminate"), QStringLiteral("0"));

        QFile::remove(folder.folder() + QStringLiteral("debug.txt"));
        (std::string(c.library) == "sound" ? sound.codes : cti.codes)[c.function] = c.code;
        EXPECT_EQ(run(), 1);
        cti.codes["cti_Register"] = 3;
        cti.codes.erase("cti_Init");
        sound.codes.erase("wavduo_Init");
        QFile fatal(folder.folder() + QStringLiteral("fatal.txt"));
        ASSERT_TRUE(fatal.open(QIODevice::ReadOnly));
        EXPECT_EQ(fatal.readAll(), QByteArray(c.line));
        const QByteArray log = debugLog();
        EXPECT_TRUE(log.contains(c.line)) << log.constData();
        EXPECT_FALSE(log.contains(c.notRun)) << log.constData();
        EXPECT_FALSE(log.contains("Main Form_QueryUnload")) << log.constData();
        EXPECT_EQ(ini("Setup", "IncorrectTerminate"), QStringLiteral("1"));

        EXPECT_EQ(run(afterStart), 0);
        EXPECT_EQ(seen(), 1);
        EXPECT_EQ(ini("Setup", "IncorrectTerminate"), QStringLiteral("0"));
        EXPECT_EQ(run(afterStart), 0);
        EXPECT_EQ(seen(), 0);
    }
    Slots() = {};
}

// Start-up lays the window out at the size it is shown with: the status
// frame reaches down to the status bar, the name label fills the frame above
// the status rows and shows a ringing caller's number; the extended view's
// tab strip and list fill the right half. Each view starts at the default
// size.
TEST_F(MainStartUp, WindowIsLaidOutAtItsShownSize)
{
    struct Case {
        const char* showQuick;
        const char* list; // the visible list of the extended view
    };
    const Case cases[] = {{"0", nullptr}, {"1", "lvListView"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showQuick);
        setIni("Main", "ShowQuick", c.showQuick);
        const int rc = run([&](Main& m) {
            // The offered call of the exchange, as the CTI worker reports it.
            cti.deliver(FakeCti::connection(3, "D_ConnectPending", 1, 0x101, "5551", "0301234567"));
            auto* name = m.findChild<QLabel*>(QStringLiteral("lblName"));
            for (int i = 0; i < 100 && !name->text().contains(QStringLiteral("0301234567")); ++i) {
                QApplication::processEvents();
                QThread::msleep(20);
            }
            auto* client = m.findChild<QWidget*>(QStringLiteral("MainClient"));
            auto* frame = m.findChild<QWidget*>(QStringLiteral("Frame1"));
            auto* rows = m.findChild<QWidget*>(QStringLiteral("picFrame1"));
            const int gap = client->height() - (frame->geometry().bottom() + 1);
            int failures = 0;
            auto expect = [&](bool ok, const char* what, int value) {
                if (!ok) {
                    std::fprintf(stderr, "%s: %d\n", what, value);
                    ++failures;
                }
            };
            expect(name->text().contains(QStringLiteral("0301234567")), "number not shown", 0);
            expect(gap >= 0 && gap <= mirla::twips::toPixels(50) + 1, "frame ends above the status bar by", gap);
            expect(name->height() >= name->fontMetrics().height() && name->geometry().bottom() < rows->y(),
                   "name label height", name->height());
            if (c.list) {
                auto* tabs = m.findChild<QWidget*>(QStringLiteral("tbsTabStrip"));
                auto* list = m.findChild<QWidget*>(QLatin1String(c.list));
                const int tabGap = client->height() - (tabs->geometry().bottom() + 1);
                expect(tabGap >= 0 && tabGap <= mirla::twips::toPixels(50) + 1,
                       "tab strip ends above the status bar by", tabGap);
                expect(list->isVisible() && list->geometry().bottom() + 1 == tabs->height(), "list bottom",
                       list->geometry().bottom());
                expect(tabs->geometry().right() < client->width() && tabs->width() > client->width() / 2,
                       "tab strip width", tabs->width());
            }
            return failures == 0 ? 0 : 2;
        });
        EXPECT_EQ(rc, 0);
    }
}

// A call offered as the program registers, before its window appears, and
// one connected then too: once the window is there it shows the caller's
// number, the call's status and its MSN.
TEST_F(MainStartUp, ACallUpBeforeTheWindowAppearsIsShownWhole)
{
    {
        QFile konf(folder.folder() + QStringLiteral("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
        konf.write("[MSN]\r\nstrMSN1=5551\r\n");
    }
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "ringing");
        cti.duringRegister = [this, connected] {
            cti.deliver(FakeCti::connection(3, "D_ConnectPending", 1, 0x101, "5551", "0301234567"));
            if (connected)
                cti.deliver(FakeCti::connection(3, "Connected", 1, 0x101, "5551", "0301234567"));
        };
        const int rc = run([connected](Main& m) {
            // Whatever the engine still hands over is shown meanwhile.
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 500) {
                QApplication::processEvents();
                QThread::msleep(20);
            }
            auto text = [&m](const char* name) {
                auto* l = m.findChild<QLabel*>(QLatin1String(name));
                return l ? l->text() : QString();
            };
            const QString status =
                modLanguage::GetLangString(connected ? 624 : 626) + QLatin1Char(' ') + modLanguage::GetLangString(630);
            const QString msn = Configs ? Configs->trlMSNName(QStringLiteral("5551"), false) : QString();
            int failures = 0;
            for (const auto& [name, want] : {std::pair{"lblName", QStringLiteral("0301234567")},
                                             std::pair{"lblStatus", status}, std::pair{"lblMSN", msn}})
                if (!text(name).contains(want)) {
                    std::fprintf(stderr, "%s shows '%s'\n", name, qPrintable(text(name)));
                    ++failures;
                }
            return failures == 0 ? 0 : 2;
        });
        EXPECT_EQ(rc, 0);
    }
}

// Notes in "firstshow.txt" the last start-up step logged when the watched
// window is first shown.
class FirstShow : public QObject {
public:
    FirstShow(QObject* window, QString folder) : QObject(window), folder_(std::move(folder))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !seen_) {
            seen_ = true;
            QFile log(folder_ + QStringLiteral("debug.txt"));
            QByteArray last;
            if (log.open(QIODevice::ReadOnly))
                for (const QByteArray& line : log.readAll().split('\n'))
                    if (line.contains("Main Form_Load:"))
                        last = line.mid(line.indexOf("Main Form_Load:")).trimmed();
            QFile out(folder_ + QStringLiteral("firstshow.txt"));
            if (out.open(QIODevice::WriteOnly))
                out.write(last);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString folder_;
    bool seen_ = false;
};

// With "MinimizeOnSilence" the idle state's actions minimise the window
// before start-up shows it: the window is only marked then, and its first
// show is start-up's show step, which leaves it minimised.
TEST_F(MainStartUp, MinimiseOnSilenceMarksTheWindowUntilItsShow)
{
    setIni("Actions", "MinimizeOnSilence", "1");
    // The directory-CD start comes before the actions run.
    Slots().dinfoInit = [this] { new FirstShow(Services().mainWindow->window(), folder.folder()); };
    EXPECT_EQ(run([](Main& m) { return m.windowState() & Qt::WindowMinimized ? 0 : 2; }), 0);
    Slots() = {};
    QFile shown(folder.folder() + QStringLiteral("firstshow.txt"));
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
    EXPECT_EQ(shown.readAll().toStdString(), "Main Form_Load:Show");
}

// Start-up writes to the settings file. One that takes none of its writes
// (no room on the disk for its rewrite) would keep nothing of the run, and
// its first start would come again at every start: the user is told once in
// the message window, as of every refused write. A file that could not be
// read was told at its load and is not told again.
TEST_F(MainStartUp, ASettingsFileThatTakesNoWritesIsTold)
{
    const QString file = folder.folder() + QStringLiteral("Mirla.ini");
    QByteArray padded("[Setup]\r\nAllowMultipleInstance=1\r\nErrorLog=1\r\n[Notes]\r\n");
    for (int i = 0; i < 1000; ++i)
        padded += "Note" + QByteArray::number(i) + "=kept as it is\r\n";
    struct Case {
        const char* name;
        QByteArray content;
        bool full; // no file may grow past the settings file
        QStringList told;
    };
    const Case cases[] = {
        {"writable", padded, false, {}},
        {"no room", padded, true, {mirla::writenotice::Text(file)}},
        {"unreadable",
         padded + QByteArray("\0\0", 2),
         true,
         {modLanguage::GetLangString(1305) + QStringLiteral("\r\n") + file}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder.folder() + QStringLiteral("told.txt"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        // The child writes down what the message window was given.
        const auto start = [this] {
            return run([this](Main&) {
                auto& prompt = dynamic_cast<mirla::testing::ScriptedPrompt&>(mirla::prompt());
                QFile out(folder.folder() + QStringLiteral("told.txt"));
                if (!out.open(QIODevice::WriteOnly))
                    return 2;
                out.write(
                    prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow).join(QLatin1Char('|')).toUtf8());
                return 0;
            });
        };
        if (c.full)
            EXPECT_EQ(mirla::testing::runWithFileSizeLimit(static_cast<rlim_t>(c.content.size()),
                                                           [&] { return start() == 0; }),
                      true);
        else
            EXPECT_EQ(start(), 0);
        QFile told(folder.folder() + QStringLiteral("told.txt"));
        ASSERT_TRUE(told.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(told.readAll()).toStdString(), c.told.join(QLatin1Char('|')).toStdString());
    }
}

// What start-up finds in its files (a damaged or unreadable call log,
// configuration, phonebook or settings file) is told in the message window
// and holds nothing: start-up runs to its end and registers at the exchange
// with no box waiting for an answer. Several such findings are all told.
TEST_F(MainStartUp, DamagedFilesAreToldWithoutHoldingTheRegistration)
{
    const QString dir = folder.folder();
    const auto write = [](const QString& file, const QByteArray& bytes, bool append = false) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        return f.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate) &&
            f.write(bytes) == bytes.size();
    };
    const auto lang = [](int id) { return modLanguage::GetLangString(id) + QStringLiteral("\r\n"); };
    const QString callLog = dir + QStringLiteral("Log/MirlaLog.dbf");
    struct Case {
        const char* name;
        std::function<bool()> damage;
        QStringList told; // each begins a notice of the message window
    };
    const Case cases[] = {
        {"call log of 0 bytes", [&] { return write(callLog, {}); }, {lang(1341) + callLog + ".damaged"}},
        {"call log not readable as a table",
         [&] { return QDir().mkpath(callLog); },
         {modLanguage::GetLangString(1302)}},
        {"configuration not readable",
         [&] { return write(dir + QStringLiteral("KonfMirla"), QByteArray("[MSN]\r\n\0x\r\n", 11)); },
         {lang(1330)}},
        {"phonebook damaged",
         [&] { return write(dir + QStringLiteral("Data/Phb1.dbf"), QByteArray("no table")); },
         {lang(600) + dir + QStringLiteral("Data/Phb1.dbf")}},
        {"settings not readable",
         [&] { return write(dir + QStringLiteral("Mirla.ini"), QByteArray("\0\0", 2), true); },
         {lang(1305)}},
        {"all at once",
         [&] {
             return write(callLog, {}) &&
                 write(dir + QStringLiteral("KonfMirla"), QByteArray("[MSN]\r\n\0x\r\n", 11)) &&
                 write(dir + QStringLiteral("Data/Phb1.dbf"), QByteArray("no table"));
         },
         {lang(600), lang(1330), lang(1341)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"Log", "Data"})
            QDir(dir + QLatin1String(name)).removeRecursively();
        QFile::remove(dir + QStringLiteral("KonfMirla"));
        QFile::remove(dir + QStringLiteral("Mirla.ini"));
        setIni("Setup", "AllowMultipleInstance", "1");
        setIni("Setup", "ErrorLog", "1");
        ASSERT_TRUE(c.damage());
        QFile::remove(dir + QStringLiteral("told.txt"));
        const int rc = run([&](Main&) {
            auto& prompt = dynamic_cast<mirla::testing::ScriptedPrompt&>(mirla::prompt());
            using Kind = mirla::testing::ScriptedPrompt::Kind;
            QFile out(dir + QStringLiteral("told.txt"));
            if (!out.open(QIODevice::WriteOnly))
                return 2;
            out.write(prompt.texts(Kind::MessageWindow).join(QStringLiteral("\n--\n")).toUtf8());
            int failed = 0;
            if (!prompt.texts(Kind::Message).isEmpty())
                failed |= 4;
            const auto journal = cti.journal();
            if (std::none_of(journal.begin(), journal.end(),
                             [](const std::string& l) { return l.rfind("cti_Register", 0) == 0; }))
                failed |= 8;
            return failed;
        });
        EXPECT_EQ(rc, 0) << debugLog().constData();
        QFile in(dir + QStringLiteral("told.txt"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QStringList told = QString::fromUtf8(in.readAll()).split(QStringLiteral("\n--\n"), Qt::SkipEmptyParts);
        for (const QString& t : c.told)
            EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const QString& n) { return n.startsWith(t); }))
                << t.toStdString() << " not in: " << told.join(QStringLiteral(" | ")).toStdString();
    }
}

} // namespace
} // namespace mirla::mainwindow

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

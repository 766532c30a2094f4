// The configurations of the whole program as a user keeps them, on an X
// server with a window manager (openbox), driven by keys from outside: a
// change confirmed with OK in the configuration editor is in its file at once
// (a kill right after it costs nothing), a file the disk cannot take is told
// and stays as it was, and a configuration file that cannot be read is told
// at start and kept as it is.
#include "app/common/testing/needtool.h"
#include "app/common/testing/xvfbserver.h"
#include "programfixture.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace mirla::testing {
namespace {

class ProgramConfigKept : public ProgramFixture {
protected:
    static void SetUpTestSuite()
    {
        server = new XvfbServer;
        if (!server->start().isEmpty())
            managed = server->startOpenbox();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xprop"})
            if (!mirla::testing::HaveTool(tool))
                MIRLA_NEED_TOOL_OR_SKIP(tool << " missing (scripts/deps.sh installs it)");
        if (!managed)
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        ProgramFixture::SetUp();
        // Configuration 1 only; its MSN 5551 answered by the machine.
        std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Konfig]\r\nAnzahl=1\r\n";
        writeMachine(0, 3, "exMSN1=-1\r\nexMSNText1=-1\r\n");
    }

    // What xdotool wrote, run on the test's display.
    static QString xdotool(const QStringList& arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server->display()));
        p.setProcessEnvironment(env);
        p.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")), arguments);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    // The visible windows titled exactly `title`.
    static QStringList windows(const QString& title)
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QLatin1Char('^') + title + QLatin1Char('$')})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A visible window titled `title` besides those in `known` (up to 20 s);
    // empty when none came.
    QString newWindow(const QString& title, const QStringList& known = {})
    {
        QElapsedTimer t;
        t.start();
        do {
            for (const QString& id : windows(title))
                if (!known.contains(id))
                    return id;
            QThread::msleep(100);
        } while (t.elapsed() < 20000 && program.state() == QProcess::Running);
        return {};
    }

    // Keys typed into the window `id` as a user types them.
    static void type(const QString& id, const QStringList& keys)
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        QThread::msleep(200);
        for (const QString& k : keys) {
            xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), k});
            QThread::msleep(100);
        }
    }

    // The editor opened from the main window (Ctrl+K), a double click on the
    // MSN list's first row, and in its MSN dialog a name typed for it, then
    // Return (OK): the change the user confirms.
    void confirmNewMsn(const QString& mainWindow)
    {
        type(mainWindow, {QStringLiteral("ctrl+k")});
        const QString editor = newWindow(QStringLiteral("Configuration"));
        ASSERT_FALSE(editor.isEmpty()) << "no configuration editor";
        // The editor takes clicks once it has shown its configuration.
        QString dialog;
        for (int attempt = 0; attempt < 10 && dialog.isEmpty(); ++attempt) {
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), editor});
            QThread::msleep(500);
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor, QStringLiteral("60"),
                     QStringLiteral("107"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                     QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
            QThread::msleep(500);
            const QStringList open = windows(QStringLiteral("MSN properties"));
            if (!open.isEmpty())
                dialog = open.first();
        }
        ASSERT_FALSE(dialog.isEmpty()) << "no MSN dialog";
        type(dialog,
             {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("B"), QStringLiteral("u"),
              QStringLiteral("r"), QStringLiteral("o"), QStringLiteral("Return")});
    }

    // A value of configuration 1's file (its keys are unique across its
    // sections); empty when it is not there.
    QString konfig(const char* key) const
    {
        const auto m = QRegularExpression(QStringLiteral("(?m)^") + QRegularExpression::escape(QLatin1String(key)) +
                                          QStringLiteral("=([^\\r\\n]*)"))
                           .match(QString::fromLatin1(readFileBytes(path("KonfMirla"))));
        return m.hasMatch() ? m.captured(1) : QString();
    }

    static inline XvfbServer* server = nullptr;
    static inline bool managed = false;
};

TEST_F(ProgramConfigKept, OkInTheEditorIsInTheFileBeforeAKill)
{
    ASSERT_TRUE(start(server->display()));
    const QString main = newWindow(QStringLiteral("Mirla"));
    ASSERT_FALSE(main.isEmpty());
    confirmNewMsn(main);
    QElapsedTimer t;
    t.start();
    while (konfig("strMSNText1") != QLatin1String("Buro") && t.elapsed() < 10000)
        QThread::msleep(100);
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(konfig("strMSNText1"), QStringLiteral("Buro"));
    // The rest of the configuration went with it, whole.
    EXPECT_EQ(konfig("strMSN1"), QStringLiteral("5551"));
    EXPECT_EQ(konfig("intCAPIABOn1"), QStringLiteral("1"));
    EXPECT_EQ(konfig("strCAPIABFile1"), path("ansage.wav"));
}

// No file may grow to the configuration's size (a full disk for it; the other
// files need less): the OK is told in a box, the file stays byte for byte as
// it was, and so does it after the end.
TEST_F(ProgramConfigKept, AChangeTheDiskCannotTakeIsToldAndTheFileKept)
{
    ASSERT_TRUE(start(server->display()));
    EXPECT_EQ(stop(), 0);
    const QByteArray before = readFileBytes(path("KonfMirla"));
    QFile::remove(path("debug.txt"));
    const rlim_t limit = static_cast<rlim_t>(before.size());
    program.setChildProcessModifier([limit] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit lim = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    });
    // The log cannot take the start's last lines: the main window tells.
    windowsLogged = false;
    ASSERT_TRUE(start(server->display()));
    const QString main = newWindow(QStringLiteral("Mirla"));
    ASSERT_FALSE(main.isEmpty());
    // The full disk refuses other files too (the macros' book at start): the
    // user closes the program's notice of it first.
    QThread::msleep(1500);
    for (const QString& notice : windows(QStringLiteral("Lumafon Message:")))
        type(notice, {QStringLiteral("Return")});
    confirmNewMsn(main);
    const QString box = newWindow(QStringLiteral("Mirla"), {main});
    EXPECT_FALSE(box.isEmpty()) << "no box told the failed write";
    EXPECT_EQ(readFileBytes(path("KonfMirla")), before);
    if (!box.isEmpty())
        type(box, {QStringLiteral("Return")});
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(readFileBytes(path("KonfMirla")), before);
}

// A NUL byte in configuration 1's file: start-up tells it in the message
// window without waiting for anyone; the program runs (on defaults), shows it
// in the editor without claiming anything, and leaves the file byte for byte
// as it was, also at its end.
TEST_F(ProgramConfigKept, AConfigurationFileThatCannotBeReadIsToldAtStartAndKept)
{
    QFile konf(path("KonfMirla"));
    ASSERT_TRUE(konf.open(QIODevice::Append));
    konf.write(QByteArray("\0damaged\r\n", 10));
    konf.close();
    const QByteArray before = readFileBytes(path("KonfMirla"));

    launch(program, server->display());
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    while (dde("") != "OK" && t.elapsed() < 20000)
        QThread::msleep(100);
    EXPECT_EQ(dde(""), "OK");
    EXPECT_TRUE(readFileBytes(path("debug.txt")).contains("Konfiguration: cannot read KonfMirla"));
    const QString notice = newWindow(QStringLiteral("Lumafon Message:"));
    ASSERT_FALSE(notice.isEmpty()) << "not told at start";
    type(notice, {QStringLiteral("Return")});
    // Looking at it in the editor (another page, then the close box) is no
    // change of the user's: no box about a file not written.
    const QString main = newWindow(QStringLiteral("Mirla"));
    ASSERT_FALSE(main.isEmpty());
    type(main, {QStringLiteral("ctrl+k")});
    const QString editor = newWindow(QStringLiteral("Configuration"));
    ASSERT_FALSE(editor.isEmpty());
    QThread::msleep(1000);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor, QStringLiteral("150"),
             QStringLiteral("33"), QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(500);
    type(editor, {QStringLiteral("alt+F4")});
    QThread::msleep(1500);
    EXPECT_EQ(windows(QStringLiteral("Mirla")), QStringList{main});
    EXPECT_TRUE(windows(QStringLiteral("Configuration")).isEmpty());
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(readFileBytes(path("KonfMirla")), before);
    EXPECT_TRUE(readFileBytes(path("debug.txt")).contains("KonfMirla could not be read and is kept as it is"));
}

} // namespace
} // namespace mirla::testing

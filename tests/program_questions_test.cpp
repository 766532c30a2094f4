// The whole program's questions and input boxes on an X server with a window
// manager (openbox), as a user meets them: each one closed with Escape,
// whichever of its buttons has the focus, or with its close box (Alt+F4)
// goes, and what it asked about stays as it was.
#include "app/common/testing/needtool.h"
#include "app/common/testing/xvfbserver.h"
#include "programfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <fstream>
#include <memory>
#include <vector>

namespace mirla::testing {
namespace {

class ProgramQuestions : public ProgramFixture {
protected:
    static void SetUpTestSuite() { display.start(); }
    static void TearDownTestSuite() { display.stop(); }
    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xprop", "xwininfo"})
            if (!mirla::testing::HaveTool(tool))
                MIRLA_NEED_TOOL_OR_SKIP(tool << " missing (scripts/deps.sh installs it)");
        if (!display.managed())
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        ProgramFixture::SetUp();
        server = display.server();
    }

    // Starts the program; its main window, "" when none is shown.
    QString startWithWindow()
    {
        if (!start(display.display()))
            return {};
        return server->newManagedWindow({});
    }
    // Starts the program and opens its phonebook window (Ctrl+T); the
    // window, "" when none is shown.
    QString startWithPhonebook()
    {
        const QString main = startWithWindow();
        return main.isEmpty() ? QString() : open(main, {QStringLiteral("ctrl+t")});
    }
    // Keys typed into the window: the window they open, "" when none opens.
    QString open(const QString& from, const QStringList& keys)
    {
        const QStringList before = server->programWindows();
        server->typeKeys(from, keys);
        return server->newManagedWindow(before);
    }
    // Whether the window is gone within 5 s.
    bool gone(const QString& id)
    {
        QElapsedTimer t;
        t.start();
        while (server->programWindows().contains(id)) {
            if (t.elapsed() > 5000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    // Whether another window of the program opened within a second (a box
    // telling what the answer did).
    bool anotherOpens(const QStringList& before)
    {
        QThread::msleep(1000);
        for (const QString& id : server->programWindows())
            if (!before.contains(id) && server->managedNormal(id))
                return true;
        return false;
    }

    // How a user leaves a box without a choice.
    struct Way {
        const char* what;
        QStringList keys;
    };
    static inline const std::vector<Way> kYesNoWays{
        {"Escape on Yes", {QStringLiteral("Escape")}},
        {"Escape on No", {QStringLiteral("Tab"), QStringLiteral("Escape")}},
        {"the close box", {QStringLiteral("alt+F4")}},
    };

    // Leaves the box the keys open in the window `from` in each way: it
    // closes, and no other box follows it.
    void leaveEachWay(const QString& from, const QStringList& opening, const std::vector<Way>& ways)
    {
        for (const Way& way : ways) {
            SCOPED_TRACE(way.what);
            const QStringList before = server->programWindows();
            const QString box = open(from, opening);
            ASSERT_FALSE(box.isEmpty()) << "no box opened";
            server->typeKeys(box, way.keys);
            EXPECT_TRUE(gone(box)) << "the box stays open";
            EXPECT_FALSE(anotherOpens(before)) << "the box's answer did something";
            if (!gone(box))
                return; // the program's end closes it
        }
    }

    static inline SuiteDisplay display;
    const XvfbServer* server = nullptr;
};

// Another program's window with this title on the suite's display, shown
// until the program ends (or its window is closed).
class TitledWindow {
public:
    TitledWindow(const QByteArray& display, const QString& title)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        process_.setProcessEnvironment(env);
        process_.start(QStandardPaths::findExecutable(QStringLiteral("xmessage")),
                       {QStringLiteral("-title"), title, title});
        process_.waitForStarted(10000);
    }
    ~TitledWindow()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool running() const { return process_.state() == QProcess::Running; }
    // Whether a managed window has the title, once it has (up to 10 s).
    static bool shown(const SuiteDisplay& on, const QString& title, bool want = true)
    {
        QElapsedTimer t;
        t.start();
        do {
            const bool there = !on.run("xdotool",
                                       {QStringLiteral("search"), QStringLiteral("--name"),
                                        QLatin1Char('^') + title + QLatin1Char('$')})
                                    .trimmed()
                                    .isEmpty();
            if (there == want)
                return true;
            QThread::msleep(100);
        } while (t.elapsed() < 10000);
        return false;
    }

private:
    QProcess process_;
};

// The phonebook's "delete this book?" (Yes/No, Yes the default button).
TEST_F(ProgramQuestions, DeletingABookAskedAndLeftWithoutAnAnswerKeepsTheBook)
{
    const QString phone = startWithPhonebook();
    ASSERT_FALSE(phone.isEmpty());
    // Book, Delete: the book chosen at the opening, the first start's own.
    leaveEachWay(phone,
                 {QStringLiteral("alt"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                  QStringLiteral("Return")},
                 kYesNoWays);
    EXPECT_TRUE(QFile::exists(path("Data/Phb1.dbf")));
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(QFile::exists(path("Data/Phb1.dbf")));
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("PhName2=Phb1.dbf"))
        << readFileBytes(path("Mirla.ini")).constData();
}

// The phonebook's prefix (an input box): Escape or the close box after
// typing changes no entry and tells no count.
TEST_F(ProgramQuestions, APrefixLeftWithoutAnAnswerChangesNothing)
{
    const QString phone = startWithPhonebook();
    ASSERT_FALSE(phone.isEmpty());
    // Extras, Add prefix.
    leaveEachWay(phone,
                 {QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"),
                  QStringLiteral("Down"), QStringLiteral("Return")},
                 {{"Escape", {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("9"), QStringLiteral("Escape")}},
                  {"the close box", {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("alt+F4")}}});
    EXPECT_EQ(stop(), 0);
}

// The call log's "delete these calls?" (Yes/No).
TEST_F(ProgramQuestions, DeletingCallsAskedAndLeftWithoutAnAnswerKeepsThem)
{
    const QString main = startWithWindow();
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(ring());
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);
    QThread::msleep(1000); // the window has logged the call's end
    const DbfTable before = callLog(1);
    ASSERT_GE(before.records.size(), 1);
    const QString log = open(main, {QStringLiteral("ctrl+p")});
    ASSERT_FALSE(log.isEmpty());
    // Edit, Delete (its last item) on the call the opening chose.
    leaveEachWay(log,
                 {QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Up"),
                  QStringLiteral("Return")},
                 kYesNoWays);
    EXPECT_EQ(stop(), 0);
    const DbfTable after = callLog(1);
    EXPECT_EQ(after.records, before.records);
    EXPECT_TRUE(after.deleted.isEmpty());
}

// A request's failure box, which the program opens on its own and which may
// stand for hours on an unattended machine ("Err: CtiConnect -1": a dial
// while the exchange was away): while it stands a call rings and its event
// actions ask the windows (a program not started because its window is
// there, another program's window closed), and another program dials over
// DDE with the carrier the windows choose. Everything is answered as without
// the box, and the box still stands.
TEST_F(ProgramQuestions, AFailureBoxOfTheProgramsOwnHoldsNoWindowQuestion)
{
    if (!HaveTool("xmessage"))
        MIRLA_NEED_TOOL_OR_SKIP("xmessage missing (scripts/deps.sh installs x11-utils)");
    TitledWindow calculator(display.display(), QStringLiteral("Rechner Mirla"));
    TitledWindow notes(display.display(), QStringLiteral("Notizen Mirla"));
    ASSERT_TRUE(TitledWindow::shown(display, QStringLiteral("Rechner Mirla")));
    ASSERT_TRUE(TitledWindow::shown(display, QStringLiteral("Notizen Mirla")));
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n[Actions]\r\nAnzahl=2\r\n"
                                         "Action1 Status=3\r\nAction1 Typ=0\r\nAction1 Command=touch "
                                      << dir
                                      << "/started\r\nAction1 Command2=Rechner Mirla\r\n"
                                         "Action2 Status=3\r\nAction2 Typ=2\r\nAction2 Command=Notizen Mirla\r\n";
    {
        QFile konf(path("KonfMirla"));
        ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
        konf.write("[MSN]\r\nstrMSN1=5551\r\n");
    }
    const QString main = startWithWindow();
    ASSERT_FALSE(main.isEmpty());

    // The exchange goes away and stays silent while the program registers
    // again: the user's dial fails and the program tells it in its box.
    ASSERT_EQ(sim.Command("silence"), "OK");
    ASSERT_EQ(sim.Command("drop").rfind("OK ", 0), 0u);
    QElapsedTimer t;
    t.start();
    while (!debugLog().contains("CTI: connection to the exchange lost") && t.elapsed() < 10000)
        QThread::msleep(50);
    ASSERT_TRUE(debugLog().contains("CTI: connection to the exchange lost")) << debugLog().constData();
    EXPECT_EQ(dde("SHOW"), "OK"); // the number box has the keyboard
    const QStringList before = server->programWindows();
    server->typeKeys(
        main,
        {QStringLiteral("0"), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("Return")});
    const QString box = server->newManagedWindow(before);
    ASSERT_FALSE(box.isEmpty()) << "the failed dial told nothing";
    t.restart();
    while (!debugLog().contains("Err: CtiConnect -1") && t.elapsed() < 5000)
        QThread::msleep(50);
    // The exchange is back; the box stands.
    ASSERT_EQ(sim.Command("resume"), "OK");
    ASSERT_EQ(sim.Command("waitapps 1 40000"), "OK") << debugLog().constData();

    ASSERT_TRUE(ring());
    t.restart();
    auto actionLines = [&] { return readFileBytes(path("Action.log")).split('\n'); };
    while (actionLines().size() < 3 && t.elapsed() < 10000)
        QThread::msleep(50);
    const QList<QByteArray> lines = actionLines();
    ASSERT_GE(lines.size(), 3) << readFileBytes(path("Action.log")).constData();
    EXPECT_TRUE(lines[0].endsWith("\t'Rechner Mirla'\tWindow exists !\r")) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith("\t'Notizen Mirla'\tOK gesendet\r")) << lines[1].constData();
    EXPECT_TRUE(TitledWindow::shown(display, QStringLiteral("Notizen Mirla"), false)) << "the window was not closed";
    EXPECT_TRUE(calculator.running());
    EXPECT_FALSE(QFile::exists(path("started"))) << "started although its window is there";
    EXPECT_FALSE(debugLog().contains("did not answer in time")) << debugLog().constData();
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);

    // Another program dials: the windows give the carrier at once.
    QThread::msleep(500); // the call's end has reached the engine
    EXPECT_EQ(dde("DIAL0302222"), "OK");
    const std::string dialled = waitForDialled("0302222");
    EXPECT_NE(dialled.find("to=0302222 "), std::string::npos) << dialled;
    EXPECT_FALSE(debugLog().contains("dialled without a carrier")) << debugLog().constData();
    sim.Command("hangup last");

    // The box stood all along, and goes with Escape.
    EXPECT_TRUE(server->programWindows().contains(box)) << "the box did not stand all along";
    server->typeKeys(box, {QStringLiteral("Escape")});
    EXPECT_TRUE(gone(box));
    EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace mirla::testing

// The event actions: real programs started from an action, the action log,
// the command socket client against a test listener, and the runner's rules
// on a recording platform.
#include "fixture.h"

#include "calls/runactions.h"
#include "calls/testing/hungpeer.h"
#include "calls/testing/recordingplatform.h"

#include "common/ddeclient.h"
#include "common/testing/fullqueue.h"
#include "common/formatservice.h"
#include "common/testing/fakeservices.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace mirla::calls::testing {
namespace {

class FixedClock : public mirla::Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2)); }
};

class CountingMainWindow : public mirla::testing::FakeMainWindow {
public:
    int normals = 0, minimised = 0;
    void showNormal() override { ++normals; }
    void showMinimized() override { ++minimised; }
};

class SeenLog final : public mirla::CallLogServices {
public:
    QStringList seen;
    std::int32_t saved = 0;
    int saveEntry() override
    {
        ++saved;
        held.note();
        return 0;
    }
    bool holdsEntryEndedAt(double) override { return held.holds(); }
    std::int32_t recordCount() override { return saved; }
    HeldCalls held;
    void newRecordings(QVector<std::int32_t>&, double, double) override { }
    QString recordingFile(std::int32_t) override { return {}; }
    void numberOf(std::int32_t, QString&, QString&) override { }
    void setSeen(std::int32_t) override { }
    void numberSeen(const QString& number, QObject*) override { seen << number; }
};

class Actions : public CallWorld {
protected:
    void SetUp() override
    {
        CallWorld::SetUp();
        mirla::setClock(&clock);
        Services().mainWindow = &main;
        Services().callLog = &seenLog;
        Services().phoneLink = &link;
        Settings().ActionTable.clear();
        Settings().Showonring = 0;
        Settings().MinimizeOnSilence = 0;
        CurrentCall().Number = QStringLiteral("0301234567");
        CurrentCall().MSN = QStringLiteral("5551");
    }
    void TearDown() override
    {
        SetActionPlatform(nullptr);
        SetActionWindowFunctions({}, {});
        Settings().ActionTable.clear();
        mirla::setClock(nullptr);
        CallWorld::TearDown();
    }
    void add(std::int16_t status, std::int16_t typ, const QString& c1, const QString& c2 = {}, const QString& c3 = {})
    {
        Settings().ActionTable.append(ActionEntry{1, status, typ, c1, c2, c3});
    }
    QString actionLog() const
    {
        return QString::fromLatin1(mirla::testing::readFileBytes(folder.folder() + QStringLiteral("Action.log")));
    }
    static QString kind(int typ) { return modLanguage::GetLangString(266 + typ); }
    // The result of RunActions once its actions ended (events run up to 20 s
    // meanwhile).
    static QString run(std::int16_t callState, std::int16_t testIndex, const QString& testNumber)
    {
        auto result = std::make_shared<std::optional<QString>>();
        Zadad30::RunActions(callState, testIndex, testNumber, [result](const QString& r) { *result = r; });
        QElapsedTimer t;
        t.start();
        while (!*result && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return result->value_or(QStringLiteral("(no result)"));
    }
    static bool waitForFile(const QString& path)
    {
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(path) && t.elapsed() < 10000)
            QThread::msleep(20);
        QThread::msleep(50); // let the writer finish
        return QFile::exists(path);
    }

    FixedClock clock;
    CountingMainWindow main;
    SeenLog seenLog;
    mirla::testing::FakePhoneLink link;
    RecordingPlatform rec;
};

TEST_F(Actions, StartsARealProgramAndLogsTheExactLine)
{
    const QString target = folder.folder() + QStringLiteral("x_%N");
    add(3, 0, QStringLiteral("touch ") + target);
    EXPECT_EQ(run(134, 0, {}), QStringLiteral("Command OK"));
    const QString made = folder.folder() + QStringLiteral("x_0301234567");
    EXPECT_TRUE(waitForFile(made));
    EXPECT_EQ(actionLog(),
              QStringLiteral("03-07-2026\t09:05:02\t") + kind(0) + QStringLiteral("\t'touch ") + made +
                  QStringLiteral("'\t''\t\r\n"));
}

TEST_F(Actions, ANumberFromTheNetworkStaysPartOfOneArgument)
{
    const QString script = folder.folder() + QStringLiteral("argdump.py");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("import sys\nopen(sys.argv[1], 'w').write('\\n'.join(sys.argv[2:]))\n");
    f.close();
    const QStringList numbers{QStringLiteral("1;touch pwned"), QStringLiteral("$(touch pwned)"),
                              QStringLiteral("12 34\t56"), QStringLiteral("77%M%N"), QStringLiteral("\"'\\")};
    int n = 0;
    for (const QString& number : numbers) {
        SCOPED_TRACE(number.toStdString());
        Settings().ActionTable.clear();
        const QString out = folder.folder() + QStringLiteral("args%1").arg(n++);
        add(3, 1,
            QStringLiteral("/usr/bin/python3 ") + script + QLatin1Char(' ') + out + QStringLiteral(" a<%N>b \"c %M\""));
        CurrentCall().Number = number;
        EXPECT_EQ(run(134, 0, {}), QStringLiteral("Command OK"));
        ASSERT_TRUE(waitForFile(out));
        EXPECT_EQ(QString::fromUtf8(mirla::testing::readFileBytes(out)),
                  QStringLiteral("a<") + number + QStringLiteral(">b\nc 5551"));
    }
    EXPECT_FALSE(QFile::exists(folder.folder() + QStringLiteral("pwned")));
}

TEST_F(Actions, AProgramThatCannotStartGivesTheErrorInResultAndLog)
{
    add(0, 0, QStringLiteral("/nonexistent/program %N"));
    const QString result = run(0, 0, {});
    EXPECT_NE(result, QStringLiteral("Command OK"));
    EXPECT_TRUE(result.endsWith(QStringLiteral("\r\n")));
    const QString error = result.chopped(2);
    EXPECT_TRUE(actionLog().endsWith(QLatin1Char('\t') + error + QStringLiteral("\r\n"))) << actionLog().toStdString();
}

TEST_F(Actions, WindowStepsUseTheInstalledFunctions)
{
    QStringList asked, closed;
    SetActionWindowFunctions(
        [&](const QString& t) {
            asked << t;
            return t == QStringLiteral("Editor 0301234567");
        },
        [&](const QString& t) {
            closed << t;
            return QStringLiteral("Fenster nicht gefunden");
        });
    add(3, 0, QStringLiteral("/nonexistent/never"), QStringLiteral("Editor %N"));
    add(3, 2, QStringLiteral("Viewer %N"));
    EXPECT_EQ(run(134, 0, {}), QStringLiteral("Command OK"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Editor 0301234567")});
    EXPECT_EQ(closed, QStringList{QStringLiteral("Viewer %N")}); // stored title, not replaced
    EXPECT_EQ(actionLog(),
              QStringLiteral("03-07-2026\t09:05:02\t") + kind(0) +
                  QStringLiteral("\t'/nonexistent/never'\t'Editor 0301234567'\tWindow exists !\r\n"
                                 "03-07-2026\t09:05:02\t") +
                  kind(2) + QStringLiteral("\t'Viewer %N'\tFenster nicht gefunden\r\n"));
}

// A listener on the socket "Test.Topic" in a private runtime folder that
// answers each connection's line with a given answer.
class Listener {
public:
    Listener(const QString& folder, QByteArray answer, bool silent = false) : answer_(std::move(answer))
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/Test.Topic"));
        std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        ok_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0;
        thread_ = std::thread([this, silent] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stop_)
                    return;
                QByteArray got;
                char ch;
                while (::read(c, &ch, 1) == 1 && ch != '\n')
                    got.append(ch);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    lines_.push_back(QString::fromUtf8(got));
                }
                if (!silent)
                    (void)!::write(c, answer_.constData(), static_cast<std::size_t>(answer_.size()));
                else
                    QThread::msleep(800);
                ::close(c);
            }
        });
    }
    ~Listener()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    bool ok() const { return ok_; }
    std::vector<QString> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    QByteArray answer_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<QString> lines_;
    std::thread thread_;
};

class ActionsDde : public Actions {
protected:
    void SetUp() override
    {
        Actions::SetUp();
        old = qgetenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", old);
        Actions::TearDown();
    }
    QByteArray old;
    QTemporaryDir runtime;
};

TEST_F(ActionsDde, ExecuteAndPokeSendTheirLines)
{
    std::vector<QString> lines;
    {
        Listener server(runtime.path(), "OK\n");
        ASSERT_TRUE(server.ok());
        add(4, 4, QStringLiteral("Test|Topic"), QStringLiteral("[Dial(%N)]"));
        add(4, 3, QStringLiteral("Test|Topic"), QStringLiteral("Item"), QStringLiteral("Anruf %N \u00e4"));
        EXPECT_EQ(run(144, 0, {}), QStringLiteral("Command OK"));
        lines = server.lines();
    }
    EXPECT_EQ(lines,
              (std::vector<QString>{QStringLiteral("[Dial(0301234567)]"),
                                    QStringLiteral("POKE\tItem\tAnruf 0301234567 \u00e4")}));
    EXPECT_EQ(actionLog(),
              QStringLiteral("03-07-2026\t09:05:02\t") + kind(4) +
                  QStringLiteral("\t'Test|Topic - [Dial(0301234567)] - '\t\r\n"
                                 "03-07-2026\t09:05:02\t") +
                  kind(3) + QStringLiteral("\t'Test|Topic - Item - Anruf 0301234567 \u00e4'\t\r\n"));
}

TEST_F(ActionsDde, FailuresGiveErrorTextsInResultAndLog)
{
    Listener server(runtime.path(), "Unknown command\n");
    ASSERT_TRUE(server.ok());
    struct Case {
        const char* name;
        ActionEntry entry;
    };
    const Case cases[] = {
        {"rejected", {1, 0, 4, QStringLiteral("Test|Topic"), QStringLiteral("[Nope]"), {}}},
        {"missing service", {1, 0, 4, QStringLiteral("Nobody|Topic"), QStringLiteral("x"), {}}},
        {"no topic", {1, 0, 4, QStringLiteral("Test"), QStringLiteral("x"), {}}},
        {"slash", {1, 0, 3, QStringLiteral("../x|Topic"), QStringLiteral("i"), QStringLiteral("t")}},
        {"line break in command", {1, 0, 4, QStringLiteral("Test|Topic"), QStringLiteral("a\r\nb"), {}}},
        {"line break in number", {1, 0, 3, QStringLiteral("Test|Topic"), QStringLiteral("i"), QStringLiteral("%N")}},
    };
    CurrentCall().Number = QStringLiteral("1\n[Quit]");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings().ActionTable = {c.entry};
        QFile::remove(folder.folder() + QStringLiteral("Action.log"));
        const QString result = run(0, 0, {});
        ASSERT_NE(result, QStringLiteral("Command OK"));
        const QString error = result.chopped(2);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(actionLog().endsWith(QLatin1Char('\t') + error + QStringLiteral("\r\n")));
    }
    // Only the rejected command reached the listener.
    EXPECT_EQ(server.lines(), std::vector<QString>{QStringLiteral("[Nope]")});
    EXPECT_EQ(mirla::dde::Execute(QStringLiteral("Test|Topic"), QStringLiteral("[Nope]")),
              QStringLiteral("Unknown command"));
}

TEST_F(ActionsDde, ASilentPeerTimesOut)
{
    Listener server(runtime.path(), {}, true);
    ASSERT_TRUE(server.ok());
    // The peer stays silent longer than the client waits.
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(mirla::dde::Execute(QStringLiteral("Test|Topic"), QStringLiteral("x"), 300),
              QStringLiteral("DDE: no answer in time"));
    EXPECT_GE(t.elapsed(), 300);
}

// Conversations beside the event loop that begin at every phase of a
// second: none gives up before its time-out, wherever the event loop would
// round a timer to (a coarse timer may fire 5% early).
TEST_F(ActionsDde, AConversationBesideTheLoopNeverGivesUpBeforeItsTime)
{
    HungPeer peer(runtime.path().toStdString(), "Test.Topic");
    ASSERT_TRUE(peer.ok());
    constexpr int kTimeoutMs = 1000;
    constexpr int kCount = 20;
    constexpr int kStepMs = 53;
    std::vector<qint64> took(kCount, -1);
    std::vector<QString> results(kCount);
    int ended = 0;
    for (int i = 0; i < kCount; ++i)
        QTimer::singleShot(i * kStepMs, Qt::PreciseTimer, [&, i] {
            QElapsedTimer t;
            t.start();
            dde::SendLater(
                QStringLiteral("Test|Topic"), QStringLiteral("x"),
                [&, i, t](const QString& r) {
                    took[size_t(i)] = t.elapsed();
                    results[size_t(i)] = r;
                    ++ended;
                },
                kTimeoutMs);
        });
    QElapsedTimer all;
    all.start();
    while (ended < kCount && all.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(ended, kCount);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i * kStepMs);
        EXPECT_EQ(results[size_t(i)], QStringLiteral("DDE: no answer in time"));
        EXPECT_GE(took[size_t(i)], kTimeoutMs);
    }
}

// Commands to a program that takes them and never answers: the runner
// returns at once, events run while each waits its time-out, the commands
// go out one after the other in table order, and the program after them in
// the table is started at once, not behind them.
TEST_F(ActionsDde, APeerThatNeverAnswersHoldsNoThread)
{
    HungPeer peer(runtime.path().toStdString(), "Test.Topic");
    ASSERT_TRUE(peer.ok());
    const QString after = folder.folder() + QStringLiteral("after");
    add(0, 4, QStringLiteral("Test|Topic"), QStringLiteral("[First]"));
    add(0, 3, QStringLiteral("Test|Topic"), QStringLiteral("Item"), QStringLiteral("Second %N"));
    add(0, 0, QStringLiteral("touch ") + after);
    auto result = std::make_shared<std::optional<QString>>();
    QElapsedTimer t;
    t.start();
    Zadad30::RunActions(0, 0, {}, [result](const QString& r) { *result = r; });
    // Returned, not waited for the peer (its bound is 3 s an action).
    EXPECT_LT(t.elapsed(), 2500);
    CurrentCall().Number = QStringLiteral("0407654321"); // a later call's: not the action's
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    QElapsedTimer ticking;
    ticking.start();
    tick.start(100);
    while (t.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(peer.lines(), std::vector<std::string>{"[First]"});
    EXPECT_FALSE(*result);
    EXPECT_TRUE(waitForFile(after)) << "the program start waited for the commands to a program that does not answer";
    while (!*result && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(result->value_or(QString()), QStringLiteral("DDE: no answer in time\r\nDDE: no answer in time\r\n"));
    const qint64 ms = ticking.elapsed();
    EXPECT_GE(t.elapsed(), 5800);
    // A loaded machine runs the timer late, not never.
    EXPECT_GE(ticks, int(ms / 100) / 2) << "events stood still while the commands waited, " << ms << " ms";
    EXPECT_EQ(peer.lines(), (std::vector<std::string>{"[First]", "POKE\tItem\tSecond 0301234567"}));
    const QStringList lines = actionLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << actionLog().toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("'touch ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\t'Test|Topic - [First] - '\tDDE: no answer in time")));
}

// A conversation beside the event loop against a peer whose queue is full
// (it never accepts): it tries again until its time runs out, and connects
// once the queue has room; the program's end cuts a waiting one short.
TEST_F(ActionsDde, AConversationBesideTheLoopWaitsForRoomInTheQueueAndEndsOnTheProgramsEnd)
{
    mirla::testing::FullQueue queue(runtime.path().toStdString() + "/Full.Queue");
    ASSERT_TRUE(queue.full);
    const int listener = queue.listener;
    auto talk = [](int timeoutMs) {
        auto result = std::make_shared<std::optional<QString>>();
        dde::SendLater(
            QStringLiteral("Full|Queue"), QStringLiteral("x"), [result](const QString& r) { *result = r; }, timeoutMs);
        return result;
    };
    auto waitFor = [](const std::shared_ptr<std::optional<QString>>& result, int ms) {
        QElapsedTimer t;
        t.start();
        while (!*result && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };

    QElapsedTimer t;
    t.start();
    auto full = talk(300);
    EXPECT_FALSE(*full);
    waitFor(full, 5000);
    EXPECT_EQ(full->value_or(QString()), QStringLiteral("DDE: no answer in time"));
    EXPECT_GE(t.elapsed(), 250);

    // Room comes while it waits: the line goes through, the answer is the
    // peer's.
    auto roomLater = talk(3000);
    queue.closeQueued();
    // The connections queued before are taken (they hold nothing); the
    // conversation's holds its line.
    int peer = -1;
    t.restart();
    while (peer < 0 && t.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        char ch;
        if (c >= 0 && ::recv(c, &ch, 1, MSG_PEEK) == 1)
            peer = c;
        else if (c >= 0)
            ::close(c);
    }
    ASSERT_GE(peer, 0);
    waitFor(roomLater, 100);
    EXPECT_FALSE(*roomLater);
    ASSERT_EQ(::write(peer, "Busy\n", 5), 5);
    waitFor(roomLater, 3000);
    EXPECT_EQ(roomLater->value_or(QString()), QStringLiteral("Busy"));
    ::close(peer);

    // The program's end: the conversation ends at once, told as such.
    auto cut = talk(3000);
    dde::EndConversations();
    EXPECT_EQ(cut->value_or(QString()), dde::EndedText());
}

TEST_F(ActionsDde, ALongAnswerIsCutAt4K)
{
    Listener server(runtime.path(), QByteArray(10000, 'x') + "\nOK\n");
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(mirla::dde::Execute(QStringLiteral("Test|Topic"), QStringLiteral("x")), QString(4096, QLatin1Char('x')));
}

// The client looks for its peers in the folder the program's own server
// listens in: a runtime folder others may enter, or one reached through a
// link, is passed over there, so it must be passed over here too.
TEST_F(ActionsDde, AnUnfitRuntimeFolderIsNotUsed)
{
    Listener server(runtime.path(), "OK\n");
    ASSERT_TRUE(server.ok());
    const QByteArray folder = QFile::encodeName(runtime.path());
    const QByteArray link = folder + ".link";
    ASSERT_EQ(::symlink(folder.constData(), link.constData()), 0);
    const struct {
        const char* name;
        QByteArray runtimeDir;
        mode_t mode;
    } cases[] = {
        {"open to others", folder, 0755},
        {"a link", link, 0700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(folder.constData(), c.mode);
        qputenv("XDG_RUNTIME_DIR", c.runtimeDir);
        QString path, error;
        if (mirla::dde::SocketPath(QStringLiteral("Test|Topic"), path, error)) {
            EXPECT_FALSE(path.startsWith(runtime.path()));
        }
        EXPECT_NE(mirla::dde::Execute(QStringLiteral("Test|Topic"), QStringLiteral("x"), 300), QString());
    }
    ::unlink(link.constData());
    ::chmod(folder.constData(), 0700);
    EXPECT_TRUE(server.lines().empty());
}

TEST_F(ActionsDde, BadServiceOrTopicNamesAreRefused)
{
    for (const QString& name : {QStringLiteral("|Topic"), QStringLiteral("Test|"), QStringLiteral("..|Topic"),
                                QStringLiteral("Test|.."), QStringLiteral("Test|."), QStringLiteral("a/b|Topic"),
                                QStringLiteral("Test|To") + QChar(0) + QStringLiteral("pic")}) {
        SCOPED_TRACE(name.toStdString());
        QString path, error;
        EXPECT_FALSE(mirla::dde::SocketPath(name, path, error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("DDE: invalid service or topic")));
    }
}

TEST_F(Actions, CallStatesRunTheEntriesOfTheirActionState)
{
    SetActionPlatform(&rec);
    for (std::int16_t s = 0; s <= 5; ++s)
        add(s, 0, QStringLiteral("s%1").arg(s));
    add(5, 1, QStringLiteral("five-b")); // two entries, same state: table order
    add(8, 8, QStringLiteral("never"));  // missing keys: runs for no state
    add(3, -1, QStringLiteral("negative kind"));
    const struct {
        std::int16_t callState;
        QStringList expected;
    } cases[] = {
        {0, {"s0"}},
        {6, {"s1"}},
        {16, {"s2"}},
        {134, {"s3"}},
        {144, {"s4"}},
        {5, {"s5", "five-b"}},
        {135, {"s5", "five-b"}},
        {-1, {"s5", "five-b"}},
        {200, {"s5", "five-b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callState);
        rec.started.clear();
        EXPECT_EQ(run(c.callState, 0, {}), QStringLiteral("Command OK"));
        EXPECT_EQ(rec.started, c.expected);
    }
}

// Window actions whose answers come later (the windows' thread busy): the
// caller goes on at once; a window action waits only for the earlier ones to
// the same window (a start unless its window is there, then a close of that
// window, in table order, also across state changes), never for others; a
// command to another program waits for the window actions before it in its
// table ("start P, then send P a command"); the end logs what still waits as
// not run.
TEST_F(Actions, WindowActionsWaitOnlyForTheirOwnWindow)
{
    SetActionPlatform(&rec);
    rec.holdWindows = true;
    rec.windows = QStringList{QStringLiteral("Rechner")};
    add(3, 0, QStringLiteral("first"), QStringLiteral("Rechner"));
    add(3, 0, QStringLiteral("second"));
    add(3, 4, QStringLiteral("Other|Topic"), QStringLiteral("[Ring]"));
    add(3, 2, QStringLiteral("Rechner"));
    add(3, 1, QStringLiteral("third"), QStringLiteral("Kalender"));
    add(0, 0, QStringLiteral("idle"));
    add(0, 2, QStringLiteral("Kalender"));
    QString result;
    Zadad30::RunActions(134, 0, {}, [&](const QString& r) { result = r; });
    // Both windows are asked about at once and the start without a window
    // runs; the command waits for the question before it, the close of
    // Rechner for the question about Rechner.
    EXPECT_EQ(rec.asked, (QStringList{QStringLiteral("Rechner"), QStringLiteral("Kalender")}));
    EXPECT_EQ(rec.started, QStringList{QStringLiteral("second")});
    EXPECT_TRUE(rec.sent.isEmpty()) << "the command overtook the window action before it";
    QString idle;
    Zadad30::RunActions(0, 0, {}, [&](const QString& r) { idle = r; });
    EXPECT_EQ(rec.started, (QStringList{QStringLiteral("second"), QStringLiteral("idle")}))
        << "the idle state's start waited for the ring's window actions";
    EXPECT_TRUE(rec.closed.isEmpty());
    // Rechner is there: "first" is not started, the command goes, Rechner is
    // closed; Kalender is not there: "third" starts, and the idle state's
    // close of Kalender follows.
    rec.answerWindows();
    EXPECT_EQ(rec.started, (QStringList{QStringLiteral("second"), QStringLiteral("idle"), QStringLiteral("third")}));
    EXPECT_EQ(rec.sent, QStringList{QStringLiteral("exec:Other|Topic/[Ring]")});
    EXPECT_TRUE(result.isEmpty());
    rec.answerWindows();
    EXPECT_EQ(rec.closed, (QStringList{QStringLiteral("Rechner"), QStringLiteral("Kalender")}));
    EXPECT_EQ(result, QStringLiteral("Command OK"));
    EXPECT_EQ(idle, QStringLiteral("Command OK"));
    const QString log = actionLog();
    EXPECT_TRUE(log.contains(QStringLiteral("'Rechner'\tWindow exists !\r\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("'Kalender'\tFenster nicht gefunden\r\n"))) << log.toStdString();
    // Logged in table order where one waited for the other.
    EXPECT_LT(log.indexOf(QStringLiteral("'first'")), log.indexOf(QStringLiteral("'Other|Topic - [Ring] - '")));
    EXPECT_LT(log.indexOf(QStringLiteral("'first'")), log.indexOf(QStringLiteral("'Rechner'\tOK gesendet")));
    EXPECT_LT(log.indexOf(QStringLiteral("'third'")), log.indexOf(QStringLiteral("'Kalender'\tFenster")));

    // The end while window questions wait: they and what waits behind them
    // are not run, and an answer that still comes starts nothing.
    rec.started.clear();
    rec.sent.clear();
    rec.closed.clear();
    Zadad30::RunActions(134, 0, {}, [&](const QString& r) { result = r; });
    EXPECT_EQ(rec.started, QStringList{QStringLiteral("second")});
    Zadad30::EndActions();
    EXPECT_EQ(result.count(QStringLiteral("Not run: the program ended")), 4) << result.toStdString();
    rec.answerWindows();
    EXPECT_EQ(rec.started, QStringList{QStringLiteral("second")});
    EXPECT_TRUE(rec.sent.isEmpty());
    EXPECT_TRUE(rec.closed.isEmpty());
}

TEST_F(Actions, MainWindowAndCallLogSteps)
{
    SetActionPlatform(&rec);
    run(134, 0, {});
    run(0, 0, {});
    EXPECT_EQ(main.normals + main.minimised, 0);
    Settings().Showonring = 1;
    Settings().MinimizeOnSilence = 1;
    run(134, 0, {});
    run(0, 0, {});
    EXPECT_EQ(main.normals, 1);
    EXPECT_EQ(main.minimised, 1);
    run(16, 0, {});
    run(144, 0, {});
    run(135, 0, {});
    EXPECT_EQ(seenLog.seen, (QStringList{QStringLiteral("0301234567"), QStringLiteral("0301234567")}));
}

TEST_F(Actions, EmptyTableAndTestRuns)
{
    SetActionPlatform(&rec);
    Settings().Showonring = 1;
    Settings().MinimizeOnSilence = 1;
    EXPECT_EQ(run(134, 0, {}), QStringLiteral("Command OK"));
    EXPECT_TRUE(rec.started.isEmpty());
    main.normals = 0;

    add(4, 0, QStringLiteral("prog %U1 %U2 %U3 %U4 %U5 [%N] %M %D %G"));
    add(0, 0, QStringLiteral("other"));
    CurrentCall().Number.clear();
    CurrentCall().Duration = QStringLiteral("00:01:02");
    CurrentCall().Charge = QStringLiteral("0,12");
    EXPECT_EQ(run(0, 1, QStringLiteral("0891234567")), QStringLiteral("Command OK"));
    EXPECT_EQ(rec.started,
              QStringList{QStringLiteral(
                  "prog|0891234567|089*1*2*34567|08*9*1234567|0891234567|0891234567|[]|5551|00:01:02|0,12")});
    EXPECT_EQ(main.normals + main.minimised, 0);
    EXPECT_TRUE(seenLog.seen.isEmpty());

    rec.startError = QStringLiteral("boom");
    EXPECT_EQ(run(0, 2, {}), QStringLiteral("boom\r\n"));
}

class SteppedClock final : public mirla::MonotonicClock {
public:
    qint64 ms = 1000000;
    qint64 millis() const override { return ms; }
};

// A command that waits for its answer holds the commands after it in its
// table, and the later state changes' commands to the same program, in their
// order, each with the values of its state change; a command to another
// program of a later state change goes out at once, and so does every
// program start. A command that could not start within kStartWithinMs of the
// end of those before it in its table (of its state change, for the first)
// is not run but logged. The program's end ends the conversations and runs
// nothing that waits; each is logged and given to its caller.
TEST_F(Actions, CommandsWaitBehindTheirTableAndTheirOwnProgramAndNotForLong)
{
    SteppedClock steps;
    mirla::setMonotonicClock(&steps);
    SetActionPlatform(&rec);
    rec.holdAnswers = true;
    add(3, 4, QStringLiteral("Peer|Topic"), QStringLiteral("[Ring %N]"));
    add(3, 0, QStringLiteral("ring %N"));
    add(3, 4, QStringLiteral("Other|Topic"), QStringLiteral("[Other %N]"));
    add(0, 3, QStringLiteral("Peer|Topic"), QStringLiteral("Item"), QStringLiteral("%N"));
    add(0, 0, QStringLiteral("idle %N"));
    add(5, 4, QStringLiteral("Third|Topic"), QStringLiteral("[Busy %N]"));
    std::optional<QString> ringing, idle, busy;
    Zadad30::RunActions(134, 0, {}, [&](const QString& r) { ringing = r; });
    CurrentCall().Number = QStringLiteral("0407654321");
    steps.ms += 1000;
    Zadad30::RunActions(0, 0, {}, [&](const QString& r) { idle = r; });
    Zadad30::RunActions(5, 0, {}, [&](const QString& r) { busy = r; });
    // The idle state's command to the same program waits for the ring's;
    // another program's command of another state change does not, nor do
    // the starts.
    EXPECT_EQ(rec.sent,
              (QStringList{QStringLiteral("exec:Peer|Topic/[Ring 0301234567]"),
                           QStringLiteral("exec:Third|Topic/[Busy 0407654321]")}));
    EXPECT_EQ(rec.started, (QStringList{QStringLiteral("ring|0301234567"), QStringLiteral("idle|0407654321")}));
    rec.answerHeld({}, QStringLiteral("Third|Topic"));
    EXPECT_EQ(busy, QStringLiteral("Command OK"));
    // The first command's answer after four seconds: the ring's next command
    // goes, and the idle state's command, with the values of its own state
    // change.
    steps.ms += 3000;
    rec.answerHeld({}, QStringLiteral("Peer|Topic"));
    EXPECT_EQ(rec.sent.mid(2),
              (QStringList{QStringLiteral("exec:Other|Topic/[Other 0301234567]"),
                           QStringLiteral("poke:Peer|Topic/Item/0407654321")}));
    EXPECT_FALSE(ringing || idle);
    steps.ms += 5000;
    rec.answerHeld(QStringLiteral("Unknown command"), QStringLiteral("Other|Topic"));
    EXPECT_EQ(ringing, QStringLiteral("Unknown command\r\n"));
    rec.answerHeld({}, QStringLiteral("Peer|Topic"));
    EXPECT_EQ(idle, QStringLiteral("Command OK"));

    // Behind a program that does not answer, a command whose time to start
    // has passed is dropped and logged, and the next state change's command
    // is on time again.
    rec.sent.clear();
    rec.started.clear();
    QFile::remove(folder.folder() + QStringLiteral("Action.log"));
    ringing.reset();
    idle.reset();
    std::optional<QString> next;
    Zadad30::RunActions(134, 0, {}, [&](const QString& r) { ringing = r; });
    Zadad30::RunActions(0, 0, {}, [&](const QString& r) { idle = r; });
    steps.ms += mirla::calls::kStartWithinMs + 1;
    Zadad30::RunActions(0, 0, {}, [&](const QString& r) { next = r; });
    rec.answerHeld(QStringLiteral("DDE: no answer in time"), QStringLiteral("Peer|Topic"));
    EXPECT_EQ(idle, mirla::calls::NotStartedText() + QStringLiteral("\r\n"));
    EXPECT_EQ(rec.sent.filter(QStringLiteral("Peer|Topic")),
              (QStringList{QStringLiteral("exec:Peer|Topic/[Ring 0407654321]"),
                           QStringLiteral("poke:Peer|Topic/Item/0407654321")}));
    EXPECT_EQ(rec.started,
              (QStringList{QStringLiteral("ring|0407654321"), QStringLiteral("idle|0407654321"),
                           QStringLiteral("idle|0407654321")}));
    const QString stamp = QStringLiteral("03-07-2026\t09:05:02\t");
    EXPECT_TRUE(actionLog().contains(stamp + kind(3) + QStringLiteral("\t'Peer|Topic - Item - 0407654321'\t") +
                                     mirla::calls::NotStartedText() + QStringLiteral("\r\n")))
        << actionLog().toStdString();

    rec.answerHeld(QStringLiteral("DDE: no answer in time"), QStringLiteral("Other|Topic"));
    EXPECT_EQ(ringing, QStringLiteral("DDE: no answer in time\r\nDDE: no answer in time\r\n"));

    // The program's end: the conversation ends, what waits behind it in its
    // table and behind its program is not run; the start went at once.
    QFile::remove(folder.folder() + QStringLiteral("Action.log"));
    rec.started.clear();
    std::optional<QString> last;
    Zadad30::RunActions(0, 0, {}, [&](const QString& r) { last = r; });
    EXPECT_FALSE(next || last);
    Zadad30::EndActions();
    EXPECT_TRUE(rec.ended);
    EXPECT_EQ(rec.started, QStringList{QStringLiteral("idle|0407654321")});
    EXPECT_EQ(next, QStringLiteral("ended\r\n"));
    EXPECT_EQ(last, QStringLiteral("Not run: the program ended\r\n"));
    const QString poke = QStringLiteral("\t'Peer|Topic - Item - 0407654321'\t");
    const QString idleHead = QStringLiteral("\t'idle 0407654321'\t''\t");
    const QString notRun = QStringLiteral("Not run: the program ended\r\n");
    EXPECT_EQ(actionLog(),
              stamp + kind(0) + idleHead + QStringLiteral("\r\n") + stamp + kind(3) + poke +
                  QStringLiteral("ended\r\n") + stamp + kind(3) + poke + notRun);
    // Nothing is left behind: the next state change runs at once.
    rec.holdAnswers = false;
    rec.sent.clear();
    EXPECT_EQ(run(0, 0, {}), QStringLiteral("Command OK"));
    EXPECT_EQ(rec.sent, QStringList{QStringLiteral("poke:Peer|Topic/Item/0407654321")});
    mirla::setMonotonicClock(nullptr);
}

TEST(MaskNumber, Modes)
{
    const struct {
        const char* number;
        std::int16_t mode;
        const char* expected;
    } cases[] = {
        {"abcdefghij", 2, "abc*d*e*fghij"}, {"abcde", 2, "abcde"}, {"abcdef", 2, "abc*d*e*f"},
        {"abcdef", 3, "ab*c*def"},          {"abc", 3, "abc"},     {"abcd", 3, "ab*c*d"},
        {"abcdefghij", 1, "abcdefghij"},    {"", 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Zadad30::MaskNumber(QString::fromLatin1(c.number), c.mode), QString::fromLatin1(c.expected))
            << c.number << " mode " << c.mode;
}

TEST_F(Actions, AnUnwritableLogReachesTheMessageWindow)
{
    SetActionPlatform(&rec);
    ASSERT_TRUE(QDir(folder.folder()).mkdir(QStringLiteral("Action.log")));
    add(0, 0, QStringLiteral("prog"));
    EXPECT_EQ(run(0, 0, {}), QStringLiteral("Command OK"));
    EXPECT_EQ(rec.started.size(), 1);
    EXPECT_EQ(link.messages,
              QStringList{modLanguage::GetLangString(600) + QStringLiteral("\r\n") + folder.folder() +
                          QStringLiteral("Action.log")});
}

} // namespace
} // namespace mirla::calls::testing

int main(int argc, char** argv)
{
    // The conversations with other programs run on the event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

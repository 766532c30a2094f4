// The DDE socket: what a command line asks of the main window, how lines are
// framed and answered, and the single-instance check over the socket.
#include "ddeserver.h"
#include "singleinstance.h"
#include "socketplace.h"

#include "common/ddeclient.h"
#include "common/testing/asuser.h"
#include "common/testing/fullqueue.h"
#include "common/prompt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace mirla::mainwindow {
namespace {

TEST(ParseLinkExecute, CommandsByCaseBlanksAndPrefix)
{
    struct Case {
        const char* command;
        DdeAction action;
        const char* argument;
    };
    const Case cases[] = {
        {"SHOW", DdeAction::Show, ""},
        {"show", DdeAction::Show, ""},
        {"Show", DdeAction::Show, ""},
        {" SHOW", DdeAction::None, ""},
        {"SHOW ", DdeAction::None, ""},
        {"hide", DdeAction::Hide, ""},
        {"HIDE ", DdeAction::None, ""},
        {"Dial 0-12/3", DdeAction::Dial, " 0-12/3"},
        {"DIAL", DdeAction::Dial, ""},
        {"DIALAT", DdeAction::Dial, "AT"},
        {"ATS0=135", DdeAction::At, "ATS0=135"},
        {"ats0=1", DdeAction::At, "ATS0=1"},
        {"AT", DdeAction::At, "AT"},
        {"unknown", DdeAction::None, ""},
        {"", DdeAction::None, ""},
    };
    for (const Case& c : cases) {
        const DdeCommand d = ParseLinkExecute(QString::fromUtf8(c.command));
        EXPECT_EQ(d.action, c.action) << c.command;
        EXPECT_EQ(d.argument, QString::fromUtf8(c.argument)) << c.command;
    }
}

class DdeSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = (dir.path() + QStringLiteral("/Mirla.DDE")).toStdString();
        std::string error;
        const int fd = ipc::Listen(path, &error);
        ASSERT_GE(fd, 0) << error;
        server = std::make_unique<DdeServer>([this](const QString& c) {
            received << c;
            // "BOX" stands for a command that runs a nested event loop while
            // the test does its work: the server runs nested meanwhile.
            if (c == QLatin1String("BOX") && box) {
                auto inside = std::move(box);
                box = nullptr;
                inside();
            }
            // "TELL" fails and tells the user so, as a refused dial does.
            if (c.startsWith(QLatin1String("TELL"))) {
                mirla::prompt().message(QStringLiteral("Err: CtiConnect -2"));
                return false;
            }
            return c != QLatin1String("FAIL");
        });
        server->listenOn(fd, QString::fromStdString(path));
    }

    int connectClient()
    {
        const int fd = ipc::Connect(path);
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        return fd;
    }

    // Runs the event loop until `lines` answer lines came back on fd or the
    // peer closed; the answers read.
    QStringList answers(int fd, int lines, int ms = 3000, bool* closed = nullptr)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && got.count('\n') < lines) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<int>(n));
            else if (n == 0) {
                if (closed)
                    *closed = true;
                break;
            }
        }
        QStringList out = QString::fromUtf8(got).split(QLatin1Char('\n'));
        out.removeLast();
        return out;
    }

    void sendAll(int fd, const QByteArray& bytes)
    {
        ASSERT_EQ(::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL), bytes.size());
    }

    // Runs the event loop for ms, sleeping while there is nothing to do.
    static void idle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // True once the server has closed fd (what came before is read away; a
    // close with data of ours unread reports a reset first).
    static bool closedByServer(int fd)
    {
        char buf[256];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0)
                return false;
        }
    }

    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<DdeServer> server;
    QStringList received;
    std::function<void()> box;
};

// A prompt whose message boxes are modal and stay open until nobody waits
// any more (3 s), as a box the user has not seen yet.
class ModalPrompt final : public mirla::Prompt {
public:
    QStringList boxes, notices;
    mirla::PromptResult message(const QString& text, mirla::PromptButtons buttons, mirla::PromptIcon, const QString&,
                                QObject*) override
    {
        boxes << text;
        QEventLoop open;
        QTimer::singleShot(3000, &open, &QEventLoop::quit);
        open.exec();
        return mirla::ClosedAnswer(buttons);
    }
    std::optional<QString> input(const QString&, const QString&, const QString&, QObject*) override
    {
        return std::nullopt;
    }
    void progressOpen(const QString&, const QString&, int) override { }
    void progressSet(int, const QString&) override { }
    void progressClose() override { }
    void showMessageWindow(const QString& text, QObject*) override { notices << text; }
};

// Descriptors this process holds.
int openDescriptors()
{
    return static_cast<int>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

// CPU time this process used, user and system, in ms.
long cpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000L + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000L;
}

TEST_F(DdeSocket, LinesAreFramedAnsweredAndRunInOrder)
{
    const int fd = connectClient();
    ASSERT_GE(fd, 0);
    // A CR before the LF is dropped, blanks are kept, a line may arrive in pieces.
    sendAll(fd, "SHOW\r\n Dial 0-12/3 \nDI");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    sendAll(fd, "AL\nx\r\r\nFAIL\nSHOW\n");
    // A command that failed is answered so; the next runs as usual.
    EXPECT_EQ(answers(fd, 6), QStringList({"OK", "OK", "OK", "OK", "ERROR command failed", "OK"}));
    EXPECT_EQ(received, QStringList({"SHOW", " Dial 0-12/3 ", "DIAL", "x\r", "FAIL", "SHOW"}));
    ::close(fd);
}

TEST_F(DdeSocket, PokeIsAnErrorAndBadUtf8IsReplaced)
{
    const int fd = connectClient();
    ASSERT_GE(fd, 0);
    sendAll(fd, "POKE\tDDE_text\t123\nD\xffIAL\n");
    const QStringList a = answers(fd, 2);
    ASSERT_EQ(a.size(), 2);
    EXPECT_TRUE(a[0].startsWith(QLatin1String("ERROR"))) << a[0].toStdString();
    EXPECT_EQ(a[1], QStringLiteral("OK"));
    EXPECT_EQ(received, QStringList({QStringLiteral("D\uFFFDIAL")}));
    ::close(fd);
}

TEST_F(DdeSocket, HeldCommandsWaitForTheEndOfStartUp)
{
    server->setHeld(true);
    const int fd = connectClient();
    ASSERT_GE(fd, 0);
    sendAll(fd, "SHOW\n");
    EXPECT_TRUE(answers(fd, 1, 300).isEmpty());
    EXPECT_TRUE(received.isEmpty());
    server->setHeld(false);
    EXPECT_EQ(answers(fd, 1), QStringList({"OK"}));
    EXPECT_EQ(received, QStringList({"SHOW"}));
    ::close(fd);
}

TEST_F(DdeSocket, OverlongLineClosesTheConnectionUnexecuted)
{
    for (const int extra : {1, 5000}) {
        received.clear();
        const int fd = connectClient();
        ASSERT_GE(fd, 0);
        QByteArray line(DdeServer::kMaxLine + extra, 'A');
        line.prepend("DIAL");
        // Sent in pieces, so the server meets the limit before any LF.
        for (int i = 0; i < line.size(); i += 1000) {
            const QByteArray piece = line.mid(i, 1000);
            ::send(fd, piece.constData(), static_cast<size_t>(piece.size()), MSG_NOSIGNAL);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ::send(fd, "\nSHOW\n", 6, MSG_NOSIGNAL);
        bool closed = false;
        EXPECT_TRUE(answers(fd, 1, 2000, &closed).isEmpty());
        EXPECT_TRUE(closed);
        EXPECT_TRUE(received.isEmpty());
        ::close(fd);
    }
    // A line of exactly the limit is still a command.
    const int fd = connectClient();
    QByteArray line(DdeServer::kMaxLine, 'B');
    sendAll(fd, line + "\n");
    EXPECT_EQ(answers(fd, 1), QStringList({"OK"}));
    ::close(fd);
}

// At the bound a new client takes the place of the one idle the longest:
// one program that holds connections it does not use cannot shut out the
// others. Those within are served and, once gone, make room again.
TEST_F(DdeSocket, AClientOverTheBoundTakesThePlaceOfTheLongestIdle)
{
    const int over = 8;
    std::vector<int> clients;
    for (int i = 0; i < DdeServer::kMaxConnections + over; ++i) {
        const int fd = connectClient();
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
        idle(5);
    }
    idle(100);
    EXPECT_EQ(server->connectionCount(), DdeServer::kMaxConnections);
    for (size_t i = 0; i < clients.size(); ++i)
        EXPECT_EQ(closedByServer(clients[i]), i < static_cast<size_t>(over)) << i;
    sendAll(clients.back(), "SHOW\n");
    EXPECT_EQ(answers(clients.back(), 1), QStringList({"OK"}));
    sendAll(clients[over], "SHOW\n");
    EXPECT_EQ(answers(clients[over], 1), QStringList({"OK"}));
    for (int fd : clients)
        ::close(fd);
    idle(100);
    EXPECT_EQ(server->connectionCount(), 0);
    const int fd = connectClient();
    sendAll(fd, "SHOW\n");
    EXPECT_EQ(answers(fd, 1), QStringList({"OK"}));
    ::close(fd);
}

// A connection that sends no whole line within the idle limit of its
// connect or of its last answer is closed; one whose command runs longer
// than the limit is not, and gets its answer.
TEST_F(DdeSocket, IdleConnectionsAreClosedBusyOnesKept)
{
    server->setIdleLimit(300);
    const int silent = connectClient();
    const int partial = connectClient();
    const int answered = connectClient();
    const int busy = connectClient();
    sendAll(partial, "SHO");
    sendAll(answered, "SHOW\n");
    EXPECT_EQ(answers(answered, 1), QStringList({"OK"}));
    box = [] { idle(900); };
    sendAll(busy, "BOX\n");
    QStringList busyAnswer = answers(busy, 1, 5000);
    EXPECT_EQ(busyAnswer, QStringList({"OK"})) << "kept while its command ran past the limit";
    for (const int fd : {silent, partial, answered}) {
        QElapsedTimer t;
        t.start();
        bool closed = false;
        while (!closed && t.elapsed() < 5000) {
            idle(20);
            closed = closedByServer(fd);
        }
        EXPECT_TRUE(closed) << fd;
        ::close(fd);
    }
    bool closed = false;
    answers(busy, 1, 5000, &closed);
    EXPECT_TRUE(closed) << "idle after its answer";
    ::close(busy);
    idle(50);
    EXPECT_EQ(server->connectionCount(), 0);
}

// A command whose result comes later (a telephone command the windows are
// asked to send): its client's next commands wait behind it, in order, and
// are answered in order; another client's commands are answered meanwhile.
TEST_F(DdeSocket, ACommandWaitingForItsResultHoldsOnlyItsOwnClient)
{
    std::vector<DdeServer::Done> waiting;
    QStringList started;
    server.reset();
    const std::string place = (dir.path() + QStringLiteral("/Mirla2.DDE")).toStdString();
    std::string error;
    const int listenFd = ipc::Listen(place, &error);
    ASSERT_GE(listenFd, 0) << error;
    path = place;
    server = std::make_unique<DdeServer>(DdeServer::Execute([&](const QString& c, DdeServer::Done done) {
        started << c;
        if (c.startsWith(QLatin1String("AT")))
            waiting.push_back(std::move(done));
        else
            done(c != QLatin1String("FAIL"));
    }));
    server->listenOn(listenFd, QString::fromStdString(place));
    const int first = connectClient();
    const int second = connectClient();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    sendAll(first, "ATS0=1\nSHOW\nATX\n");
    idle(50);
    sendAll(second, "SHOW\nFAIL\n");
    // The other client is answered while the first one's command waits.
    EXPECT_EQ(answers(second, 2, 2000), QStringList({"OK", "ERROR command failed"}));
    EXPECT_EQ(started, QStringList({"ATS0=1", "SHOW", "FAIL"}));
    EXPECT_TRUE(answers(first, 1, 200).isEmpty());
    ASSERT_EQ(waiting.size(), 1u);
    // Its result comes: answered from it, then the next in order.
    std::exchange(waiting, {}).front()(false);
    EXPECT_EQ(answers(first, 2, 2000), QStringList({"ERROR command failed", "OK"}));
    idle(50);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(started, QStringList({"ATS0=1", "SHOW", "FAIL", "SHOW", "ATX"}));
    std::exchange(waiting, {}).front()(true);
    EXPECT_EQ(answers(first, 1, 2000), QStringList({"OK"}));
    // A result that comes after the server has gone answers nobody.
    sendAll(first, "ATZ\n");
    idle(50);
    ASSERT_EQ(waiting.size(), 1u);
    server.reset();
    std::exchange(waiting, {}).front()(true);
    ::close(first);
    ::close(second);
}

// A command that has something to tell (a dial refused during a call, the
// closed telephone link): its client has the answer at once, the text goes
// to the message window instead of a modal box, and the next client's
// command is answered at once too.
TEST_F(DdeSocket, ACommandsBoxHoldsNeitherItsAnswerNorTheNextClient)
{
    ModalPrompt prompt;
    mirla::setPrompt(&prompt);
    const int first = connectClient();
    const int second = connectClient();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    QElapsedTimer t;
    t.start();
    sendAll(first, "TELL\nTELL again\n");
    idle(20);
    sendAll(second, "SHOW\n");
    EXPECT_EQ(answers(first, 2, 2500), QStringList({"ERROR command failed", "ERROR command failed"}));
    EXPECT_EQ(answers(second, 1, 2500), QStringList({"OK"}));
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(received, QStringList({"TELL", "TELL again", "SHOW"}));
    EXPECT_TRUE(prompt.boxes.isEmpty());
    EXPECT_EQ(prompt.notices, QStringList({"Err: CtiConnect -2", "Err: CtiConnect -2"}));
    ::close(first);
    ::close(second);
    mirla::setPrompt(nullptr);
}

// A client that has gone while its commands waited (the server held, or busy
// in a nested loop) has none of them run: nobody waits for them any more. A
// client that only ended its sending, or that is still there, is served.
TEST_F(DdeSocket, CommandsOfAClientThatHasGoneAreDropped)
{
    enum class End { Close, HalfClose, Stay };
    const struct Case {
        const char* what;
        End end;
        bool runs;
    } cases[] = {
        {"closed", End::Close, false}, {"half-closed", End::HalfClose, true}, {"still there", End::Stay, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        server->setHeld(true);
        const int fd = connectClient();
        ASSERT_GE(fd, 0);
        sendAll(fd, "DIAL 0302222\nSHOW\n");
        idle(50);
        if (c.end == End::Close)
            ::close(fd);
        else if (c.end == End::HalfClose)
            ::shutdown(fd, SHUT_WR);
        idle(50);
        server->setHeld(false);
        if (c.runs) {
            EXPECT_EQ(answers(fd, 2), QStringList({"OK", "OK"}));
        }
        idle(100);
        EXPECT_EQ(received, c.runs ? QStringList({"DIAL 0302222", "SHOW"}) : QStringList());
        if (c.end != End::Close)
            ::close(fd);
        idle(50);
        EXPECT_EQ(server->connectionCount(), 0);
    }
}

// Clients that go while a command runs a nested event loop give their
// descriptors back at once, and the commands they sent never run. A client
// that only ended its sending still gets its answer.
TEST_F(DdeSocket, ClientsThatCloseWhileACommandRunsAreReleasedAtOnce)
{
    int halfClosed = -1;
    int before = 0, whileOpen = 0;
    box = [&] {
        before = openDescriptors();
        for (int i = 0; i < 50; ++i) {
            const int fd = connectClient();
            if (fd < 0)
                continue;
            idle(5);
            if (i % 2 == 0)
                sendAll(fd, "DIAL " + QByteArray::number(i) + "\n");
            idle(5);
            ::close(fd);
        }
        halfClosed = connectClient();
        sendAll(halfClosed, "HALF\n");
        ::shutdown(halfClosed, SHUT_WR);
        idle(300);
        // The half-closed client and nothing else.
        whileOpen = openDescriptors();
        EXPECT_TRUE(received.endsWith(QStringLiteral("BOX")));
    };
    const int boxClient = connectClient();
    sendAll(boxClient, "BOX\n");
    EXPECT_EQ(answers(boxClient, 1), QStringList({"OK"}));
    EXPECT_LE(whileOpen, before + 2);
    ASSERT_GE(halfClosed, 0);
    bool closed = false;
    EXPECT_EQ(answers(halfClosed, 1, 5000, &closed), QStringList({"OK"}));
    idle(300);
    EXPECT_EQ(received, QStringList({"BOX", "HALF"}));
    EXPECT_TRUE(closedByServer(halfClosed) || closed);
    ::close(halfClosed);
    ::close(boxClient);
    idle(50);
    EXPECT_EQ(server->connectionCount(), 0);
}

// What one connection may have waiting is bounded in lines and bytes: up to
// the bound every line is answered; one more gets a single "ERROR", the
// connection is closed and nothing it sent runs.
TEST_F(DdeSocket, WaitingLinesAreBoundedInLinesAndBytes)
{
    const QByteArray longLine = QByteArray(DdeServer::kMaxLine, 'x') + '\n';
    const int bytesFit = DdeServer::kMaxWaitingBytes / longLine.size();
    struct Case {
        const char* what;
        QByteArray lines;
        int answered; // -1: refused
    } cases[] = {
        {"lines at the bound", QByteArray("SHOW\n").repeated(DdeServer::kMaxWaitingLines), DdeServer::kMaxWaitingLines},
        {"a line too many", QByteArray("SHOW\n").repeated(DdeServer::kMaxWaitingLines + 1), -1},
        {"bytes at the bound", longLine.repeated(bytesFit), bytesFit},
        {"bytes over the bound", longLine.repeated(bytesFit + 1), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        server->setHeld(true);
        const int fd = connectClient();
        ASSERT_GE(fd, 0);
        idle(20);
        sendAll(fd, c.lines);
        idle(50);
        server->setHeld(false);
        bool closed = false;
        const QStringList got = answers(fd, c.answered < 0 ? 1 : c.answered, 5000, &closed);
        if (c.answered < 0) {
            EXPECT_EQ(got, QStringList({"ERROR"}));
            EXPECT_TRUE(closed || closedByServer(fd));
            EXPECT_TRUE(received.isEmpty());
        } else {
            EXPECT_EQ(got, QStringList(c.answered, QStringLiteral("OK")));
        }
        ::close(fd);
    }
}

// A flood of empty lines, inside a command's nested loop and without: the client is
// answered "ERROR" once and cut off; the server's memory stays flat and the
// flood runs nothing.
TEST_F(DdeSocket, FloodIsCutOffAndMemoryStaysFlat)
{
    auto residentKb = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1L;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
        return -1L;
    };
    const QByteArray newlines(64 * 1024, '\n');
    auto flood = [&] {
        const int fd = connectClient();
        if (fd < 0)
            return QByteArray("no connection");
        QByteArray got;
        qint64 sent = 0;
        QElapsedTimer t;
        t.start();
        // Up to 8 MB, as fast as the server takes it.
        while (sent < 8LL * 1024 * 1024 && t.elapsed() < 20000) {
            const ssize_t n = ::send(fd, newlines.constData(), static_cast<size_t>(newlines.size()), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        idle(100);
        char buf[256];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            got.append(buf, static_cast<int>(n));
        ::close(fd);
        return got;
    };
    const long rssBefore = residentKb();
    ASSERT_GT(rssBefore, 0);
    EXPECT_EQ(flood(), QByteArray("ERROR\n"));
    QByteArray inBox;
    box = [&] { inBox = flood(); };
    const int boxClient = connectClient();
    sendAll(boxClient, "BOX\n");
    EXPECT_EQ(answers(boxClient, 1, 30000), QStringList({"OK"}));
    ::close(boxClient);
    EXPECT_EQ(inBox, QByteArray("ERROR\n"));
    EXPECT_EQ(received, QStringList({"BOX"}));
    EXPECT_LT(residentKb() - rssBefore, 16 * 1024);
}

// With no descriptor left for a new connection the listener rests instead of
// being woken again at once; once descriptors are free the waiting client is
// served.
TEST_F(DdeSocket, AcceptWithoutDescriptorsRestsAndResumes)
{
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> fillers;
    int waiting = -1;
    {
        rlimit low = old;
        low.rlim_cur = static_cast<rlim_t>(openDescriptors() + 16);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        waiting = connectClient();
        int fd;
        while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0)
            fillers.push_back(fd);
        const int e = errno;
        EXPECT_EQ(e, EMFILE);
    }
    ASSERT_GE(waiting, 0);
    const long before = cpuMs();
    idle(1000);
    const long used = cpuMs() - before;
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_LT(used, 300) << "the listener was woken without rest";
    sendAll(waiting, "SHOW\n");
    EXPECT_EQ(answers(waiting, 1, 5000), QStringList({"OK"}));
    ::close(waiting);
}

// An event action of this program addressed to its own service: it gets
// the answer the socket would give, once the command ran in the server's
// queue (held during start-up like any other), although this thread serves
// the socket; a command whose asker gave up before its turn never runs.
TEST_F(DdeSocket, OwnServiceAnswersAsTheSocketDoes)
{
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    auto ask = [](const QString& line, int timeoutMs = 3000) {
        auto result = std::make_shared<std::optional<QString>>();
        dde::SendLater(
            QStringLiteral("Mirla|DDE"), line, [result](const QString& r) { *result = r; }, timeoutMs);
        return result;
    };
    auto waitFor = [](const std::shared_ptr<std::optional<QString>>& r, int ms) {
        QElapsedTimer t;
        t.start();
        while (!*r && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };

    server->setHeld(true);
    // A poke is refused at once, held or not.
    auto poke = ask(dde::PokeLine(QStringLiteral("item"), QStringLiteral("x")));
    ASSERT_TRUE(*poke);
    EXPECT_TRUE(poke->value().startsWith(QLatin1String("ERROR"))) << poke->value().toStdString();
    // Given up before its turn: told as unanswered, and never run.
    auto late = ask(QStringLiteral("DIAL 0302222"), 300);
    waitFor(late, 2000);
    EXPECT_EQ(late->value_or(QString()), QStringLiteral("DDE: no answer in time"));
    auto dial = ask(QStringLiteral("DIAL 0301"));
    auto failed = ask(QStringLiteral("FAIL"));
    // From another thread the wait blocks that thread only.
    std::optional<QString> fromThread;
    std::thread other([&] { fromThread = dde::Execute(QStringLiteral("Mirla|DDE"), QStringLiteral("SHOW")); });
    idle(200);
    EXPECT_FALSE(*dial || *failed);
    EXPECT_TRUE(received.isEmpty());
    server->setHeld(false);
    waitFor(dial, 2000);
    waitFor(failed, 2000);
    for (int i = 0; i < 100 && received.size() < 3; ++i)
        idle(20);
    other.join();
    EXPECT_EQ(dial->value_or(QStringLiteral("(none)")), QString());
    EXPECT_EQ(failed->value_or(QString()), QStringLiteral("ERROR command failed"));
    EXPECT_EQ(fromThread.value_or(QStringLiteral("(none)")), QString());
    EXPECT_EQ(received.size(), 3);
    EXPECT_FALSE(received.contains(QStringLiteral("DIAL 0302222")));
    // Once the server is gone, the name is an ordinary socket again.
    server.reset();
    EXPECT_FALSE(dde::Execute(QStringLiteral("Mirla|DDE"), QStringLiteral("SHOW")).isEmpty());
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

TEST_F(DdeSocket, SocketIsPrivate)
{
    struct stat st { };
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The environment of one test, restored when it goes.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SocketPlace, RuntimeFolderOrPrivateFallbackInTheHome)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string runtime = dir.path().toStdString() + "/run";
    const std::string home = dir.path().toStdString() + "/home";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    ScopedEnv env{{"XDG_RUNTIME_DIR", runtime.c_str()}, {"HOME", home.c_str()}, {"XDG_CACHE_HOME", nullptr}};
    EXPECT_EQ(ipc::SocketPath("Mirla.DDE"), runtime + "/Mirla.DDE");
    // A runtime folder others may enter is not used, nor one that is not
    // set; the fallback is made in the home's cache folder, for this user
    // alone, never in a folder others can write to.
    const std::string fallback = home + "/.cache/mirla";
    ::chmod(runtime.c_str(), 0755);
    EXPECT_EQ(ipc::SocketFolder(), fallback);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(ipc::SocketFolder(), fallback);
    for (const std::string& made : {home + "/.cache", fallback}) {
        struct stat st { };
        ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    // A cache folder of the user's choice holds it as well.
    const std::string cache = dir.path().toStdString() + "/cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    EXPECT_EQ(ipc::SocketFolder(), cache + "/mirla");
    EXPECT_TRUE(ipc::SocketPath("a/b").empty());
}

// A fallback folder another user made first, or one that is not a private
// folder of this user's, is refused with the reason.
TEST(SocketPlace, FallbackFolderThatIsNotPrivatelyOursIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string home = dir.path().toStdString();
    ScopedEnv env{{"XDG_RUNTIME_DIR", nullptr}, {"HOME", home.c_str()}, {"XDG_CACHE_HOME", nullptr}};
    const std::string cache = home + "/.cache";
    const std::string fallback = cache + "/mirla";
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::function<bool()> plant;
        const char* reason;
    };
    const std::string other = home + "/elsewhere";
    // Only root can give a folder to another user; any other user plants one
    // of its own that its group may enter, which is refused as well.
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {root ? "made by another user" : "its group let in",
         [&] {
             return root ? ::mkdir(fallback.c_str(), 0700) == 0 && testing::giveToUser(fallback)
                         : ::mkdir(fallback.c_str(), 0750) == 0 && ::chmod(fallback.c_str(), 0750) == 0;
         },
         root ? "owned by another user" : "open to other users"},
        {"open to others", [&] { return ::mkdir(fallback.c_str(), 0777) == 0 && ::chmod(fallback.c_str(), 0777) == 0; },
         "open to other users"},
        {"a link", [&] { return ::mkdir(other.c_str(), 0700) == 0 && ::symlink(other.c_str(), fallback.c_str()) == 0; },
         "not a directory"},
        {"a file", [&] { return ::close(::open(fallback.c_str(), O_CREAT | O_WRONLY, 0600)) == 0; }, "not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(fallback);
        std::filesystem::remove_all(other);
        ASSERT_TRUE(c.plant());
        std::string error;
        EXPECT_EQ(ipc::SocketFolder(&error), "");
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(SocketPlace, NamesThatLeadOutOfTheFolderAreRefused)
{
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "/x", std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ipc::NameIsFit(name));
        std::string error;
        EXPECT_TRUE(ipc::SocketPath(name, &error).empty());
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(ipc::NameIsFit("Mirla.DDE"));
    EXPECT_TRUE(ipc::NameIsFit("a..b"));
}

// A listener that accepts nobody fills its queue; a bounded connect then gives
// up with ETIMEDOUT instead of hanging or handing back an unconnected socket.
TEST(SocketPlace, ConnectWithinGivesUpOnAFullQueue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/Full.Queue";
    mirla::testing::FullQueue queue(path);
    ASSERT_TRUE(queue.full);
    EXPECT_EQ(errno, ETIMEDOUT);
    const int listener = queue.listener;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ipc::ConnectWithin(path, 200), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(timer.elapsed(), 150);
    queue.closeQueued();
    // With room in the queue again the connect succeeds, and a missing socket
    // says so at once.
    const int accepted = ::accept(listener, nullptr, nullptr);
    if (accepted >= 0)
        ::close(accepted);
    const int fd = ipc::ConnectWithin(path, 200);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
    EXPECT_EQ(ipc::ConnectWithin(dir.path().toStdString() + "/Nobody.Here", 200), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(SingleInstance, SecondStartShowsTheFirstAndStaleSocketsAreReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    const std::string path = dir.path().toStdString() + "/Mirla.DDE";

    // A socket left by a run that died: nobody listens.
    const int dead = ipc::Listen(path);
    ASSERT_GE(dead, 0);
    ::close(dead);

    InstanceResult first = ActivatePrevInstance(true);
    ASSERT_GE(first.listenFd, 0) << first.note.toStdString();
    EXPECT_FALSE(first.endThisInstance);
    QStringList got;
    DdeServer server([&](const QString& c) {
        got << c;
        return true;
    });
    server.listenOn(first.listenFd, first.socketPath);

    // The lock is held, so a second check ends its instance. The SHOW
    // arrives at the first; the second's own wait runs on another thread here.
    InstanceResult second;
    std::thread t([&] { second = ActivatePrevInstance(true, 3000); });
    QElapsedTimer timer;
    timer.start();
    while (got.isEmpty() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    EXPECT_TRUE(second.endThisInstance);
    EXPECT_EQ(got, QStringList({"SHOW"}));

    EXPECT_TRUE(second.note.isEmpty()) << second.note.toStdString();

    // Connections another program holds unused do not keep the SHOW out.
    std::vector<int> held;
    for (int i = 0; i < DdeServer::kMaxConnections; ++i) {
        held.push_back(ipc::Connect(path));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(server.connectionCount(), DdeServer::kMaxConnections);
    got.clear();
    InstanceResult fourth;
    std::thread t4([&] { fourth = ActivatePrevInstance(true, 3000); });
    timer.restart();
    while (got.isEmpty() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t4.join();
    EXPECT_EQ(got, QStringList({"SHOW"}));
    EXPECT_TRUE(fourth.endThisInstance);
    EXPECT_TRUE(fourth.note.isEmpty()) << fourth.note.toStdString();
    for (const int fd : held)
        ::close(fd);

    // A first instance that takes the connection but does not answer (its
    // thread is busy: this one runs no events now): the second ends and
    // says so.
    const InstanceResult fifth = ActivatePrevInstance(true, 500);
    EXPECT_TRUE(fifth.endThisInstance);
    EXPECT_TRUE(fifth.note.contains(QLatin1String("did not answer"))) << fifth.note.toStdString();

    // Multiple instances allowed: the second runs, without DDE.
    InstanceResult third = ActivatePrevInstance(false);
    EXPECT_FALSE(third.endThisInstance);
    EXPECT_LT(third.listenFd, 0);
    EXPECT_FALSE(third.note.isEmpty());

    ReleaseInstanceLock();
    qputenv("XDG_RUNTIME_DIR", old);
}

// Without a runtime folder: the first start takes the lock in its own
// fallback folder and a second start ends; when that folder is not a private
// folder of this user's (planted by another user), no start runs beside
// another: a start with the check on is refused and says why, one with
// multiple instances allowed runs without DDE.
TEST(SingleInstance, FallbackFolderHoldsTheLockOrTheStartIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string home = dir.path().toStdString();
    ScopedEnv env{{"XDG_RUNTIME_DIR", nullptr}, {"HOME", home.c_str()}, {"XDG_CACHE_HOME", nullptr}};
    const std::string fallback = home + "/.cache/mirla";

    InstanceResult first = ActivatePrevInstance(true);
    ASSERT_GE(first.listenFd, 0) << first.note.toStdString();
    EXPECT_EQ(first.socketPath.toStdString(), fallback + "/Mirla.DDE");
    InstanceResult second = ActivatePrevInstance(true, 200);
    EXPECT_TRUE(second.endThisInstance);
    EXPECT_FALSE(second.refused);
    ::close(first.listenFd);
    ReleaseInstanceLock();

    std::filesystem::remove_all(fallback);
    ASSERT_EQ(::mkdir(fallback.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(fallback.c_str(), 0777), 0);
    ASSERT_TRUE(testing::giveToUser(fallback));
    InstanceResult planted = ActivatePrevInstance(true);
    EXPECT_TRUE(planted.refused);
    EXPECT_FALSE(planted.endThisInstance);
    EXPECT_LT(planted.listenFd, 0);
    EXPECT_TRUE(RefusalText(planted).contains(QString::fromStdString(fallback))) << RefusalText(planted).toStdString();
    // Nothing was made in the planted folder.
    EXPECT_FALSE(std::filesystem::exists(fallback + "/Mirla.lock"));

    InstanceResult allowed = ActivatePrevInstance(false);
    EXPECT_FALSE(allowed.refused);
    EXPECT_FALSE(allowed.endThisInstance);
    EXPECT_LT(allowed.listenFd, 0);
    EXPECT_FALSE(allowed.note.isEmpty());
    ReleaseInstanceLock();
}

} // namespace
} // namespace mirla::mainwindow

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The DDE socket: what a command line asks of the main window, how lines are
// framed and answered, and the single-instance check over the socket.
#include "ddeserver.h"
#include "singleinstance.h"
#include "socketplace.h"

#include "common/ddeclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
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

    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<DdeServer> server;
    QStringList received;
};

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

// An event action of this program addressed to its own service: the answer
// comes at once, although this thread serves the socket, and the command runs
// in the server's queue (held during start-up like any other).
TEST_F(DdeSocket, OwnServiceTakesThisProgramsCommandsAtOnce)
{
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    server->setHeld(true);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(dde::Execute(QStringLiteral("Mirla|DDE"), QStringLiteral("DIAL 0301")), QString());
    EXPECT_TRUE(dde::Poke(QStringLiteral("Mirla|DDE"), QStringLiteral("item"), QStringLiteral("x"))
                    .startsWith(QLatin1String("ERROR")));
    EXPECT_LT(t.elapsed(), 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
    server->setHeld(false);
    for (int i = 0; i < 100 && received.isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(received, QStringList({"DIAL 0301"}));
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

TEST(SocketPlace, RuntimeFolderOrPrivateFallback)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    EXPECT_EQ(ipc::SocketPath("Mirla.DDE"), dir.path().toStdString() + "/Mirla.DDE");
    // A runtime folder others may enter is not used.
    ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    const std::string fallback = "/tmp/mirla-" + std::to_string(::geteuid());
    EXPECT_EQ(ipc::SocketFolder(), fallback);
    struct stat st { };
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(ipc::SocketPath("a/b").empty());
    qputenv("XDG_RUNTIME_DIR", old);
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
    const int listener = ipc::Listen(path);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    int fd;
    while ((fd = ipc::ConnectWithin(path, 0)) >= 0 && queued.size() < 16)
        queued.push_back(fd);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ipc::ConnectWithin(path, 200), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(timer.elapsed(), 150);
    for (int q : queued)
        ::close(q);
    // With room in the queue again the connect succeeds, and a missing socket
    // says so at once.
    const int accepted = ::accept(listener, nullptr, nullptr);
    if (accepted >= 0)
        ::close(accepted);
    fd = ipc::ConnectWithin(path, 200);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
    ::close(listener);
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

    // Multiple instances allowed: the second runs, without DDE.
    InstanceResult third = ActivatePrevInstance(false);
    EXPECT_FALSE(third.endThisInstance);
    EXPECT_LT(third.listenFd, 0);
    EXPECT_FALSE(third.note.isEmpty());

    ReleaseInstanceLock();
    qputenv("XDG_RUNTIME_DIR", old);
}

} // namespace
} // namespace mirla::mainwindow

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

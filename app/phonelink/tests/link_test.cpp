#include "fixture.h"
#include "linkwait.h"

#include <common/auxiliary.h>
#include <common/loopend.h>
#include <common/testing/asuser.h>
#include <tapi/lineerr.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <functional>

namespace mirla::phonelink::test {
namespace {

using Commands = std::vector<std::string>;

// --- Opening the link ------------------------------------------------------------

class LinkConnect : public LinkWithPhone, public ::testing::WithParamInterface<int> { };

TEST_P(LinkConnect, ProbesAtTheModelsLineSettings)
{
    const int model = GetParam();
    startPhone(model, false);
    link.connect();
    ASSERT_TRUE(link.connected()) << messages().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(port.PortOpen());
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_GE(main.statusRefreshes, 1);

    const auto got = sim.received();
    Commands expected = {"AT", "ATE0", "AT", "ATTU"};
    if (model == 4)
        expected.pop_back();
    Commands commands;
    for (const auto& r : got) {
        commands.push_back(r.command);
        EXPECT_EQ(r.line, model == 4 ? "9600,n,8,1" : "2400,n,8,1");
    }
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(sim.command("state"), "OK echo=0 reporting=0"); // opening sends no reporting command
    // The two lines written straight to the port are not traced.
    const QString trace = traceLog();
    EXPECT_EQ(trace.count(QStringLiteral("OUT:\tAT\r\n")), 1);
    EXPECT_FALSE(trace.contains(QStringLiteral("OUT:\tATE0")));

    // Connecting an open link closes it first; the port, still open in
    // between, is then taken without a probe.
    link.disconnect();
    EXPECT_FALSE(port.PortOpen());
    EXPECT_FALSE(link.connected());
}

INSTANTIATE_TEST_SUITE_P(Models, LinkConnect, ::testing::Values(0, 1, 2, 3, 4));

TEST_F(LinkWithPhone, SilentTelephoneClosesThePortAgain)
{
    startPhone(1, false);
    sim.command("mute on");
    link.connect();
    EXPECT_FALSE(link.connected());
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(messages(), QStringList{text(2003)});
}

TEST_F(LinkWithPhone, OpenPortIsTakenWithoutProbe)
{
    startPhone(1, false);
    port.CommPort(1);
    port.Settings(QStringLiteral("2400,n,8,1"));
    ASSERT_EQ(port.PortOpen(true), 0);
    link.connect();
    EXPECT_TRUE(link.connected());
    EXPECT_TRUE(sim.commands().empty());
}

TEST_F(LinkWithPhone, PortErrorsAreReported)
{
    startPhone(1, false);
    const QString crlf = QStringLiteral("\r\n");

    // Busy: another user holds the terminal.
    LinkPort other;
    other.CommPort(1);
    other.Settings(QStringLiteral("2400,n,8,1"));
    ASSERT_EQ(other.PortOpen(true), 0);
    link.connect();
    EXPECT_FALSE(link.connected());
    other.PortOpen(false);

    // Missing device.
    ASSERT_TRUE(mirla::ini::writeString(::Settings().SettingsFile, QStringLiteral("Setup"),
                                        QStringLiteral("ComDevice1"), folder + QStringLiteral("no-such-tty")));
    link.connect();
    EXPECT_FALSE(link.connected());

    // Port 3 has no "ComDevice3": the system's third serial device, which
    // this machine may or may not have; either way no telephone answers.
    EXPECT_EQ(LinkPort::devicePath(3), QStringLiteral("/dev/ttyS2"));

    // No port object at all.
    link.setLinkObjects(nullptr, nullptr);
    link.connect();
    EXPECT_FALSE(link.connected());

    EXPECT_EQ(messages(),
              (QStringList{text(2001) + QStringLiteral("1:") + crlf + text(2002),
                           text(2001) + QStringLiteral("1:") + crlf + text(2004), text(2000)}));
}

// --- Sending ------------------------------------------------------------------------

TEST_F(LinkBase, ClosedLinkShowsItsNoticeOnceAndSendsNothing)
{
    EXPECT_EQ(link.sendCommand(QStringLiteral("AT")), 0);
    EXPECT_EQ(messages(), QStringList{text(2000)});
    EXPECT_EQ(link.sendCommandWaitOK(QStringLiteral("AT")), 0); // no second try
    EXPECT_EQ(messages().size(), 2);
    EXPECT_FALSE(traceLog().contains(QStringLiteral("OUT:")));

    // Inside a notice scope the notice shows once; the rest goes to the log.
    bool shown = false;
    {
        mirla::ClosedLinkNoticeScope scope(shown);
        link.sendCommand(QStringLiteral("AT"));
        link.sendCommand(QStringLiteral("AT"));
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(messages().size(), 3);
    EXPECT_TRUE(debugLog().contains(QStringLiteral("Zadad30: link closed")));
}

TEST_F(LinkWithPhone, LineEndsInsideACommandNeverMakeASecondCommand)
{
    startPhone(1);
    EXPECT_EQ(link.sendCommand(QStringLiteral("ATPSMSNTXA,Büro\r\nAT&F\nN")), 1);
    EXPECT_EQ(link.sendCommandWaitOK(QStringLiteral("AT")), 1);
    EXPECT_EQ(sim.commands(),
              (Commands{"ATPSMSNTXA,B\xfcro"
                        "AT&FN",
                        "AT"}));
    EXPECT_TRUE(traceLog().contains(QStringLiteral("OUT:\tATPSMSNTXA,BüroAT&FN\r\n")));
}

TEST_F(LinkWithPhone, StaleOkNeverAnswersAndMuteGivesUpAfterTwoTries)
{
    startPhone(1);
    link.receiveData(QStringLiteral("OK\r\n"));
    EXPECT_TRUE(link.okReceived());
    sim.command("mute on");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(link.sendCommandWaitOK(QStringLiteral("ATTU")), 0);
    // Two tries, each waited out (a loaded machine only lengthens them; the
    // commands show there was no third).
    EXPECT_GE(t.elapsed(), 2500);
    EXPECT_EQ(sim.commands(), (Commands{"ATTU", "ATTU"}));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(LinkWithPhone, ReplyInChunksAndWithGapsStillAcknowledges)
{
    startPhone(1);
    sim.command("delay 300");
    EXPECT_EQ(link.sendCommandWaitOK(QStringLiteral("AT")), 1);
    sim.command("delay 0");
    sim.command("raw " + std::string("4f"));
    link.receiveData({}); // nothing yet
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        runPendingEvents();
    EXPECT_EQ(link.receiveBuffer(), QStringLiteral("O"));
    sim.command("raw 4b0d0a");
    t.restart();
    while (t.elapsed() < 300)
        runPendingEvents();
    EXPECT_TRUE(link.receiveBuffer().isEmpty());
}

// CPU time this process has used, in milliseconds.
long cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Lets the event loop run for ms without polling it.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The simulated telephone keeps what the terminal cannot take yet and sends
// it once the other end reads: long lines arrive whole, in order, however
// late the reader comes.
TEST_F(LinkWithPhone, TheSimulatorsLongLinesArriveWholeAtAReaderThatComesLate)
{
    startPhone(1, false);
    const int fd = ::open(sim.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string sent;
    for (char c : {'a', 'b', 'c'})
        sent += std::string(10015, c) + "\r\n";
    sent += "OK\r\n";
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : sent) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    ASSERT_EQ(sim.command("raw " + hex), "OK");
    // Nobody reads for a while: the terminal fills up.
    QThread::msleep(500);
    std::string got;
    QElapsedTimer t;
    t.start();
    while (got.size() < sent.size() && t.elapsed() < 5000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the bytes in order";
}

TEST_F(LinkWithPhone, LostLineClosesTheLinkOnceAndLeavesTheProcessIdle)
{
    startPhone(1);
    const int refreshes = main.statusRefreshes;
    sim.stop(); // the telephone end of the line goes away

    const long before = cpuMs();
    runEventLoop(3000);
    const long used = cpuMs() - before;
    // Waiting costs next to nothing; a loop woken again and again by the
    // hung-up line takes all the time it gets (on a busy machine at least a
    // share of it).
    EXPECT_LT(used, 600) << "ms of CPU time in 3 s";

    EXPECT_FALSE(link.connected());
    EXPECT_FALSE(port.PortOpen());
    EXPECT_GT(main.statusRefreshes, refreshes);
    EXPECT_EQ(messages(), QStringList{text(2000)});
    EXPECT_EQ(debugLog().count(QStringLiteral("hung up")), 1);
    // Later commands report the closed link.
    EXPECT_EQ(link.sendCommandWaitOK(QStringLiteral("AT")), 0);
    EXPECT_EQ(messages(), (QStringList{text(2000), text(2000)}));

    // A telephone on the line again: the link opens as before.
    ASSERT_TRUE(sim.start(folder, 1));
    ASSERT_TRUE(mirla::ini::writeString(::Settings().SettingsFile, QStringLiteral("Setup"),
                                        QStringLiteral("ComDevice1"), sim.path()));
    link.connect();
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(link.sendCommandWaitOK(QStringLiteral("AT")), 1);
}

// The line goes away while a command waits for its reply: the wait ends, the
// user is told once.
TEST_F(LinkWithPhone, LostLineEndsTheWaitAndIsToldOnce)
{
    startPhone(1);
    sim.command("mute on");
    QTimer::singleShot(300, [this] { sim.stop(); });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(link.sendCommandWaitOK(QStringLiteral("AT")), 0);
    EXPECT_LT(t.elapsed(), 2000) << "no second try on a closed link";
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(messages(), QStringList{text(2000)});
}

TEST_F(LinkWithPhone, CallReportingByModel)
{
    startPhone(1);
    link.setCallReporting(true);
    EXPECT_EQ(link.sendCommandWaitOK(QStringLiteral("AT")), 1);
    EXPECT_EQ(sim.command("state"), "OK echo=0 reporting=1");
    calls.translated.clear();
    ASSERT_EQ(sim.command("event [CALL_I_BEGIN]0301234"), "OK");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000 && calls.translated.isEmpty())
        runPendingEvents();
    EXPECT_EQ(calls.translated, QStringList{QStringLiteral("2030new:[CALL_I_BEGIN]0301234")});
    link.setCallReporting(false);
    link.sendCommandWaitOK(QStringLiteral("AT"));
    EXPECT_EQ(sim.commands(), (Commands{"ATS0=135", "AT", "ATS0=0", "AT"}));
}

TEST_F(LinkWithPhone, CallReportingOfTheZadad22WaitsForOk)
{
    startPhone(4);
    link.setCallReporting(true);
    EXPECT_EQ(sim.commands(), (Commands{"ATQ0"}));
    EXPECT_TRUE(link.okReceived());
}

// --- Receiving ----------------------------------------------------------------------

TEST_F(LinkBase, FramingOfReceivedText)
{
    ::Settings().PhoneType = 2;
    struct Case {
        std::vector<const char*> chunks;
        QStringList lines;
        const char* left;
    } cases[] = {
        {{"[RI", "NG]1\r\n"}, {QStringLiteral("40:[RING]1")}, ""},
        {{"[A]\r\n[B]\r\n"}, {QStringLiteral("40:[A]"), QStringLiteral("40:[B]")}, ""},
        {{"[A]\r", "\n"}, {QStringLiteral("40:[A]")}, ""},
        {{"[A]\r[B]\n[C]"}, {}, "[A]\r[B]\n[C]"},
        {{"\r\n"}, {QStringLiteral("40:")}, ""},
    };
    for (const auto& c : cases) {
        Zadad30 fresh;
        calls.translated.clear();
        for (const char* chunk : c.chunks)
            fresh.receiveData(QString::fromLatin1(chunk));
        EXPECT_EQ(calls.translated, c.lines) << c.chunks[0];
        EXPECT_EQ(fresh.receiveBuffer(), QString::fromLatin1(c.left)) << c.chunks[0];
    }
    EXPECT_TRUE(traceLog().contains(QStringLiteral("IN:\t\r\n")));

    // A NUL inside a line is just a character of it.
    calls.translated.clear();
    link.receiveData(QStringLiteral("x") + QChar(0) + QStringLiteral("y\r\n"));
    EXPECT_EQ(calls.translated, QStringList{QStringLiteral("40:x") + QChar(0) + QStringLiteral("y")});
}

TEST_F(LinkBase, EndlessLineIsDroppedAndTheNextLineArrives)
{
    ::Settings().PhoneType = 2;
    const QString chunk(1000, QLatin1Char('x'));
    for (int i = 0; i < 10; ++i)
        link.receiveData(chunk);
    EXPECT_LE(link.receiveBuffer().size(), Zadad30::kMaxLine);
    link.receiveData(chunk + QStringLiteral("\r"));
    link.receiveData(QStringLiteral("\n[RING]5\r\n"));
    EXPECT_EQ(calls.translated, QStringList{QStringLiteral("40:[RING]5")});
    EXPECT_EQ(debugLog().count(QStringLiteral("characters dropped")), 1);
}

// Lines beyond the bound go, lines within it arrive, whatever the chunks.
TEST_F(LinkBase, LineBoundHoldsHoweverTheTextIsCut)
{
    ::Settings().PhoneType = 2;
    const QString max(Zadad30::kMaxLine, QLatin1Char('7'));
    const QString over = max + QLatin1Char('7');
    const QString crlf = QStringLiteral("\r\n");
    const QString good = QStringLiteral("[RING]5") + crlf;
    struct Case {
        const char* name;
        QStringList chunks;
        bool longLineArrives;
    } cases[] = {
        {"too long, one chunk", {over + crlf + good}, false},
        {"too long, cut before its end", {over.left(100), over.mid(100) + crlf + good}, false},
        {"too long, CR and LF apart", {over + QLatin1Char('\r'), QLatin1Char('\n') + good}, false},
        {"at the bound, one chunk", {max + crlf + good}, true},
        {"at the bound, cut before its end", {max.left(4000), max.mid(4000) + crlf + good}, true},
        {"at the bound, CR and LF apart", {max + QLatin1Char('\r'), QLatin1Char('\n') + good}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Zadad30 fresh;
        calls.translated.clear();
        for (const QString& chunk : c.chunks)
            fresh.receiveData(chunk);
        QStringList expected;
        if (c.longLineArrives)
            expected << QStringLiteral("40:") + max;
        expected << QStringLiteral("40:[RING]5");
        EXPECT_EQ(calls.translated, expected);
        EXPECT_TRUE(fresh.receiveBuffer().isEmpty());
    }
    EXPECT_EQ(debugLog().count(QStringLiteral("characters dropped")), 3);
}

// A ringing line with a huge number that comes in one read from the port
// never reaches the call handling.
TEST_F(LinkWithPhone, OverlongLineInOneReadIsDropped)
{
    startPhone(1);
    poll.stop();
    calls.translated.clear();
    const std::string line = "[RING]" + std::string(10000, '5') + "\r\n[RING]0301\r\n";
    std::string hex;
    for (unsigned char ch : line) {
        static const char* d = "0123456789abcdef";
        hex += d[ch >> 4];
        hex += d[ch & 15];
    }
    ASSERT_EQ(sim.command("raw " + hex), "OK");
    // Everything is at the port before the link fetches it, as after a slow
    // poll.
    waitUntil(linkNow(), 0.6, {});
    link.pollSerial();
    EXPECT_EQ(calls.translated, QStringList{QStringLiteral("2030new:[RING]0301")});
    EXPECT_EQ(debugLog().count(QStringLiteral("characters dropped")), 1);
}

TEST_F(LinkBase, DispatchByModelAndLineFormat)
{
    ProgramSettings& s = ::Settings();
    s.PhoneType = 0;
    link.dispatchLine(QStringLiteral("[CALL_I_BEGIN]1"));
    EXPECT_EQ(s.PhoneType, 1);
    link.dispatchLine(QStringLiteral("[CALL_I]2"));
    EXPECT_EQ(s.PhoneType, 0);
    link.dispatchLine(QStringLiteral("[RING]3"));
    EXPECT_EQ(s.PhoneType, 0);

    s.PhoneType = 3;
    s.SelFirmware = 1;
    link.dispatchLine(QStringLiteral("[CALL_O]4"));
    EXPECT_EQ(s.SelFirmware, 0);
    link.dispatchLine(QStringLiteral("[CALL_O_END]5"));
    EXPECT_EQ(s.SelFirmware, 1);
    s.SelFirmware = 7;
    link.dispatchLine(QStringLiteral("[RING]6")); // no translator for an unknown firmware
    s.PhoneType = 4;
    link.dispatchLine(QStringLiteral("RING ,A,7"));

    // Over TAPI only lines beginning with "AT" reach a translator.
    s.USETAPI = 1;
    link.dispatchLine(QStringLiteral("RING ,A,8"));
    link.dispatchLine(QStringLiteral("ATNS 9"));
    s.USETAPI = 0;

    EXPECT_EQ(calls.translated,
              (QStringList{QStringLiteral("2030new:[CALL_I_BEGIN]1"), QStringLiteral("30old:[CALL_I]2"),
                           QStringLiteral("30old:[RING]3"), QStringLiteral("30old:[CALL_O]4"),
                           QStringLiteral("2030new:[CALL_O_END]5"), QStringLiteral("22:RING ,A,7"),
                           QStringLiteral("22:ATNS 9")}));
}

TEST_F(LinkBase, TranslatorErrorsStayInTheDispatcher)
{
    struct Throwing : mirla::testing::FakeCallHandling {
        void translate40(const QString&) override { throw std::runtime_error("bad line"); }
    } throwing;
    mirla::Services().callHandling = &throwing;
    ::Settings().PhoneType = 2;
    EXPECT_NO_THROW(link.receiveData(QStringLiteral("[RING]1\r\nOK\r\n")));
    EXPECT_TRUE(link.okReceived());
}

TEST_F(LinkBase, ProgressOnTheOpenWindows)
{
    mirla::testing::FakeLinkWindow book(mirla::LinkWindow::Kind::Phonebook);
    mirla::testing::FakeLinkWindow editor(mirla::LinkWindow::Kind::Konfig);
    mirla::testing::FakeLinkWindow mainWin(mirla::LinkWindow::Kind::Main);
    mirla::registerLinkWindow(&book);
    mirla::registerLinkWindow(&editor);
    mirla::registerLinkWindow(&mainWin);
    link.setLineCount(7);
    link.setProgress(150);
    link.setProgress(100);
    link.setProgress(-1);
    link.setProgress(30);
    mirla::unregisterLinkWindow(&book);
    mirla::unregisterLinkWindow(&editor);
    mirla::unregisterLinkWindow(&mainWin);
    link.setProgress(5);
    EXPECT_EQ(book.bars, (QList<int>{49, 100, 100, 30}));
    EXPECT_EQ(editor.bars, (QList<int>{49, 100, 100, 30}));
    EXPECT_EQ(book.statusCalls, 4);
    EXPECT_EQ(mainWin.dialToggles, 4);
    // The "Anzahl" panel counts only during a phonebook load.
    EXPECT_EQ(book.counts, (QStringList{{}, {}, {}, {}}));
}

TEST_F(LinkBase, PinNeverReachesTheTrace)
{
    ::Settings().PhoneType = 1;
    link.receiveData(QStringLiteral("ATPSTABPIN,4711\r\n"));
    EXPECT_EQ(one->strPIN(), QStringLiteral("4711"));
    const QString trace = traceLog();
    EXPECT_TRUE(trace.contains(QStringLiteral("IN:\tATPSTABPIN,****")));
    EXPECT_FALSE(trace.contains(QStringLiteral("4711")));
    EXPECT_EQ(maskPin(QStringLiteral("OUT ATPSTABPIN;1234")), QStringLiteral("OUT ATPSTABPIN;****"));
    EXPECT_EQ(maskPin(QStringLiteral("ATPSTABPIN")), QStringLiteral("ATPSTABPIN"));
}

TEST(LinkWait, WaitsOnTheMonotonicClockWithEventsRunning)
{
    int fired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(20);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(waitUntil(linkNow(), 0.25, {}), WaitEnd::TimedOut);
    EXPECT_GE(t.elapsed(), 210);
    // Ended, not held: far below the 10 s of the wait below.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_GE(fired, 5);
    t.restart();
    EXPECT_EQ(waitUntil(linkNow(), 10, [&] { return fired >= 8; }), WaitEnd::Done);
    EXPECT_LT(t.elapsed(), 2000);
}

// The program's end cuts each kind of wait short, though the telephone would
// keep it waiting far longer, and says so: a cut wait is no time-out.
TEST(LinkWait, TheProgramsEndCutsEveryKindOfWaitShortAsCancelled)
{
    struct Case {
        const char* name;
        std::function<WaitEnd()> wait;
        WaitEnd expected;
    };
    double lastLine = 0;
    const Case cases[] = {
        {"a reply that never comes", [] { return waitUntil(linkNow(), 10, [] { return false; }); }, WaitEnd::Cancelled},
        {"a pause",
         [] {
             pauseMs(8000);
             return WaitEnd::Cancelled;
         },
         WaitEnd::Cancelled},
        {"a listing whose lines keep coming",
         [&lastLine] {
             lastLine = linkNow();
             return waitWhileLinesCome(lastLine, 0.5, [] { return false; });
         },
         WaitEnd::Cancelled},
        {"a wait in a transfer, and the next one in it",
         [] {
             const TransferCut cut;
             const WaitEnd first = waitUntil(linkNow(), 10, [] { return false; });
             QElapsedTimer t;
             t.start();
             const WaitEnd next = waitUntil(linkNow(), 10, [] { return false; });
             EXPECT_EQ(next, WaitEnd::Cancelled);
             EXPECT_LT(t.elapsed(), 500) << "the transfer's next wait ends at once";
             EXPECT_TRUE(cut.cut());
             EXPECT_TRUE(transferCut());
             return first;
         },
         WaitEnd::Cancelled},
    };
    for (const Case& c : cases) {
        // A line every 50 ms; a listing that went on for good would still
        // end after 8 s, so a fault fails the test rather than hang it.
        QTimer lines;
        QObject::connect(&lines, &QTimer::timeout, [&] { lastLine = linkNow(); });
        lines.start(50);
        QTimer::singleShot(8000, &lines, &QTimer::stop);
        QTimer::singleShot(200, [] { mirla::EndRunningWaits(); });
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(c.wait(), c.expected) << c.name;
        EXPECT_LT(t.elapsed(), 3000) << c.name;
        EXPECT_FALSE(transferCut()) << c.name;
    }
    // Outside a transfer, a wait that starts after the end runs as usual.
    EXPECT_EQ(waitUntil(linkNow(), 0.1, {}), WaitEnd::TimedOut);
}

} // namespace
} // namespace mirla::phonelink::test

namespace mirla::phonelink::test {
namespace {

// A service provider that records what the link asks of it.
class FakeTapi : public TapiTransport {
public:
    bool found = true;
    std::int32_t openResult = 0;
    QStringList sent;
    int konfigRequests = 0, ends = 0, closes = 0;
    void init() override { available_ = found; }
    bool available() const override { return available_; }
    QString statusText() const override { return QStringLiteral("No Devices"); }
    std::int32_t openLine() override { return openResult; }
    std::int32_t hLine() const override { return openResult >= 0 ? 7 : 0; }
    void closeLine() override { ++closes; }
    void shutdown() override { available_ = false; }
    void appDataSend(const QString& text) override { sent << text; }
    void getPhoneBook() override { }
    void getKonfig() override { ++konfigRequests; }
    void getKonfigPhonebookEnd() override { ++ends; }
    int hangup() override { return 0; }
    int answer() override { return 0; }
    void processMessages() override { }
    std::int32_t showLineConfigDialog(QObject*) override { return 0; }

private:
    bool available_ = false;
};

TEST_F(LinkBase, TapiTransport)
{
    ::Settings().USETAPI = 1;
    const QString crlf = QStringLiteral("\r\n");

    // As shipped: TAPI starts and has no devices.
    ASSERT_TRUE(modWinaux::SingleInit());
    link.connect();
    EXPECT_FALSE(link.connected());
    EXPECT_FALSE(link.tapiAvailable());
    EXPECT_EQ(link.showLineConfigDialog(nullptr), tapi::LINEERR_BADDEVICEID);
    modWinaux::SingleExit();

    FakeTapi tapi;
    link.setTapi(&tapi);
    tapi.openResult = kLineErrAllocated;
    link.connect();
    tapi.openResult = kLineErrNoDevice;
    link.connect();
    EXPECT_FALSE(link.connected());

    tapi.openResult = 0;
    link.connect(); // no probe over TAPI
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(link.checkPhone(), 1);
    EXPECT_TRUE(tapi.sent.isEmpty());
    EXPECT_EQ(link.sendCommand(QStringLiteral("ATNG")), 1);
    link.setCallReporting(true); // nothing over TAPI
    EXPECT_EQ(tapi.sent, QStringList{QStringLiteral("ATNG\r")});

    // The read asks the provider, without probes, and ends after the idle time.
    EXPECT_TRUE(link.konfigGet());
    EXPECT_EQ(tapi.konfigRequests, 1);
    EXPECT_EQ(tapi.ends, 1);

    link.disconnect();
    EXPECT_EQ(tapi.closes, 1);
    link.tapiShutdown();
    EXPECT_FALSE(link.tapiAvailable());

    EXPECT_EQ(messages(),
              (QStringList{text(2007) + QStringLiteral(" No Devices") + crlf + text(2008),
                           text(2007) + crlf + text(2002), text(2007) + crlf + text(2003)}));
}

// Missing rights on the device are no "port in use". Opened by an ordinary
// user, since root passes every permission check; the device is closed to
// everybody, so without root its owner may not open it either.
TEST_F(LinkWithPhone, MissingRightsAreAnOtherError)
{
    startPhone(1, false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Mirla.ini"));
    ASSERT_TRUE(mirla::ini::writeString(ini, QStringLiteral("Setup"), QStringLiteral("ComDevice1"), sim.path()));
    for (const QString& p : {dir.path(), ini})
        ASSERT_TRUE(mirla::testing::giveToUser(QFile::encodeName(p).toStdString()));
    ASSERT_EQ(chmod(QFile::encodeName(sim.path()).constData(), 0), 0);
    const auto otherError = mirla::testing::runAsUser([&] {
        ::Settings().SettingsFile = ini;
        LinkPort p;
        p.CommPort(1);
        p.Settings(QStringLiteral("2400,n,8,1"));
        return p.PortOpen(true) == LinkPort::kOtherError;
    });
    ASSERT_TRUE(otherError.has_value()) << "could not run as an ordinary user";
    EXPECT_TRUE(*otherError);
}

} // namespace
} // namespace mirla::phonelink::test

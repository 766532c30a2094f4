// Questions to desktop services on buses that fail in each way a desktop's
// bus fails: one that takes connections and never answers, one whose daemon
// is stopped, one that is not there, and one that answers. Each step ends
// within its own limit, and while a question hangs Qt's own D-Bus
// connections are not held behind it (the accessibility bridge connects
// through them on the user-interface thread).
#include "common/busprobe.h"
#include "tests/testbus.h"

#include "app/common/testing/needtool.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace mirla {
namespace {

using testing::SilentBusSocket;
using testing::TestBus;

// What each step waits at most, and what it may take beyond that on a
// loaded machine.
constexpr int kLimitMs = 1500;
constexpr int kMarginMs = 2000;

// A step whose own bound fails would hang its test until the test runner's
// time limit, which names no case. The watchdog ends the process first,
// naming the case, once the test has run far past its steps' limits.
constexpr int kWatchdogMs = 30000;

class Watchdog {
public:
    Watchdog()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name_ = std::string(info->test_suite_name()) + "." + info->name();
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, std::chrono::milliseconds(kWatchdogMs), [this] { return ended_; })) {
                std::fprintf(stderr, "[  FAILED  ] %s: still running after %d ms, far past its steps' limits\n",
                             name_.c_str(), kWatchdogMs);
                std::fflush(stderr);
                std::_Exit(1);
            }
        });
    }
    ~Watchdog()
    {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string name_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool ended_ = false;
    std::thread thread_;
};

enum class Kind { NeverAnswers, DaemonStopped, NotThere, Answers };

struct BusCase {
    const char* name;
    Kind kind;
    BusAnswer hello;
};

const BusCase kBuses[] = {
    {"NeverAnswers", Kind::NeverAnswers, BusAnswer::Silent},
    {"DaemonStopped", Kind::DaemonStopped, BusAnswer::Silent},
    {"NotThere", Kind::NotThere, BusAnswer::Absent},
    {"Answers", Kind::Answers, BusAnswer::Answered},
};

class BusProbeTest : public ::testing::TestWithParam<BusCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        switch (GetParam().kind) {
        case Kind::NeverAnswers:
            silent = std::make_unique<SilentBusSocket>(folder.filePath(QStringLiteral("silent")));
            address = silent->address();
            break;
        case Kind::DaemonStopped:
        case Kind::Answers:
            address = bus.start(folder.path());
            if (address.isEmpty()) {
                MIRLA_NEED_TOOL_OR_SKIP("no dbus-daemon (scripts/deps.sh installs it)");
            }
            if (GetParam().kind == Kind::DaemonStopped) {
                ASSERT_TRUE(bus.stopDaemon());
            }
            break;
        case Kind::NotThere:
            address = QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("nobody"));
            break;
        }
        ASSERT_FALSE(address.isEmpty());
    }

    Watchdog watchdog;
    QTemporaryDir folder;
    TestBus bus;
    std::unique_ptr<SilentBusSocket> silent;
    QString address;
};

// The connection's hello and a question over it: each ends within its
// limit with what the bus did.
TEST_P(BusProbeTest, EachStepEndsWithinItsLimit)
{
    QElapsedTimer t;
    t.start();
    BusLink link(address, kLimitMs);
    EXPECT_EQ(link.state(), GetParam().hello);
    EXPECT_LT(t.elapsed(), kLimitMs + kMarginMs);

    QVariant owner;
    t.restart();
    const BusAnswer a = link.call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"),
                                  {QStringLiteral("org.freedesktop.DBus")}, kLimitMs, owner);
    EXPECT_LT(t.elapsed(), kLimitMs + kMarginMs);
    EXPECT_EQ(a, GetParam().hello);
    if (GetParam().kind == Kind::Answers) {
        EXPECT_EQ(owner.toString(), QStringLiteral("org.freedesktop.DBus"));
        // A name nobody holds is not there; a name that no bus takes is not
        // sent.
        QVariant none;
        EXPECT_EQ(link.call(QStringLiteral("org.example.Nobody"), QStringLiteral("/"),
                            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"), {}, kLimitMs, none),
                  BusAnswer::Absent);
        EXPECT_EQ(link.call(QStringLiteral("not a name"), QStringLiteral("/"),
                            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"), {}, kLimitMs, none),
                  BusAnswer::Absent);
    }
}

// A probe of the session bus at this address: its answer comes within its
// limit, and meanwhile a Qt D-Bus connect on this thread is answered at
// once (the accessibility bridge makes one on the user-interface thread).
TEST_P(BusProbeTest, AProbeHoldsNoQtConnection)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    BusProbe probe(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                   QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("IsStatusNotifierHostRegistered"),
                   kLimitMs);
    // The probe is under way.
    QThread::msleep(200);
    QElapsedTimer t;
    t.start();
    const QString name = QStringLiteral("busprobe-test-") + QString::fromLatin1(GetParam().name);
    (void)QDBusConnection::connectToBus(QStringLiteral("unix:path=/dev/null"), name);
    QDBusConnection::disconnectFromBus(name);
    EXPECT_LT(t.elapsed(), 1000) << "a Qt D-Bus connect waited for the probe";
    const BusAnswer a = probe.waitFor(kLimitMs + kMarginMs);
    EXPECT_NE(a, BusAnswer::Pending);
    // Nobody holds the name on a bus that answers.
    EXPECT_EQ(a, GetParam().hello == BusAnswer::Answered ? BusAnswer::Absent : GetParam().hello);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

INSTANTIATE_TEST_SUITE_P(, BusProbeTest, ::testing::ValuesIn(kBuses),
                         [](const ::testing::TestParamInfo<BusCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace mirla

int main(int argc, char** argv)
{
    // Qt's D-Bus connections want the application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

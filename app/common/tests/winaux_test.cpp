// Messages posted to winaux registrations: queued to the registering thread's
// event loop, in order, and dropped once the registration has ended.
#include "common/auxiliary.h"
#include "testing/fakeservices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace mirla::testing;

namespace {

// 1027 lies between these two numbers but is not one the registrations ask for.
constexpr std::int32_t kMsgA = 1025;
constexpr std::int32_t kMsgB = 1029;

// Runs the event loop until done() holds or two seconds pass.
template <typename Done> bool spinUntil(Done done)
{
    // Each pass waits at most 10 ms for events; the final done() reports success even when it held
    // only at the deadline.
    QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void spinBriefly()
{
    // Several passes, so that events queued by callbacks during one pass are delivered too.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class WinauxPostTest : public ::testing::Test {
protected:
    void SetUp() override { winaux::Reset(); }
    // Ending the module's registration, forgetting all others and draining the queue keep one
    // test's posts out of the next.
    void TearDown() override
    {
        modWinaux::SingleExit();
        winaux::Reset();
        spinBriefly();
    }

    // What the callbacks saw, in order: message and first parameter.
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;
    // The callback's result, 7, is what Send hands back.
    std::int32_t Register()
    {
        return winaux::SingleInit(
            [this](std::int32_t msg, std::int32_t w, std::int32_t) {
                seen.emplace_back(msg, w);
                return 7;
            },
            QStringLiteral("TestWindow"), kMsgA, kMsgB);
    }
};

TEST_F(WinauxPostTest, PostReturnsAtOnceAndTheCallbackRunsFromTheEventLoop)
{
    const std::int32_t h = Register();
    // Post returns 1 for a known handle whatever the message, and 0 for a handle never issued.
    EXPECT_EQ(winaux::Post(h, kMsgA, 1, 0), 1);
    EXPECT_EQ(winaux::Post(h, 1027, 2, 0), 1); // not one of its messages: taken, never delivered
    EXPECT_EQ(winaux::Post(h + 100, kMsgA, 3, 0), 0);
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
    // Extra passes give the 1027 post its chance to arrive, proving it is never delivered.
    spinBriefly();
    EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{{kMsgA, 1}}));

    // The direct call runs inside the caller and gives the callback's result.
    EXPECT_EQ(winaux::Send(h, kMsgB, 4, 0), 7);
    EXPECT_EQ(seen.back(), std::make_pair(kMsgB, 4));
    EXPECT_EQ(winaux::Send(h, 1027, 5, 0), 0);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(WinauxPostTest, APostFromInsideTheCallbackRunsAfterIt)
{
    std::vector<QString> trace;
    // Captured by reference, so the callback sees the handle assigned after SingleInit returns.
    std::int32_t h = 0;
    h = winaux::SingleInit(
        [&](std::int32_t msg, std::int32_t, std::int32_t) {
            trace.push_back(QStringLiteral("begin %1").arg(msg));
            if (msg == kMsgA)
                winaux::Post(h, kMsgB, 0, 0);
            trace.push_back(QStringLiteral("end %1").arg(msg));
            return 0;
        },
        QStringLiteral("TestWindow"), kMsgA, kMsgB);
    winaux::Post(h, kMsgA, 0, 0);
    ASSERT_TRUE(spinUntil([&] { return trace.size() == 4; }));
    // The inner Post is queued behind the running callback instead of running inside it.
    EXPECT_EQ(trace, (std::vector<QString>{"begin 1025", "end 1025", "begin 1029", "end 1029"}));
}

TEST_F(WinauxPostTest, PostsFromAnotherThreadArriveOnTheRegisteringThreadInOrder)
{
    std::vector<std::int32_t> order;
    std::vector<QThread*> threads;
    const std::int32_t h = winaux::SingleInit(
        [&](std::int32_t, std::int32_t w, std::int32_t) {
            order.push_back(w);
            threads.push_back(QThread::currentThread());
            return 0;
        },
        QStringLiteral("TestWindow"), kMsgA, kMsgB);
    constexpr int kCount = 500;
    std::thread poster([h] {
        for (int i = 0; i < kCount; ++i)
            winaux::Post(h, i % 2 ? kMsgA : kMsgB, i, 0);
    });
    // Joining first means all 500 posts are queued before any delivery, so order rests on the
    // queue alone.
    poster.join();
    ASSERT_TRUE(spinUntil([&] { return order.size() == kCount; })) << order.size();
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(order[i], i);
    for (QThread* t : threads)
        ASSERT_EQ(t, QThread::currentThread());
}

TEST_F(WinauxPostTest, APostToARegistrationEndedBeforeDeliveryDoesNothing)
{
    // Ended by the program before the loop runs.
    std::int32_t h = Register();
    winaux::Post(h, kMsgA, 1, 0);
    // SingleExit returns 1 for a live registration; the message already queued is then dropped.
    EXPECT_EQ(winaux::SingleExit(h), 1);
    spinBriefly();
    EXPECT_TRUE(seen.empty());

    // Ended by an earlier message's callback, which runs the loop itself.
    std::int32_t self = 0;
    self = winaux::SingleInit(
        [&](std::int32_t msg, std::int32_t w, std::int32_t) {
            seen.emplace_back(msg, w);
            if (w == 1) {
                winaux::SingleExit(self);
                // The nested loop would deliver the second post right here if ending the
                // registration did not drop it.
                spinBriefly();
            }
            return 0;
        },
        QStringLiteral("TestWindow"), kMsgA, kMsgB);
    winaux::Post(self, kMsgA, 1, 0);
    winaux::Post(self, kMsgA, 2, 0);
    spinBriefly();
    EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{{kMsgA, 1}}));

    // Forgotten wholesale: a later registration never receives what was
    // posted to the old one.
    seen.clear();
    h = Register();
    winaux::Post(h, kMsgA, 3, 0);
    winaux::Reset();
    // The new registration may get a handle equal to the old one; the old post must still not
    // reach it.
    const std::int32_t again = Register();
    spinBriefly();
    EXPECT_TRUE(seen.empty()) << "handle " << again;
}

TEST_F(WinauxPostTest, PollRunsTheTapiPumpFromTheEventLoop)
{
    FakePhoneLink link;
    mirla::ServiceSet set;
    set.phoneLink = &link;
    ScopedServices services(set);
    // With a fake phone link installed, the module registers and gets a nonzero handle.
    EXPECT_TRUE(modWinaux::SingleInit());
    EXPECT_TRUE(modWinaux::Registered());
    EXPECT_NE(modWinaux::Handle(), 0);
    modWinaux::Poll();
    // Poll only queues the pump; it runs once the loop turns.
    EXPECT_EQ(link.processed, 0);
    ASSERT_TRUE(spinUntil([&] { return link.processed == 1; }));
    winaux::Post(modWinaux::Handle(), modWinaux::kMsgInit, 0, 0);
    winaux::Post(modWinaux::Handle(), 1027, 0, 0);
    spinBriefly();
    // Neither the init message nor an unregistered one runs the pump.
    EXPECT_EQ(link.processed, 1);
    EXPECT_EQ(modWinaux::Callback(1025, 0, 0), 0);
    EXPECT_EQ(modWinaux::SingleExit(), 1);
    EXPECT_FALSE(modWinaux::Registered());
    // A second SingleExit finds nothing registered and returns 0; a Poll after that does not pump.
    EXPECT_EQ(modWinaux::SingleExit(), 0);
    modWinaux::Poll();
    spinBriefly();
    EXPECT_EQ(link.processed, 1);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // gtest strips its own flags first; the application object must exist before any test runs the
    // event loop.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

// The application object's view of nested event loops and how the program's
// end asks them to finish.
#include "widgets/nestedloops.h"

#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace mirla {
namespace {

// Runs `probe` from a timer that the test's own event loop delivers, after
// `around` has set up what the probe runs inside of; the probe's answer.
bool seenFromATimer(const std::function<void(const std::function<void()>&)>& around)
{
    std::optional<bool> top;
    QEventLoop own;
    QTimer::singleShot(0, [&] {
        around([&] { top = AtTopLevel(); });
        own.quit();
    });
    own.exec();
    EXPECT_TRUE(top.has_value());
    return top.value_or(true);
}

TEST(NestedLoops, TopLevelOnlyWhereTheProgramsOwnLoopDelivers)
{
    struct Case {
        const char* name;
        std::function<void(const std::function<void()>&)> around;
        bool top;
    };
    const Case cases[] = {
        {"the own loop's timer", [](const std::function<void()>& probe) { probe(); }, true},
        {"a modal dialog's exec",
         [](const std::function<void()>& probe) {
             QDialog box;
             QTimer::singleShot(0, &box, [&] {
                 probe();
                 box.reject();
             });
             box.exec();
         },
         false},
        {"a wait that runs pending events",
         [](const std::function<void()>& probe) {
             bool done = false;
             QTimer::singleShot(0, [&] {
                 probe();
                 done = true;
             });
             while (!done)
                 QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
         },
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seenFromATimer(c.around), c.top) << c.name;
}

// A click passes the platform window before its widget; it counts once.
TEST(NestedLoops, AClickIsDeliveredAtTheTopLevel)
{
    QPushButton button(QStringLiteral("x"));
    std::optional<bool> top;
    QObject::connect(&button, &QPushButton::clicked, [&] { top = AtTopLevel(); });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // As the platform delivers it: to the window, which hands it on.
    QTest::mouseClick(button.windowHandle(), Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(top, std::optional<bool>(true));
}

TEST(NestedLoops, EndingClosesModalBoxesAndRegisteredLoopsOnly)
{
    QDialog open; // not modal, no loop of its own: stays
    open.show();
    int result = -2;
    bool loopEnded = false;
    QTimer::singleShot(0, [&] {
        // A question without a cancel answer refuses its rejection.
        QMessageBox question(QMessageBox::Question, QStringLiteral("q"), QStringLiteral("?"),
                             QMessageBox::Yes | QMessageBox::No);
        QTimer::singleShot(0, [&] {
            QEventLoop wizard;
            const LoopEnd end([&] { wizard.quit(); });
            QTimer::singleShot(0, [] { EndNestedLoops(); });
            wizard.exec();
            loopEnded = true;
        });
        result = question.exec();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result != -2; }, 10000));
    EXPECT_TRUE(loopEnded);
    EXPECT_TRUE(open.isVisible());
}

} // namespace
} // namespace mirla

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    mirla::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The program's start runs its calls before the application object exists
// (Qt opens the display in its constructor, and a display may not answer):
// the engine's thread delivers its timers and posted work without one, and
// what it hands to the windows, a message included, waits for the windows
// instead of running on the engine or on the windows' thread before they
// exist; the application object takes it all once made, and Qt's texts
// come in the language the settings chose meanwhile. One test in its own
// program: the declaration of the windows' thread holds for the process.
#include "calls/callengine.h"
#include "common/prompt.h"
#include "common/qttranslation.h"
#include "common/testing/programfolder.h"
#include "common/testing/scriptedprompt.h"
#include "common/uithread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace {

template <typename Done> bool waitFor(Done done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

TEST(CallsBeforeTheApplication, EngineRunsAndTheWindowsWorkWaitsForThem)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    mirla::testing::TempProgramFolder folder;
    ASSERT_TRUE(folder.enter());
    mirla::testing::ScriptedPrompt prompt;
    mirla::testing::ScopedPrompt installed(prompt);
    QThread* const windows = QThread::currentThread();
    mirla::ui::DeclareUiThread();
    // The settings' language, loaded before the windows, is Qt's language
    // once they come.
    mirla::UseQtTranslation(QStringLiteral("de"));
    mirla::calls::engine::Start();

    // A timer of the engine's fires with no application object.
    std::atomic<int> ticks{0};
    mirla::calls::engine::Post([&ticks] { QTimer::singleShot(10, [&ticks] { ++ticks; }); });
    EXPECT_TRUE(waitFor([&] { return ticks.load() == 1; }, 5000)) << "the engine's timer did not fire";

    // The engine's work for the windows, and a message, are handed over.
    std::atomic<QThread*> viewRanOn{nullptr};
    std::atomic<bool> onUiThreadOnEngine{true};
    ASSERT_TRUE(mirla::calls::engine::Call(
        [&] {
            onUiThreadOnEngine = mirla::ui::OnUiThread();
            mirla::ui::PostView([&viewRanOn] { viewRanOn = QThread::currentThread(); });
            mirla::prompt().message(QStringLiteral("from the engine"), mirla::PromptButtons::Ok,
                                    mirla::PromptIcon::None, {}, nullptr);
        },
        5000));
    EXPECT_FALSE(onUiThreadOnEngine.load());
    // Work the windows' own thread posts, and a box it asks for, wait too:
    // neither runs before the windows exist, not even in RunPosted.
    bool stepRan = false;
    mirla::ui::Post([&stepRan] { stepRan = true; });
    EXPECT_EQ(mirla::prompt().message(QStringLiteral("from the start"), mirla::PromptButtons::YesNo,
                                      mirla::PromptIcon::None, {}, nullptr),
              mirla::PromptResult::No);
    mirla::ui::RunPosted();
    EXPECT_EQ(viewRanOn.load(), nullptr);
    EXPECT_FALSE(stepRan);
    EXPECT_TRUE(prompt.calls.isEmpty());

    // The windows come: everything handed over runs there, in order; the
    // messages reach the message window, no box was asked.
    int argc = 1;
    char name[] = "before_app_test";
    char* argv[] = {name, nullptr};
    {
        QCoreApplication app(argc, argv);
        EXPECT_TRUE(waitFor([&] { return viewRanOn.load() != nullptr && stepRan; }, 5000));
        EXPECT_EQ(viewRanOn.load(), windows);
        EXPECT_EQ(mirla::QtTranslationLanguage(), QStringLiteral("de"));
        EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).isEmpty());
        EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow),
                  QStringList({QStringLiteral("from the engine"), QStringLiteral("from the start")}));
        EXPECT_TRUE(mirla::calls::engine::End(10000));
    }
    folder.leave();
}

} // namespace

// The main() of the window tests: a QApplication on the offscreen platform
// unless another one is set. Listing the tests runs the program outside the
// tests' environment, so the platform cannot be left to that environment.
#include <QApplication>
#include <QByteArray>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A test that runs the program's end asks the application to quit
// (QCoreApplication::exit) while no application loop runs. Qt keeps that
// request for the thread, and every event loop started after it returns at
// once: the modal boxes of the next tests in the process would never show.
// The request is served here, after the test, by the application loop it
// was meant for, so each test starts with none, in whatever order they run.
class QuitLeftOver : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QEventLoop probe;
        QTimer::singleShot(0, &probe, [&probe] { probe.exit(0); });
        if (probe.exec() == 0)
            return;
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuitLeftOver);
    return RUN_ALL_TESTS();
}

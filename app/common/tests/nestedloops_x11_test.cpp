// How the program's end asks nested loops to finish, where only a real
// window system runs them: a drag on an X server of its own (Xvfb).
#include "testing/needtool.h"
#include "widgets/nestedloops.h"

#include <QDrag>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace mirla {
namespace {

// A drag the user still holds when the program's end comes ends as an
// Escape ends it: nothing dropped.
TEST(NestedLoopsX11, EndingCancelsADragInProgress)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        MIRLA_NEED_TOOL_OR_SKIP("no X server available");
    QWidget source;
    source.resize(200, 200);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    QTest::mousePress(source.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    // A drag the end does not reach fails the test rather than hang it.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QDrag::cancel(); });
    giveUp.start(15000);
    QTimer::singleShot(300, [] { EndNestedLoops(); });
    auto* drag = new QDrag(&source);
    auto* data = new QMimeData;
    data->setText(QStringLiteral("0891234"));
    drag->setMimeData(data);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(drag->exec(Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_LT(took.elapsed(), 10000);
}

} // namespace
} // namespace mirla

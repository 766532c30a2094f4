// The main() of the tests that need a real X server: a private Xvfb for the
// whole run, and the program's application object on it. Where Xvfb is
// missing the tests run on the offscreen platform, and those that need X
// skip.
#include "testing/xvfbserver.h"
#include "widgets/nestedloops.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    mirla::testing::XvfbServer server;
    const QByteArray display = server.start();
    qputenv("QT_QPA_PLATFORM", display.isEmpty() ? "offscreen" : "xcb");
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    int rc = 0;
    {
        mirla::Application app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}

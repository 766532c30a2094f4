// The controls' tests need one QApplication for the whole run. They always
// run offscreen, also when the test list is read outside ctest's environment.
#include "common/language.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Texts come from the English library of this build when it is there.
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    return RUN_ALL_TESTS();
}

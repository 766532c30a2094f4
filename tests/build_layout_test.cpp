#include <gtest/gtest.h>

#include <filesystem>

// The program and its libraries run from one folder; everything that loads a
// library by name relies on that.
TEST(BuildLayout, ProgramLivesInTheBinFolder)
{
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(MIRLA_BIN_DIR) / "mirla"));
}

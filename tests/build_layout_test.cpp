#include "app/common/testing/needtool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

// The program and its libraries run from one folder; everything that loads a
// library by name relies on that.
TEST(BuildLayout, ProgramLivesInTheBinFolder)
{
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(MIRLA_BIN_DIR) / "mirla"));
}

// The run command builds only mirla_programs: every program and library in
// the bin folder must be part of it, or a first start would miss one.
TEST(BuildLayout, TheRunCommandsTargetBuildsEverythingInTheBinFolder)
{
    namespace fs = std::filesystem;
    const fs::path bin(MIRLA_BIN_DIR);
    const fs::path build = bin.parent_path();
    if (!fs::exists(build / "build.ninja"))
        MIRLA_NEED_OR_SKIP("not a Ninja build folder (the test command builds with Ninja)");
    const std::string command = "ninja -C '" + build.string() + "' -t query mirla_programs 2>/dev/null";
    std::string query;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;)
            query.append(chunk, n);
        ::pclose(p);
    }
    ASSERT_NE(query.find("mirla_programs:"), std::string::npos) << query;
    int files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(bin)) {
        if (!e.is_regular_file())
            continue;
        ++files;
        EXPECT_NE(query.find("    bin/" + e.path().filename().string() + "\n"), std::string::npos)
            << e.path().filename() << " is not built by the run command";
    }
    EXPECT_GT(files, 0);
}

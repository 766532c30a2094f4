// The build-time converter of the text tables: what it accepts, what it turns
// the texts into, and that it stops the build on a faulty table.
#include "lang_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace langtest;

namespace {

struct Conversion {
    int exitCode;
    std::string output; // the generated source
};

Conversion convert(const TempFolder& folder, const std::string& table)
{
    const fs::path in = folder.path() / "table.txt";
    const fs::path out = folder.path() / "table.cpp";
    std::ofstream(in, std::ios::binary) << table;
    fs::remove(out);
    const std::string command =
        std::string("'") + LANG_TABLEGEN + "' '" + in.string() + "' '" + out.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    Conversion run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
    std::ifstream generated(out, std::ios::binary);
    std::stringstream s;
    s << generated.rdbuf();
    run.output = s.str();
    return run;
}

TEST(TableConverter, TurnsUtf8IntoWindows1252Escapes)
{
    TempFolder folder;
    // Umlauts, the euro sign, a byte Windows-1252 leaves unassigned (kept as
    // the C1 control of the same value), escapes, blanks at the end, CR LF.
    const Conversion run = convert(folder,
                                   "# comment\n"
                                   "\n"
                                   "7\tStra\xc3\x9f"
                                   "e \xe2\x82\xac \xc2\x81\r\n"
                                   "3\tA\\nB\\tC\\\\D \"q\" ?? \n");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find(R"({3, 15, "A\012B\011C\\D \"q\" \077\077 "})"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(R"({7, 10, "Stra\337e \200 \201"})"), std::string::npos) << run.output;
    // Sorted by id.
    EXPECT_LT(run.output.find("{3,"), run.output.find("{7,"));
    EXPECT_NE(run.output.find("kTextCount = 2;"), std::string::npos);
}

TEST(TableConverter, RefusesFaultyTables)
{
    const struct {
        const char* what;
        const char* table;
    } cases[] = {
        {"character outside Windows-1252", "1\t\xe2\x89\xa5\n"},
        {"broken UTF-8", "1\t\xc3\n"},
        {"overlong UTF-8", "1\t\xc0\xaf\n"},
        {"unknown escape", "1\ta\\qb\n"},
        {"backslash at the end", "1\tab\\\n"},
        {"id twice", "1\ta\n1\tb\n"},
        {"id zero", "0\ta\n"},
        {"id too large", "65536\ta\n"},
        {"id not a number", "x1\ta\n"},
        {"no TAB", "1 a\n"},
        {"TAB inside the text", "1\ta\tb\n"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Conversion run = convert(folder, c.table);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.output.empty());
    }
}

} // namespace

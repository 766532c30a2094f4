// Shared helpers of the table store tests: a private folder per test, record
// builders and a runner for the independent dBASE reader.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tabstore.h"

namespace tabtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Each test starts with an empty handle table and closes what it left open.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override { PDB_Init(); }
    void TearDown() override { PDB_Exit(); }
    std::string file(const std::string& name) const { return dir.file(name); }
    TempDir dir;
};

PHB_RECORD phb(const char* name, const char* n1 = "", const char* n2 = "", const char* n3 = "");
EZG_RECORD ezg(double dt, int32_t date, const char* number);
void setText(char* slot, size_t width, const std::string& text);
std::string slotString(const char* slot, size_t width); // up to NUL, blanks trimmed

// Runs /usr/bin/python3 with the script and arguments; returns stdout, and
// fails the test when the interpreter fails.
std::string python(const std::string& script, const std::vector<std::string>& args = {});

std::vector<uint8_t> readFile(const std::string& path);
// Writes the file as another program would, then takes the table store's
// change notices (PDB_FollowChanges): a lookup made next answers for it.
void writeFile(const std::string& path, const std::vector<uint8_t>& data);
bool exists(const std::string& path);

} // namespace tabtest

#define SET(slot, text) ::tabtest::setText(slot, sizeof(slot), text)
#define STR(slot) ::tabtest::slotString(slot, sizeof(slot))

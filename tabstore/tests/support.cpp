/*
 * Helpers shared by the table tests. They provide a temporary folder that is removed with its
 * contents when its object ends, fixed-width text slots filled and read back, and record builders
 * with fixed field values. They also run a script with python3 and return its output, and read and
 * write whole files. writeFile calls PDB_FollowChanges after each write so the library's next
 * lookup takes the changed file into account.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace tabtest {

// Uses TMPDIR, or /tmp when it is unset or empty. mkdtemp fills the XXXXXX of a writable copy, and
// a failure aborts, since no test can go on without a folder.
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tabstore-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        std::abort();
    path_ = buf.data();
}

// The error_code form of remove_all keeps a failure from throwing out of a destructor.
TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Zero-fills the slot first, so shorter text ends with a 0. Text as wide as the slot or wider
// fills it with no terminator, and anything beyond the width is cut.
void setText(char* slot, size_t width, const std::string& text)
{
    std::memset(slot, 0, width);
    std::memcpy(slot, text.data(), std::min(width, text.size()));
}

// Stops at the first 0 or at width, then drops trailing blanks: "Anna  " in a 6-wide slot gives
// "Anna".
std::string slotString(const char* slot, size_t width)
{
    size_t n = 0;
    while (n < width && slot[n])
        ++n;
    while (n > 0 && slot[n - 1] == ' ')
        --n;
    return std::string(slot, n);
}

// Zeroing first leaves every field not set here empty or 0. CHANGED is set to "T".
PHB_RECORD phb(const char* name, const char* n1, const char* n2, const char* n3)
{
    PHB_RECORD r;
    std::memset(&r, 0, sizeof r);
    SET(r.NAME, name);
    SET(r.NUMMER1, n1);
    SET(r.NUMMER2, n2);
    SET(r.NUMMER3, n3);
    SET(r.CHANGED, "T");
    return r;
}

EZG_RECORD ezg(double dt, int32_t date, const char* number)
{
    EZG_RECORD r;
    std::memset(&r, 0, sizeof r);
    r.DT = dt;
    r.DATE = date;
    SET(r.TIME, "12:34:56");
    SET(r.RUFNUMMER, number);
    SET(r.MSN, "4711");
    r.DUR = 42;
    r.TAX = 1.25;
    r.STATE = 3;
    r.NEW = 1;
    return r;
}

// The script lives in its own temporary folder, which is removed on return. Arguments are passed
// in single quotes. The output is read to its end, and a nonzero exit is reported as a failure
// along with that output.
std::string python(const std::string& script, const std::vector<std::string>& args)
{
    TempDir d;
    const std::string path = d.file("script.py");
    {
        std::ofstream out(path);
        out << script;
    }
    std::string cmd = "/usr/bin/python3 '" + path + "'";
    for (const auto& a : args)
        cmd += " '" + a + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run python";
        return {};
    }
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int st = pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "python failed: " << out;
    return out;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& data)
{
    {
        // The stream closes at the end of its block, so all bytes are written before the library
        // is told to follow changes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    // As a caller that changed a table file itself: the next lookup answers
    // for it.
    PDB_FollowChanges();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

} // namespace tabtest

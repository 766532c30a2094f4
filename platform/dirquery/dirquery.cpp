/*
 * Answers number lookups from a text file of semicolon-separated records through a C interface.
 * DIRQUERY_StartDinfo sets the program path that locates the file, each DIRQUERY_AddNumber looks
 * one number up and queues one record, and DIRQUERY_GetResult hands the records back first in,
 * first out. DIRQUERY_CloseDinfo and DIRQUERY_Exit empty the queue, and one mutex guards all the
 * shared state.
 */
#include "dirquery.h"

#include "regularfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <mutex>
#include <string>

namespace {

std::mutex gLock;
std::string gProgramPath;
std::deque<std::string> gResults;
DirqueryCallback gCallback = nullptr;

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

constexpr std::size_t kResultFileLimit = 64u * 1024u * 1024u;

// MIRLA_DIRQUERY_FILE wins; otherwise the file is dirquery.txt beside the program, so
// "/opt/m/prog" gives "/opt/m/dirquery.txt". A path without a slash, including the empty one
// before StartDinfo, gives an empty name.
std::string resultFile()
{
    if (const char* f = std::getenv("MIRLA_DIRQUERY_FILE"); f && *f)
        return f;
    const size_t slash = gProgramPath.rfind('/');
    if (slash == std::string::npos)
        return {};
    return gProgramPath.substr(0, slash + 1) + "dirquery.txt";
}

} // namespace

extern "C" {

// Only the variable counts here: without it this reports 0 even when dirquery.txt lies beside the
// program.
int16_t DIRQUERY_Exists(void)
{
    const char* f = std::getenv("MIRLA_DIRQUERY_FILE");
    if (!f || !*f)
        return 0;
    const int fd = mirla::files::OpenRegular(f, O_RDONLY);
    if (fd < 0)
        return 0;
    ::close(fd);
    return 1;
}

int32_t DIRQUERY_Init(int32_t code, DirqueryCallback callback)
{
    std::lock_guard guard(gLock);
    gCallback = callback;
    return (code >= 1 && code <= 3) ? 0 : 1;
}

int32_t DIRQUERY_CloseDinfo(void)
{
    std::lock_guard guard(gLock);
    gResults.clear();
    return 0;
}

int32_t DIRQUERY_Exit(void)
{
    std::lock_guard guard(gLock);
    gResults.clear();
    gCallback = nullptr;
    return 0;
}

int32_t DIRQUERY_StartDinfo(const char* programPath)
{
    std::lock_guard guard(gLock);
    gProgramPath = programPath ? programPath : "";
    return 0;
}

int32_t DIRQUERY_AddNumber(const char* number)
{
    if (!number)
        return 0;
    const std::string wanted = trim(number);
    std::lock_guard guard(gLock);
    // Without a matching line, or without a readable file, the record is the number and a
    // semicolon, so each call with a number queues one record.
    std::string record = wanted + ";";
    // The folder is the user's: only a regular file is read, never a pipe
    // that would hold the lookup (and the window that asked) forever.
    std::string content;
    if (mirla::files::ReadRegular(resultFile().c_str(), kResultFileLimit, content) != mirla::files::ReadResult::kRead)
        content.clear();
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t semi = line.find(';');
        // The first line whose field before the first semicolon, trimmed, equals the number is
        // queued whole.
        if (semi != std::string::npos && trim(line.substr(0, semi)) == wanted) {
            record = line;
            break;
        }
    }
    gResults.push_back(record);
    return 0;
}

int32_t DIRQUERY_GetResult(char* buffer, int32_t size)
{
    std::lock_guard guard(gLock);
    if (gResults.empty() || !buffer || size <= 0)
        return 1;
    const std::string r = gResults.front();
    gResults.pop_front();
    // Longer records are cut to size - 1 bytes and terminated: size 4 and "0301;Name" give "030".
    const size_t n = r.size() < size_t(size) - 1 ? r.size() : size_t(size) - 1;
    std::memcpy(buffer, r.data(), n);
    buffer[n] = '\0';
    return 0;
}

} // extern "C"

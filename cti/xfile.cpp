/*
 * Wraps one POSIX file descriptor for whole-buffer reads and writes, positioning from the start
 * and size queries, each reporting failure only through its return value. Opening first closes any
 * descriptor the object already holds, and the destructor closes the last one. FormatLogLine
 * builds a timestamped line that WriteLogLine sends to the open file, to standard error while a
 * tracer is attached, or to both.
 */
#include "xfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ctitrace.h"
#include "regularfile.h"

namespace cti {

XFile::~XFile() { Close(); }

int XFile::OpenForRead(const char* name)
{
    if (!name)
        return -1;
    // Closing first means a reopen never leaks the old descriptor, and a failed open leaves the
    // object closed.
    Close();
    fd_ = mirla::files::OpenRegular(name, O_RDONLY);
    return fd_ >= 0 ? 0 : -1;
}

int XFile::OpenForWrite(const char* name)
{
    if (!name)
        return -1;
    Close();
    fd_ = mirla::files::OpenRegular(name, O_WRONLY | O_CREAT, 0644);
    return fd_ >= 0 ? 0 : -1;
}

int XFile::GetSize(int32_t* size)
{
    if (fd_ < 0 || !size)
        return -1;
    struct stat st;
    // A size of 0xFFFFFFFF bytes or more is refused as unknown.
    if (::fstat(fd_, &st) != 0 || st.st_size >= 0xFFFFFFFFLL)
        return -1;
    *size = static_cast<int32_t>(st.st_size);
    return 0;
}

int XFile::Read(void* buffer, uint32_t count, uint32_t* done, void*)
{
    if (done)
        *done = 0;
    if (fd_ < 0)
        return -1;
    uint32_t total = 0;
    // Loops because read may return fewer bytes than asked. An interrupted call is retried, and a
    // return of 0 is end of file, so the result can be 0 with *done below count.
    while (total < count) {
        ssize_t n = ::read(fd_, static_cast<char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += static_cast<uint32_t>(n);
    }
    // On failure *done stays 0 even when some bytes were already read.
    if (done)
        *done = total;
    return 0;
}

int XFile::Write(const void* buffer, uint32_t count, uint32_t* done, void*)
{
    if (done)
        *done = 0;
    if (fd_ < 0)
        return -1;
    uint32_t total = 0;
    while (total < count) {
        ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that moves no bytes counts as failure, since looping on it would never end.
        if (n <= 0)
            return -1;
        total += static_cast<uint32_t>(n);
    }
    if (done)
        *done = total;
    return 0;
}

uint32_t XFile::Seek(int32_t distance, int32_t*, int)
{
    if (fd_ < 0)
        return 0xFFFFFFFFu;
    // Always positions from the start; the high part and method arguments are ignored, so the
    // result is the absolute position.
    off_t r = ::lseek(fd_, distance, SEEK_SET);
    return r < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
}

int XFile::Close()
{
    if (fd_ < 0)
        return 0;
    int r = ::close(fd_);
    // The descriptor is dropped even when close fails, so a second Close returns 0.
    fd_ = -1;
    return r == 0 ? 0 : -500;
}

std::string XFile::FormatLogLine(long t, const char* text)
{
    char head[64];
    // For t = 3723456 ms: hours 1, minutes 62 % 60 = 2, seconds 3723 % 60 = 3, hundredths 456 / 10
    // = 45, giving "<01:02:03:45>  ". Hours are not wrapped, so they can exceed two digits.
    std::snprintf(head, sizeof head, "<%02ld:%02ld:%02ld:%02ld>  ", t / 3600000, (t / 60000) % 60, (t / 1000) % 60,
                  (t % 1000) / 10);
    std::string line = head;
    line += text ? text : "";
    line += "\n";
    return line;
}

namespace {

// Whether a debugger (any tracer) is attached to this process now.
bool DebuggerAttached()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return false;
    char line[256];
    long tracer = 0;
    // Stops at the TracerPid line; when that line is missing or the file cannot be opened, no
    // tracer is assumed.
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1)
            break;
    }
    std::fclose(status);
    return tracer > 0;
}

} // namespace

void XFile::WriteLogLine(const char* text, int target)
{
    std::string line = FormatLogLine(ProcessMillis(), text);
    if (target == 0 || target == 2) {
        uint32_t done;
        // On an object with no open file, Write fails and the line is dropped; the result is not
        // checked.
        Write(line.data(), static_cast<uint32_t>(line.size()), &done);
    }
    if ((target == 1 || target == 2) && DebuggerAttached())
        std::fputs(line.c_str(), stderr);
}

void DebugLine(const char* text)
{
    // The object never opens a file, so target 1 sends the line only to standard error, and only
    // while a tracer is attached.
    XFile f;
    f.WriteLogLine(text, 1);
}

} // namespace cti

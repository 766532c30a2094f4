/*
 * Keeps one process-wide text trace file behind a single mutex. TraceOpen closes any earlier file,
 * opens the new one and stores the level. Each writer then checks, under the same lock, that the
 * level is above 0 and a file is open, builds its text in a local string and writes it in one
 * call. TraceMessage decodes a CAPI message into named parameters, using PrintList to walk the
 * table list that MessageParams returns, and never reads past the byte count the caller gives.
 * Dates come from the wall clock; elapsed time comes from a steady clock fixed when the library
 * loads.
 */
#include "ctitrace.h"

#include "include/capiinfotext.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "icamessage.h"
#include "regularfile.h"

namespace cti {
namespace {

// Guards g_file and g_level; every public function takes it before it touches either.
std::mutex g_lock;
FILE* g_file = nullptr;
// A level of 0 or below means off, and each writer then returns at once.
int16_t g_level = 0;
const auto g_start = std::chrono::steady_clock::now();

void Write(const char* s, std::size_t n)
{
    // Called only with g_lock held; with no file, or nothing to write, it writes nothing.
    if (g_file && n)
        std::fwrite(s, 1, n, g_file);
}
void Write(const std::string& s) { Write(s.data(), s.size()); }

// The trace lies in the program folder, where a FIFO or a device may stand
// in its place: only a regular file is taken, and opening it never waits
// (a FIFO without a reader fails at once, one with a reader is refused).
FILE* OpenForAppend(const std::string& file)
{
    const int fd = mirla::files::OpenRegular(file.c_str(), O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, "a");
    // If fdopen fails, nothing would own the descriptor, so it is closed here.
    if (!f)
        ::close(fd);
    return f;
}

void VFormat(std::string& out, const char* format, va_list ap)
{
    char small[512];
    va_list copy;
    // One vsnprintf pass may use up a va_list, so the first pass works on a copy and keeps the
    // original for a second pass.
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    // n excludes the terminator: 511 characters fit the 512 bytes, while 512 characters need the
    // second pass with n + 1 bytes.
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, ap);
    // Drops the terminator that vsnprintf wrote into the extra byte.
    big.resize(static_cast<std::size_t>(n));
    out += big;
}

void Format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Format(std::string& out, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    VFormat(out, format, ap);
    va_end(ap);
}

std::string CTimeNow()
{
    std::time_t t = std::time(nullptr);
    char buf[64] = {};
    struct tm tmv;
    // The reentrant forms are used because tracing happens from any thread.
    localtime_r(&t, &tmv);
    asctime_r(&tmv, buf);
    std::string s(buf);
    // asctime ends its text with a newline, which would split the banner and the message headers.
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// ASCII letters, digits, space, CR and LF print as they are; any other byte prints as two hex
// digits, with runs grouped in angle brackets, so 'A' 01 02 'B' gives A<01 02>B.
void StructContent(std::string& out, const uint8_t* p, std::size_t n)
{
    bool inRun = false;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        bool plain = std::isalnum(c) || c == ' ' || c == '\n' || c == '\r';
        if (plain && c < 0x80) {
            if (inRun)
                out += '>';
            inRun = false;
            out += static_cast<char>(c);
        } else {
            char h[4];
            std::snprintf(h, sizeof h, "%02x", c);
            out += inRun ? " " : "<";
            out += h;
            inRun = true;
        }
    }
    if (inRun)
        out += '>';
}

// Prints the parameters of one list level, walking the wire bytes within `end`.
void PrintList(std::string& out, const uint8_t* in, std::size_t& pos, std::size_t end, const uint8_t*& list, int depth)
{
    // Each call consumes one level of the table and leaves `list` past its kEnd, so a caller
    // resumes after a composite's members.
    while (true) {
        const ParamInfo& p = Param(*list++);
        if (p.Type == kEnd)
            return;
        std::string indent(static_cast<std::size_t>(1 + depth), ' ');
        // The indent grows by one per level while the name column narrows by one, so the values
        // stay aligned.
        int width = 32 - depth;
        out += indent;
        switch (p.Type) {
        case kByte:
        case kWord:
        case kDword: {
            int w = ParamWidth(p.Type);
            // A value cut off by `end` reads as 0 and pos stops at end, so later parameters print
            // empty or default.
            uint32_t v = pos + static_cast<std::size_t>(w) <= end ? ReadLe(in + pos, w) : 0;
            pos = std::min(pos + static_cast<std::size_t>(w), end);
            if (std::strcmp(p.Name, "Data") == 0)
                Format(out, "%-*s = \n", width, p.Name);
            else if (p.Type == kDword)
                Format(out, "%-*s = 0x%lx\n", width, p.Name, static_cast<unsigned long>(v));
            else
                Format(out, "%-*s = 0x%x\n", width, p.Name, v);
            break;
        }
        case kStruct: {
            Format(out, "%-*s = ", width, p.Name);
            // A struct starts with a length byte; 0xFF means a two-byte little-endian length
            // follows, so FF 2C 01 announces 300 bytes after a 3-byte head.
            std::size_t len = 0, head = 1;
            if (pos < end) {
                len = in[pos];
                if (len == 0xFF) {
                    head = 3;
                    len = pos + 3 <= end ? ReadLe(in + pos + 1, 2) : end;
                }
                // An overrunning struct shows only the bytes that are there, and the walk then
                // ends at `end`.
                if (pos + head + len > end)
                    len = end > pos + head ? end - pos - head : 0, pos = end;
                else
                    pos += head + len;
            }
            if (len == 0)
                out += "default";
            else
                StructContent(out, in + pos - len, len);
            out += "\n";
            break;
        }
        case kComposite: {
            std::size_t len = pos < end ? in[pos] : 0;
            // The table still lists an empty composite's members, so they are skipped to keep
            // `list` in step.
            if (len == 0) {
                Format(out, "%-*s = default\n", width, p.Name);
                pos = std::min(pos + 1, end);
                SkipMembers(list);
                break;
            }
            std::size_t head = 1;
            if (len == 0xFF) {
                head = 3;
                len = pos + 3 <= end ? ReadLe(in + pos + 1, 2) : 0;
            }
            Format(out, "%-*s\n", width, p.Name);
            // Members are read only inside the composite's own range, and pos then jumps to its
            // end whatever they consumed.
            std::size_t inner = std::min(pos + head + len, end);
            std::size_t ipos = std::min(pos + head, inner);
            PrintList(out, in, ipos, inner, list, depth + 1);
            pos = inner;
            break;
        }
        case kEnd:
            break;
        }
    }
}

} // namespace

long ProcessMillis()
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count());
}

std::string TraceFileName(const char* name)
{
    // A null name gives ".txt"; "a.b.c" gives "a.b.txt".
    std::string n = name ? name : "";
    std::size_t dot = n.rfind('.');
    if (dot != std::string::npos)
        n.resize(dot);
    return n + ".txt";
}

int TraceOpen(const char* name, int level)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // At most one file is open at a time; if the new open fails, the trace stays off.
    if (g_file) {
        std::fclose(g_file);
        g_file = nullptr;
        g_level = 0;
    }
    std::string file = TraceFileName(name);
    g_file = OpenForAppend(file);
    if (!g_file)
        return 0;
    g_level = static_cast<int16_t>(level);
    std::string t = CTimeNow();
    std::string banner = "\n\n+++ CTI - ISDN Interface, Mirla +++ ";
    // The field width is half the text's length, so it never pads the timestamp.
    Format(banner, "<%*s> +++\n\n", static_cast<int>(t.size() / 2), t.c_str());
    Write(banner);
    return 1;
}

void TraceClose()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_file)
        std::fclose(g_file);
    g_file = nullptr;
    g_level = 0;
}

int TraceLevel()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_level;
}

void TraceLine(const char* format, ...)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_level <= 0 || !g_file)
        return;
    std::string s;
    va_list ap;
    va_start(ap, format);
    VFormat(s, format, ap);
    va_end(ap);
    Write(s);
}

void TraceText(const char* text)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_level <= 0 || !g_file)
        return;
    // A null text writes only the newline.
    Write(text ? text : "", text ? std::strlen(text) : 0);
    Write("\n", 1);
}

void TraceHex(const uint8_t* bytes, std::size_t count)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_level <= 0 || !g_file)
        return;
    std::string s;
    for (std::size_t i = 0; i < count; ++i)
        Format(s, " %02x ", bytes[i]);
    Write(s);
}

void TraceMessage(const uint8_t* bytes, std::size_t available)
{
    {
        // This first check skips decoding entirely while the trace is off.
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_level <= 0 || !g_file)
            return;
    }
    // Fewer than 8 bytes cannot hold a CAPI message header.
    if (!bytes || available < 8)
        return;
    // Decoding runs without g_lock, so other writers are not held up by it.
    IcaInMessage m(bytes, available);
    m.TrlMsg();
    std::lock_guard<std::mutex> lock(g_lock);
    // The trace may have been closed or reopened during decoding, so the state is checked again.
    if (g_level <= 0 || !g_file)
        return;
    if (g_level == 2 && m.Command == CMD_DATA_B3)
        return;
    std::string out;
    int index = MessageIndex(m.Command, m.Subcommand);
    long t = ProcessMillis();
    std::string now = CTimeNow();
    std::size_t total = ReadLe(bytes, 2);
    // Elapsed time prints as hours, minutes, seconds and hundredths: 3723456 ms gives 01:02:03:45.
    Format(out, "\n%-26s ID=%03d #0x%04x LEN=%04d <%*s> <%02ld:%02ld:%02ld:%02ld>\n", MessageName(index), m.ApplId,
           m.MessageNumber, static_cast<int>(total), 0, now.c_str(), t / 3600000, (t / 60000) % 60, (t / 1000) % 60,
           (t % 1000) / 10);
    const uint8_t* list = MessageParams(index);
    if (list) {
        // The walk stops at the declared length or at what the caller has, whichever is smaller,
        // but not before the 8-byte header; a declared length of 5 prints no parameters.
        std::size_t end = std::min(available, std::max<std::size_t>(total, 8));
        std::size_t pos = 8;
        PrintList(out, bytes, pos, end, list, 1);
    }
    // Only nonzero Info and Reason values get a text line.
    if (m.Info)
        Format(out, "Info 0x%04X: %s\n", m.Info, InfoText(m.Info));
    if (m.Reason)
        Format(out, "Reason 0x%04X: %s\n", m.Reason, InfoText(m.Reason));
    if (m.Reason_B3)
        Format(out, "Reason_B3 0x%04X: %s\n", m.Reason_B3, InfoText(m.Reason_B3));
    Write(out);
}

const char* InfoText(uint16_t v) { return CapiInfoTextOf(v); }

} // namespace cti

#include "ctitrace.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "icamessage.h"

namespace cti {
namespace {

std::mutex g_lock;
FILE* g_file = nullptr;
int16_t g_level = 0;
const auto g_start = std::chrono::steady_clock::now();

void Write(const char* s, std::size_t n)
{
    if (g_file && n)
        std::fwrite(s, 1, n, g_file);
}
void Write(const std::string& s) { Write(s.data(), s.size()); }

void VFormat(std::string& out, const char* format, va_list ap)
{
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, ap);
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
    localtime_r(&t, &tmv);
    asctime_r(&tmv, buf);
    std::string s(buf);
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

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
    while (true) {
        const ParamInfo& p = Param(*list++);
        if (p.Type == kEnd)
            return;
        std::string indent(static_cast<std::size_t>(1 + depth), ' ');
        int width = 32 - depth;
        out += indent;
        switch (p.Type) {
        case kByte:
        case kWord:
        case kDword: {
            int w = ParamWidth(p.Type);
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
            std::size_t len = 0, head = 1;
            if (pos < end) {
                len = in[pos];
                if (len == 0xFF) {
                    head = 3;
                    len = pos + 3 <= end ? ReadLe(in + pos + 1, 2) : end;
                }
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
    std::string n = name ? name : "";
    std::size_t dot = n.rfind('.');
    if (dot != std::string::npos)
        n.resize(dot);
    return n + ".txt";
}

int TraceOpen(const char* name, int level)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_file) {
        std::fclose(g_file);
        g_file = nullptr;
        g_level = 0;
    }
    std::string file = TraceFileName(name);
    g_file = std::fopen(file.c_str(), "a");
    if (!g_file)
        return 0;
    g_level = static_cast<int16_t>(level);
    std::string t = CTimeNow();
    std::string banner = "\n\n+++ CTI - ISDN Interface, Mirla +++ ";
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
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_level <= 0 || !g_file)
            return;
    }
    if (!bytes || available < 8)
        return;
    IcaInMessage m(bytes, available);
    m.TrlMsg();
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_level <= 0 || !g_file)
        return;
    if (g_level == 2 && m.Command == CMD_DATA_B3)
        return;
    std::string out;
    int index = MessageIndex(m.Command, m.Subcommand);
    long t = ProcessMillis();
    std::string now = CTimeNow();
    std::size_t total = ReadLe(bytes, 2);
    Format(out, "\n%-26s ID=%03d #0x%04x LEN=%04d <%*s> <%02ld:%02ld:%02ld:%02ld>\n", MessageName(index), m.ApplId,
           m.MessageNumber, static_cast<int>(total), 0, now.c_str(), t / 3600000, (t / 60000) % 60, (t / 1000) % 60,
           (t % 1000) / 10);
    const uint8_t* list = MessageParams(index);
    if (list) {
        std::size_t end = std::min(available, std::max<std::size_t>(total, 8));
        std::size_t pos = 8;
        PrintList(out, bytes, pos, end, list, 1);
    }
    if (m.Info)
        Format(out, "Info 0x%04X: %s\n", m.Info, InfoText(m.Info));
    if (m.Reason)
        Format(out, "Reason 0x%04X: %s\n", m.Reason, InfoText(m.Reason));
    if (m.Reason_B3)
        Format(out, "Reason_B3 0x%04X: %s\n", m.Reason_B3, InfoText(m.Reason_B3));
    Write(out);
}

const char* InfoText(uint16_t v)
{
    switch (v) {
    case 0x0001:
        return "NCPI not supported by current protocol, NCPI ignored";
    case 0x0002:
        return "Flags not supported by current protocol, flags ignored";
    case 0x0003:
        return "Alert already sent by another application";
    case 0x1001:
        return "Too many applications";
    case 0x1002:
        return "Logical block size to small, must be at least 128 Bytes";
    case 0x1003:
        return "Buffer exceeds 64 kByte";
    case 0x1004:
        return "Message buffer size too small, must be at least 1024 Bytes";
    case 0x1005:
        return "Max. number of logical connections not supported";
    case 0x1006:
        return "Reserved";
    case 0x1007:
        return "The message could not be accepted because of an internal busy condition";
    case 0x1008:
        return "OS resource error (no memory ?)";
    case 0x1009:
    case 0x1109:
        return "CAPI not installed";
    case 0x100A:
    case 0x110A:
        return "Controller does not support external equipment";
    case 0x100B:
    case 0x110B:
        return "Controller does only support external equipment";
    case 0x1101:
        return "Illegal application number";
    case 0x1102:
        return "Illegal command or subcommand or message length less than 12 bytes";
    case 0x1103:
        return "The message could not be accepted because of a queue full condition !! The error code does not imply "
               "that CAPI cannot receive messages directed to another controller, PLCI or NCCI";
    case 0x1104:
        return "Queue is empty";
    case 0x1105:
        return "Queue overflow, a message was lost !! This indicates a configuration error. The only recovery from "
               "this error is to perform a CAPI_RELEASE";
    case 0x1106:
        return "Unknown notification parameter";
    case 0x1107:
        return "The Message could not be accepted because of an internal busy condition";
    case 0x1108:
        return "OS Resource error (no memory ?)";
    case 0x2001:
        return "Message not supported in current state";
    case 0x2002:
        return "Illegal Controller / PLCI / NCCI";
    case 0x2003:
        return "Out of PLCI";
    case 0x2004:
        return "Out of NCCI";
    case 0x2005:
        return "Out of LISTEN";
    case 0x2006:
        return "Out of FAX resources (protocol T.30)";
    case 0x2007:
        return "Illegal message parameter coding";
    case 0x3001:
        return "B1 protocol not supported";
    case 0x3002:
        return "B2 protocol not supported";
    case 0x3003:
        return "B3 protocol not supported";
    case 0x3004:
        return "B1 protocol parameter not supported";
    case 0x3005:
        return "B2 protocol parameter not supported";
    case 0x3006:
        return "B3 protocol parameter not supported";
    case 0x3007:
        return "B protocol combination not supported";
    case 0x3008:
        return "NCPI not supported";
    case 0x3009:
        return "CIP Value unknown";
    case 0x300A:
        return "Flags not supported (reserved bits)";
    case 0x300B:
        return "Facility not supported";
    case 0x300C:
        return "Data length not supported by current protocol";
    case 0x300D:
        return "Reset procedure not supported by current protocol";
    case 0x3301:
        return "Protocol error layer 1 (broken line or B-channel removed by signalling protocol)";
    case 0x3302:
        return "Protocol error layer 2";
    case 0x3303:
        return "Protocol error layer 3";
    case 0x3304:
        return "Another application got that call";
    case 0x3311:
        return "Connecting not successful (remote station is no FAX G3 machine)";
    case 0x3312:
        return "Connecting not successful (training error)";
    case 0x3313:
        return "Disconnected before transfer (remote station does not support transfer mode, e.g. resolution)";
    case 0x3314:
        return "Disconnected during transfer (remote abort)";
    case 0x3315:
        return "Disconnected during transfer (remote procedure error, e.g. unsuccessful repetition of T.30 commands)";
    case 0x3316:
        return "Disconnected during transfer (local tx data underrun)";
    case 0x3317:
        return "Disconnected during transfer (local rx data overflow)";
    case 0x3318:
        return "Disconnected during transfer (local abort)";
    case 0x3319:
        return "Illegal parameter coding (e.g. SFF coding error)";
    case 0x3481:
        return "Unallocated (unassigned) number";
    case 0x3482:
        return "No route to specified transit network";
    case 0x3483:
        return "No route to destination";
    case 0x3486:
        return "Channel unacceptable";
    case 0x3487:
        return "Call awarded and being delivered in an established channel";
    case 0x3490:
        return "Normal call clearing";
    case 0x3491:
        return "User busy";
    case 0x3492:
        return "No user responding";
    case 0x3493:
        return "No answer from user (user alerted)";
    case 0x3495:
        return "Call rejected";
    case 0x3496:
        return "Number changed";
    case 0x349A:
        return "Non-selected user clearing";
    case 0x349B:
        return "Destination out of order";
    case 0x349C:
        return "Invalid number format";
    case 0x349D:
        return "Facility rejected";
    case 0x349E:
        return "Response to STATUS ENQUIRY";
    case 0x349F:
        return "Normal, unspecified";
    case 0x34A2:
        return "No circuit / channel available";
    case 0x34A6:
        return "Network out of order";
    case 0x34A9:
        return "Temporary failure";
    case 0x34AA:
        return "Switching equipment congestion";
    case 0x34AB:
        return "Access information discarded";
    case 0x34AC:
        return "Requested circuit / channel not available";
    case 0x34AF:
        return "Resources unavailable, unspecified";
    case 0x34B1:
        return "Quality of service unavailable";
    case 0x34B2:
        return "Requested facility not subscribed";
    case 0x34B9:
        return "Bearer capability not authorized";
    case 0x34BA:
        return "Bearer capability not presently available";
    case 0x34BF:
        return "Service or option not available, unspecified";
    case 0x34C1:
        return "Bearer capability not implemented";
    case 0x34C2:
        return "Channel type not implemented";
    case 0x34C5:
        return "Requested facility not implemented";
    case 0x34C6:
        return "Only restricted digital information bearer capability is available";
    case 0x34CF:
        return "Service or option not implemented, unspecified";
    case 0x34D1:
        return "Invalid call reference value";
    case 0x34D2:
        return "Identified channel does not exist";
    case 0x34D3:
        return "A suspended call exists, but this call identity does not";
    case 0x34D4:
        return "Call identity in use";
    case 0x34D5:
        return "No call suspended";
    case 0x34D6:
        return "Call having the requested call identity has been cleared";
    case 0x34D8:
        return "Incompatible destination";
    case 0x34DB:
        return "Invalid transit network selection";
    case 0x34DF:
        return "Invalid message, unspecified";
    case 0x34E0:
        return "Mandatory information element is missing";
    case 0x34E1:
        return "Message type non-existent or not implemented";
    case 0x34E2:
        return "Message not compatible with call state or message type non-existent or not implemented";
    case 0x34E3:
        return "Information element non-existent or not implemented";
    case 0x34E4:
        return "Invalid information element contents";
    case 0x34E5:
        return "Message not compatible with call state";
    case 0x34E6:
        return "Recovery on timer expiry";
    case 0x34EF:
        return "Protocol error, unspecified";
    case 0x34FF:
        return "Interworking, unspecified";
    default:
        return "No additional information";
    }
}

} // namespace cti

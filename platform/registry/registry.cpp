/*
 * Emulates a registry in one text file of INI-style sections, each named by a root prefix and a
 * subkey, holding lines of the form name=sz:escaped text or name=dword:decimal. Each Store call
 * takes the process-wide lock, loads the whole file into lines, looks up or edits them, and saves
 * every line back through profile's atomic writer; nothing is cached between calls. A file with
 * NUL bytes, invalid UTF-8 or more than kMaxSize bytes reports kCorrupt, an unreadable one
 * kAccessDenied, and writes then leave it untouched.
 */
#include "registry.h"

#include "profile.h"
#include "regularfile.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace mirla::registry {
namespace {

// Held for each whole load-edit-save, so two threads' edits cannot interleave and lose one
// another's lines.
std::mutex gLock;
constexpr std::uintmax_t kMaxSize = 1024u * 1024u;

// For example, LocalMachine with "Software\\App" gives "HKEY_LOCAL_MACHINE\\Software\\App"; the
// subkey is appended exactly as given.
std::string sectionName(Root root, std::string_view subkey)
{
    std::string s = root == Root::LocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    s += subkey;
    return s;
}

// Folds ASCII letters only, so bytes above 0x7F must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Also drops trailing CRs, which load already strips once per line.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Counts continuation bytes from each lead byte; for example "\xC3\xA9" passes, while "\xC0\x80"
// fails because two-byte leads below 0xC2 are refused.
bool validUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && c < 0xC2))
            return false;
        ++i;
        for (int k = 0; k < extra; ++k, ++i)
            if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
                return false;
    }
    return true;
}

struct File {
    // A missing file is kSuccess with no lines, so the first write simply creates it.
    long state = kSuccess; // kSuccess (also for a missing file), kAccessDenied, kCorrupt
    std::vector<std::string> lines;
};

// Splits on LF and drops one CR per line, so "a\r\nb" gives {"a","b"} and "a\n" gives only {"a"},
// with no empty last line.
File load(const std::string& path)
{
    File f;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return f;
    std::string content;
    switch (mirla::files::ReadRegular(path.c_str(), kMaxSize, content)) {
    case mirla::files::ReadResult::kRead:
        break;
    case mirla::files::ReadResult::kTooLarge:
        f.state = kCorrupt;
        return f;
    default: // a folder, a pipe, a device or a file that cannot be read
        f.state = kAccessDenied;
        return f;
    }
    // A corrupt file yields no lines, and every writer returns its state before saving, so such a
    // file is never rewritten.
    if (content.find('\0') != std::string::npos || !validUtf8(content)) {
        f.state = kCorrupt;
        return f;
    }
    size_t i = 0;
    while (i < content.size()) {
        size_t j = content.find('\n', i);
        if (j == std::string::npos)
            j = content.size();
        std::string line = content.substr(i, j - i);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        f.lines.push_back(std::move(line));
        i = j + 1;
    }
    return f;
}

// Ends every line in a bare LF and creates missing parent folders, ignoring their errors; any
// failed write is reported as kAccessDenied.
long save(const std::string& path, const File& f)
{
    std::string content;
    for (const auto& l : f.lines) {
        content += l;
        content += '\n';
    }
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    return mirla::profile::writeFileAtomically(path, content) ? kSuccess : kAccessDenied;
}

// Only a trimmed line that starts with '[' and ends with ']' counts; the inner name is not
// trimmed, and "[]" gives an empty name.
std::optional<std::string_view> headerOf(std::string_view line)
{
    std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return std::nullopt;
    return t.substr(1, t.size() - 2);
}

// Index range [begin, end) of the key's value lines; begin is the header.
std::optional<std::pair<size_t, size_t>> findKey(const File& f, std::string_view section)
{
    // The first matching header wins, and its range stops at the next header line of any name.
    for (size_t i = 0; i < f.lines.size(); ++i) {
        auto h = headerOf(f.lines[i]);
        if (!h || !sameName(*h, section))
            continue;
        size_t end = i + 1;
        while (end < f.lines.size() && !headerOf(f.lines[end]))
            ++end;
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

// Only a ';' or '#' in the first column marks a comment; the name is split at the first '=' and
// trimmed, while the raw value keeps its blanks.
std::optional<std::pair<std::string_view, std::string_view>> entryOf(std::string_view line)
{
    if (!line.empty() && (line.front() == ';' || line.front() == '#'))
        return std::nullopt;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(trim(line.substr(0, eq)), line.substr(eq + 1));
}

// Index of the value line named name within the key's range, if any.
std::optional<size_t> findValue(const File& f, std::pair<size_t, size_t> range, std::string_view name)
{
    // The first matching name in the range wins, as in findKey.
    for (size_t i = range.first + 1; i < range.second; ++i) {
        auto e = entryOf(f.lines[i]);
        if (e && sameName(e->first, name))
            return i;
    }
    return std::nullopt;
}

// Keeps a string value on one line and lets it hold NUL, so "a\nb" is stored as the four
// characters a, backslash, n, b.
std::string escape(std::string_view s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

// An unknown escape yields its second character, and a lone trailing backslash is kept as it is.
std::string unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == '0' ? '\0' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The raw value is untrimmed, so "name= sz:x" decodes as kUnknown.
Value decode(std::string_view raw)
{
    Value v;
    if (raw.substr(0, 3) == "sz:") {
        v.type = kString;
        v.text = unescape(raw.substr(3));
        return v;
    }
    if (raw.substr(0, 6) == "dword:") {
        std::string_view n = trim(raw.substr(6));
        bool negative = !n.empty() && n.front() == '-';
        if (negative)
            n.remove_prefix(1);
        // Takes at most ten digits, then rejects values above 0xFFFFFFFF; a minus sign wraps, so
        // "-1" gives 4294967295.
        if (n.empty() || n.size() > 10 || n.find_first_not_of("0123456789") != std::string_view::npos) {
            v.type = kUnknown;
            return v;
        }
        const unsigned long long x = std::strtoull(std::string(n).c_str(), nullptr, 10);
        if (x > 0xFFFFFFFFull) {
            v.type = kUnknown;
            return v;
        }
        v.type = kDword;
        v.number = negative ? 0u - static_cast<std::uint32_t>(x) : static_cast<std::uint32_t>(x);
        return v;
    }
    v.type = kUnknown;
    return v;
}

// Forbids '=', line breaks, NUL, '[' and blanks at either end, so entryOf reads a written line
// back with the same name and headerOf never takes it for a header.
bool validName(std::string_view n)
{
    return n.find_first_of(std::string_view("=\r\n\0[", 5)) == std::string_view::npos && trim(n) == n;
}

// A ']' or a line break would end the "[...]" header early or split it across lines.
bool validSubkey(std::string_view n)
{
    return !n.empty() && n.find_first_of(std::string_view("]\r\n\0", 4)) == std::string_view::npos;
}

} // namespace

// MIRLA_REGISTRY overrides when non-empty; XDG_CONFIG_HOME is used only when absolute; otherwise
// HOME/.config, or a relative ".config" when HOME is unset.
std::string defaultPath()
{
    if (const char* p = std::getenv("MIRLA_REGISTRY"); p && *p)
        return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = ".config";
    return base + "/QUARN/Mirla.reg";
}

Store::Store(std::string path) : path_(std::move(path)) { }

// An existing key succeeds without a write; a new header is appended at the end of the file.
long Store::createKey(Root root, std::string_view subkey) const
{
    if (!validSubkey(subkey))
        return kInvalidParameter;
    std::lock_guard guard(gLock);
    File f = load(path_);
    if (f.state != kSuccess)
        return f.state;
    const std::string section = sectionName(root, subkey);
    if (findKey(f, section))
        return kSuccess;
    f.lines.push_back("[" + section + "]");
    return save(path_, f);
}

// Any load error, including a corrupt file, reports the key as absent.
bool Store::keyExists(Root root, std::string_view subkey) const
{
    std::lock_guard guard(gLock);
    File f = load(path_);
    return f.state == kSuccess && findKey(f, sectionName(root, subkey)).has_value();
}

// A missing key and a missing value both give kNotFound; a present line with an unrecognised
// prefix still succeeds, with type kUnknown.
long Store::queryValue(Root root, std::string_view subkey, std::string_view name, Value& out) const
{
    std::lock_guard guard(gLock);
    File f = load(path_);
    if (f.state != kSuccess)
        return f.state;
    auto range = findKey(f, sectionName(root, subkey));
    auto i = range ? findValue(f, *range, name) : std::nullopt;
    if (!i)
        return kNotFound;
    out = decode(entryOf(f.lines[*i])->second);
    return kSuccess;
}

long Store::setValue(Root root, std::string_view subkey, std::string_view name, const Value& v) const
{
    if (!validSubkey(subkey) || !validName(name) || (v.type != kString && v.type != kDword))
        return kInvalidParameter;
    std::lock_guard guard(gLock);
    File f = load(path_);
    if (f.state != kSuccess)
        return f.state;
    const std::string section = sectionName(root, subkey);
    std::string line(name);
    line += '=';
    // The dword is written as decimal digits, which decode's "dword:" branch reads back.
    line += v.type == kString ? "sz:" + escape(v.text) : "dword:" + std::to_string(v.number);
    auto range = findKey(f, section);
    if (!range) {
        f.lines.push_back("[" + section + "]");
        f.lines.push_back(line);
        return save(path_, f);
    }
    // line.substr(name.size()) is "=" plus the encoded value, so only the value part of the found
    // line changes.
    if (auto i = findValue(f, *range, name)) {
        // The name keeps the spelling it has in the file.
        f.lines[*i] = std::string(entryOf(f.lines[*i])->first) + line.substr(name.size());
        return save(path_, f);
    }
    // A new value goes after the key's last non-blank line.
    size_t last = range->first;
    // For example, a header at 3, "a=sz:x" at 4, a blank line at 5 and the next header at 6 give
    // last=4, so the new line goes in at 5, before the blank line; for an empty key it goes right
    // after the header.
    for (size_t i = range->first + 1; i < range->second; ++i)
        if (!trim(f.lines[i]).empty())
            last = i;
    f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(last + 1), line);
    return save(path_, f);
}

// Only the value's line is removed; the key's header stays even when nothing remains under it.
long Store::deleteValue(Root root, std::string_view subkey, std::string_view name) const
{
    std::lock_guard guard(gLock);
    File f = load(path_);
    if (f.state != kSuccess)
        return f.state;
    auto range = findKey(f, sectionName(root, subkey));
    auto i = range ? findValue(f, *range, name) : std::nullopt;
    if (!i)
        return kNotFound;
    f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(*i));
    return save(path_, f);
}

} // namespace mirla::registry

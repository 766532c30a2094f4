/*
 * Reads and edits INI-style settings files, made of "[section]" headers and "key=value" lines,
 * with names compared case-insensitively over Windows-1252 bytes. The free functions load the
 * whole file under gLock on each call and look up or rewrite it line by line; writes go through
 * writeFileAtomically. Snapshot loads once and indexes the first section and first key of each
 * name for repeated reads. Editor parses the file into a preamble and sections, edits them in
 * memory, and writes only on commit. Edits keep all untouched lines, their line ends and key
 * spellings, and add new lines with CRLF.
 */
#include "profile.h"

#include "regularfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirla::profile {
namespace {

// Serialises every load and write made through this file's functions within the process, so a read
// never sees half of an edit made by another thread.
std::mutex gLock;

// The umask without changing it (umask() itself would, for a moment, for
// every thread).
mode_t currentUmask()
{
    // The Umask line holds octal text, for example "Umask:\t0022", which parses to 022. Without
    // /proc the usual 022 is assumed.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return 022;
}

unsigned char foldByte(unsigned char c)
{
    // Folding both sides before comparing makes, for example, "Name" and "NAME" the same section
    // or key.
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    // Windows-1252 letters with a lower-case partner.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 32);
    switch (c) {
    case 0x8A:
        return 0x9A;
    case 0x8C:
        return 0x9C;
    case 0x8E:
        return 0x9E;
    case 0x9F:
        return 0xFF;
    default:
        return c;
    }
}

bool sameName(std::string_view a, std::string_view b)
{
    // Folding never changes length, so differing sizes can never match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldByte(static_cast<unsigned char>(a[i])) != foldByte(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Cuts at the first NUL, CR or LF: the part a file line can carry.
std::string_view oneLine(std::string_view s)
{
    // The explicit length of 3 keeps the NUL inside the set of searched characters.
    const size_t p = s.find_first_of(std::string_view("\0\r\n", 3));
    return p == std::string_view::npos ? s : s.substr(0, p);
}

// Section and key names as a file line can hold them: one line, no blanks
// around; a key neither empty nor beginning with "[" nor holding "=", a
// section without "]". Anything else could not be read back as written.
bool usableNames(std::string_view& section, std::string_view& key, bool needKey)
{
    // Trimming here, as lookups do, makes a written name match what sectionOf and entryOf will
    // read back.
    section = trim(oneLine(section));
    key = trim(oneLine(key));
    if (section.find(']') != std::string_view::npos)
        return false;
    if (!needKey)
        return true;
    return !key.empty() && key.front() != '[' && key.find('=') == std::string_view::npos;
}

// One physical line: its text without the line end, and the line end as found.
struct Line {
    std::string_view text;
    std::string_view end;
};

// A CRLF counts as one line end, and a lone CR or LF as one each. "a\r\nb\rc" gives ("a","\r\n"),
// ("b","\r"), ("c",""). Empty content gives no lines.
std::vector<Line> splitLines(std::string_view content)
{
    std::vector<Line> lines;
    size_t i = 0;
    while (i < content.size()) {
        size_t j = i;
        while (j < content.size() && content[j] != '\r' && content[j] != '\n')
            ++j;
        size_t e = j;
        if (e < content.size()) {
            if (content[e] == '\r' && e + 1 < content.size() && content[e + 1] == '\n')
                e += 2;
            else
                e += 1;
        }
        lines.push_back({content.substr(i, j - i), content.substr(j, e - j)});
        i = e;
    }
    return lines;
}

// A section header's name, or nothing for other lines.
std::optional<std::string_view> sectionOf(std::string_view text)
{
    // "[ Sec ]x" gives "Sec". A header with no "]" takes the rest of the line, so "[abc" gives
    // "abc".
    std::string_view t = trim(text);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    t.remove_prefix(1);
    const size_t close = t.find(']');
    if (close != std::string_view::npos)
        t = t.substr(0, close);
    return trim(t);
}

// A key line's key and value (both trimmed), or nothing.
std::optional<std::pair<std::string_view, std::string_view>> entryOf(std::string_view text)
{
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    std::string_view key = trim(text.substr(0, eq));
    // Only the first "=" splits, so "a = b=c" gives key "a" and value "b=c". A line with an "="
    // but an empty key gives key "".
    if (!key.empty() && key.front() == '[')
        return std::nullopt;
    return std::make_pair(key, trim(text.substr(eq + 1)));
}

std::string_view dropQuotes(std::string_view v)
{
    // Only a pair of quotes around the whole value is removed. A lone '"' stays.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        return v.substr(1, v.size() - 2);
    return v;
}

struct Loaded {
    FileState state = FileState::Missing;
    std::string content;
};

Loaded load(const std::string& file)
{
    Loaded l;
    std::error_code ec;
    const auto st = std::filesystem::status(file, ec);
    // A status error counts as Missing too, so writers then start from empty content and create
    // the file.
    if (ec || !std::filesystem::exists(st)) {
        l.state = FileState::Missing;
        return l;
    }
    // Anything but a regular file (a named pipe in the settings' place)
    // cannot be read, and is never waited on.
    switch (mirla::files::ReadRegular(file.c_str(), kMaxFileSize, l.content)) {
    case mirla::files::ReadResult::kRead:
        break;
    case mirla::files::ReadResult::kTooLarge:
        l.state = FileState::Damaged;
        return l;
    default:
        l.state = FileState::Unreadable;
        return l;
    }
    // A NUL byte marks the file Damaged, and its content is dropped so it is never parsed.
    if (l.content.find('\0') != std::string::npos) {
        l.state = FileState::Damaged;
        l.content.clear();
        return l;
    }
    l.state = FileState::Ok;
    return l;
}

// Finds the value of section/key in content.
std::optional<std::string_view> lookup(std::string_view content, std::string_view section, std::string_view key)
{
    bool inSection = false;
    bool seenSection = false;
    // The first key of the name in the first matching section wins. Any later header ends the
    // search once that section has been seen.
    for (const Line& line : splitLines(content)) {
        if (auto s = sectionOf(line.text)) {
            if (seenSection && inSection)
                return std::nullopt; // only the first matching section counts
            inSection = sameName(*s, section);
            seenSection = seenSection || inSection;
            continue;
        }
        if (!inSection)
            continue;
        if (auto e = entryOf(line.text); e && sameName(e->first, key))
            return e->second;
    }
    return std::nullopt;
}

} // namespace

bool writeFileAtomically(const std::string& file, const std::string& content)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(file);
    // Rewrite the file a symbolic link points to, not the link.
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    // A new file gets the mode the process's umask allows, an existing one
    // keeps its own.
    mode_t mode = 0666 & ~currentUmask();
    struct stat st { };
    if (::stat(target.c_str(), &st) == 0) {
        // The rename below needs only the folder's permission; a file the
        // user may not write (made read-only) must still refuse the write,
        // as the Windows profile functions do.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
        // Only the permission bits are kept. mkstemp creates the file 0600, and fchmod below gives
        // it this mode.
        mode = st.st_mode & 07777;
    }
    std::string tmp = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    bool ok = true;
    size_t done = 0;
    // Short writes continue from where they stopped, EINTR is retried, and a zero-byte write
    // counts as failure.
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor is never left open.
    ok = (::close(fd) == 0) && ok;
    // rename replaces the target in one step, so readers see either the old or the new content.
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The new name reaches the disk with the folder; a folder the system
    // cannot sync counts as a refused write (a power cut could bring the
    // old content back).
    return mirla::files::SyncFolderOf(target.string());
}

namespace {

// Edits content; returns nothing when there is nothing to change.
enum class Edit { Write, DeleteKey, DeleteSection };

// Returns nothing when the file stays as it is, for example when deleting a missing key or
// section. The caller treats that as success without writing.
std::optional<std::string> edited(std::string_view content, Edit op, std::string_view section, std::string_view key,
                                  std::string_view value)
{
    const std::vector<Line> lines = splitLines(content);
    // Locate the first matching section: header line, end (exclusive).
    size_t header = lines.size();
    size_t end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        auto s = sectionOf(lines[i].text);
        if (!s)
            continue;
        if (header == lines.size()) {
            if (sameName(*s, section))
                header = i;
        } else {
            end = i;
            break;
        }
    }
    auto lineOf = [&](size_t i) {
        std::string s(lines[i].text);
        s += lines[i].end;
        return s;
    };
    auto newLine = [](std::string_view k, std::string_view v) {
        std::string s(k);
        s += '=';
        s += v;
        s += "\r\n";
        return s;
    };

    std::string out;
    out.reserve(content.size() + key.size() + value.size() + section.size() + 8);

    // When the section is missing, a write appends a new header and key. A last line without an
    // end first gets CRLF so the header starts on its own line.
    if (header == lines.size()) {
        if (op != Edit::Write)
            return std::nullopt;
        out.assign(content);
        if (!out.empty() && out.back() != '\n' && out.back() != '\r')
            out += "\r\n";
        out += '[';
        out += section;
        out += "]\r\n";
        out += newLine(key, value);
        return out;
    }

    if (op == Edit::DeleteSection) {
        // Drops the header and every line up to the next header. Only the first section of the
        // name is removed.
        for (size_t i = 0; i < lines.size(); ++i)
            if (i < header || i >= end)
                out += lineOf(i);
        return out;
    }

    size_t found = lines.size();
    // This is the last non-blank line of the section, or the header itself. A new key goes after
    // it, so blank lines before the next header stay after the new key.
    size_t lastFilled = header;
    for (size_t i = header + 1; i < end; ++i) {
        if (!trim(lines[i].text).empty())
            lastFilled = i;
        if (found == lines.size())
            if (auto e = entryOf(lines[i].text); e && sameName(e->first, key))
                found = i;
    }
    if (found == lines.size() && op == Edit::DeleteKey)
        return std::nullopt;

    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == found) {
            if (op == Edit::Write) {
                // Keep the key as it is spelled in the file.
                const auto e = entryOf(lines[i].text);
                std::string s(e->first);
                s += '=';
                s += value;
                s += lines[i].end.empty() ? std::string_view("\r\n") : lines[i].end;
                out += s;
            }
            continue;
        }
        std::string l = lineOf(i);
        if (i == lastFilled && found == lines.size()) {
            // When the section ends the file without a line end, that line gets one so the new key
            // does not join it.
            if (lines[i].end.empty())
                l += "\r\n";
            out += l;
            out += newLine(key, value);
            continue;
        }
        out += l;
    }
    return out;
}

bool modify(const std::string& file, Edit op, std::string_view section, std::string_view key, std::string_view value)
{
    // Names are trimmed and checked first. Damaged or unreadable files are refused rather than
    // rewritten over.
    if (!usableNames(section, key, op != Edit::DeleteSection))
        return false;
    std::lock_guard guard(gLock);
    Loaded l = load(file);
    if (l.state == FileState::Damaged || l.state == FileState::Unreadable)
        return false;
    auto next = edited(l.content, op, section, key, oneLine(value));
    if (!next)
        return true;
    return writeFileAtomically(file, *next);
}

} // namespace

FileState fileState(const std::string& file)
{
    std::lock_guard guard(gLock);
    return load(file).state;
}

std::string getStringFromBytes(std::string_view content, std::string_view section, std::string_view key,
                               std::string_view def)
{
    if (content.find('\0') != std::string_view::npos)
        return std::string(trim(def));
    if (auto v = lookup(content, section, key))
        return std::string(dropQuotes(*v));
    return std::string(trim(def));
}

std::string getString(const std::string& file, std::string_view section, std::string_view key, std::string_view def)
{
    std::lock_guard guard(gLock);
    Loaded l = load(file);
    if (l.state != FileState::Ok)
        return std::string(trim(def));
    return getStringFromBytes(l.content, section, key, def);
}

bool hasKey(const std::string& file, std::string_view section, std::string_view key)
{
    std::lock_guard guard(gLock);
    Loaded l = load(file);
    return l.state == FileState::Ok && lookup(l.content, section, key).has_value();
}

std::int32_t parseLeadingInt(std::string_view value)
{
    std::string_view v = trim(value);
    bool negative = false;
    // Traces: "  -12ab" gives -12, "+7" gives 7, "-" gives 0, and "x" gives 0.
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    std::uint32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            break;
        // Unsigned 32-bit arithmetic wraps modulo 2^32, so "4294967297" gives 1.
        n = n * 10u + static_cast<std::uint32_t>(c - '0');
    }
    if (negative)
        n = 0u - n;
    return static_cast<std::int32_t>(n);
}

std::int32_t getInt(const std::string& file, std::string_view section, std::string_view key, std::int32_t def)
{
    const std::string v = getString(file, section, key, "");
    // Only a missing or empty value gives def. A non-numeric value such as "abc" gives 0.
    if (v.empty())
        return def;
    return parseLeadingInt(v);
}

bool writeString(const std::string& file, std::string_view section, std::string_view key, std::string_view value)
{
    return modify(file, Edit::Write, section, key, value);
}

std::string storedText(std::string_view text)
{
    const std::string_view v = oneLine(text);
    // A value that is already quoted, or that has outer blanks, is wrapped in quotes so that
    // trimming and dropQuotes on reading give the text back. "  a" is stored as "\"  a\"", and
    // "\"x\"" as "\"\"x\"\"".
    const bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
    if (!quoted && trim(v).size() == v.size())
        return std::string(v);
    std::string out;
    out.reserve(v.size() + 2);
    out += '"';
    out += v;
    out += '"';
    return out;
}

bool writeText(const std::string& file, std::string_view section, std::string_view key, std::string_view text)
{
    return writeString(file, section, key, storedText(text));
}

bool writeInt(const std::string& file, std::string_view section, std::string_view key, std::int32_t value)
{
    return writeString(file, section, key, std::to_string(value));
}

bool deleteKey(const std::string& file, std::string_view section, std::string_view key)
{
    // Deleting a key that is not there succeeds without writing, because edited returns nothing.
    return modify(file, Edit::DeleteKey, section, key, {});
}

bool deleteSection(const std::string& file, std::string_view section)
{
    return modify(file, Edit::DeleteSection, section, {}, {});
}

std::vector<std::string> sectionNames(const std::string& file)
{
    std::lock_guard guard(gLock);
    std::vector<std::string> names;
    Loaded l = load(file);
    if (l.state != FileState::Ok)
        return names;
    // Every header is listed in file order, repeats included.
    for (const Line& line : splitLines(l.content))
        if (auto s = sectionOf(line.text))
            names.emplace_back(*s);
    return names;
}

std::vector<std::string> keyNames(const std::string& file, std::string_view section)
{
    std::lock_guard guard(gLock);
    std::vector<std::string> names;
    Loaded l = load(file);
    if (l.state != FileState::Ok)
        return names;
    // Keys come only from the first section of the name, in file order. Repeated keys are listed
    // each time.
    bool inSection = false, seen = false;
    for (const Line& line : splitLines(l.content)) {
        if (auto s = sectionOf(line.text)) {
            if (seen && inSection)
                break;
            inSection = sameName(*s, section);
            seen = seen || inSection;
            continue;
        }
        if (inSection)
            if (auto e = entryOf(line.text))
                names.emplace_back(e->first);
    }
    return names;
}

namespace {

std::string folded(std::string_view section, std::string_view key)
{
    std::string k;
    k.reserve(section.size() + key.size() + 1);
    for (char c : section)
        k.push_back(static_cast<char>(foldByte(static_cast<unsigned char>(c))));
    // The NUL separator keeps section "ab" with key "c" apart from section "a" with key "bc".
    // Content with a NUL never reaches the index.
    k.push_back('\0');
    for (char c : key)
        k.push_back(static_cast<char>(foldByte(static_cast<unsigned char>(c))));
    return k;
}

} // namespace

Snapshot::Snapshot(const std::string& file)
{
    std::lock_guard guard(gLock);
    Loaded l = load(file);
    state_ = l.state;
    if (state_ == FileState::Ok)
        index(l.content);
}

// Content with a NUL is Damaged and indexes nothing, so every read gives its default.
Snapshot::Snapshot(std::string_view content, bool)
{
    state_ = content.find('\0') == std::string_view::npos ? FileState::Ok : FileState::Damaged;
    if (state_ == FileState::Ok)
        index(content);
}

void Snapshot::index(std::string_view content)
{
    // Only the first section of a name counts, as for single lookups.
    std::unordered_map<std::string, bool> sectionsSeen;
    std::string current;
    bool active = false;
    for (const Line& line : splitLines(content)) {
        if (auto sec = sectionOf(line.text)) {
            current = folded(*sec, {});
            // emplace fails for a name seen before, so the keys of a repeated section are skipped.
            active = sectionsSeen.emplace(current, true).second;
            continue;
        }
        if (!active)
            continue;
        if (auto e = entryOf(line.text)) {
            std::string k = current;
            for (char c : e->first)
                k.push_back(static_cast<char>(foldByte(static_cast<unsigned char>(c))));
            // emplace keeps the first value of a repeated key, as lookup does.
            values_.emplace(std::move(k), std::string(e->second));
        }
    }
}

const std::string* Snapshot::find(std::string_view section, std::string_view key) const
{
    auto it = values_.find(folded(section, key));
    return it == values_.end() ? nullptr : &it->second;
}

std::string Snapshot::getString(std::string_view section, std::string_view key, std::string_view def) const
{
    if (const std::string* v = find(section, key))
        return std::string(dropQuotes(*v));
    return std::string(trim(def));
}

std::int32_t Snapshot::getInt(std::string_view section, std::string_view key, std::int32_t def) const
{
    const std::string v = getString(section, key, "");
    return v.empty() ? def : parseLeadingInt(v);
}

bool Snapshot::hasKey(std::string_view section, std::string_view key) const { return find(section, key) != nullptr; }

// ---- Editor --------------------------------------------------------------

struct Editor::Doc {
    // One line with its own line end kept apart, so serialise gives back the bytes it was built
    // from.
    struct DLine {
        std::string text, end;
    };
    struct Section {
        DLine header;
        std::string name;
        std::vector<DLine> body;
        std::unordered_map<std::string, size_t> keys; // folded key -> first body index
        long lastFilled = -1;                         // body index; -1: the header
        // Rebuilds the key index and lastFilled after lines are removed, because body indices
        // shift.
        void reindex()
        {
            keys.clear();
            lastFilled = -1;
            for (size_t i = 0; i < body.size(); ++i) {
                if (!trim(body[i].text).empty())
                    lastFilled = long(i);
                if (auto e = entryOf(body[i].text))
                    keys.emplace(folded(e->first, {}), i);
            }
        }
    };
    std::vector<DLine> preamble;
    std::vector<Section> sections;

    // Lines before the first header go to preamble. Each header starts a section that owns the
    // lines up to the next header.
    explicit Doc(std::string_view content)
    {
        for (const Line& line : splitLines(content)) {
            DLine d{std::string(line.text), std::string(line.end)};
            if (auto sec = sectionOf(line.text)) {
                sections.push_back(Section{std::move(d), std::string(*sec), {}, {}, -1});
                continue;
            }
            if (sections.empty())
                preamble.push_back(std::move(d));
            else
                sections.back().body.push_back(std::move(d));
        }
        for (auto& sec : sections)
            sec.reindex();
    }

    // Returns the first section of the name, the one every edit touches.
    Section* find(std::string_view name)
    {
        for (auto& sec : sections)
            if (sameName(sec.name, name))
                return &sec;
        return nullptr;
    }

    DLine* lastLine()
    {
        // The loop returns on its first pass, giving the last line of the last section or its
        // header. With no sections it gives the preamble's last line, and nullptr for an empty
        // document.
        for (auto it = sections.rbegin(); it != sections.rend(); ++it)
            return it->body.empty() ? &it->header : &it->body.back();
        return preamble.empty() ? nullptr : &preamble.back();
    }

    std::string serialise() const
    {
        std::string out;
        auto put = [&out](const DLine& l) {
            out += l.text;
            out += l.end;
        };
        for (const auto& l : preamble)
            put(l);
        for (const auto& sec : sections) {
            put(sec.header);
            for (const auto& l : sec.body)
                put(l);
        }
        return out;
    }
};

Editor::Editor(const std::string& file) : file_(file)
{
    std::lock_guard guard(gLock);
    Loaded l = load(file);
    state_ = l.state;
    // An unusable file starts an empty document. commit later refuses to write it.
    doc_ = new Doc(state_ == FileState::Ok ? std::string_view(l.content) : std::string_view());
}

Editor::Editor(std::string_view content, bool)
{
    state_ = content.find('\0') == std::string_view::npos ? FileState::Ok : FileState::Damaged;
    // No file is given, so commit writes nothing; content() yields the result.
    doc_ = new Doc(state_ == FileState::Ok ? content : std::string_view());
}

Editor::~Editor() { delete doc_; }

bool Editor::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    if (!usableNames(section, key, true))
        return false;
    value = oneLine(value);
    changed_ = true;
    Doc::Section* sec = doc_->find(section);
    if (!sec) {
        // A last line without an end gets CRLF so the new header starts on its own line.
        if (Doc::DLine* last = doc_->lastLine(); last && last->end.empty())
            last->end = "\r\n";
        Doc::Section fresh{{"[" + std::string(section) + "]", "\r\n"}, std::string(section), {}, {}, -1};
        fresh.body.push_back({std::string(key) + "=" + std::string(value), "\r\n"});
        fresh.reindex();
        doc_->sections.push_back(std::move(fresh));
        return true;
    }
    // An existing key is rewritten with its spelling from the file, and its line end is kept.
    if (auto it = sec->keys.find(folded(key, {})); it != sec->keys.end()) {
        Doc::DLine& line = sec->body[it->second];
        const auto e = entryOf(line.text);
        line.text = std::string(e->first) + "=" + std::string(value);
        if (line.end.empty())
            line.end = "\r\n";
        return true;
    }
    Doc::DLine& after = sec->lastFilled < 0 ? sec->header : sec->body[size_t(sec->lastFilled)];
    if (after.end.empty())
        after.end = "\r\n";
    const size_t at = size_t(sec->lastFilled + 1);
    sec->body.insert(sec->body.begin() + std::ptrdiff_t(at), {std::string(key) + "=" + std::string(value), "\r\n"});
    // Only blank lines follow the insertion point, so no key index moves.
    sec->keys.emplace(folded(key, {}), at);
    sec->lastFilled = long(at);
    return true;
}

bool Editor::writeText(std::string_view section, std::string_view key, std::string_view text)
{
    return writeString(section, key, storedText(text));
}

bool Editor::writeInt(std::string_view section, std::string_view key, std::int32_t value)
{
    return writeString(section, key, std::to_string(value));
}

void Editor::deleteKey(std::string_view section, std::string_view key)
{
    if (!usableNames(section, key, true))
        return;
    Doc::Section* sec = doc_->find(section);
    if (!sec)
        return;
    auto it = sec->keys.find(folded(key, {}));
    if (it == sec->keys.end())
        return;
    // Only the first line of the key is erased. reindex then finds any later duplicate, so a
    // second delete removes that one.
    sec->body.erase(sec->body.begin() + std::ptrdiff_t(it->second));
    sec->reindex();
    changed_ = true;
}

void Editor::deleteSection(std::string_view section)
{
    std::string_view none;
    if (!usableNames(section, none, false))
        return;
    auto& secs = doc_->sections;
    // Only the first section of the name is erased.
    for (auto it = secs.begin(); it != secs.end(); ++it)
        if (sameName(it->name, section)) {
            secs.erase(it);
            changed_ = true;
            return;
        }
}

std::string Editor::content() const { return doc_->serialise(); }

bool Editor::commit()
{
    // Damaged and unreadable files are never overwritten. An unchanged editor, or one made from
    // content with no file, succeeds without writing.
    if (state_ == FileState::Damaged || state_ == FileState::Unreadable)
        return false;
    if (!changed_ || file_.empty())
        return true;
    std::lock_guard guard(gLock);
    if (!writeFileAtomically(file_, doc_->serialise()))
        return false;
    // changed_ is cleared only after a successful write, so a failed commit can be retried.
    changed_ = false;
    return true;
}

} // namespace mirla::profile

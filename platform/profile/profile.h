// Private-profile ("INI") files with the semantics of the Win32 private-profile
// functions, for "Mirla.ini" and the configuration files.
//
// Contract
// - Texts are byte strings in the file's code page (Windows-1252); converting
//   them is the caller's business (see app/common/inifile.h for the QString
//   front). File names are paths in the file system's encoding (UTF-8).
// - Sections and keys match without regard to case (ASCII and the letters of
//   Windows-1252). The first matching section and the first matching key win.
// - A value is read with blanks and TABs trimmed on both sides, and one pair
//   of enclosing double quotation marks dropped.
// - Nothing is cached: every call reads (and a write rewrites) the file.
// - A write creates the file and the section as needed, replaces an existing
//   value in place and keeps every other line byte for byte, in order. New
//   lines end in CR LF. No escaping: a key "Fenster Left" is written as
//   "Fenster Left=value". A value is cut at its first NUL, CR or LF, which is
//   what a later read would return anyway, so a value can never add lines.
// - Writes are atomic (temporary file in the same folder, then rename) and keep
//   the file's permission bits. A file the user may not write (read-only) is
//   not rewritten: the write fails and the file stays as it is.
// - A damaged file (holding NUL bytes, or larger than kMaxFileSize) is never
//   rewritten: reads give the defaults, writes fail and leave it untouched.
// - All calls are serialised by one process-wide lock, so any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirla::profile {

constexpr std::uintmax_t kMaxFileSize = 16u * 1024u * 1024u;

enum class FileState {
    Missing,    // no such file
    Ok,         // readable private-profile text
    Unreadable, // exists, but cannot be opened or read
    Damaged,    // binary or oversized: read as empty, never written
};

FileState fileState(const std::string& file);

// The value of section/key, or def when the file, section or key is missing
// or the file is unreadable or damaged.
std::string getString(const std::string& file, std::string_view section, std::string_view key, std::string_view def);

// True when the key is present (with any value, also an empty one).
bool hasKey(const std::string& file, std::string_view section, std::string_view key);

// The decimal number at the start of the value: an optional sign, then
// digits; text without digits gives 0, an empty value or a missing key the
// default. Overlong numbers wrap at 32 bits as the Win32 call does.
std::int32_t getInt(const std::string& file, std::string_view section, std::string_view key, std::int32_t def);

// Writes key=value into section. False when the file cannot be written or is
// damaged, or when the names cannot be stored so that a read finds them
// again (a key that is empty, begins with "[" or holds "=", a section holding
// "]"); the file is then unchanged. Blanks around names are dropped.
bool writeString(const std::string& file, std::string_view section, std::string_view key, std::string_view value);
// The same for a text that must read back exactly as given (a program path
// with quotation marks, a text with blanks at an end): see storedText.
bool writeText(const std::string& file, std::string_view section, std::string_view key, std::string_view text);
bool writeInt(const std::string& file, std::string_view section, std::string_view key, std::int32_t value);

// Removes one key line, or a section with all its lines. False on a write
// failure; removing something that is not there succeeds without a write.
bool deleteKey(const std::string& file, std::string_view section, std::string_view key);
bool deleteSection(const std::string& file, std::string_view section);

// Section names / key names of one section, in file order, as written.
std::vector<std::string> sectionNames(const std::string& file);
std::vector<std::string> keyNames(const std::string& file, std::string_view section);

// The value to write so that a read gives the text back unchanged: the text
// cut at its first NUL, CR or LF and, when it has a blank or TAB at an end or
// is itself enclosed in quotation marks, put inside one pair of quotation
// marks (the read trims and drops one such pair). Any other text as it is.
std::string storedText(std::string_view text);

// Parses a value's leading decimal number as getInt does (exposed for the
// configuration files, which share the rule).
std::int32_t parseLeadingInt(std::string_view value);

// One reading of a file for many lookups in a row (a settings load): the
// same rules as getString/getInt, answered from an index of the file as it
// was when the snapshot was taken.
class Snapshot {
public:
    explicit Snapshot(const std::string& file);
    explicit Snapshot(std::string_view content, bool fromMemory);
    FileState state() const { return state_; }
    std::string getString(std::string_view section, std::string_view key, std::string_view def) const;
    std::int32_t getInt(std::string_view section, std::string_view key, std::int32_t def) const;
    bool hasKey(std::string_view section, std::string_view key) const;

private:
    void index(std::string_view content);
    const std::string* find(std::string_view section, std::string_view key) const;
    FileState state_ = FileState::Missing;
    // Folded "section\0key" -> raw value (trimmed); first occurrence wins.
    std::unordered_map<std::string, std::string> values_;
};

// Many writes in a row (a settings save) with one rewrite of the file: the
// edits give exactly the content the same writeString/deleteKey/
// deleteSection calls would give one by one, and commit() writes it
// atomically. Not thread-safe itself; the file is read under the module's
// lock when the editor is made.
class Editor {
public:
    explicit Editor(const std::string& file);
    // From bytes in memory (tests, fuzzing); commit() is then a no-op.
    Editor(std::string_view content, bool fromMemory);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    FileState state() const { return state_; }
    // False (nothing changed) for names a file line cannot hold, as below.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeText(std::string_view section, std::string_view key, std::string_view text);
    bool writeInt(std::string_view section, std::string_view key, std::int32_t value);
    void deleteKey(std::string_view section, std::string_view key);
    void deleteSection(std::string_view section);
    // The content as edited so far.
    std::string content() const;
    // Writes the file when something changed. False for a damaged or
    // unreadable file (left untouched) or a failed write.
    bool commit();

private:
    struct Doc;
    FileState state_ = FileState::Missing;
    std::string file_;
    bool changed_ = false;
    Doc* doc_ = nullptr;
};

// Replaces the file's content atomically (temporary file in the same folder,
// then rename), keeping its permission bits and following a symbolic link.
// False, the file unchanged, when it exists and the user may not write it.
// Shared with the registry stand-in.
bool writeFileAtomically(const std::string& file, const std::string& content);

// The parser alone, on bytes in memory (used by the fuzz target and tests):
// returns the value of section/key or def.
std::string getStringFromBytes(std::string_view content, std::string_view section, std::string_view key,
                               std::string_view def);

} // namespace mirla::profile

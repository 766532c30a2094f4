// Stand-in for the typed registry key "Software\QUARN\Mirla".
//
// Contract
// - One INI-format text file (UTF-8) holds every key: a section per key, named
//   by root and subkey ("[HKEY_LOCAL_MACHINE\Software\QUARN\Mirla]"), and one
//   line per value that keeps its type: "Name=sz:text" (string; "\\", "\n",
//   "\r", NUL escaped) or "Name=dword:123" (32-bit number, decimal). Key and value
//   names match without regard to case.
// - The file is $MIRLA_REGISTRY when set, else $XDG_CONFIG_HOME/QUARN/Mirla.reg
//   (XDG_CONFIG_HOME defaulting to ~/.config). The main program and the setup
//   wizard share it.
// - Nothing is cached; every write rewrites the file atomically (temporary
//   file, then rename) and creates its folder when needed. Lines the store does
//   not understand are kept as they are and ignored.
// - A damaged file (NUL bytes, not UTF-8, larger than 1 MiB) is never
//   rewritten: every call answers kCorrupt and the file stays untouched.
// - Result codes are the Win32 ones the callers know: 0 success, 2 key or
//   value missing, 5 no access (file or folder not writable; a file made
//   read-only is left as it is), 87 a name the file cannot hold, 1015 damaged
//   file.
// - Calls are serialised by a process-wide lock; any thread may call. No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mirla::registry {

enum class Root { LocalMachine, CurrentUser };

// Value types with their Win32 numbers. Unknown marks a stored value of a
// form this store does not know (it is read as "another type").
enum ValueType : std::uint32_t { kNone = 0, kString = 1, kUnknown = 3, kDword = 4 };

constexpr long kSuccess = 0;
constexpr long kNotFound = 2;
constexpr long kAccessDenied = 5;
constexpr long kInvalidParameter = 87;
constexpr long kCorrupt = 1015;

struct Value {
    std::uint32_t type = kNone;
    std::string text;         // kString: UTF-8
    std::uint32_t number = 0; // kDword
};

// The file the program uses, from the environment as described above.
std::string defaultPath();

// The product's key, as the program and the setup wizard name it.
inline constexpr std::string_view kProductKey = "Software\\QUARN\\Mirla";

class Store {
public:
    explicit Store(std::string path = defaultPath());
    const std::string& path() const { return path_; }

    // Creates the key (an empty section) unless it exists. 0 or an error code.
    long createKey(Root root, std::string_view subkey) const;
    bool keyExists(Root root, std::string_view subkey) const;
    // kNotFound when the key or value is missing.
    long queryValue(Root root, std::string_view subkey, std::string_view name, Value& out) const;
    // Creates the key as needed. Only kString and kDword can be stored.
    long setValue(Root root, std::string_view subkey, std::string_view name, const Value& v) const;
    long deleteValue(Root root, std::string_view subkey, std::string_view name) const;

private:
    std::string path_;
};

} // namespace mirla::registry

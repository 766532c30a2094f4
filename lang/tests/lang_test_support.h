// Helpers for the language library tests: a private folder with copies of the
// built libraries, and a library loaded the way the program loads it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace langtest {

namespace fs = std::filesystem;

using GetResStringFn = int (*)(int, char*, int);
using GetLanguagesFn = int (*)(char*, int);
using SetLanguageDllFn = int (*)(const char*);

// The built library NAME.so in the build's program folder.
fs::path builtLibrary(const std::string& name);

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }
    // Copies the built library NAME.so into the folder (optionally renamed).
    fs::path copyLibrary(const std::string& name, const std::string& as = {});

private:
    fs::path path_;
};

// One library opened with RTLD_NOW | RTLD_LOCAL, closed with the object.
class Library {
public:
    explicit Library(const fs::path& file);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool ok() const { return handle_ && getResString && getLanguages && setLanguageDll; }
    std::string error() const { return error_; }

    // The text as the library copies it into a buffer of `size` bytes.
    std::string text(int id, int size = 255) const;
    int set(const char* name) const { return setLanguageDll(name); }

    GetResStringFn getResString = nullptr;
    GetLanguagesFn getLanguages = nullptr;
    SetLanguageDllFn setLanguageDll = nullptr;

private:
    void* handle_ = nullptr;
    std::string error_;
};

// True while a library of that path is mapped into the process.
bool isLoaded(const fs::path& file);

// The text tables' source files, parsed: id -> UTF-8 text with escapes resolved.
std::vector<std::pair<int, std::string>> readTableSource(const std::string& language);

// UTF-8 -> Windows-1252 through the C library's iconv (independent of the
// build's own converter). Throws on a character Windows-1252 lacks.
std::string toWindows1252(const std::string& utf8);

} // namespace langtest

/*
 * Gives the language library tests the built libraries' paths, a temporary folder that removes
 * itself, a dlopen wrapper that resolves the three exports, a parser for the table sources and an
 * iconv conversion. Library::text checks the buffer contract of GetResString around each text.
 * readTableSource followed by toWindows1252 yields the bytes a built library should return,
 * without going through the build's own converter.
 */
#include "lang_test_support.h"

#include <dlfcn.h>
#include <iconv.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace langtest {

fs::path builtLibrary(const std::string& name) { return fs::path(MIRLA_BIN_DIR) / (name + ".so"); }

TempFolder::TempFolder()
{
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable string, and it is
    // copied into path_ only once the call succeeded.
    std::string pattern = (fs::temp_directory_path() / "mirlang-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempFolder::copyLibrary(const std::string& name, const std::string& as)
{
    // An empty `as` keeps NAME.so; otherwise `as` is the whole file name, suffix included.
    const fs::path target = path_ / (as.empty() ? name + ".so" : as);
    fs::copy_file(builtLibrary(name), target, fs::copy_options::overwrite_existing);
    return target;
}

Library::Library(const fs::path& file)
{
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error_ = dlerror();
        return;
    }
    getResString = reinterpret_cast<GetResStringFn>(dlsym(handle_, "GetResString"));
    getLanguages = reinterpret_cast<GetLanguagesFn>(dlsym(handle_, "GetLanguages"));
    setLanguageDll = reinterpret_cast<SetLanguageDllFn>(dlsym(handle_, "SetLanguageDLL"));
    if (!ok())
        error_ = "missing export in " + file.string();
}

Library::~Library()
{
    if (handle_)
        dlclose(handle_);
}

std::string Library::text(int id, int size) const
{
    // The spare byte and the 0x7f fill expose a missing terminator: with size 255 and a 10-byte
    // text, GetResString must return 10 and leave '\0' at index 10; a negative count or one of 255
    // or more throws.
    std::string buffer(static_cast<std::size_t>(size) + 1, '\x7f');
    const int n = getResString(id, buffer.data(), size);
    if (n < 0 || n >= size || buffer[static_cast<std::size_t>(n)] != '\0')
        throw std::runtime_error("GetResString broke its contract for id " + std::to_string(id));
    return buffer.substr(0, static_cast<std::size_t>(n));
}

bool isLoaded(const fs::path& file)
{
    // RTLD_NOLOAD maps nothing new, but a hit still takes a reference, which the dlclose right
    // after gives back.
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return false;
    dlclose(h);
    return true;
}

std::vector<std::pair<int, std::string>> readTableSource(const std::string& language)
{
    const fs::path file = fs::path(MIRLA_SOURCE_DIR) / "lang" / "strings" / (language + ".txt");
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::vector<std::pair<int, std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            throw std::runtime_error("bad line in " + file.string() + ": " + line);
        std::string text;
        // Any escape other than \n and \t yields the escaped character itself, so a doubled
        // backslash gives one backslash; a backslash as the last character is kept as it is.
        for (std::size_t i = tab + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char e = line[++i];
                text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                text += line[i];
            }
        }
        rows.emplace_back(std::stoi(line.substr(0, tab)), text);
    }
    return rows;
}

std::string toWindows1252(const std::string& utf8)
{
    iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no WINDOWS-1252");
    std::string in = utf8;
    // Each character becomes one Windows-1252 byte and takes at least one UTF-8 byte, so this
    // buffer is large enough for a single iconv call; the unused tail is cut after the call.
    std::string out(in.size() + 1, '\0');
    char* inp = in.data();
    char* outp = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1))
        throw std::runtime_error("not convertible to Windows-1252: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace langtest

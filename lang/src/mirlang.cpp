// One language library: its own text table, the listing of the language
// libraries beside it and the hand-over of text requests to one of them.
#include "mirlang.h"
#include "string_table.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Module state, one copy per loaded library. Set when the library is loaded,
// changed only by SetLanguageDLL, on the program's user-interface thread.
struct ModuleState {
    std::string folder;                      // absolute, ending in "/"
    std::string fileName;                    // the name the library was loaded as
    void* loaded = nullptr;                  // the other language's library
    MirlangGetResStringFn forward = nullptr; // its GetResString; set and cleared with `loaded`
};

ModuleState& state()
{
    static ModuleState s;
    return s;
}

void releaseLoaded()
{
    ModuleState& s = state();
    // Clear the forward function first so that no request is ever handed to a
    // library that is on its way out.
    s.forward = nullptr;
    if (s.loaded) {
        dlclose(s.loaded);
        s.loaded = nullptr;
    }
}

// The folder and file name this library was loaded from. The folder is made
// absolute once, so a later change of the working directory cannot move it.
__attribute__((constructor)) void onLoad()
{
    ModuleState& s = state();
    s.loaded = nullptr;
    s.forward = nullptr;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetResString), &info) == 0 || !info.dli_fname)
        return;
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    s.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved)) {
        s.folder = resolved;
        if (s.folder.empty() || s.folder.back() != '/')
            s.folder += '/';
    }
}

__attribute__((destructor)) void onUnload() { releaseLoaded(); }

const mirlang::TextEntry* findText(int id)
{
    const mirlang::TextEntry* begin = mirlang::kTextTable;
    const mirlang::TextEntry* end = begin + mirlang::kTextCount;
    const mirlang::TextEntry* it =
        std::lower_bound(begin, end, id, [](const mirlang::TextEntry& e, int key) { return e.id < key; });
    return it != end && it->id == id ? it : nullptr;
}

bool isLanguageLibraryName(const char* name) { return fnmatch("mirlang_*.so", name, FNM_PERIOD) == 0; }

} // namespace

extern "C" int GetResString(int id, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    ModuleState& s = state();
    if (s.forward)
        return s.forward(id, buffer, size);

    const mirlang::TextEntry* entry = findText(id);
    if (!entry) {
        buffer[0] = '\0';
        return 0;
    }
    const int count = std::min<int>(entry->length, size - 1);
    std::memcpy(buffer, entry->text, static_cast<std::size_t>(count));
    buffer[count] = '\0';
    return count;
}

extern "C" int GetLanguages(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    const ModuleState& s = state();
    if (s.folder.empty())
        return 0;

    DIR* dir = opendir(s.folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry)
            break; // the end of the listing, or an error, which ends it as well
        if (isLanguageLibraryName(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());

    // Every name and its "\" must fit before the final NUL; the listing ends at
    // the first name that does not, so positions always follow the sorted order.
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    std::size_t used = 0;
    int written = 0;
    for (const std::string& name : names) {
        if (used + name.size() + 1 > room)
            break;
        std::memcpy(buffer + used, name.data(), name.size());
        used += name.size();
        buffer[used++] = '\\';
        ++written;
    }
    return written;
}

extern "C" int SetLanguageDLL(const char* fileName)
{
    releaseLoaded();
    ModuleState& s = state();
    if (!fileName || !*fileName)
        return -1;
    if (!s.fileName.empty() && strcasecmp(fileName, s.fileName.c_str()) == 0)
        return 1;
    // Only a bare name in our own folder: never a library from anywhere else.
    if (std::strchr(fileName, '/') || std::strchr(fileName, '\\') || s.folder.empty())
        return -1;
    const std::string path = s.folder + fileName;
    if (path.size() >= PATH_MAX)
        return -1;

    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return -1;
    auto fn = reinterpret_cast<MirlangGetResStringFn>(dlsym(handle, "GetResString"));
    if (!fn) {
        dlclose(handle);
        return -1;
    }
    if (fn == &GetResString) {
        // Another name for this very library (a link to it): handing requests
        // to ourselves would never end, so our own table serves.
        dlclose(handle);
        return 1;
    }
    s.loaded = handle;
    s.forward = fn;
    return 0;
}

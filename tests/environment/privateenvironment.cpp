// Linked into every test program: before anything else of the process runs,
// it gets folders of its own, so that no test reads or writes the user's
// files (registry file, program folders, sockets, caches) and every user gets
// the same results. A fresh folder in $TMPDIR becomes HOME, with an empty
// runtime folder (0700) for XDG_RUNTIME_DIR; the other XDG folders follow
// HOME, the registry file is the default one under it, and the locale is
// C.UTF-8 whatever the user's is (tests of a German locale set it
// themselves). The folder is removed when the process ends normally.
//
// Processes started by a test inherit the test's environment as it stands
// (MIRLA_TEST_FOLDER names the folder): a test program started by a test, for
// one, keeps what that test gave it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

char g_folder[4096];
pid_t g_owner = 0;

// Only the process that made the folder removes it: a child forked by a test
// that leaves through exit() must not take it from its parent.
void removeFolder()
{
    if (g_owner != getpid() || !g_folder[0])
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

// The user's settings that would change what a test does or where it writes.
bool isUsersSetting(const std::string& name)
{
    static const char* const names[] = {"XDG_CONFIG_HOME",     "XDG_CACHE_HOME",    "XDG_DATA_HOME",
                                        "XDG_STATE_HOME",      "LANGUAGE",          "MIRLA_REGISTRY",
                                        "MIRLA_DIRQUERY_FILE", "MIRLA_CAPI_CONFIG", "MIRLA_PROGRAM_DIR"};
    for (const char* n : names)
        if (name == n)
            return true;
    // LC_ALL and every single category.
    return name.rfind("LC_", 0) == 0;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "test environment: %s: %s\n", what, std::strerror(errno));
    std::_Exit(1);
}

__attribute__((constructor(101))) void makePrivateEnvironment()
{
    if (std::getenv("MIRLA_TEST_FOLDER"))
        return;
    std::vector<std::string> drop;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (isUsersSetting(name))
            drop.push_back(name);
    }
    for (const std::string& name : drop)
        unsetenv(name.c_str());

    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
    const std::string pattern = base + "/mirla-test-XXXXXX";
    if (pattern.size() >= sizeof g_folder - 32)
        fail("TMPDIR is too long");
    std::memcpy(g_folder, pattern.c_str(), pattern.size() + 1);
    if (!mkdtemp(g_folder))
        fail(g_folder);
    g_owner = getpid();
    std::atexit(removeFolder);
    const std::string folder = g_folder;
    const std::string home = folder + "/home";
    const std::string runtime = folder + "/runtime";
    if (mkdir(home.c_str(), 0700) != 0 || mkdir(runtime.c_str(), 0700) != 0)
        fail(folder.c_str());
    setenv("MIRLA_TEST_FOLDER", folder.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
}

} // namespace

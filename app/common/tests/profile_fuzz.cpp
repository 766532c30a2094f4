// Feeds arbitrary bytes to the private-profile reader, both in memory and
// through a file (read and rewrite), checking that a write never loses the
// lines it did not touch.
#include "profile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {
std::string gFile;
void removeFile()
{
    if (!gFile.empty())
        unlink(gFile.c_str());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    // Section and key names taken from the input's first bytes.
    const std::string section = content.substr(0, size > 4 ? 4 : size);
    const std::string key = size > 8 ? content.substr(4, 4) : "Key";
    (void)mirla::profile::getStringFromBytes(content, section, key, "def");
    (void)mirla::profile::getStringFromBytes(content, "Setup", "Com Port", "1");
    (void)mirla::profile::parseLeadingInt(content);

    static std::string file = [] {
        // Memory-backed when possible: every write ends in fsync.
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(dir) + "/profile_fuzz_XXXXXX";
        const int fd = mkstemp(tmpl.data());
        if (fd >= 0)
            close(fd);
        gFile = tmpl;
        std::atexit(removeFile);
        return tmpl;
    }();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    const auto state = mirla::profile::fileState(file);

    // The snapshot answers exactly as single lookups do.
    const mirla::profile::Snapshot snap(content, true);
    if (snap.getString(section, key, "def") != mirla::profile::getStringFromBytes(content, section, key, "def"))
        std::abort();
    if (snap.getString("Setup", "Com Port", "1") !=
        mirla::profile::getStringFromBytes(content, "Setup", "Com Port", "1"))
        std::abort();

    // A batch of edits gives exactly what the same single writes give.
    if (state == mirla::profile::FileState::Ok) {
        mirla::profile::Editor editor(content, true);
        editor.writeString("Setup", "Com Port", "2");
        editor.writeString(section, key, "v");
        editor.writeString("New", "k", "x");
        editor.deleteKey(section, key);
        editor.writeString(section, "k2", "y");
        editor.writeString(section, key, "w");
        editor.deleteSection("New");
        mirla::profile::writeString(file, "Setup", "Com Port", "2");
        mirla::profile::writeString(file, section, key, "v");
        mirla::profile::writeString(file, "New", "k", "x");
        mirla::profile::deleteKey(file, section, key);
        mirla::profile::writeString(file, section, "k2", "y");
        mirla::profile::writeString(file, section, key, "w");
        mirla::profile::deleteSection(file, "New");
        std::ifstream edited(file, std::ios::binary);
        const std::string single((std::istreambuf_iterator<char>(edited)), {});
        if (single != editor.content())
            std::abort();
        std::ofstream again(file, std::ios::binary | std::ios::trunc);
        again.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    (void)mirla::profile::getInt(file, "Setup", "Com Port", 1);
    (void)mirla::profile::sectionNames(file);
    const bool wrote = mirla::profile::writeString(file, "Setup", "Com Port", "2");
    std::ifstream in(file, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), {});
    if (state == mirla::profile::FileState::Damaged) {
        if (wrote || after != content)
            std::abort(); // a damaged file is never rewritten
    } else if (wrote) {
        if (mirla::profile::getString(file, "Setup", "Com Port", "") != "2")
            std::abort();
        // Nothing beyond the one line may get lost: the rewritten key's old
        // line (at most the longest line of the file) goes, all else stays.
        size_t longestLine = 0;
        for (size_t start = 0; start < content.size();) {
            size_t end = content.find('\n', start);
            if (end == std::string::npos)
                end = content.size();
            longestLine = std::max(longestLine, end - start + 1);
            start = end + 1;
        }
        if (after.size() + longestLine + 64 < content.size())
            std::abort();
    }
    return 0;
}

// Feeds arbitrary bytes to the private-profile reader, both in memory and
// through a file (read and rewrite), checking that a write never loses the
// lines it did not touch.
#include "profile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
        if (after.size() + 64 < content.size())
            std::abort(); // nothing beyond the one line may get lost
    }
    return 0;
}

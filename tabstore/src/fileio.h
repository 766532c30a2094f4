// File helpers shared by the table, index and number-list files:
// little-endian fields, whole reads and writes at an offset that retry when a
// signal interrupts them, and the whole-file read with a size bound.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tabstore {

// Called before every change the library makes to a file (a write, a rename,
// a removal). Tests set it to end the process at each such point in turn and
// check what a crash there leaves; the program never sets it.
inline void (*g_beforeFileChange)() = nullptr;
inline void beforeFileChange()
{
    if (g_beforeFileChange)
        g_beforeFileChange();
}

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }
inline void put64(uint8_t* p, uint64_t v)
{
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// len bytes at off; false on an error or a short file.
inline bool preadAll(int fd, void* buf, size_t len, uint64_t off)
{
    auto* p = static_cast<char*>(buf);
    while (len > 0) {
        ssize_t r = ::pread(fd, p, len, off_t(off));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        len -= size_t(r);
        off += uint64_t(r);
    }
    return true;
}

inline bool pwriteAll(int fd, const void* buf, size_t len, uint64_t off)
{
    beforeFileChange();
    auto* p = static_cast<const char*>(buf);
    while (len > 0) {
        ssize_t r = ::pwrite(fd, p, len, off_t(off));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        len -= size_t(r);
        off += uint64_t(r);
    }
    return true;
}

enum class WholeFile { kRead, kCannotOpen, kTooLarge };

// The content of a regular file (what can be read of it) into out. kCannotOpen
// when it cannot be opened or is no regular file; kTooLarge, nothing read,
// when it holds more than limit bytes.
inline WholeFile readWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return WholeFile::kCannotOpen;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return WholeFile::kCannotOpen;
    }
    if (uint64_t(st.st_size) > limit) {
        ::close(fd);
        return WholeFile::kTooLarge;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += size_t(r);
    }
    ::close(fd);
    out.resize(got);
    return WholeFile::kRead;
}

// Writes the 32-bit flag at offset 8 of an existing file of at least 12 bytes
// (the changed mark of an index, the completion flag of a number list); a
// file that cannot be opened or is shorter is left alone.
inline void putFlagAt8(const std::string& path, uint32_t value)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    uint8_t word[4];
    put32(word, value);
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size >= 12)
        (void)pwriteAll(fd, word, 4, 8);
    ::close(fd);
}

// Waits until the file's content is on disk; false when that fails.
inline bool syncFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Waits until the renames in the file's folder are on disk; false when the
// folder cannot be opened or the disk refuses.
inline bool syncFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

enum class Mark { kWritten, kNoFile, kFailed };

// Writes the 32-bit flag at offset 8 of a file (as putFlagAt8) and waits
// until it is on disk, so that it gets there before any write that follows.
// kNoFile when there is no regular file of at least 12 bytes to mark (such a
// file is never loaded anyway); kFailed when one is there and cannot be
// written.
inline Mark putFlagAt8Durably(const std::string& path, uint32_t value)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0)
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? Mark::kFailed : Mark::kNoFile;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 12) {
        ::close(fd);
        return Mark::kNoFile;
    }
    uint8_t word[4];
    put32(word, value);
    const bool ok = pwriteAll(fd, word, 4, 8) && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok ? Mark::kWritten : Mark::kFailed;
}

} // namespace tabstore

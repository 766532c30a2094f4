#include "messagefile.h"

#include "common/log.h"
#include "common/writenotice.h"

#include "platform/regularfile/regularfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mirla::calls {
namespace {

// The chunks before the sound lie within this (a recording's are 46 or 58
// bytes); nothing more of the file is read.
constexpr qint64 kHeaderRead = 512;
// Sizes and offsets of a WAV file travel as 32-bit values.
constexpr qint64 kLargest = 0x7FFFFFFF;

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool put32(int fd, qint64 at, std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    return ::pwrite(fd, b, 4, at) == 4;
}

// Where the sizes of a recording's header lie: its "data" chunk is the last
// one and holds the rest of the file.
struct Layout {
    qint64 data = 0;  // offset of the first byte of sound
    qint64 fact = -1; // offset of the "fact" chunk's sample count, -1 none
    int blockAlign = 0;
};

bool layoutOf(const std::uint8_t* h, qint64 n, Layout& out)
{
    if (n < 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
        return false;
    for (qint64 at = 12; at + 8 <= n;) {
        const std::uint8_t* chunk = h + at;
        const qint64 length = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            out.data = at + 8;
            return out.blockAlign > 0;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || at + 8 + 16 > n)
                return false;
            out.blockAlign = chunk[8 + 12] | chunk[8 + 13] << 8;
        } else if (std::memcmp(chunk, "fact", 4) == 0 && length >= 4) {
            out.fact = at + 8;
        }
        at += 8 + length + (length & 1);
    }
    return false;
}

// Sets the header's sizes to `sound` bytes; false when that did not reach
// the disk. The file is opened again for the write, and only when it is
// still the one that was read.
bool repair(const QByteArray& name, const struct stat& read, const Layout& layout, std::uint32_t sound)
{
    const int fd = mirla::files::OpenRegular(name.constData(), O_WRONLY);
    if (fd < 0)
        return false;
    struct stat st { };
    bool ok = ::fstat(fd, &st) == 0 && st.st_dev == read.st_dev && st.st_ino == read.st_ino &&
        put32(fd, 4, std::uint32_t(layout.data - 8) + sound) && put32(fd, layout.data - 4, sound);
    if (ok && layout.fact >= 0)
        ok = put32(fd, layout.fact, sound / std::uint32_t(layout.blockAlign));
    ok = ok && ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace

bool TakeUpMessage(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    // A pipe put in the message's place holds no sound and must not hold
    // the start either.
    const int fd = mirla::files::OpenRegular(name.constData(), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st { };
    std::uint8_t h[kHeaderRead];
    qint64 n = -1;
    if (::fstat(fd, &st) == 0)
        n = ::pread(fd, h, sizeof h, 0);
    ::close(fd);
    Layout layout;
    if (n < 0 || !layoutOf(h, n, layout))
        return false;
    qint64 sound = std::min<qint64>(qint64(st.st_size), kLargest) - layout.data;
    sound -= sound % layout.blockAlign;
    if (sound <= 0)
        return false;
    const std::uint32_t riff = std::uint32_t(layout.data - 8 + sound);
    const std::uint32_t told = le32(h + layout.data - 4);
    const bool whole = le32(h + 4) == riff && told == std::uint32_t(sound) &&
        (layout.fact < 0 || layout.fact + 4 > n || le32(h + layout.fact) == std::uint32_t(sound) / layout.blockAlign);
    if (whole)
        return true;
    const bool repaired = repair(name, st, layout, std::uint32_t(sound));
    const QString line = QStringLiteral("Call journal: the header of the message ") + path +
        QStringLiteral(" told %1 bytes of sound, the file holds %2; ").arg(told).arg(sound);
    // Linked all the same: it plays as far as its header tells.
    if (repaired)
        Log_Modul::WriteLog(QStringLiteral("debug.txt"), line + QStringLiteral("the header now tells them"));
    else
        mirla::writenotice::WriteFailed(path, line + QStringLiteral("the header could not be put on the disk"));
    return true;
}

} // namespace mirla::calls

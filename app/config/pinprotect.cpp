#include "pinprotect.h"

#include "common/wholefile.h"

#include "platform/regularfile/regularfile.h"
#include <registry.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace mirla::config::pin {

namespace {

constexpr char kPrefix[] = "sbx1:";
using KeyBytes = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

std::mutex g_mutex;
std::optional<KeyBytes> g_key;
QString g_keyPath;

bool readAll(int fd, unsigned char* buf, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0; // exactly the key, nothing more
}

std::optional<KeyBytes> readKey(const QByteArray& path)
{
    // Read on the thread that checks a caller's PIN: a named pipe in the
    // key's place is refused instead of waited on.
    const int fd = mirla::files::OpenRegular(path.constData(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    KeyBytes key{};
    const bool ok = readAll(fd, key.data(), key.size());
    ::close(fd);
    if (!ok) {
        sodium_memzero(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

// Writes a fresh key into a temporary file beside the key file (mode 0600)
// and gives it the key file's name once it is whole on disk: over a key file
// too short to hold a key (replace), or only where none exists yet. A key
// file is thus never seen half-written, whatever ends the program.
// False when it could not be written, or (not replacing) another process
// made the key file meanwhile; the caller then reads the file.
bool writeKeyFile(const QByteArray& path, bool replace)
{
    QByteArray tmp = path + QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    KeyBytes fresh{};
    crypto_secretbox_keygen(fresh.data());
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
        mirla::WriteAll(fd, QByteArrayView(reinterpret_cast<const char*>(fresh.data()), fresh.size())) &&
        ::fsync(fd) == 0;
    sodium_memzero(fresh.data(), fresh.size());
    ok = ::close(fd) == 0 && ok;
    if (ok && replace) {
        ok = ::rename(tmp.constData(), path.constData()) == 0;
    } else if (ok) {
        ok = ::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) == 0;
        // A file system without that rename takes a link, which never
        // replaces either.
        if (!ok && errno == EINVAL)
            ok = ::link(tmp.constData(), path.constData()) == 0;
    }
    // After a link, and after any failure, the temporary name goes.
    ::unlink(tmp.constData());
    return ok;
}

// The key, loaded or (when create is set and no key file exists, or one too
// short to hold a key) made.
std::optional<KeyBytes> key(bool create)
{
    if (sodium_init() < 0)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(g_mutex);
    const QString path = keyFilePath();
    if (g_key && g_keyPath == path)
        return g_key;
    const QByteArray native = QFile::encodeName(path);
    if (auto k = readKey(native)) {
        g_key = k;
        g_keyPath = path;
        return g_key;
    }
    if (!create)
        return std::nullopt;
    struct stat st { };
    if (::lstat(native.constData(), &st) == 0) {
        // A key file that cannot be read is never replaced: PINs sealed
        // before may need it. One too short to hold a key never sealed a PIN,
        // so it is replaced, atomically, so that no reader sees half a key.
        if (!S_ISREG(st.st_mode) || st.st_size >= static_cast<off_t>(crypto_secretbox_KEYBYTES) ||
            ::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0)
            return std::nullopt;
        if (!writeKeyFile(native, true))
            return std::nullopt;
    } else {
        (void)mirla::files::MakeFolders(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
        // Another process may make it at the same moment: the file's key is
        // the one to use either way.
        (void)writeKeyFile(native, false);
    }
    if (auto k = readKey(native)) {
        g_key = k;
        g_keyPath = path;
        return g_key;
    }
    return std::nullopt;
}

bool allDigits(const QString& s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

QString keyFilePath()
{
    const QString reg = QString::fromStdString(mirla::registry::defaultPath());
    return QFileInfo(reg).absolutePath() + QStringLiteral("/Mirla.pinkey");
}

void forgetKey()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_key)
        sodium_memzero(g_key->data(), g_key->size());
    g_key.reset();
    g_keyPath.clear();
}

std::optional<QString> protect(const QString& pinText)
{
    const auto k = key(true);
    if (!k)
        return std::nullopt;
    const QByteArray plain = pinText.toUtf8();
    QByteArray box(static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                   '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, k->data());
    return QString::fromLatin1(kPrefix) + QString::fromLatin1(box.toBase64());
}

QString unprotect(const QString& stored, ReadResult* how)
{
    auto result = [how](ReadResult r) {
        if (how)
            *how = r;
    };
    if (allDigits(stored)) {
        result(ReadResult::Plain);
        return stored;
    }
    const QString prefix = QString::fromLatin1(kPrefix);
    if (!stored.startsWith(prefix)) {
        result(ReadResult::Damaged);
        return {};
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.mid(prefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray box = decoded.decoded;
    constexpr auto overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    const auto k = key(false);
    if (!decoded || !k || static_cast<std::size_t>(box.size()) < overhead) {
        result(ReadResult::Damaged);
        return {};
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    QByteArray plain(box.size() - static_cast<qsizetype>(overhead), '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(box.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   k->data()) != 0) {
        result(ReadResult::Damaged);
        return {};
    }
    result(ReadResult::Protected);
    return QString::fromUtf8(plain);
}

} // namespace mirla::config::pin

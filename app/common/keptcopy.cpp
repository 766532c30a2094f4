#include "keptcopy.h"

#include "appendfile.h"
#include "regularfile.h"
#include "wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <mutex>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirla {

bool SameBytes(const QString& a, const QString& b)
{
    QFile fa, fb;
    if (!OpenForReading(fa, a) || !OpenForReading(fb, b) || fa.size() != fb.size())
        return false;
    // A read that fails gives an empty block on both sides alike: only
    // blocks read without an error count as the same.
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20) || fa.error() != QFileDevice::NoError ||
            fb.error() != QFileDevice::NoError)
            return false;
    return true;
}

Kept KeepCopy(const QString& file, QString& copy)
{
    for (int n = 1; n <= 99; ++n) {
        copy = file + QStringLiteral(".damaged") + (n == 1 ? QString() : QStringLiteral(".") + QString::number(n));
        if (!QFileInfo::exists(copy) && !QFileInfo(copy).isSymLink()) {
            const QByteArray name = QFile::encodeName(copy);
            if (CopyRegularFile(file, copy) && SameBytes(file, copy) && SyncFile(name) && SyncFolderOf(name))
                return Kept::Copied;
            QFile::remove(copy);
            return Kept::Failed;
        }
        if (SameBytes(file, copy))
            return Kept::Before;
    }
    return Kept::Failed;
}

TableHead ReadTableHead(int fd)
{
    TableHead head;
    if (fd < 0)
        return head;
    unsigned char b[12];
    struct stat st;
    const bool read = ::fstat(fd, &st) == 0 && ::pread(fd, b, sizeof b, 0) == static_cast<ssize_t>(sizeof b);
    head.state = read ? TableHead::State::Read : TableHead::State::Unreadable;
    if (!read)
        return head;
    head.size = st.st_size;
    head.count = qint64(b[4]) | (qint64(b[5]) << 8) | (qint64(b[6]) << 16) | (qint64(b[7]) << 24);
    head.header = qint64(b[8]) | (qint64(b[9]) << 8);
    head.record = qint64(b[10]) | (qint64(b[11]) << 8);
    return head;
}

TableHead ReadTableHead(const QString& table)
{
    const int fd = files::OpenRegular(QFile::encodeName(table).constData(), O_RDONLY | O_NONBLOCK);
    const TableHead head = ReadTableHead(fd);
    if (fd >= 0)
        ::close(fd);
    return head;
}

void WaitWhileWritten(const QString& table, int stillMs)
{
    // Whole: the header and every record it counts are there (or there is
    // nothing to wait for).
    const TableHead head = ReadTableHead(table);
    if (head.state == TableHead::State::NoFile ||
        (head.state == TableHead::State::Read && head.size >= head.header + head.count * head.record))
        return;
    (void)files::WaitUntilStill(QFile::encodeName(table).constData(), stillMs, 2000);
}

namespace {
bool whole(const TableHead& head)
{
    return head.state == TableHead::State::Read && head.header >= 32 && head.record > 0 &&
        head.size >= head.header + head.count * head.record;
}
} // namespace

namespace {
int g_stillMsForTesting = -1;
} // namespace

void SetStillMsForTesting(int ms) { g_stillMsForTesting = ms; }

bool StoodStill(const QString& table, int stillMs)
{
    // Asked without waiting: true once its last change is `stillMs` old.
    return files::WaitUntilStill(QFile::encodeName(table).constData(),
                                 g_stillMsForTesting >= 0 ? g_stillMsForTesting : stillMs, 0);
}

namespace {
// Per table file (as the program names it): its stamp as the program's own
// open or write left it.
std::mutex g_ownLock;
QHash<QString, QByteArray> g_own;

QByteArray ownStamp(const QString& table)
{
    const std::lock_guard<std::mutex> l(g_ownLock);
    return g_own.value(table);
}
} // namespace

void NoteOwnChange(const QString& table)
{
    QByteArray stamp = FileStamp(table);
    const std::lock_guard<std::mutex> l(g_ownLock);
    g_own.insert(table, std::move(stamp));
}

void NoteOpened(const QString& table, int stillMs)
{
    if (!BeingWritten(StandingOf(table, stillMs))) {
        NoteOwnChange(table);
        return;
    }
    // First met while another program writes it: no stamp is the
    // program's own yet, and the file counts as changed until it stood
    // still.
    const std::lock_guard<std::mutex> l(g_ownLock);
    if (!g_own.contains(table))
        g_own.insert(table, QByteArrayLiteral("opened while written"));
}

void ForgetOwnChanges(const QString& table)
{
    const std::lock_guard<std::mutex> l(g_ownLock);
    g_own.remove(table);
}

Standing StandingOf(const QString& table, int stillMs)
{
    // As the program's own open or write left it: nobody else wrote since.
    const QByteArray own = ownStamp(table);
    const QByteArray now = FileStamp(table);
    if (!own.isEmpty() && now == own)
        return Standing::Still;
    const TableHead head = ReadTableHead(table);
    if (head.state == TableHead::State::NoFile)
        return Standing::Still;
    // Changed by another program (a file the program never opened has no
    // stamp of its own: whole, it is taken as it is).
    if (whole(head))
        return own.isEmpty() || StoodStill(table, stillMs) ? Standing::Still : Standing::Changed;
    // A copy on its way writes the header first and whole: a header whose
    // own lengths are impossible is damaged, not another program's write,
    // and is judged at once rather than read as it is for good.
    if (head.state == TableHead::State::Read && (head.header < 32 || head.record <= 0))
        return Standing::Cut;
    return StoodStill(table, stillMs) ? Standing::Cut : Standing::Writing;
}

QByteArray FileStamp(const QString& file)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':' +
        QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' +
        QByteArray::number(qint64(st.st_ctim.tv_nsec));
}

bool ReplacedByWholeRecords(const QString& table)
{
    const QByteArray name = QFile::encodeName(table);
    // A link in the table's place stays the user's: the file it names is
    // written where it is.
    struct stat link;
    if (::lstat(name.constData(), &link) != 0 || S_ISLNK(link.st_mode))
        return false;
    const int in = files::OpenRegular(name.constData(), O_RDONLY | O_NONBLOCK);
    const TableHead head = ReadTableHead(in);
    struct stat st;
    if (head.state != TableHead::State::Read || head.header < 32 || head.record <= 0 || head.size < head.header ||
        ::fstat(in, &st) != 0) {
        if (in >= 0)
            ::close(in);
        return false;
    }
    const qint64 held = std::min(head.count, (head.size - head.header) / head.record);
    QByteArray temp = name + ".XXXXXX";
    const int out = ::mkstemp(temp.data());
    bool made = out >= 0 && ::fchmod(out, st.st_mode & 07777) == 0;
    const qint64 length = head.header + held * head.record;
    QByteArray block;
    for (qint64 at = 0; made && at < length; at += block.size()) {
        block.resize(static_cast<qsizetype>(std::min<qint64>(length - at, 1 << 20)));
        made = ::pread(in, block.data(), static_cast<size_t>(block.size()), at) == block.size();
        if (made && at == 0)
            for (int i = 0; i < 4; ++i)
                block[4 + i] = static_cast<char>((held >> (8 * i)) & 0xff);
        made = made && WriteAll(out, block);
    }
    made = made && WriteAll(out, QByteArrayView("\x1a", 1)) && ::fsync(out) == 0;
    if (out >= 0)
        made = ::close(out) == 0 && made;
    // Only over the very file that was read: one put in its place meanwhile
    // is another program's and stays.
    made =
        made && files::IdOf(name.constData()) == files::IdOf(in) && ::rename(temp.constData(), name.constData()) == 0;
    ::close(in);
    if (!made) {
        if (out >= 0)
            ::unlink(temp.constData());
        return false;
    }
    (void)SyncFolderOf(name);
    NoteOwnChange(table);
    return true;
}

} // namespace mirla

#include "common/wholefile.h"

#include "common/language.h"
#include "common/loopend.h"
#include "common/prompt.h"
#include "regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirla {

namespace {

// A new file of a name nobody holds beside the target, created 0666 less the
// umask as any file the user creates; -1 when the folder takes none.
int createBeside(const QByteArray& target, QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate() % 1000000u, 36);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool WriteAll(int fd, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype n = bytes.size();
    while (n > 0) {
        const ssize_t r = ::write(fd, p, static_cast<size_t>(n));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= r;
    }
    return true;
}

bool SyncFile(const QByteArray& path)
{
    // Only a regular file is synced: a pipe in its place is never waited on.
    const int fd = files::OpenRegular(path.constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SyncFolderOf(const QByteArray& path) { return files::SyncFolderOf(path.toStdString()); }

WholeFile::WholeFile(const QString& path)
{
    // QFileInfo follows a link: a link to a file is replaced through it.
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    target_ = QFile::encodeName(info.isSymLink() && info.exists() ? info.canonicalFilePath() : absolute);
    direct_ = info.exists() && !info.isFile() && !info.isDir();
}

WholeFile::~WholeFile() { cancel(); }

bool WholeFile::open()
{
    cancel();
    failed_ = false;
    if (direct_) {
        // Nothing to create: the target is there. O_NONBLOCK makes a pipe
        // without a reader fail here and a full one fail at its write.
        fd_ = ::open(target_.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st { };
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        pipe_ = fd_ >= 0 && S_ISFIFO(st.st_mode);
        return fd_ >= 0;
    }
    struct stat st { };
    const bool exists = ::stat(target_.constData(), &st) == 0;
    // A file the user may not change is not replaced behind their back.
    if (exists && (!S_ISREG(st.st_mode) || ::access(target_.constData(), W_OK) != 0))
        return false;
    fd_ = createBeside(target_, temp_);
    if (fd_ < 0) {
        temp_.clear();
        return false;
    }
    if (exists)
        (void)::fchmod(fd_, st.st_mode & 07777);
    return true;
}

bool WholeFile::write(QByteArrayView bytes)
{
    if (failed_ || fd_ < 0)
        return false;
    if (direct_)
        kept_.append(bytes);
    else if (!WriteAll(fd_, bytes))
        failed_ = true;
    return !failed_;
}

namespace {

int gStallMs = 0;

// The box of a wait on a pipe's reader, through the prompt interface:
// opened once the wait has lasted kBoxAfterMs, with a Cancel button.
class ReaderWaitBox {
public:
    ReaderWaitBox(const QByteArray& target, qsizetype total) : target_(target), total_(total) { }
    ~ReaderWaitBox()
    {
        if (!open_)
            return;
        prompt().progressClose();
        prompt().progressAllowCancel(false);
    }
    ReaderWaitBox(const ReaderWaitBox&) = delete;
    ReaderWaitBox& operator=(const ReaderWaitBox&) = delete;

    // Shows what the reader took so far.
    void show(qint64 taken)
    {
        const int percent = total_ > 0 ? int(std::clamp<qint64>(taken * 100 / total_, 0, 100)) : 0;
        if (!open_) {
            prompt().progressAllowCancel(true);
            prompt().progressOpen({},
                                  modLanguage::GetLangString(kWaitingText) + QStringLiteral("\r\n") +
                                      QDir::toNativeSeparators(QFile::decodeName(target_)),
                                  100);
            open_ = true;
        }
        if (percent != shown_) {
            prompt().progressSet(percent);
            shown_ = percent;
        }
    }
    // True when the user pressed its Cancel (or Escape, or its close box).
    bool cancelled() const { return open_ && prompt().progressCancelled(); }

private:
    static constexpr int kWaitingText = 1420;
    QByteArray target_;
    qsizetype total_;
    bool open_ = false;
    int shown_ = -1;
};

} // namespace

void WholeFile::SetStallMsForTesting(int ms) { gStallMs = ms > 0 ? ms : 0; }

bool WholeFile::handOn()
{
    // The wait runs the user-interface thread's events, the user's input
    // included, in slices short enough for the 100 ms timers of the calls.
    constexpr int kSliceMs = 20;
    const int stallMs = gStallMs > 0 ? gStallMs : kStallMs;
    QCoreApplication* app = QCoreApplication::instance();
    const bool uiThread = app && QThread::currentThread() == app->thread();
    bool ended = false;
    std::optional<LoopEnd> end;
    if (uiThread)
        end.emplace([&ended] { ended = true; });
    std::optional<ReaderWaitBox> box;
    const char* p = kept_.constData();
    const qsizetype total = kept_.size();
    qsizetype written = 0;
    // What the reader took: for a pipe what left it (written less what it
    // still holds unread), else what a write took. Only its growth is the
    // reader's progress; room for a write is not, since a pipe frees room a
    // page at a time and a reader that takes single bytes frees none.
    qint64 taken = 0;
    QElapsedTimer idle;
    idle.start();
    QElapsedTimer waiting;
    waiting.start();
    while (written < total) {
        const ssize_t r = ::write(fd_, p + written, static_cast<size_t>(total - written));
        if (r > 0) {
            written += r;
            if (!pipe_) {
                taken = written;
                idle.restart();
            }
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0 || errno != EAGAIN || ended)
            return false;
        int unread = 0;
        if (pipe_ && ::ioctl(fd_, FIONREAD, &unread) == 0 && written - unread > taken) {
            taken = written - unread;
            idle.restart();
        }
        if (idle.elapsed() >= stallMs)
            return false;
        if (uiThread) {
            if (!box && waiting.elapsed() >= kBoxAfterMs)
                box.emplace(target_, total);
            if (box)
                box->show(taken);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (box && box->cancelled()) {
                cancelled_ = true;
                return false;
            }
        }
        if (ended)
            return false;
        pollfd ready{fd_, POLLOUT, 0};
        (void)::poll(&ready, 1, kSliceMs);
    }
    return true;
}

bool WholeFile::commit()
{
    cancelled_ = false;
    if (fd_ < 0 || failed_) {
        cancel();
        return false;
    }
    if (direct_) {
        const bool handed = handOn();
        kept_.clear();
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return handed && closed;
    }
    const int fd = fd_;
    fd_ = -1;
    // Every byte on disk and the file closed without a complaint before it
    // takes the target's place: a rename first and a failed flush later
    // would leave the user a cut file.
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed || ::rename(temp_.constData(), target_.constData()) != 0) {
        ::unlink(temp_.constData());
        temp_.clear();
        return false;
    }
    temp_.clear();
    // The file is whole in its place; a folder that cannot be put on the
    // disk may lose the new name at a power cut, which the user must learn.
    return SyncFolderOf(target_);
}

void WholeFile::cancel()
{
    kept_.clear();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.isEmpty()) {
        ::unlink(temp_.constData());
        temp_.clear();
    }
}

} // namespace mirla

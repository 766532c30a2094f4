/*
 * Small file, path and process helpers. The path helpers treat '/' as the only separator and a
 * path as full only when it begins with '/'. RunAndWait runs a program through QProcess and waits
 * for it, while StartDetached double-forks a program that outlives this one; both children reset
 * inherited descriptors, signal dispositions and the signal mask with ResetChildState.
 * MakeUniqueFileName hands out names under a mutex and remembers each one for ten seconds, so
 * concurrent callers never receive the same name before its file exists.
 */
#include "common/paths.h"

#include "common/codec.h"
#include "common/inifile.h"
#include "common/log.h"
#include "platform/regularfile/regularfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

bool hasWildcard(const QString& s) { return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?')); }

// Only regular files whose name does not begin with a dot count; folders and hidden files never
// do.
bool ordinaryFile(const QFileInfo& fi) { return fi.isFile() && !fi.fileName().startsWith(QLatin1Char('.')); }

} // namespace

namespace basCommon {

QString StripNull(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

QString TrimBlanks(const QString& text)
{
    qsizetype a = 0, b = text.size();
    // Only blanks (' ') are removed, not tabs or line breaks.
    while (a < b && text[a] == QLatin1Char(' '))
        ++a;
    while (b > a && text[b - 1] == QLatin1Char(' '))
        --b;
    return text.mid(a, b - a);
}

void StringToBytes(const QString& text, char* buf, std::size_t size)
{
    if (!buf)
        return;
    const QByteArray b = mirla::codec::toAnsi(text);
    std::size_t i = 0;
    // Copies at most size bytes and adds a terminator only if room remains: "abc" fills a 3-byte
    // buffer with no NUL, and into 5 bytes it gives "abc\0" and leaves the last byte untouched.
    for (; i < static_cast<std::size_t>(b.size()); ++i)
        if (i < size)
            buf[i] = b[qsizetype(i)];
    if (i < size)
        buf[i] = '\0';
}

// The text up to its first NUL, at most 254 characters.
QString CutIniText(const QString& text) { return StripNull(text).left(254); }

QByteArray StringToBytes(const QString& text)
{
    QByteArray b = mirla::codec::toAnsi(text);
    b.append('\0');
    return b;
}

QString ReadIniString(const QString& section, const QString& key, const QString& def, const QString& file)
{
    // The default is cut the same way, so a long default and a long stored value come back alike.
    return CutIniText(mirla::ini::readString(file, section, key, CutIniText(def)));
}

void AddBackslash(QString& path)
{
    // Trailing blanks are ignored for the test and dropped when the slash is added, so "a/b  "
    // becomes "a/b/"; a path already ending in '/' is returned unchanged.
    QString t = path;
    while (t.endsWith(QLatin1Char(' ')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('/')))
        return;
    path = t + QLatin1Char('/');
}

QString GetFileName(const QString& path)
{
    const qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    return at < 0 ? path : path.mid(at + 1);
}

QString GetDirectory(const QString& path)
{
    const qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    // The folder keeps its trailing slash ("/a/b.txt" gives "/a/"); a bare name gives "".
    return at < 0 ? QString() : path.left(at + 1);
}

bool FileExists(const QString& path)
{
    try {
        QString p = path;
        // A trailing slash is dropped so that "x/" is tested as "x"; a folder still does not
        // count.
        if (p.endsWith(QLatin1Char('/')))
            p.chop(1);
        if (p.isEmpty())
            return false;
        const QString name = GetFileName(p);
        // A '*' or '?' in the last part makes it a pattern: any ordinary file in that folder that
        // matches it is enough, and the current folder is searched when no folder is given.
        if (hasWildcard(name)) {
            QString dir = GetDirectory(p);
            QDir d(dir.isEmpty() ? QStringLiteral(".") : dir);
            const auto entries = d.entryInfoList({name}, QDir::Files | QDir::NoDotAndDotDot);
            for (const QFileInfo& fi : entries)
                if (ordinaryFile(fi))
                    return true;
            return false;
        }
        return ordinaryFile(QFileInfo(p));
    } catch (...) {
        return false;
    }
}

QString GetSystemDir() { return QStringLiteral("/usr/lib/"); }

QStringList SplitCommandLine(const QString& commandLine)
{
    QStringList args;
    QString cur;
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        // A backslash takes the next character literally, a quote toggles quoting and counts as
        // argument content, and blanks or tabs outside quotes end an argument. For example, a "b
        // c" d\"e gives a, b c and d"e, and "" alone gives one empty argument.
        if (c == QLatin1Char('\\') && i + 1 < commandLine.size()) {
            cur += commandLine.at(++i);
            inArg = true;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inArg = true;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArg)
                args << cur;
            cur.clear();
            inArg = false;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (inArg)
        args << cur;
    return args;
}

bool RunAndWait(const QString& commandLine)
{
    // The first word names the program, and the call waits for as long as the program runs.
    QStringList args = SplitCommandLine(commandLine);
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    return RunAndWait(program, args, -1);
}

bool RunAndWait(const QString& program, const QStringList& arguments, int maxWaitMs)
{
    auto p = std::make_unique<QProcess>();
    p->setChildProcessModifier(ResetChildState);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->setInputChannelMode(QProcess::ForwardedInputChannel);
    p->start(program, arguments);
    // False only when the program cannot be started; a timeout still counts as success.
    if (!p->waitForStarted(-1))
        return false;
    if (p->waitForFinished(maxWaitMs) || p->state() == QProcess::NotRunning)
        return true;
    // On a timeout, the still-running process is parented to the application and deletes itself
    // once it finishes, so the call returns without killing it. With no application object, the
    // process is killed and reaped.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QProcess* running = p.release();
        running->setParent(app);
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
    } else {
        p->kill();
        p->waitForFinished(-1);
    }
    return true;
}

void ResetChildState()
{
    // Descriptors are marked rather than closed: the exec's own error
    // report (a pipe marked already) must stay usable until the exec.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // If close_range fails, every descriptor from 3 up to the soft open-file limit is marked
        // one by one; 65536 is used when the limit cannot be read or is infinite.
        struct rlimit open { };
        const rlim_t last =
            ::getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur != RLIM_INFINITY ? open.rlim_cur : rlim_t(65536);
        for (rlim_t fd = 3; fd < last; ++fd)
            ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    }
    // A handler is undone by the exec anyway; an ignored signal (SIGPIPE,
    // SIGXFSZ of this program) and a blocked one would be inherited.
    struct sigaction dfl { };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // Resetting SIGKILL and SIGSTOP fails and is ignored; every other disposition becomes the
    // default.
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);
    // The empty mask unblocks every signal for the new program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

QString StartDetached(const QString& program, const QStringList& arguments)
{
    // A name without '/' is looked up on PATH; if it is not found, the result is the text of
    // ENOENT.
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    // Everything the child needs is made before the fork: after it, in a
    // process with threads, only async-signal-safe calls are allowed.
    std::vector<QByteArray> args;
    args.push_back(QFile::encodeName(path));
    for (const QString& a : arguments)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Standard input becomes /dev/null. Both this descriptor and the report pipe are
    // close-on-exec, so the started program keeps neither except the copy that dup2 makes as its
    // fd 0.
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];
    if (input < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        const int err = errno;
        if (input >= 0)
            ::close(input);
        return QString::fromLocal8Bit(std::strerror(err));
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The intermediate child leaves at once, so the program is nobody's
        // child here and its end leaves no zombie behind.
        ::setsid();
        const pid_t grandchild = ::fork();
        // The intermediate child only reports a failed second fork through the pipe and then
        // leaves with 0; the grandchild goes on to exec.
        if (grandchild != 0) {
            if (grandchild < 0) {
                const int err = errno;
                [[maybe_unused]] const ssize_t n = ::write(report[1], &err, sizeof err);
            }
            ::_exit(0);
        }
        ::dup2(input, 0);
        ResetChildState();
        ::execv(argv[0], argv.data());
        // Reached only when execv fails: its errno goes through the pipe and the exit code is 127.
        const int err = errno;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    // errno is saved at once, before the closes below can change it.
    const int forkErr = errno;
    ::close(input);
    ::close(report[1]);
    int err = 0;
    if (child < 0) {
        err = forkErr;
    } else {
        // Reaps the intermediate child, retrying when a signal interrupts the wait.
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
        // The exec closes the pipe: nothing read means it ran.
        ssize_t n;
        // The read blocks until the grandchild's write end is closed by a successful exec or an
        // error number arrives; a short or empty read counts as success.
        while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) { }
        if (n != sizeof err)
            err = 0;
    }
    ::close(report[0]);
    // An empty string means the program was started; otherwise the result is the system's error
    // text.
    return err == 0 ? QString() : QString::fromLocal8Bit(std::strerror(err));
}

int GetPlatformId() { return 2; }
// GetPlatformId returns a fixed 2, so IsWindowsNT is always true.
bool IsWindowsNT() { return GetPlatformId() == 2; }

int LanguageIdFromLocale(const QString& locale)
{
    // The encoding and modifier are cut, then the region, and the rest is lowered: "de_DE.UTF-8"
    // and "nb-NO" give "de" and "nb". Unknown languages give 0.
    QString lang = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    lang = lang.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    if (lang == QLatin1String("de"))
        return 7;
    if (lang == QLatin1String("en"))
        return 9;
    if (lang == QLatin1String("fi"))
        return 11;
    if (lang == QLatin1String("fr"))
        return 12;
    if (lang == QLatin1String("it"))
        return 16;
    if (lang == QLatin1String("nl"))
        return 19;
    if (lang == QLatin1String("no") || lang == QLatin1String("nb") || lang == QLatin1String("nn"))
        return 20;
    return 0;
}

int GetSystemLanguage()
{
    // The first variable that is set and not empty decides, even when its language is unknown:
    // LC_ALL=C gives 0 without LANG being looked at.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return LanguageIdFromLocale(QString::fromLocal8Bit(v));
    }
    return 0;
}

} // namespace basCommon

namespace modPathModify {

bool IsFullPath(const QString& path) { return path.startsWith(QLatin1Char('/')); }

QString MakeAbsolutePath(const QString& path, const QString& baseFolder)
{
    return IsFullPath(path) ? path : ResolveRelativePath(path, baseFolder);
}

QString ResolveRelativePath(const QString& path, const QString& baseFolder)
{
    // A full path is kept, and so is any path when the base is not full.
    if (IsFullPath(path) || !IsFullPath(baseFolder))
        return path;
    QString rest = path;
    QString base = baseFolder;
    // Only leading "../" parts are resolved, each dropping the base's last folder: "../x.txt"
    // against "/a/b/" gives "/a/x.txt", and the base never climbs above "/".
    while (rest.startsWith(QLatin1String("../"))) {
        rest.remove(0, 3);
        // The root "/" stays.
        if (base.size() >= 2) {
            base.chop(1);
            if (base.contains(QLatin1Char('/')))
                while (!base.endsWith(QLatin1Char('/')))
                    base.chop(1);
        }
    }
    return base + rest;
}

QString MakeRelativePath(const QString& path, const QString& baseFolder)
{
    if (!IsFullPath(path) || !IsFullPath(baseFolder))
        return path;
    // Trace of "/a/b/c.txt" against "/a/d/": "/a/" matches and leaves "b/c.txt" and "d/"; "/a/b/"
    // differs from "/a/d/", so one "../" is added and the result is "../b/c.txt". Folder names are
    // compared case-sensitively.
    QString result = path.mid(1);
    QString restOfBase = baseFolder.mid(1);
    qsizetype pos = 1;
    for (;;) {
        const qsizetype next = path.indexOf(QLatin1Char('/'), pos);
        if (next < 0)
            break;
        const qsizetype len = next + 1;
        if (path.left(len) != baseFolder.left(len))
            break;
        result = path.mid(len);
        restOfBase = baseFolder.mid(len);
        pos = len;
    }
    // Each slash left in the base is one folder to climb; a last base part without a trailing
    // slash counts as no folder.
    const qsizetype up = restOfBase.count(QLatin1Char('/'));
    QString prefix;
    for (qsizetype i = 0; i < up; ++i)
        prefix += QLatin1String("../");
    return prefix + result;
}

namespace {

std::mutex gUniqueLock;
// Names recently handed out, so two threads asking at once (the answering
// machine on the telephony thread, a window on the user-interface thread)
// never get the same name before either has created its file.
QHash<QString, std::chrono::steady_clock::time_point>& reserved()
{
    static QHash<QString, std::chrono::steady_clock::time_point> r;
    return r;
}

} // namespace

QString MakeUniqueFileName(const QString& baseName, const QString& extension, const QString& folder, int withDate)
{
    QString ext = extension;
    // "wav" and ".wav" both give ".wav"; an empty extension adds nothing.
    if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));
    auto stamp = [&] {
        const QDateTime now = QDateTime::currentDateTime();
        return now.toString(QStringLiteral("dd_MM_yy")) + QLatin1Char(' ') + now.toString(QStringLiteral("HH_mm_ss"));
    };
    // The lock covers the pruning, the search and the reservation, so a name is checked and
    // reserved in one step.
    std::lock_guard guard(gUniqueLock);
    const auto now = std::chrono::steady_clock::now();
    auto& r = reserved();
    // Reservations older than ten seconds are dropped, after which only the disk decides whether a
    // name is taken.
    for (auto it = r.begin(); it != r.end();)
        it = (now - it.value() > std::chrono::seconds(10)) ? r.erase(it) : std::next(it);
    // Candidates are the base, then base1, base2 and so on: "rec" with "wav" tries "rec.wav", then
    // "rec1.wav". With withDate -1, a "dd_MM_yy HH_mm_ss" stamp follows the base and comes before
    // the number.
    for (long i = 0;; ++i) {
        QString candidate = baseName;
        if (withDate == -1)
            candidate += stamp();
        if (i > 0)
            candidate += QString::number(i);
        candidate += ext;
        const QString full = MakeAbsolutePath(candidate, folder);
        // FileExists ignores folders and hidden files, so QFileInfo::exists also rejects any
        // existing entry of that name.
        if (!basCommon::FileExists(full) && !QFileInfo::exists(full) && !r.contains(full)) {
            r.insert(full, now);
            return full;
        }
    }
}

} // namespace modPathModify

namespace Zadad30 {

void CreateDirectory(const QString& path)
{
    try {
        QDir d;
        QString p = path;
        // Trailing slashes are dropped, but a lone "/" is kept.
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        // An existing path counts as an error and is logged; mkdir creates one level only, so a
        // missing parent makes it fail too.
        if (QFileInfo::exists(p) || !d.mkdir(p))
            Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                                QStringLiteral("Create Dir ") + path + QStringLiteral(" ERROR!! "));
        else // its name reaches the disk before the files put in it
            (void)mirla::files::SyncFolderOf(QFile::encodeName(p).toStdString());
    } catch (...) { }
}

void StartupHook() { }

} // namespace Zadad30

/* A preloaded library that refuses one chosen file operation, so that a test
 * can show what each writer of the program does when the disk says no.
 *
 * It watches the files whose name (the last part of the path) matches the
 * shell pattern in MIRLA_FAULT_MATCH and counts, per kind, the operations on
 * them: "write" (write, pwrite, writev, pwritev), "fsync" (fsync, fdatasync),
 * "close" (of a file opened for writing), "rename" (either name matching) and
 * "read" (read, pread, readv, preadv: a file whose read fails part-way).
 * The MIRLA_FAULT_AT-th operation of the kind MIRLA_FAULT_OP fails with the
 * error number MIRLA_FAULT_ERRNO, or, with MIRLA_FAULT_KILL=1, the process is
 * killed (SIGKILL) just before it. MIRLA_FAULT_TIMES=n fails n operations
 * from there on (a disk that stays full), 0 every one. A failed close still closes, as Linux's
 * does. A file opened without a name (O_TMPFILE) counts as a watched one.
 * At the process's end the counts go to the file MIRLA_FAULT_REPORT as
 * lines "write 12"; "fired" is written there the moment the fault fires.
 *
 * MIRLA_FAULT_UNDER=folder watches every file opened in that folder (and
 * below it; with MIRLA_FAULT_MATCH as well, only those whose name matches),
 * and renames there. MIRLA_FAULT_WHILE=file fails every operation of the kind
 * while that file exists, whatever MIRLA_FAULT_AT and MIRLA_FAULT_TIMES say:
 * a disk that is full until the test makes room by removing the file.
 *
 * Only for tests; the program never loads it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum Kind { kWrite, kFsync, kClose, kRename, kRead, kKinds };
static const char* const kNames[kKinds] = {"write", "fsync", "close", "rename", "read"};

#define MAX_FD 4096
static unsigned char g_watched[MAX_FD]; /* 1 watched, 2 watched and written to */
static unsigned long g_counts[kKinds];
static int g_faultKind = -1;
static unsigned long g_faultAt = 0;
static unsigned long g_faultTimes = 1;
static int g_faultErrno = ENOSPC;
static int g_kill = 0;
static const char* g_match = NULL;
static const char* g_report = NULL;
static char g_under[PATH_MAX];
static size_t g_underLen = 0;
static const char* g_while = NULL;
static int g_fired = 0;

static void report(const char* text)
{
    if (!g_report)
        return;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, g_report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)syscall(SYS_write, fd, text, strlen(text));
    (void)syscall(SYS_close, fd);
}

__attribute__((constructor)) static void setUp(void)
{
    g_match = getenv("MIRLA_FAULT_MATCH");
    g_report = getenv("MIRLA_FAULT_REPORT");
    const char* op = getenv("MIRLA_FAULT_OP");
    for (int k = 0; op && k < kKinds; ++k)
        if (strcmp(op, kNames[k]) == 0)
            g_faultKind = k;
    const char* at = getenv("MIRLA_FAULT_AT");
    g_faultAt = at ? strtoul(at, NULL, 10) : 0;
    const char* times = getenv("MIRLA_FAULT_TIMES");
    g_faultTimes = times ? strtoul(times, NULL, 10) : 1;
    const char* e = getenv("MIRLA_FAULT_ERRNO");
    if (e)
        g_faultErrno = atoi(e);
    const char* kill = getenv("MIRLA_FAULT_KILL");
    g_kill = kill && strcmp(kill, "1") == 0;
    const char* under = getenv("MIRLA_FAULT_UNDER");
    if (under && realpath(under, g_under))
        g_underLen = strlen(g_under);
    g_while = getenv("MIRLA_FAULT_WHILE");
}

__attribute__((destructor)) static void tearDown(void)
{
    char line[64];
    for (int k = 0; k < kKinds; ++k) {
        snprintf(line, sizeof line, "%s %lu\n", kNames[k], g_counts[k]);
        report(line);
    }
}

static int nameMatches(const char* path)
{
    if (!path)
        return 0;
    if (!g_match)
        return g_underLen > 0;
    const char* slash = strrchr(path, '/');
    return fnmatch(g_match, slash ? slash + 1 : path, 0) == 0;
}

static int inFolder(const char* resolved)
{
    return strncmp(resolved, g_under, g_underLen) == 0 && resolved[g_underLen] == '/';
}

/* Whether a file about to be renamed, `path` relative to `dir`, is watched. */
static int matchesAt(int dir, const char* path)
{
    if (!nameMatches(path))
        return 0;
    if (!g_underLen)
        return 1;
    char full[PATH_MAX * 2];
    char base[PATH_MAX];
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    ssize_t n = 0;
    if (path[0] == '/')
        snprintf(full, sizeof full, "%s", path);
    else if (dir == AT_FDCWD ? syscall(SYS_getcwd, base, sizeof base) > 0
                             : (n = syscall(SYS_readlinkat, AT_FDCWD, link, base, sizeof base - 1)) > 0) {
        if (n > 0)
            base[n] = 0;
        snprintf(full, sizeof full, "%s/%s", base, path);
    } else
        return 0;
    char* slash = strrchr(full, '/');
    char folder[PATH_MAX];
    if (!slash)
        return 0;
    *slash = 0;
    return realpath(full[0] ? full : "/", folder) && (strcmp(folder, g_under) == 0 || inFolder(folder));
}

static int matches(const char* path) { return matchesAt(AT_FDCWD, path); }

/* Whether the file open as `fd` under the name `path` is watched. */
static int fdMatches(int fd, const char* path)
{
    if (!nameMatches(path))
        return 0;
    if (!g_underLen)
        return 1;
    char link[64];
    char resolved[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = syscall(SYS_readlinkat, AT_FDCWD, link, resolved, sizeof resolved - 1);
    if (n <= 0)
        return 0;
    resolved[n] = 0;
    return inFolder(resolved);
}

/* Counts an operation of a kind; nonzero when it is to fail (errno set). */
static int counted(enum Kind kind)
{
    unsigned long n = __atomic_add_fetch(&g_counts[kind], 1, __ATOMIC_SEQ_CST);
    if (g_while) {
        if ((int)kind != g_faultKind || syscall(SYS_faccessat, AT_FDCWD, g_while, F_OK) != 0)
            return 0;
        if (!__atomic_exchange_n(&g_fired, 1, __ATOMIC_SEQ_CST))
            report("fired\n");
        errno = g_faultErrno;
        return 1;
    }
    if ((int)kind != g_faultKind || n < g_faultAt || (g_faultTimes != 0 && n - g_faultAt >= g_faultTimes))
        return 0;
    if (n == g_faultAt)
        report("fired\n");
    if (g_kill)
        raise(SIGKILL);
    errno = g_faultErrno;
    return 1;
}

static int watched(int fd) { return fd >= 0 && fd < MAX_FD && g_watched[fd]; }

static void opened(int fd, const char* path, int flags)
{
    if (fd < 0 || fd >= MAX_FD)
        return;
    /* A file without a name (O_TMPFILE, named only once it is whole) is
     * taken as one of the watched writer's: the test process runs one. */
    if ((flags & O_TMPFILE) == O_TMPFILE)
        g_watched[fd] = 2;
    else
        g_watched[fd] = fdMatches(fd, path) ? ((flags & O_ACCMODE) != O_RDONLY ? 2 : 1) : 0;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int modeArg(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    int fd = REAL(open)(path, flags, mode);
    opened(fd, path, flags);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    int fd = REAL(open64)(path, flags, mode);
    opened(fd, path, flags);
    return fd;
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    int fd = REAL(openat)(dir, path, flags, mode);
    opened(fd, path, flags);
    return fd;
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    int fd = REAL(openat64)(dir, path, flags, mode);
    opened(fd, path, flags);
    return fd;
}

int __open_2(const char* path, int flags)
{
    int fd = REAL(__open_2)(path, flags);
    opened(fd, path, flags);
    return fd;
}

int __open64_2(const char* path, int flags)
{
    int fd = REAL(__open64_2)(path, flags);
    opened(fd, path, flags);
    return fd;
}

int creat(const char* path, mode_t mode)
{
    int fd = REAL(creat)(path, mode);
    opened(fd, path, O_WRONLY);
    return fd;
}

/* glibc makes these files with its own inner open, which no preload sees. */
int mkstemp(char* tmpl)
{
    int fd = REAL(mkstemp)(tmpl);
    opened(fd, tmpl, O_RDWR);
    return fd;
}

int mkostemp(char* tmpl, int flags)
{
    int fd = REAL(mkostemp)(tmpl, flags);
    opened(fd, tmpl, O_RDWR);
    return fd;
}

int mkstemps(char* tmpl, int suffix)
{
    int fd = REAL(mkstemps)(tmpl, suffix);
    opened(fd, tmpl, O_RDWR);
    return fd;
}

int mkostemps(char* tmpl, int suffix, int flags)
{
    int fd = REAL(mkostemps)(tmpl, suffix, flags);
    opened(fd, tmpl, O_RDWR);
    return fd;
}

ssize_t write(int fd, const void* buf, size_t n)
{
    if (watched(fd) && counted(kWrite))
        return -1;
    return REAL(write)(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off)
{
    if (watched(fd) && counted(kWrite))
        return -1;
    return REAL(pwrite)(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off)
{
    if (watched(fd) && counted(kWrite))
        return -1;
    return REAL(pwrite64)(fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* v, int n)
{
    if (watched(fd) && counted(kWrite))
        return -1;
    return REAL(writev)(fd, v, n);
}

ssize_t pwritev(int fd, const struct iovec* v, int n, off_t off)
{
    if (watched(fd) && counted(kWrite))
        return -1;
    return REAL(pwritev)(fd, v, n, off);
}

ssize_t read(int fd, void* buf, size_t n)
{
    if (watched(fd) && counted(kRead))
        return -1;
    return REAL(read)(fd, buf, n);
}

/* What a read of a buffer of known size becomes under _FORTIFY_SOURCE. */
extern ssize_t __read_chk(int fd, void* buf, size_t n, size_t size);
ssize_t __read_chk(int fd, void* buf, size_t n, size_t size)
{
    if (watched(fd) && counted(kRead))
        return -1;
    return REAL(__read_chk)(fd, buf, n, size);
}

ssize_t pread(int fd, void* buf, size_t n, off_t off)
{
    if (watched(fd) && counted(kRead))
        return -1;
    return REAL(pread)(fd, buf, n, off);
}

ssize_t pread64(int fd, void* buf, size_t n, off64_t off)
{
    if (watched(fd) && counted(kRead))
        return -1;
    return REAL(pread64)(fd, buf, n, off);
}

ssize_t readv(int fd, const struct iovec* v, int n)
{
    if (watched(fd) && counted(kRead))
        return -1;
    return REAL(readv)(fd, v, n);
}

ssize_t preadv(int fd, const struct iovec* v, int n, off_t off)
{
    if (watched(fd) && counted(kRead))
        return -1;
    return REAL(preadv)(fd, v, n, off);
}

int fsync(int fd)
{
    if (watched(fd) && counted(kFsync))
        return -1;
    return REAL(fsync)(fd);
}

int fdatasync(int fd)
{
    if (watched(fd) && counted(kFsync))
        return -1;
    return REAL(fdatasync)(fd);
}

int close(int fd)
{
    const int written = fd >= 0 && fd < MAX_FD && g_watched[fd] == 2;
    if (fd >= 0 && fd < MAX_FD)
        g_watched[fd] = 0;
    if (written && counted(kClose)) {
        const int e = errno;
        REAL(close)(fd);
        errno = e;
        return -1;
    }
    return REAL(close)(fd);
}

int rename(const char* from, const char* to)
{
    if ((matches(from) || matches(to)) && counted(kRename))
        return -1;
    return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if ((matchesAt(fromDir, from) || matchesAt(toDir, to)) && counted(kRename))
        return -1;
    return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if ((matchesAt(fromDir, from) || matchesAt(toDir, to)) && counted(kRename))
        return -1;
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

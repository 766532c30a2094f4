/* A preloaded library that lets a test cut the power under a program on a
 * machine that cannot mount a disk image of its own (no loop devices, no
 * mount namespaces, no root).
 *
 * It watches the folder MIRLA_CUT_ROOT and keeps, in the folder
 * MIRLA_CUT_SHADOW (on the same file system, outside the watched one; see
 * cutshadow.h), what a disk would be sure to hold there after a power cut:
 * - a file's content as of its last fsync or fdatasync (through any of its
 *   descriptors), or as it was before its first change since the program
 *   started; a file made since holds nothing until it is synced;
 * - a directory's entries as of its last fsync, or as they were before their
 *   first change (a file made, renamed, linked or removed, a directory made
 *   or removed); whatever was named since is gone, whatever was renamed or
 *   removed since is back, with the content it had on the disk;
 * - sync and syncfs make everything safe.
 * Nothing else counts as a sync: sync_file_range promises nothing about the
 * file's size or name after a power cut, and a close promises nothing at all.
 * This is the strict reading of what Linux promises; a file system may keep
 * more, never less.
 *
 * The cut itself is the test's: it kills the program (SIGKILL) and runs
 * cutpower, which puts the watched folder back to what the shadow says and
 * empties the shadow. The shadow must be empty when the program starts: what
 * the folder holds then counts as on the disk.
 *
 * It sees what goes through the C library's entry points: writes by the
 * stdio functions are taken as changed from the moment the file is opened,
 * and a file written through a shared mapping from the moment it is mapped.
 * Only for tests; the program never loads it. */
#define _GNU_SOURCE
#include "cutshadow.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sendfile.h>

static char g_root[PATH_MAX];
static size_t g_rootLen;
static dev_t g_rootDev;
static char g_shadow[PATH_MAX];
static int g_lockFd = -1;
static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;

#define MAX_FD 4096
/* Per descriptor, the inode last asked about and whether it lies in the
 * watched folder (1) or not (2); 0 not yet known. */
static ino_t g_fdIno[MAX_FD];
static unsigned char g_fdUnder[MAX_FD];

static void lock(void)
{
    pthread_mutex_lock(&g_mutex);
    while (g_lockFd >= 0 && syscall(SYS_flock, g_lockFd, LOCK_EX) != 0 && errno == EINTR) { }
}

static void unlock(void)
{
    if (g_lockFd >= 0)
        (void)syscall(SYS_flock, g_lockFd, LOCK_UN);
    pthread_mutex_unlock(&g_mutex);
}

static void atForkChild(void)
{
    pthread_mutex_t fresh = PTHREAD_MUTEX_INITIALIZER;
    g_mutex = fresh;
}

static void atForkPrepare(void) { pthread_mutex_lock(&g_mutex); }

static void atForkParent(void) { pthread_mutex_unlock(&g_mutex); }

__attribute__((constructor)) static void setUp(void)
{
    const char* root = getenv("MIRLA_CUT_ROOT");
    const char* shadow = getenv("MIRLA_CUT_SHADOW");
    struct stat st;
    if (!root || !shadow || !realpath(root, g_root) || !realpath(shadow, g_shadow) ||
        syscall(SYS_newfstatat, AT_FDCWD, g_root, &st, 0) != 0) {
        g_root[0] = 0;
        return;
    }
    g_rootLen = strlen(g_root);
    g_rootDev = st.st_dev;
    char lockPath[PATH_MAX + 8];
    snprintf(lockPath, sizeof lockPath, "%s/lock", g_shadow);
    g_lockFd = cs_open(lockPath, O_RDWR | O_CREAT, 0600);
    pthread_atfork(atForkPrepare, atForkParent, atForkChild);
}

static int active(void) { return g_root[0] != 0; }

static int underRoot(const char* path)
{
    return strncmp(path, g_root, g_rootLen) == 0 && (path[g_rootLen] == '/' || path[g_rootLen] == 0);
}

/* The path descriptor `fd` stands for (a removed file's as it was). */
static int pathOfFd(int fd, char* out, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = syscall(SYS_readlinkat, AT_FDCWD, link, out, size - 1);
    if (n <= 0)
        return 0;
    out[n] = 0;
    const char* deleted = " (deleted)";
    const size_t d = strlen(deleted);
    if ((size_t)n > d && strcmp(out + n - d, deleted) == 0)
        out[n - d] = 0;
    return 1;
}

/* True when `fd` is a file or directory in the watched folder; `st` then
 * holds its status. */
static int fdUnder(int fd, struct stat* st)
{
    if (!active() || fd < 0 || syscall(SYS_fstat, fd, st) != 0 || st->st_dev != g_rootDev ||
        !(S_ISREG(st->st_mode) || S_ISDIR(st->st_mode)))
        return 0;
    if (fd < MAX_FD && g_fdUnder[fd] && g_fdIno[fd] == st->st_ino)
        return g_fdUnder[fd] == 1;
    char path[PATH_MAX];
    const int under = pathOfFd(fd, path, sizeof path) && underRoot(path);
    if (fd < MAX_FD) {
        g_fdIno[fd] = st->st_ino;
        g_fdUnder[fd] = under ? 1 : 2;
    }
    return under;
}

/* Splits `path` (relative to `dir`) into its folder, resolved, and its last
 * name. False when the folder cannot be resolved or is not watched. */
static int placeOf(int dir, const char* path, char* folder, char* name)
{
    if (!active() || !path || !*path)
        return 0;
    char full[PATH_MAX * 2];
    if (path[0] == '/') {
        snprintf(full, sizeof full, "%s", path);
    } else {
        char base[PATH_MAX];
        if (dir == AT_FDCWD) {
            if (syscall(SYS_getcwd, base, sizeof base) < 0)
                return 0;
        } else if (!pathOfFd(dir, base, sizeof base)) {
            return 0;
        }
        snprintf(full, sizeof full, "%s/%s", base, path);
    }
    size_t n = strlen(full);
    while (n > 1 && full[n - 1] == '/')
        full[--n] = 0;
    char* slash = strrchr(full, '/');
    if (!slash || strlen(slash + 1) >= NAME_MAX + 1)
        return 0;
    strcpy(name, slash + 1);
    if (slash == full)
        strcpy(full, "/");
    else
        *slash = 0;
    return realpath(full, folder) && underRoot(folder);
}

/* Writes directory `path`'s entries as its record, keeping each file's
 * inode alive in the shadow. */
static void recordFolder(const char* path, ino_t ino)
{
    const int fd = cs_open(path, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return;
    DIR* d = fdopendir(fd);
    if (!d) {
        cs_close(fd);
        return;
    }
    size_t used = 0;
    size_t size = 4096;
    char* list = malloc(size);
    const struct dirent* e;
    while (list && (e = readdir(d)) != NULL) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (syscall(SYS_newfstatat, fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        char kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 0;
        if (!kind)
            continue;
        char target[PATH_MAX] = "";
        if (kind == 'l') {
            const ssize_t t = syscall(SYS_readlinkat, fd, e->d_name, target, sizeof target - 1);
            target[t > 0 ? t : 0] = 0;
        }
        if (kind == 'f') {
            char keep[PATH_MAX + 32];
            cs_record(keep, sizeof keep, g_shadow, 'l', (unsigned long long)st.st_ino);
            if (!cs_exists(keep))
                (void)syscall(SYS_linkat, fd, e->d_name, AT_FDCWD, keep, 0);
        }
        char line[PATH_MAX + NAME_MAX + 64];
        const int n = snprintf(line, sizeof line, "%c%c%llu%c%s%c%s%c", kind, 0, (unsigned long long)st.st_ino, 0,
                               e->d_name, 0, target, 0);
        if (n < 0 || (size_t)n >= sizeof line)
            continue;
        if (used + (size_t)n > size) {
            char* grown = realloc(list, size * 2 + (size_t)n);
            if (!grown)
                break;
            list = grown;
            size = size * 2 + (size_t)n;
        }
        memcpy(list + used, line, (size_t)n);
        used += (size_t)n;
    }
    closedir(d);
    char rec[PATH_MAX + 32];
    cs_record(rec, sizeof rec, g_shadow, 'd', (unsigned long long)ino);
    if (list)
        cs_writeRecord(rec, list, used);
    free(list);
}

/* Before the first change of directory `folder`'s entries: they are what
 * the disk holds. */
static void keepFolder(const char* folder)
{
    struct stat st;
    if (syscall(SYS_newfstatat, AT_FDCWD, folder, &st, 0) != 0 || st.st_dev != g_rootDev)
        return;
    char rec[PATH_MAX + 32];
    cs_record(rec, sizeof rec, g_shadow, 'd', (unsigned long long)st.st_ino);
    if (!cs_exists(rec))
        recordFolder(folder, st.st_ino);
}

/* Before the first change of the file open as `fd` (inode `ino`): what it
 * holds is what the disk holds. */
static void keepContent(int fd, ino_t ino)
{
    char rec[PATH_MAX + 32];
    cs_record(rec, sizeof rec, g_shadow, 'c', (unsigned long long)ino);
    if (cs_exists(rec))
        return;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const int in = cs_open(link, O_RDONLY, 0);
    if (in < 0)
        return;
    cs_copyInto(in, rec);
    cs_close(in);
}

static void emptyContent(ino_t ino)
{
    char rec[PATH_MAX + 32];
    cs_record(rec, sizeof rec, g_shadow, 'c', (unsigned long long)ino);
    cs_writeRecord(rec, "", 0);
}

static void beforeChange(int fd)
{
    struct stat st;
    if (!fdUnder(fd, &st) || !S_ISREG(st.st_mode))
        return;
    lock();
    keepContent(fd, st.st_ino);
    unlock();
}

/* After a sync of `fd` that succeeded: its content, or a directory's
 * entries, are on the disk now. */
static void afterSync(int fd)
{
    struct stat st;
    if (!fdUnder(fd, &st))
        return;
    lock();
    if (S_ISDIR(st.st_mode)) {
        char path[PATH_MAX];
        if (pathOfFd(fd, path, sizeof path))
            recordFolder(path, st.st_ino);
    } else {
        char rec[PATH_MAX + 32];
        cs_record(rec, sizeof rec, g_shadow, 'c', (unsigned long long)st.st_ino);
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const int in = cs_open(link, O_RDONLY, 0);
        if (in >= 0) {
            cs_copyInto(in, rec);
            cs_close(in);
        }
    }
    unlock();
}

/* After sync or syncfs: everything is on the disk. */
static void allSynced(void)
{
    if (!active())
        return;
    lock();
    const int fd = cs_open(g_shadow, O_RDONLY | O_DIRECTORY, 0);
    DIR* d = fd < 0 ? NULL : fdopendir(fd);
    const struct dirent* e;
    while (d && (e = readdir(d)) != NULL)
        if (e->d_name[0] && e->d_name[1] == '-')
            (void)syscall(SYS_unlinkat, fd, e->d_name, 0);
    if (d)
        closedir(d);
    else if (fd >= 0)
        cs_close(fd);
    unlock();
}

/* What an open is about to do to the watched folder. */
struct Opening {
    int made;  /* a new file: empty on the disk until synced */
    int names; /* a file without a name (O_TMPFILE) */
};

/* Before an open with `flags`; `stdio` when the C library will write to it
 * unseen. */
static struct Opening beforeOpen(int dir, const char* path, int flags, int stdio)
{
    struct Opening o = {0, 0};
    if (!active())
        return o;
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        o.names = 1;
        return o;
    }
    const int writes = (flags & O_ACCMODE) != O_RDONLY;
    if (!(flags & (O_CREAT | O_TRUNC)) && !(stdio && writes))
        return o;
    char folder[PATH_MAX];
    char name[NAME_MAX + 1];
    if (!placeOf(dir, path, folder, name))
        return o;
    char full[PATH_MAX + NAME_MAX + 2];
    snprintf(full, sizeof full, "%s/%s", folder, name);
    struct stat st;
    lock();
    if (syscall(SYS_newfstatat, AT_FDCWD, full, &st, 0) != 0) {
        if (errno == ENOENT && (flags & O_CREAT)) {
            keepFolder(folder);
            o.made = 1;
        }
    } else if (S_ISREG(st.st_mode) && st.st_dev == g_rootDev && writes && ((flags & O_TRUNC) || stdio)) {
        const int in = cs_open(full, O_RDONLY, 0);
        if (in >= 0) {
            keepContent(in, st.st_ino);
            cs_close(in);
        }
    }
    unlock();
    return o;
}

static void afterOpen(int fd, struct Opening o)
{
    struct stat st;
    if (fd < 0 || !(o.made || o.names) || !fdUnder(fd, &st) || !S_ISREG(st.st_mode))
        return;
    lock();
    emptyContent(st.st_ino);
    unlock();
}

/* Before a change of the entries of the folder that holds `path`. */
static void beforeNaming(int dir, const char* path)
{
    char folder[PATH_MAX];
    char name[NAME_MAX + 1];
    if (!placeOf(dir, path, folder, name))
        return;
    lock();
    keepFolder(folder);
    unlock();
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int modeArg(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

#define OPEN_AT(fn, dir, path, flags, mode)                                                                            \
    do {                                                                                                               \
        const struct Opening o = beforeOpen(dir, path, flags, 0);                                                      \
        const int fd = fn;                                                                                             \
        afterOpen(fd, o);                                                                                              \
        return fd;                                                                                                     \
    } while (0)

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    OPEN_AT(REAL(open)(path, flags, mode), AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    OPEN_AT(REAL(open64)(path, flags, mode), AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    OPEN_AT(REAL(openat)(dir, path, flags, mode), dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    OPEN_AT(REAL(openat64)(dir, path, flags, mode), dir, path, flags, mode);
}

int __open_2(const char* path, int flags) { OPEN_AT(REAL(__open_2)(path, flags), AT_FDCWD, path, flags, 0); }

int __open64_2(const char* path, int flags) { OPEN_AT(REAL(__open64_2)(path, flags), AT_FDCWD, path, flags, 0); }

int __openat_2(int dir, const char* path, int flags)
{
    OPEN_AT(REAL(__openat_2)(dir, path, flags), dir, path, flags, 0);
}

int __openat64_2(int dir, const char* path, int flags)
{
    OPEN_AT(REAL(__openat64_2)(dir, path, flags), dir, path, flags, 0);
}

int creat(const char* path, mode_t mode)
{
    OPEN_AT(REAL(creat)(path, mode), AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode)
{
    OPEN_AT(REAL(creat64)(path, mode), AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

/* glibc makes these files with its own inner open, which no preload sees. */
#define MAKE_TEMP(call)                                                                                                \
    do {                                                                                                               \
        char folder[PATH_MAX];                                                                                         \
        char name[NAME_MAX + 1];                                                                                       \
        if (placeOf(AT_FDCWD, tmpl, folder, name)) {                                                                   \
            lock();                                                                                                    \
            keepFolder(folder);                                                                                        \
            unlock();                                                                                                  \
        }                                                                                                              \
        const int fd = call;                                                                                           \
        afterOpen(fd, (struct Opening){1, 0});                                                                         \
        return fd;                                                                                                     \
    } while (0)

int mkstemp(char* tmpl) { MAKE_TEMP(REAL(mkstemp)(tmpl)); }

int mkostemp(char* tmpl, int flags) { MAKE_TEMP(REAL(mkostemp)(tmpl, flags)); }

int mkstemps(char* tmpl, int suffix) { MAKE_TEMP(REAL(mkstemps)(tmpl, suffix)); }

int mkostemps(char* tmpl, int suffix, int flags) { MAKE_TEMP(REAL(mkostemps)(tmpl, suffix, flags)); }

/* The flags a stdio mode opens with. */
static int stdioFlags(const char* mode)
{
    const int plus = strchr(mode, '+') != NULL;
    switch (mode[0]) {
    case 'w':
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
        return plus ? O_RDWR : O_RDONLY;
    }
}

#define FOPEN(call)                                                                                                    \
    do {                                                                                                               \
        const struct Opening o = beforeOpen(AT_FDCWD, path, stdioFlags(mode), 1);                                      \
        FILE* f = call;                                                                                                \
        if (f)                                                                                                         \
            afterOpen(fileno(f), o);                                                                                   \
        return f;                                                                                                      \
    } while (0)

FILE* fopen(const char* path, const char* mode) { FOPEN(REAL(fopen)(path, mode)); }

FILE* fopen64(const char* path, const char* mode) { FOPEN(REAL(fopen64)(path, mode)); }

FILE* freopen(const char* path, const char* mode, FILE* stream) { FOPEN(REAL(freopen)(path, mode, stream)); }

FILE* fdopen(int fd, const char* mode)
{
    if (stdioFlags(mode) != O_RDONLY)
        beforeChange(fd);
    return REAL(fdopen)(fd, mode);
}

ssize_t write(int fd, const void* buf, size_t n)
{
    beforeChange(fd);
    return REAL(write)(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off)
{
    beforeChange(fd);
    return REAL(pwrite)(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off)
{
    beforeChange(fd);
    return REAL(pwrite64)(fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* v, int n)
{
    beforeChange(fd);
    return REAL(writev)(fd, v, n);
}

ssize_t pwritev(int fd, const struct iovec* v, int n, off_t off)
{
    beforeChange(fd);
    return REAL(pwritev)(fd, v, n, off);
}

ssize_t pwritev64(int fd, const struct iovec* v, int n, off64_t off)
{
    beforeChange(fd);
    return REAL(pwritev64)(fd, v, n, off);
}

ssize_t pwritev2(int fd, const struct iovec* v, int n, off_t off, int flags)
{
    beforeChange(fd);
    return REAL(pwritev2)(fd, v, n, off, flags);
}

int ftruncate(int fd, off_t length)
{
    beforeChange(fd);
    return REAL(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    beforeChange(fd);
    return REAL(ftruncate64)(fd, length);
}

int fallocate(int fd, int mode, off_t off, off_t len)
{
    beforeChange(fd);
    return REAL(fallocate)(fd, mode, off, len);
}

int posix_fallocate(int fd, off_t off, off_t len)
{
    beforeChange(fd);
    return REAL(posix_fallocate)(fd, off, len);
}

ssize_t copy_file_range(int in, off64_t* inOff, int out, off64_t* outOff, size_t n, unsigned flags)
{
    beforeChange(out);
    return REAL(copy_file_range)(in, inOff, out, outOff, n, flags);
}

ssize_t sendfile(int out, int in, off_t* off, size_t n)
{
    beforeChange(out);
    return REAL(sendfile)(out, in, off, n);
}

ssize_t sendfile64(int out, int in, off64_t* off, size_t n)
{
    beforeChange(out);
    return REAL(sendfile64)(out, in, off, n);
}

static void beforeTruncating(const char* path)
{
    char folder[PATH_MAX];
    char name[NAME_MAX + 1];
    if (!placeOf(AT_FDCWD, path, folder, name))
        return;
    char full[PATH_MAX + NAME_MAX + 2];
    snprintf(full, sizeof full, "%s/%s", folder, name);
    const int in = cs_open(full, O_RDONLY, 0);
    struct stat st;
    if (in >= 0 && syscall(SYS_fstat, in, &st) == 0 && S_ISREG(st.st_mode)) {
        lock();
        keepContent(in, st.st_ino);
        unlock();
    }
    if (in >= 0)
        cs_close(in);
}

int truncate(const char* path, off_t length)
{
    beforeTruncating(path);
    return REAL(truncate)(path, length);
}

int truncate64(const char* path, off64_t length)
{
    beforeTruncating(path);
    return REAL(truncate64)(path, length);
}

void* mmap(void* addr, size_t n, int prot, int flags, int fd, off_t off)
{
    if ((prot & PROT_WRITE) && (flags & MAP_SHARED))
        beforeChange(fd);
    return REAL(mmap)(addr, n, prot, flags, fd, off);
}

void* mmap64(void* addr, size_t n, int prot, int flags, int fd, off64_t off)
{
    if ((prot & PROT_WRITE) && (flags & MAP_SHARED))
        beforeChange(fd);
    return REAL(mmap64)(addr, n, prot, flags, fd, off);
}

int fsync(int fd)
{
    const int r = REAL(fsync)(fd);
    if (r == 0)
        afterSync(fd);
    return r;
}

int fdatasync(int fd)
{
    const int r = REAL(fdatasync)(fd);
    if (r == 0)
        afterSync(fd);
    return r;
}

void sync(void)
{
    REAL(sync)();
    allSynced();
}

int syncfs(int fd)
{
    const int r = REAL(syncfs)(fd);
    if (r == 0)
        allSynced();
    return r;
}

int rename(const char* from, const char* to) { return renameat(AT_FDCWD, from, AT_FDCWD, to); }

/* Before `from` is renamed to `to`: both folders, and a folder renamed. */
static void beforeRenaming(int fromDir, const char* from, int toDir, const char* to)
{
    beforeNaming(fromDir, from);
    beforeNaming(toDir, to);
    char folder[PATH_MAX];
    char name[NAME_MAX + 1];
    if (!placeOf(fromDir, from, folder, name))
        return;
    char full[PATH_MAX + NAME_MAX + 2];
    snprintf(full, sizeof full, "%s/%s", folder, name);
    struct stat st;
    if (syscall(SYS_newfstatat, AT_FDCWD, full, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        lock();
        keepFolder(full);
        unlock();
    }
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    beforeRenaming(fromDir, from, toDir, to);
    return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    beforeRenaming(fromDir, from, toDir, to);
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to)
{
    beforeNaming(AT_FDCWD, to);
    return REAL(link)(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    beforeNaming(toDir, to);
    return REAL(linkat)(fromDir, from, toDir, to, flags);
}

int symlink(const char* target, const char* path)
{
    beforeNaming(AT_FDCWD, path);
    return REAL(symlink)(target, path);
}

int symlinkat(const char* target, int dir, const char* path)
{
    beforeNaming(dir, path);
    return REAL(symlinkat)(target, dir, path);
}

int unlink(const char* path)
{
    beforeNaming(AT_FDCWD, path);
    return REAL(unlink)(path);
}

int unlinkat(int dir, const char* path, int flags)
{
    beforeNaming(dir, path);
    return REAL(unlinkat)(dir, path, flags);
}

int rmdir(const char* path)
{
    beforeNaming(AT_FDCWD, path);
    return REAL(rmdir)(path);
}

int remove(const char* path)
{
    beforeNaming(AT_FDCWD, path);
    return REAL(remove)(path);
}

/* A new directory is empty on the disk until it is synced. */
static void afterMkdir(int r, int dir, const char* path)
{
    char folder[PATH_MAX];
    char name[NAME_MAX + 1];
    if (r != 0 || !placeOf(dir, path, folder, name))
        return;
    char full[PATH_MAX + NAME_MAX + 2];
    snprintf(full, sizeof full, "%s/%s", folder, name);
    struct stat st;
    if (syscall(SYS_newfstatat, AT_FDCWD, full, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return;
    char rec[PATH_MAX + 32];
    cs_record(rec, sizeof rec, g_shadow, 'd', (unsigned long long)st.st_ino);
    lock();
    cs_writeRecord(rec, "", 0);
    unlock();
}

int mkdir(const char* path, mode_t mode)
{
    beforeNaming(AT_FDCWD, path);
    const int r = REAL(mkdir)(path, mode);
    afterMkdir(r, AT_FDCWD, path);
    return r;
}

int mkdirat(int dir, const char* path, mode_t mode)
{
    beforeNaming(dir, path);
    const int r = REAL(mkdirat)(dir, path, mode);
    afterMkdir(r, dir, path);
    return r;
}

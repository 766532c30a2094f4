/* The shadow folder of the power-cut shim: what the disk is sure to hold
 * under a watched folder, kept beside it on the same file system.
 *
 *   c-INO  the content file INO had when it last reached the disk (its last
 *          fsync or fdatasync, or as it was before its first change since
 *          the watch began; empty for a file made since)
 *   d-INO  the entries directory INO had when it last reached the disk: per
 *          entry its kind ('f' file, 'd' directory, 'l' link), inode number,
 *          name and a link's target, each ended by a zero byte
 *   l-INO  a hard link to file INO, so that its content outlives a rename or
 *          unlink that the disk never saw
 *
 * A file or directory without a record has not changed since the watch
 * began. Records are written whole under a passing name and renamed into
 * place, so a kill at any moment leaves each one old or new.
 *
 * Only for tests; the program never loads it. */
#ifndef MIRLA_TESTS_CUTSHADOW_H
#define MIRLA_TESTS_CUTSHADOW_H

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

/* Everything here goes to the kernel directly: the shim must not see its own
 * file operations. */
static inline int cs_open(const char* path, int flags, mode_t mode)
{
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, mode);
}

static inline void cs_close(int fd) { (void)syscall(SYS_close, fd); }

static inline int cs_writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = syscall(SYS_write, fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return 0;
        data += w;
        n -= (size_t)w;
    }
    return 1;
}

static inline void cs_record(char* out, size_t size, const char* shadow, char kind, unsigned long long ino)
{
    snprintf(out, size, "%s/%c-%llu", shadow, kind, ino);
}

static inline int cs_exists(const char* path) { return syscall(SYS_faccessat, AT_FDCWD, path, F_OK) == 0; }

/* Copies what `from` (any open file, read from offset 0) holds into `to`,
 * written whole under a passing name first. Nonzero when done. */
static inline int cs_copyInto(int from, const char* to)
{
    char temp[PATH_MAX + 96];
    snprintf(temp, sizeof temp, "%s.%ld.part", to, (long)syscall(SYS_gettid));
    const int out = cs_open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0)
        return 0;
    char buf[65536];
    off_t at = 0;
    int ok = 1;
    for (;;) {
        const ssize_t r = syscall(SYS_pread64, from, buf, sizeof buf, at);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            ok = 0;
        if (r <= 0)
            break;
        if (!cs_writeAll(out, buf, (size_t)r)) {
            ok = 0;
            break;
        }
        at += r;
    }
    cs_close(out);
    ok = ok && syscall(SYS_renameat, AT_FDCWD, temp, AT_FDCWD, to) == 0;
    if (!ok)
        (void)syscall(SYS_unlinkat, AT_FDCWD, temp, 0);
    return ok;
}

/* Writes `n` bytes of `data` as the record `to`, whole or not at all. */
static inline int cs_writeRecord(const char* to, const char* data, size_t n)
{
    char temp[PATH_MAX + 96];
    snprintf(temp, sizeof temp, "%s.%ld.part", to, (long)syscall(SYS_gettid));
    const int out = cs_open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0)
        return 0;
    int ok = cs_writeAll(out, data, n);
    cs_close(out);
    ok = ok && syscall(SYS_renameat, AT_FDCWD, temp, AT_FDCWD, to) == 0;
    if (!ok)
        (void)syscall(SYS_unlinkat, AT_FDCWD, temp, 0);
    return ok;
}

#endif

/* Runs file operations given as arguments, the way programs make them, then
 * dies by SIGKILL: the power-cut shim's test loads the shim into it and cuts
 * the power after it. Each operation is a word and its arguments:
 *   write PATH TEXT     open (made or emptied), write, close
 *   append PATH TEXT    open to append, write, close
 *   fsync PATH          open for reading, fsync, close (a folder as well)
 *   fdatasync PATH      the same with fdatasync
 *   rename FROM TO      rename
 *   unlink PATH         unlink
 *   mkdir PATH          mkdir
 *   map PATH TEXT       TEXT written at the start through a shared mapping
 *   stdio PATH TEXT     fopen "w", fputs, fclose
 *   unnamed DIR NAME TEXT  a file without a name in DIR, written, synced and
 *                       named NAME there (as Qt names a finished file)
 *   sync                sync
 * A failed operation ends it with status 1 and its name on standard error.
 *
 * Only for tests. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static int writeText(const char* path, int flags, const char* text)
{
    const int fd = open(path, flags, 0644);
    const size_t n = strlen(text);
    const int ok = fd >= 0 && write(fd, text, n) == (ssize_t)n;
    return fd >= 0 && close(fd) == 0 && ok;
}

static int syncPath(const char* path, int (*sync)(int))
{
    const int fd = open(path, O_RDONLY);
    const int ok = fd >= 0 && sync(fd) == 0;
    return fd >= 0 && close(fd) == 0 && ok;
}

static int mapText(const char* path, const char* text)
{
    const int fd = open(path, O_RDWR);
    const size_t n = strlen(text);
    void* m = fd < 0 ? MAP_FAILED : mmap(NULL, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m != MAP_FAILED) {
        memcpy(m, text, n);
        munmap(m, n);
    }
    return fd >= 0 && close(fd) == 0 && m != MAP_FAILED;
}

static int stdioText(const char* path, const char* text)
{
    FILE* f = fopen(path, "w");
    return f && fputs(text, f) >= 0 && fclose(f) == 0;
}

static int unnamed(const char* dir, const char* name, const char* text)
{
    const int fd = open(dir, O_TMPFILE | O_WRONLY, 0644);
    const size_t n = strlen(text);
    int ok = fd >= 0 && write(fd, text, n) == (ssize_t)n && fsync(fd) == 0;
    char from[64];
    char to[4096];
    snprintf(from, sizeof from, "/proc/self/fd/%d", fd);
    snprintf(to, sizeof to, "%s/%s", dir, name);
    ok = ok && linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0;
    return fd >= 0 && close(fd) == 0 && ok;
}

/* mirla::files::MakeFolders (cutfolders.cpp). */
int cutwriter_makeFolders(const char* path);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc;) {
        const char* op = argv[i++];
        const int left = argc - i;
        int ok = 0;
        int used = 0;
        if (strcmp(op, "write") == 0 && left >= 2) {
            ok = writeText(argv[i], O_WRONLY | O_CREAT | O_TRUNC, argv[i + 1]);
            used = 2;
        } else if (strcmp(op, "append") == 0 && left >= 2) {
            ok = writeText(argv[i], O_WRONLY | O_CREAT | O_APPEND, argv[i + 1]);
            used = 2;
        } else if (strcmp(op, "fsync") == 0 && left >= 1) {
            ok = syncPath(argv[i], fsync);
            used = 1;
        } else if (strcmp(op, "fdatasync") == 0 && left >= 1) {
            ok = syncPath(argv[i], fdatasync);
            used = 1;
        } else if (strcmp(op, "rename") == 0 && left >= 2) {
            ok = rename(argv[i], argv[i + 1]) == 0;
            used = 2;
        } else if (strcmp(op, "unlink") == 0 && left >= 1) {
            ok = unlink(argv[i]) == 0;
            used = 1;
        } else if (strcmp(op, "mkdir") == 0 && left >= 1) {
            ok = mkdir(argv[i], 0755) == 0;
            used = 1;
        } else if (strcmp(op, "makefolders") == 0 && left >= 1) {
            ok = cutwriter_makeFolders(argv[i]);
            used = 1;
        } else if (strcmp(op, "map") == 0 && left >= 2) {
            ok = mapText(argv[i], argv[i + 1]);
            used = 2;
        } else if (strcmp(op, "stdio") == 0 && left >= 2) {
            ok = stdioText(argv[i], argv[i + 1]);
            used = 2;
        } else if (strcmp(op, "unnamed") == 0 && left >= 3) {
            ok = unnamed(argv[i], argv[i + 1], argv[i + 2]);
            used = 3;
        } else if (strcmp(op, "sync") == 0) {
            sync();
            ok = 1;
        }
        if (!ok) {
            fprintf(stderr, "cutwriter: %s failed\n", op);
            return 1;
        }
        i += used;
    }
    kill(getpid(), SIGKILL);
    return 0;
}

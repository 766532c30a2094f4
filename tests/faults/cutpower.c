/* The power cut of the power-cut shim (cutshim.c): `cutpower ROOT SHADOW`,
 * run once every process that loaded the shim is dead, puts the folder ROOT
 * back to what the shadow folder SHADOW says the disk holds, then empties the
 * shadow. Exit status 0 when done; what could not be put back is told on
 * standard error (status 1).
 *
 * Only for tests. */
#define _GNU_SOURCE
#include "cutshadow.h"

#include <dirent.h>
#include <stdlib.h>

static const char* g_shadow;
static int g_failed;

static void fail(const char* what, const char* path)
{
    fprintf(stderr, "cutpower: %s %s: %s\n", what, path, strerror(errno));
    g_failed = 1;
}

/* Reads the whole record `path`; NULL when there is none. */
static char* readRecord(const char* path, size_t* size)
{
    const int fd = cs_open(path, O_RDONLY, 0);
    if (fd < 0)
        return NULL;
    size_t used = 0;
    size_t cap = 4096;
    char* data = malloc(cap);
    for (;;) {
        if (!data)
            break;
        if (used == cap) {
            char* grown = realloc(data, cap * 2);
            if (!grown) {
                free(data);
                data = NULL;
                break;
            }
            data = grown;
            cap *= 2;
        }
        const ssize_t r = read(fd, data + used, cap - used);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        used += (size_t)r;
    }
    cs_close(fd);
    *size = used;
    return data;
}

/* Calls `fn` with each entry of folder `path`: its path, name and status. */
typedef void (*EntryFn)(const char* child, const char* name, const struct stat* st, const void* context);
static void eachEntry(const char* path, EntryFn fn, const void* context)
{
    DIR* d = opendir(path);
    const struct dirent* e;
    while (d && (e = readdir(d)) != NULL) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        char child[PATH_MAX];
        snprintf(child, sizeof child, "%s/%s", path, e->d_name);
        struct stat st;
        if (lstat(child, &st) == 0)
            fn(child, e->d_name, &st, context);
    }
    if (d)
        closedir(d);
}

static void removeTree(const char* path);

static void removeEntry(const char* child, const char* name, const struct stat* st, const void* context)
{
    (void)name;
    (void)st;
    (void)context;
    removeTree(child);
}

static void removeTree(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        eachEntry(path, removeEntry, NULL);
        if (rmdir(path) != 0)
            fail("cannot remove", path);
    } else if (unlink(path) != 0) {
        fail("cannot remove", path);
    }
}

/* File `path` (inode `ino` when it reached the disk) gets the content the
 * disk holds, where it changed since. */
static void restoreContent(const char* path, unsigned long long ino)
{
    char rec[PATH_MAX + 32];
    cs_record(rec, sizeof rec, g_shadow, 'c', ino);
    const int in = cs_open(rec, O_RDONLY, 0);
    if (in < 0)
        return;
    const int out = cs_open(path, O_WRONLY | O_TRUNC, 0);
    if (out < 0)
        fail("cannot rewrite", path);
    char buf[65536];
    ssize_t r;
    while (out >= 0 && (r = read(in, buf, sizeof buf)) > 0)
        if (!cs_writeAll(out, buf, (size_t)r)) {
            fail("cannot rewrite", path);
            break;
        }
    if (out >= 0)
        cs_close(out);
    cs_close(in);
}

struct Entry {
    char kind;
    unsigned long long ino;
    const char* name;
    const char* target;
};

/* The entries of a folder's record, pointing into `data`. */
static struct Entry* parse(char* data, size_t size, size_t* count)
{
    size_t n = 0;
    for (size_t i = 0; i < size; ++i)
        n += data[i] == 0;
    struct Entry* entries = calloc(n / 4 + 1, sizeof *entries);
    *count = 0;
    size_t at = 0;
    while (entries && at < size) {
        const char* fields[4];
        for (int f = 0; f < 4; ++f) {
            fields[f] = at < size ? data + at : "";
            at += strnlen(data + at, size - at) + 1;
        }
        entries[*count].kind = fields[0][0];
        entries[*count].ino = strtoull(fields[1], NULL, 10);
        entries[*count].name = fields[2];
        entries[*count].target = fields[3];
        ++*count;
    }
    return entries;
}

static void restoreFolder(const char* path, unsigned long long ino);

/* An entry of a folder that never changed: its content, or a folder's. */
static void restoreEntry(const char* child, const char* name, const struct stat* st, const void* context)
{
    (void)name;
    (void)context;
    if (S_ISREG(st->st_mode))
        restoreContent(child, (unsigned long long)st->st_ino);
    else if (S_ISDIR(st->st_mode))
        restoreFolder(child, (unsigned long long)st->st_ino);
}

struct Listing {
    const struct Entry* entries;
    size_t count;
};

/* Removes an entry its folder's record does not hold. */
static void dropUnlisted(const char* child, const char* name, const struct stat* st, const void* context)
{
    const struct Listing* l = context;
    int kept = 0;
    for (size_t i = 0; i < l->count && !kept; ++i) {
        const struct Entry* e = &l->entries[i];
        if (strcmp(e->name, name) != 0)
            continue;
        if (e->kind == 'f')
            kept = S_ISREG(st->st_mode) && st->st_ino == e->ino;
        else if (e->kind == 'd')
            kept = S_ISDIR(st->st_mode);
        else {
            char target[PATH_MAX];
            const ssize_t t = readlink(child, target, sizeof target - 1);
            target[t > 0 ? t : 0] = 0;
            kept = S_ISLNK(st->st_mode) && strcmp(target, e->target) == 0;
        }
    }
    if (!kept)
        removeTree(child);
}

/* Folder `path`'s entries as its record says, where it has one. */
static void restoreNames(const char* path, const struct Entry* entries, size_t count)
{
    const struct Listing listing = {entries, count};
    eachEntry(path, dropUnlisted, &listing);
    for (size_t i = 0; i < count; ++i) {
        char child[PATH_MAX];
        snprintf(child, sizeof child, "%s/%s", path, entries[i].name);
        struct stat st;
        if (lstat(child, &st) == 0)
            continue;
        if (entries[i].kind == 'f') {
            char keep[PATH_MAX + 32];
            cs_record(keep, sizeof keep, g_shadow, 'l', entries[i].ino);
            if (link(keep, child) != 0)
                fail("cannot name again", child);
        } else if (entries[i].kind == 'd') {
            if (mkdir(child, 0777) != 0)
                fail("cannot make again", child);
        } else if (symlink(entries[i].target, child) != 0) {
            fail("cannot link again", child);
        }
    }
}

static void restoreFolder(const char* path, unsigned long long ino)
{
    char rec[PATH_MAX + 32];
    cs_record(rec, sizeof rec, g_shadow, 'd', ino);
    size_t size = 0;
    char* data = readRecord(rec, &size);
    if (data) {
        size_t count = 0;
        struct Entry* entries = parse(data, size, &count);
        restoreNames(path, entries, count);
        for (size_t i = 0; entries && i < count; ++i) {
            char child[PATH_MAX];
            snprintf(child, sizeof child, "%s/%s", path, entries[i].name);
            if (entries[i].kind == 'f')
                restoreContent(child, entries[i].ino);
            else if (entries[i].kind == 'd')
                restoreFolder(child, entries[i].ino);
        }
        free(entries);
        free(data);
        return;
    }
    // Never changed: its entries stand, their content may not.
    eachEntry(path, restoreEntry, NULL);
}

/* The shadow emptied for the next run; its lock file stays. */
static void dropRecord(const char* child, const char* name, const struct stat* st, const void* context)
{
    (void)st;
    (void)context;
    if (strcmp(name, "lock") != 0 && unlink(child) != 0)
        fail("cannot empty", child);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: cutpower ROOT SHADOW\n");
        return 2;
    }
    g_shadow = argv[2];
    struct stat st;
    if (stat(argv[1], &st) != 0 || !S_ISDIR(st.st_mode)) {
        fail("no folder", argv[1]);
        return 1;
    }
    restoreFolder(argv[1], (unsigned long long)st.st_ino);
    eachEntry(g_shadow, dropRecord, NULL);
    return g_failed;
}

// Opening a file that the user, a configuration or a table names (a sound,
// an announcement, an import, a settings file). Such a name may stand for a
// named pipe or a device: a plain open of a pipe waits until someone opens
// its other end, which may be never, and holds the thread that asked (the
// one calls and windows run on). Only a regular file is opened here, and the
// open never waits; anything else counts as a file that cannot be opened.
// Thread: any; nothing is kept between calls.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace mirla::files {

// open(2) of `path` with `flags` (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC,
// ...; O_CLOEXEC and O_NOCTTY are added) and `mode` for a file it creates,
// only when the path is or becomes a regular file. The descriptor is
// blocking as any other (unless flags ask for O_NONBLOCK). -1 with errno set
// when it cannot be opened; errno is EINVAL when the path names something
// other than a regular file (a folder, a pipe, a socket, a device).
int OpenRegular(const char* path, int flags, mode_t mode = 0666);

// The same as a stdio stream: "r" reads (O_RDONLY), "w" writes a new or
// emptied file (O_WRONLY | O_CREAT | O_TRUNC); a "b" is allowed and changes
// nothing. Null with errno set when it cannot be opened.
std::FILE* OpenRegularStream(const char* path, const char* mode);

enum class ReadResult { kRead, kCannotOpen, kTooLarge, kReadError };

// The whole content of the regular file `path` into `out`, when it holds at
// most `limit` bytes (kTooLarge, nothing read, otherwise).
ReadResult ReadRegular(const char* path, std::size_t limit, std::string& out);

// Which file a name or an open descriptor stands for: a file put in the
// place of another (a restore by mv or rsync, same name and bytes) has
// another identity. `known` is false when there is no such file.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
    bool operator==(const FileId&) const = default;
};
FileId IdOf(const char* path);
FileId IdOf(int fd);

// Waits until the file `path` has stood unchanged for `stillMs` (its last
// change, as its status times tell), at most `limitMs`; returns at once for
// a file that changed longer ago or is not there. Another program that
// writes a table over in place (cp of a backup) empties it first and writes
// it a moment later: what is found in between is no file to judge as empty
// or cut short, and taking it away or repairing it would lose the copy.
// True when the file stood still (or is not there), false when it still
// changed at the limit.
bool WaitUntilStill(const char* path, int stillMs, int limitMs);

// Puts the folder entry of `path` (its name after a create or rename) on the
// disk: fsync of the folder holding it ("." for a bare name). False when the
// folder cannot be opened or the disk refuses the sync.
bool SyncFolderOf(const std::string& path);

// Makes the folder `path` and every missing folder above it, and puts the
// name of each one made on the disk (SyncFolderOf): a power cut after its
// files were synced leaves them in their folder. True when `path` is a
// folder in the end.
bool MakeFolders(const std::string& path);

} // namespace mirla::files

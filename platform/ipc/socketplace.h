// Places for the program's local sockets. A socket is named after its DDE
// service and topic ("Mirla.DDE") and lives in the user's runtime folder
// ($XDG_RUNTIME_DIR), or where that is unset or unfit in the folder "mirla"
// of the user's cache folder ($XDG_CACHE_HOME, by default ~/.cache), which
// lies in the user's home where no other user can make it first; never in a
// folder of a fixed name that others can write to. A folder is used only
// when it is a real directory (not a link) owned by this user with no access
// for anyone else; other users cannot reach the sockets in it.
// Thread: any; the functions keep no state.
#pragma once

#include <chrono>
#include <string>

namespace mirla::ipc {

// The socket folder; the fallback and its cache folder are created (0700)
// when missing. Empty when no fit folder exists; error then says why.
std::string SocketFolder(std::string* error = nullptr);

// True when name can be one part of a socket name: not empty, not "." or
// "..", and without "/" or NUL, so it cannot lead out of the socket folder.
bool NameIsFit(const std::string& name);

// SocketFolder() + "/" + name; empty when there is no folder, the name is not
// fit (NameIsFit) or the path does not fit a socket address.
std::string SocketPath(const std::string& name, std::string* error = nullptr);

// Connects to the socket at path. The descriptor (close-on-exec), or -1 with
// errno set (ENOENT: no socket; ECONNREFUSED: nobody listens any more).
int Connect(const std::string& path);

// Connects like Connect, but waits at most timeoutMs for a listener whose
// queue is full. The descriptor is non-blocking (close-on-exec), or -1 with
// errno set (ETIMEDOUT when the time ran out).
int ConnectWithin(const std::string& path, int timeoutMs);

// How long a connection waits before it tries again a listener whose queue
// was full.
constexpr int kConnectRetryMs = 10;

// The milliseconds left until deadline, rounded up: a wait of that long
// never ends before the deadline. 0 once it has passed.
int MsUntil(std::chrono::steady_clock::time_point deadline);

// Starts a connection to the socket at path without waiting: a non-blocking
// descriptor (close-on-exec), connected set once it is connected; while the
// listener's queue is full, the descriptor comes back unconnected and
// ConnectAgain tries again. -1 with errno set on failure.
int ConnectStart(const std::string& path, bool& connected);
// One more try of a connection ConnectStart began: 0 (connected set once it
// is connected), or -1 with errno set.
int ConnectAgain(int fd, const std::string& path, bool& connected);

// Listens at path with mode 0600. An existing file at path is not removed:
// the caller decides whether it is stale. The descriptor, or -1 with error.
int Listen(const std::string& path, std::string* error = nullptr);

// True when the process at the other end of a connected socket runs as this
// process's user.
bool PeerIsOwnUser(int fd);

} // namespace mirla::ipc

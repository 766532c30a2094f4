/* A preloaded library that holds the program's user-interface thread at the
 * top of its event loop: while the file named by MIRLA_STALL_FLAG exists,
 * the process's main thread sleeps before each poll, as a window's handler
 * that sleeps would hold it, holding no lock of the program. Other threads
 * poll as they always do. Removing the file lets the thread go on.
 *
 * Only for tests; the program never loads it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static const char* g_flag = NULL;

__attribute__((constructor)) static void setUp(void) { g_flag = getenv("MIRLA_STALL_FLAG"); }

static void holdWhileFlagged(void)
{
    if (!g_flag || syscall(SYS_gettid) != getpid())
        return;
    while (syscall(SYS_faccessat, AT_FDCWD, g_flag, F_OK, 0) == 0) {
        const struct timespec pause = {0, 50 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
}

int poll(struct pollfd* fds, nfds_t count, int timeout)
{
    static int (*real)(struct pollfd*, nfds_t, int) = NULL;
    if (!real)
        real = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    holdWhileFlagged();
    return real(fds, count, timeout);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask)
{
    static int (*real)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*) = NULL;
    if (!real)
        real = (int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*))dlsym(RTLD_NEXT, "ppoll");
    holdWhileFlagged();
    return real(fds, count, timeout, mask);
}

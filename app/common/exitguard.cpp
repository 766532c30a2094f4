#include "exitguard.h"

#include <unistd.h>

#include <cstdio>

namespace mirla {
namespace {

bool g_insideExit = false;

struct ExitGuard {
    std::function<int()> end;
    ~ExitGuard()
    {
        if (!end)
            return;
        const std::function<int()> run = std::move(end);
        end = nullptr;
        g_insideExit = true;
        int status = 1;
        try {
            status = run();
        } catch (...) {
            std::fputs("Mirla: the orderly end failed\n", stderr);
        }
        std::fflush(nullptr);
        // Static destructors are not run: threads that could not be ended
        // (a worker stuck in a library) must not meet destroyed objects.
        ::_exit(status);
    }
};

// Destroyed at the very start of exit() on its thread; never at a normal
// thread end while armed, since the program disarms before main returns.
thread_local ExitGuard t_guard;

} // namespace

void EndInOrderOnExit(std::function<int()> end) { t_guard.end = std::move(end); }

void NoEndOnExit() { t_guard.end = nullptr; }

bool EndingInsideExit() { return g_insideExit; }

} // namespace mirla

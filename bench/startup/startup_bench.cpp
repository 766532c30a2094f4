// Start-up time: from starting build/bin/mirla (offscreen, in a program
// folder it has started in before, against the exchange simulator) to the first answer of its DDE
// socket, median of N runs; beside the same measure for a bare Qt window
// that answers one socket line (this program started with --bare), which is
// what any Qt program pays before it can answer. Goal: at most twice the bare
// window's time.
//
// Usage: startup_bench [runs] (default 10)
#include "bench/programstart.h"
#include "cti/tests/simharness.h"
#include "socketplace.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Sends an empty command to the socket at path until a line comes back.
bool answered(const std::string& path)
{
    const int fd = mirla::ipc::Connect(path);
    if (fd < 0)
        return false;
    bool ok = false;
    if (::send(fd, "\n", 1, MSG_NOSIGNAL) == 1) {
        pollfd p{fd, POLLIN, 0};
        char buf[16];
        ok = ::poll(&p, 1, 20000) > 0 && ::read(fd, buf, sizeof buf) > 0;
    }
    ::close(fd);
    return ok;
}

// One start of exe in dir; seconds to the first answer at socket, or -1.
double timeStart(const std::string& exe, const std::vector<std::string>& args, const std::string& dir,
                 const std::string& socket)
{
    const auto t = Clock::now();
    const pid_t pid = mirla::bench::StartInFolder(exe, args, dir);
    double seconds = -1;
    while (std::chrono::duration<double>(Clock::now() - t).count() < 30) {
        if (answered(socket)) {
            seconds = std::chrono::duration<double>(Clock::now() - t).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The reference: a window shown, then one socket answered.
int bare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.resize(400, 300);
    w.show();
    const std::string path = mirla::ipc::SocketPath("Bare.DDE");
    ::unlink(path.c_str());
    const int fd = mirla::ipc::Listen(path);
    if (fd < 0)
        return 1;
    QSocketNotifier n(fd, QSocketNotifier::Read);
    QObject::connect(&n, &QSocketNotifier::activated, [fd] {
        const int c = ::accept(fd, nullptr, nullptr);
        char buf[64];
        if (c >= 0 && ::read(c, buf, sizeof buf) > 0)
            (void)!::write(c, "OK\n", 3);
        if (c >= 0)
            ::close(c);
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--bare")
        return bare(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::vector<double> program, reference;
    for (int i = 0; i < runs; ++i) {
        const std::string dir = ctitest::MakeTempDir("startupbench");
        ctitest::SimProcess sim;
        if (!sim.Start(dir)) {
            std::fprintf(stderr, "simulator did not start\n");
            return 1;
        }
        std::ofstream(dir + "/.capi20rc") << "REMOTE rcapi 127.0.0.1 " << sim.port() << "\n";
        std::filesystem::create_directories(dir + "/config");
        // The first start creates the tables and settings; the second is the
        // everyday start that is measured.
        timeStart(MIRLA_BIN_DIR "/mirla", {}, dir, dir + "/Mirla.DDE");
        program.push_back(timeStart(MIRLA_BIN_DIR "/mirla", {}, dir, dir + "/Mirla.DDE"));
        reference.push_back(timeStart("/proc/self/exe", {"--bare"}, dir, dir + "/Bare.DDE"));
        sim.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    const double p = median(program), r = median(reference);
    std::printf("mirla start to first DDE answer: %.3f s (median of %d)\n", p, runs);
    std::printf("bare Qt window answering a line: %.3f s\n", r);
    std::printf("ratio %.2f (goal <= 2)\n", r > 0 ? p / r : 0.0);
    return 0;
}

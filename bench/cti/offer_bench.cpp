// Offer to alert on a loaded machine: build/bin/mirla (offscreen, MSN 5551
// configured to ring) against the exchange simulator, while one busy loop
// per core runs beside it; 10 calls in a row, each cleared by its caller
// once it rings. The time is the exchange's: from its CONNECT_IND to the
// program's ALERT_REQ (or its refusal). The exchange gives up at 4 s; goals:
// the worst at most 0.1 s in the Release build, 1 s under ThreadSanitizer.
//
//   offer_bench [CALLS=10] [--quiet]   (--quiet: no busy loops)
//
// The program is this build's (its bin folder); a ThreadSanitizer build
// reads TSAN_OPTIONS from the environment as usual.
#include "bench/programstart.h"
#include "cti/tests/simharness.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool ddeAnswers(const std::string& socket)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (socket.size() >= sizeof sa.sun_path)
        return false;
    std::memcpy(sa.sun_path, socket.data(), socket.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::send(fd, "\n", 1, MSG_NOSIGNAL) == 1) {
        pollfd p{fd, POLLIN, 0};
        char buf[16];
        ok = ::poll(&p, 1, 20000) > 0 && ::read(fd, buf, sizeof buf) > 0;
    }
    ::close(fd);
    return ok;
}

// One busy loop per core, as a loaded machine has them.
std::vector<pid_t> startLoad()
{
    std::vector<pid_t> busy;
    const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    for (long i = 0; i < cores; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            volatile unsigned long n = 0;
            for (;;)
                n = n + 1;
        }
        if (pid > 0)
            busy.push_back(pid);
    }
    return busy;
}

void stopAll(const std::vector<pid_t>& pids)
{
    for (const pid_t pid : pids)
        kill(pid, SIGKILL);
    for (const pid_t pid : pids)
        waitpid(pid, nullptr, 0);
}

// The "offer_us=" field of a call's details; -1 when it has none.
long long offerMicros(const std::string& info)
{
    const auto at = info.find(" offer_us=");
    return at == std::string::npos ? -1 : std::atoll(info.c_str() + at + 10);
}

} // namespace

int main(int argc, char** argv)
{
    int calls = 10;
    bool load = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quiet")
            load = false;
        else
            calls = std::clamp(std::atoi(argv[i]), 1, 1000);
    }
    const std::string dir = ctitest::MakeTempDir("offerbench");
    ctitest::SimProcess sim;
    if (!sim.Start(dir)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    std::ofstream(dir + "/.capi20rc") << "REMOTE rcapi 127.0.0.1 " << sim.port() << "\n";
    std::ofstream(dir + "/.asoundrc") << "pcm.!default {\n type asym\n"
                                      << " playback.pcm { type file slave.pcm \"null\" file \"/dev/null\" }\n"
                                      << " capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile "
                                         "\"/dev/zero\" }\n}\n";
    std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\n";
    std::ofstream(dir + "/KonfMirla") << "[MSN]\r\nstrMSN1=5551\r\n";
    std::filesystem::create_directories(dir + "/config");

    const pid_t program = mirla::bench::StartInFolder(MIRLA_BIN_DIR "/mirla", {}, dir);
    const auto started = Clock::now();
    while (!ddeAnswers(dir + "/Mirla.DDE")) {
        if (Clock::now() - started > std::chrono::seconds(60) || waitpid(program, nullptr, WNOHANG) != 0) {
            std::fprintf(stderr, "the program did not answer its DDE socket\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (sim.Command("waitapps 1 30000") != "OK") {
        std::fprintf(stderr, "the program did not listen at the exchange\n");
        stopAll({program});
        return 1;
    }
    // The windows' start-up is done by now on a quiet machine; under load it
    // runs beside the first calls, as it would at a login.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const std::vector<pid_t> busy = load ? startLoad() : std::vector<pid_t>{};
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < calls; ++i) {
        // Offered as soon as the exchange knows the program listens again.
        std::string answer;
        const auto tried = Clock::now();
        while (answer.rfind("OK ", 0) != 0 && Clock::now() - tried < std::chrono::seconds(10)) {
            answer = sim.Command("call 0301234567 5551");
            if (answer.rfind("OK ", 0) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (answer.rfind("OK ", 0) != 0) {
            std::fprintf(stderr, "call %d: %s\n", i + 1, answer.c_str());
            ++failed;
            continue;
        }
        const std::string id = answer.substr(3);
        const std::string rang = sim.Command("wait " + id + " alerting 8000");
        const long long us = offerMicros(sim.Command("info " + id));
        if (rang.rfind("OK", 0) != 0 || us < 0) {
            std::fprintf(stderr, "call %d not alerted: %s\n", i + 1, rang.c_str());
            ++failed;
        } else {
            ms.push_back(us / 1000.0);
        }
        sim.Command("hangup " + id);
        sim.Command("wait " + id + " cleared 8000");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    stopAll(busy);

    kill(program, SIGTERM);
    int status = 0;
    waitpid(program, &status, 0);
    const std::string violations = sim.Command("violations");
    sim.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("offer to alert, %d calls in a row, %s:", calls,
                load ? "one busy loop per core beside" : "machine otherwise quiet");
    for (const double m : ms)
        std::printf(" %.1f", m);
    std::printf(" ms\n");
    if (!sorted.empty())
        std::printf("median %.1f ms, worst %.1f ms (goal: worst <= 100 ms Release, <= 1000 ms ThreadSanitizer)\n",
                    sorted[sorted.size() / 2], sorted.back());
    std::printf("not alerted: %d; simulator: %s; program's exit status %d\n", failed, violations.c_str(),
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return failed == 0 ? 0 : 1;
}

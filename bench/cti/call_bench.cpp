// N simultaneous calls through the exchange simulator with data in both
// directions for a fixed time: CPU time per call-second (this process, i.e.
// the library, and the simulator apart) and the worst delay between a
// DATA_B3_IND leaving the exchange and the status callback seeing it.
//
//   cti_call_bench [CALLS=10] [SECONDS=10]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ctiapp.h"
#include "icahandler.h"
#include "tests/simharness.h"

using namespace cti;

namespace {

// Shared between the status callback and main: the worst delay in ns, the blocks seen, and the
// connect and disconnect counts that main waits on.
std::atomic<int64_t> g_worstNs{0};
std::atomic<int64_t> g_blocks{0};
std::atomic<int> g_connected{0};
std::atomic<int> g_disconnected{0};

// Monotonic time in ns, compared in Callback with the 8-byte stamp at the start of each block.
int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A data path as the audio part has one: each received block is reported to
// the callback and answered with a block of the same size.
class BenchHandler : public IcaHandler {
public:
    using IcaHandler::IcaHandler;
    // The first 8 bytes are the stamp, split across two 32-bit status fields: the low 31 bits go
    // in NumWritten and the rest, shifted down by 31, go in Volume. Callback rebuilds it. A block
    // shorter than 8 bytes gives stamp 0, which Callback leaves out of the delay.
    void OnDataB3(IcaConnection&, uint8_t* data, uint16_t length, uint16_t) override
    {
        StatusEvent e;
        e.Type = CTI_STATUS_RECORDING;
        e.ConnectionId = App.Id;
        int64_t stamp = 0;
        if (length >= 8)
            std::memcpy(&stamp, data, 8);
        e.NumWritten = static_cast<int32_t>(stamp & 0x7FFFFFFF);
        e.Volume = static_cast<int32_t>(stamp >> 31);
        e.Recording = 1;
        DispatchStatus(e);
        // The block is copied into this handler's own buffer before being sent back with the same
        // length.
        std::memcpy(echo_, data, length);
        SendDataB3(echo_, length);
    }

private:
    uint8_t echo_[2048];
};

int32_t Callback(CtiStatus* r, int32_t)
{
    if (r->Type == CTI_STATUS_RECORDING) {
        // Reverses the split made in OnDataB3: Volume is shifted back up by 31 and joined with
        // NumWritten.
        int64_t stamp = (int64_t(r->Volume) << 31) | r->NumWritten;
        if (stamp > 0) {
            int64_t d = NowNs() - stamp;
            int64_t w = g_worstNs.load();
            // Raises g_worstNs to d only if d is larger. On failure compare_exchange_weak reloads
            // w, so a larger value stored meanwhile ends the loop.
            while (d > w && !g_worstNs.compare_exchange_weak(w, d)) { }
        }
        ++g_blocks;
    } else if (r->Type == 0) {
        if (std::strcmp(r->ConnectionState, "Connected") == 0)
            ++g_connected;
        if (std::strcmp(r->ConnectionState, "Disconnected") == 0)
            ++g_disconnected;
    }
    return 0;
}

double CpuSeconds(const rusage& u)
{
    // User plus system CPU time in seconds.
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ProcCpu(pid_t pid)
{
    // Reads /proc/<pid>/stat and splits it after the last ')', so spaces in the command name
    // cannot shift the fields. fields[0] is stat field 3, which makes fields[11] and fields[12]
    // utime and stime in clock ticks. Their sum is divided by ticks per second, and 0 is returned
    // when the data cannot be read.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t p = s.rfind(')');
    if (p == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string cur;
    for (std::size_t i = p + 2; i < s.size(); ++i) {
        if (s[i] == ' ') {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur += s[i];
        }
    }
    if (fields.size() < 13)
        return 0;
    long ticks = sysconf(_SC_CLK_TCK);
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

} // namespace

namespace cti {
// Supplies BenchHandler as the handler for the CtiApp instances created below.
IcaHandler* CtiCreateHandler(CtiApp& app) { return new BenchHandler(app); }
} // namespace cti

int main(int argc, char** argv)
{
    int calls = argc > 1 ? std::atoi(argv[1]) : 10;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    calls = std::clamp(calls, 1, CTI_MAX_APPLICATIONS);
    // The first run starts the simulator and waits for its child. The child, marked by this
    // variable, does the measuring.
    if (!getenv("MIRLA_CTI_BENCH_CHILD")) {
        std::string dir = ctitest::MakeTempDir("cti-bench");
        // libcapi20 reads ~/.capi20rc on first use: start the exchange, write the
        // file, and run the measurement in a fresh image with HOME pointing at it.
        auto sim = std::make_unique<ctitest::SimProcess>();
        if (!sim->Start(dir, {"--stamp"})) {
            std::fprintf(stderr, "cannot start the simulator\n");
            return 1;
        }
        // Points libcapi20 at the simulator's port on the local host.
        std::ofstream(dir + "/.capi20rc") << "REMOTE rcapi 127.0.0.1 " << sim->port() << "\n";
        setenv("HOME", dir.c_str(), 1);
        // Carries the simulator's control address to the child and marks it as the child.
        setenv("MIRLA_CTI_BENCH_CHILD", sim->control().c_str(), 1);
        pid_t child = fork();
        if (child == 0) {
            // Re-executes this program with the same arguments; 127 is returned if exec fails.
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::string v = sim->Command("violations");
        std::printf("simulator: %s\n", v.c_str());
        sim->Stop();
        std::filesystem::remove_all(dir);
        // Passes on the child's exit code, or 1 if it did not exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    std::string control = getenv("MIRLA_CTI_BENCH_CHILD");
    auto command = [&](const std::string& line) { return ctitest::SimProcess::CommandAt(control, line); };
    pid_t simPid = 0;
    {
        // The simulator's pid is used for its CPU time; it stays 0 when the reply does not start
        // with "OK ".
        std::string r = command("pid");
        if (r.rfind("OK ", 0) == 0)
            simPid = std::atoi(r.c_str() + 3);
    }
    std::vector<std::unique_ptr<CtiApp>> apps;
    for (int i = 0; i < calls; ++i) {
        IcaConfig ica = ctitest::DefaultIcaConfig(Callback);
        // Each call gets its own number, e.g. i = 7 gives "0401007".
        std::snprintf(ica.CalledPartyNumber, sizeof ica.CalledPartyNumber, "0401%03d", i);
        ica.Listen = 0;
        SndConfig snd = ctitest::DefaultSndConfig();
        apps.push_back(std::make_unique<CtiApp>(i, ica, snd));
        int r = apps.back()->Start();
        if (r != 0) {
            std::fprintf(stderr, "registration %d failed: %d\n", i, r);
            return 1;
        }
    }
    command("outgoing * answer 0");
    for (auto& a : apps) {
        const IcaConfig& c = a->Config;
        a->Handler->IcaConnect(c.CalledPartyNumber, "", c.Service, 1, 1, 0, "");
    }
    // Waits up to 500 × 10 ms = 5 s for all calls to connect.
    for (int i = 0; i < 500 && g_connected < calls; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_connected < calls) {
        std::fprintf(stderr, "only %d of %d calls connected\n", g_connected.load(), calls);
        return 1;
    }
    // Lets the calls settle, then resets the counters so call setup is left out of the
    // measurement.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    g_worstNs = 0;
    g_blocks = 0;
    rusage u0, u1;
    getrusage(RUSAGE_SELF, &u0);
    // The simulator's CPU time is sampled at both ends of the same window as this process's.
    double sim0 = simPid ? ProcCpu(simPid) : 0;
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    getrusage(RUSAGE_SELF, &u1);
    double sim1 = simPid ? ProcCpu(simPid) : 0;
    int64_t blocks = g_blocks.load();
    double worstMs = g_worstNs.load() / 1e6;
    for (auto& a : apps)
        a->Handler->IcaDisconnectAll();
    for (int i = 0; i < 500 && g_disconnected < calls; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto& a : apps)
        a->Stop();
    // Call-seconds, e.g. 10 calls over 10 s give 100. CPU per call-second is reported in ms, and
    // CPU divided by wall time is the share of one core.
    double callSeconds = calls * wall;
    double cpu = CpuSeconds(u1) - CpuSeconds(u0);
    std::printf("calls %d, %.1f s, %lld blocks received (%.1f per call-second, line pace 31.25 at 256 bytes)\n", calls,
                wall, static_cast<long long>(blocks), blocks / callSeconds);
    std::printf("library CPU:   %.3f ms per call-second (%.2f%% of one core for all calls)\n", 1000 * cpu / callSeconds,
                100 * cpu / wall);
    if (simPid)
        std::printf("simulator CPU: %.3f ms per call-second\n", 1000 * (sim1 - sim0) / callSeconds);
    std::printf("worst delay DATA_B3_IND sent -> callback: %.3f ms\n", worstMs);
    return 0;
}

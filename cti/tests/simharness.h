// Test helpers: a private exchange simulator per test process, and the real
// cti.so loaded by dlopen with libcapi20 pointed at that simulator.
//
// Each test process gets its own temporary HOME holding ".capi20rc"; it is set
// before cti.so (and with it libcapi20) is loaded, so that libcapi20 reads it
// on first use. Processes end normally, so libcapi20 frees its ids.
#ifndef MIRLA_CTI_TESTS_SIMHARNESS_H
#define MIRLA_CTI_TESTS_SIMHARNESS_H

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/isdnsim/controlclient.h"
#include "include/cti.h"

namespace ctitest {

inline std::string MakeTempDir(const char* tag)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string("mirla-") + tag + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* d = mkdtemp(buf.data());
    return d ? std::string(d) : std::string();
}

// The simulator as a child process.
class SimProcess {
public:
    ~SimProcess() { Stop(); }

    bool Start(const std::string& dir, const std::vector<std::string>& extra = {})
    {
        dir_ = dir;
        control_ = dir + "/sim.sock";
        std::string portFile = dir + "/sim.port";
        std::string exe = std::string(MIRLA_BIN_DIR) + "/isdnsim";
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // The simulator ends with the test process, however that ends
            // (a checker halting it, a crash): left running it would hold the
            // test runner's output open until its time limit.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            std::vector<std::string> args = {exe,           "--listen", "127.0.0.1", "--port", "0",
                                             "--port-file", portFile,   "--control", control_};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        for (int i = 0; i < 500; ++i) {
            std::ifstream f(portFile);
            if (f >> port_ && port_ > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return port_ > 0;
    }

    int port() const { return port_; }

    // Points libcapi20's remote module at this simulator: ".capi20rc" in the
    // folder given to Start, which becomes $HOME (libcapi20 reads it from there
    // on first use, so this comes before cti.so or libcapi20 is used).
    void MakeCapiHome() const
    {
        std::ofstream(dir_ + "/.capi20rc") << "REMOTE rcapi 127.0.0.1 " << port_ << "\n";
        setenv("HOME", dir_.c_str(), 1);
    }
    const std::string& control() const { return control_; }

    // One command, one answer line.
    std::string Command(const std::string& line) const { return CommandAt(control_, line); }

    static std::string CommandAt(const std::string& control, const std::string& line)
    {
        std::string answer;
        switch (isdnsim::ControlCommand(control, line, answer)) {
        case isdnsim::ControlResult::PathTooLong:
        case isdnsim::ControlResult::Unreachable:
            return "ERR no simulator";
        case isdnsim::ControlResult::WriteFailed:
            return "ERR write";
        case isdnsim::ControlResult::Answered:
            break;
        }
        return answer;
    }

    // The state call `id` settles in once it has been offered: "alerting" (a
    // registration let it ring), "cleared" (refused), "connected" or "b3";
    // "stuck" when it settles in none within `ms`.
    std::string SettledState(const std::string& id, int ms = 5000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            const std::string info = Command("info " + id);
            for (const char* state : {"alerting", "cleared", "connected", "b3"})
                if (info.find(std::string(" state=") + state + " ") != std::string::npos)
                    return state;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return "stuck";
    }

    // Ends the simulator; its exit code is 0 only when it saw no protocol
    // violation.
    int Stop()
    {
        if (pid_ <= 0)
            return exit_;
        Command("quit");
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
                return exit_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = 0;
        exit_ = 98;
        return exit_;
    }

private:
    std::string dir_, control_;
    pid_t pid_ = 0;
    int port_ = 0;
    int exit_ = 0;
};

// The exports of cti.so, bound by name as the main program binds them.
struct CtiLib {
    void* handle = nullptr;
#define CTI_FN(name, ...) int32_t (*name)(__VA_ARGS__) = nullptr;
    CTI_FN(cti_Init, void)
    CTI_FN(cti_Exit, void)
    CTI_FN(cti_Register, const IcaConfig*, const SndConfig*)
    CTI_FN(cti_Release, int32_t)
    CTI_FN(cti_IcaSetConfig, int32_t, const IcaConfig*)
    CTI_FN(cti_IcaGetConfig, int32_t, IcaConfig*)
    CTI_FN(cti_SndSetConfig, int32_t, const SndConfig*)
    CTI_FN(cti_SndGetConfig, int32_t, SndConfig*)
    CTI_FN(cti_IcaSetAlert, int32_t, int32_t)
    CTI_FN(cti_Connect, int32_t)
    CTI_FN(cti_AnswerCall, int32_t, int32_t)
    CTI_FN(cti_Disconnect, int32_t)
    CTI_FN(cti_SndInStart, int32_t)
    CTI_FN(cti_SndInStop, int32_t)
    CTI_FN(cti_SndOutStart, int32_t)
    CTI_FN(cti_SndOutStop, int32_t)
    CTI_FN(cti_SndInFileStart, int32_t, const char*, int16_t)
    CTI_FN(cti_SndInFileStop, int32_t)
    CTI_FN(cti_SndOutFileStart, int32_t, const char*)
    CTI_FN(cti_SndOutFileStop, int32_t)
    CTI_FN(cti_SendData, int32_t, int32_t, int32_t)
    CTI_FN(cti_SetDebugFlag, int32_t)
    CTI_FN(cti_GetCapiProfile, int32_t, int32_t, uint8_t*)
    CTI_FN(cti_GetCapiManufacturer, int32_t, int32_t, uint8_t*)
    CTI_FN(cti_GetCapiSerialNumber, int32_t, int32_t, uint8_t*)
    CTI_FN(cti_GetCapiVersion, int32_t, int32_t, uint8_t*)
#undef CTI_FN

    bool Load(std::string& error)
    {
        std::string path = std::string(MIRLA_BIN_DIR) + "/cti.so";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = dlerror();
            return false;
        }
        bool ok = true;
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            if (!fn) {
                ok = false;
                error += std::string(" missing ") + name;
            }
        };
#define B(name) bind(name, #name);
        B(cti_Init)
        B(cti_Exit)
        B(cti_Register)
        B(cti_Release)
        B(cti_IcaSetConfig)
        B(cti_IcaGetConfig)
        B(cti_SndSetConfig)
        B(cti_SndGetConfig)
        B(cti_IcaSetAlert)
        B(cti_Connect)
        B(cti_AnswerCall)
        B(cti_Disconnect)
        B(cti_SndInStart)
        B(cti_SndInStop)
        B(cti_SndOutStart)
        B(cti_SndOutStop)
        B(cti_SndInFileStart)
        B(cti_SndInFileStop)
        B(cti_SndOutFileStart)
        B(cti_SndOutFileStop)
        B(cti_SendData)
        B(cti_SetDebugFlag)
        B(cti_GetCapiProfile)
        B(cti_GetCapiManufacturer)
        B(cti_GetCapiSerialNumber)
        B(cti_GetCapiVersion)
#undef B
        return ok;
    }
};

// Status records the callback received, copied, in order.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<CtiStatus> records;
    std::function<void(const CtiStatus&)> onRecord; // runs inside the callback

    void Add(const CtiStatus& r)
    {
        if (onRecord)
            onRecord(r);
        std::lock_guard<std::mutex> l(m);
        records.push_back(r);
        cv.notify_all();
    }
    // Waits until a connection-state record of `app` named `state` has arrived
    // (counting from record `from`); returns its index or -1.
    int WaitState(int app, const char* state, std::size_t from = 0, int ms = 5000)
    {
        std::unique_lock<std::mutex> l(m);
        int found = -1;
        cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            for (std::size_t i = from; i < records.size(); ++i)
                if (records[i].Type == 0 && records[i].ConnectionId == app &&
                    std::strcmp(records[i].ConnectionState, state) == 0) {
                    found = static_cast<int>(i);
                    return true;
                }
            return false;
        });
        return found;
    }
    std::vector<std::string> States(int app)
    {
        std::lock_guard<std::mutex> l(m);
        std::vector<std::string> s;
        for (auto& r : records)
            if (r.Type == 0 && r.ConnectionId == app)
                s.push_back(r.ConnectionState);
        return s;
    }
    std::vector<CtiStatus> Copy()
    {
        std::lock_guard<std::mutex> l(m);
        return records;
    }
};

inline IcaConfig DefaultIcaConfig(CtiStatusCallback cb, const std::string& traceFile = "", int debugLevel = 0)
{
    IcaConfig c;
    std::memset(&c, 0, sizeof c);
    c.MaxNumBChan = 1;
    c.MaxNumB3DataBlocks = 7;
    c.MaxB3DataBlockSize = 256;
    c.MsgBufSize = 2048;
    c.Listen = 1;
    c.CipMask = 65552;
    c.Alert = 0;
    std::snprintf(c.ProtocolFile, sizeof c.ProtocolFile, "%s", traceFile.c_str());
    c.B1Protocol = 1;
    c.B2Protocol = 1;
    c.B3Protocol = 0;
    c.Service = 65552;
    c.StatusCallback = cb;
    c.CalledNumPlanId = 0x80;
    c.CallingNumPlanId = 0;
    c.NumScreening = 0x80;
    c.DebugLevel = debugLevel;
    return c;
}

inline SndConfig DefaultSndConfig() { return SndConfig{4, 512, 4, 512, -1, -1}; }

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace ctitest

#endif

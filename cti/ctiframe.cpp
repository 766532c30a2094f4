// The library frame: loading, the table of registrations, the worker threads
// and the 26 exports. The exports are a thin layer over CtiApp and IcaHandler.
#include <dlfcn.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capiconfig.h"
#include "ctiapp.h"
#include "ctitrace.h"
#include "icahandler.h"
#include "xfile.h"
#include "wavduo.h"

namespace cti {

std::atomic<int32_t> WaveFunctionCallbacks{1};

namespace {

using Clock = std::chrono::steady_clock;

// Bounds of the waits of a start and a stop: nothing here waits without limit.
// A whole stop takes at most kStopLimit, however the exchange behaves: clearing
// the calls at most kClearTimeout of it, the exchange's confirmation of the
// last LISTEN at most kConfirmTimeout.
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(9);
constexpr auto kClearTimeout = std::chrono::seconds(4);
constexpr auto kConfirmTimeout = std::chrono::seconds(3);
constexpr int kWorkerPollMs = 200;

std::atomic<int32_t> g_callbacksEnabled{1};
std::atomic<CtiStatusCallback> g_statusCallback{nullptr};

std::unique_ptr<CtiApp> g_apps[CTI_MAX_APPLICATIONS];
bool g_initialised = false;

// ---- the sound library, bound when this library is loaded ----
using GetInCapsFn = decltype(&wavduo_GetInDevCaps);
using GetOutCapsFn = decltype(&wavduo_GetOutDevCaps);
void* g_wavduo = nullptr;
GetInCapsFn g_getInDevCaps = nullptr;
GetOutCapsFn g_getOutDevCaps = nullptr;
// Plain storage: the load hook may run before dynamic initialisers of this file.
char g_wavduoError[512];

std::string OwnFolder()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) && info.dli_fname) {
        std::string p = info.dli_fname;
        std::size_t slash = p.rfind('/');
        if (slash != std::string::npos)
            return p.substr(0, slash + 1);
    }
    return "./";
}

__attribute__((constructor)) void OnLoad()
{
    // libcapi20's remote module writes to sockets; a closed exchange connection
    // must not kill the process.
    struct sigaction sa;
    if (sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
    UseNamedCapiConfiguration();
    std::string path = OwnFolder() + "wavduo.so";
    g_wavduo = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!g_wavduo) {
        const char* e = dlerror();
        std::snprintf(g_wavduoError, sizeof g_wavduoError, "%s", e ? e : path.c_str());
        return;
    }
    g_getInDevCaps = reinterpret_cast<GetInCapsFn>(dlsym(g_wavduo, "wavduo_GetInDevCaps"));
    g_getOutDevCaps = reinterpret_cast<GetOutCapsFn>(dlsym(g_wavduo, "wavduo_GetOutDevCaps"));
    if (!g_getInDevCaps || !g_getOutDevCaps) {
        std::snprintf(g_wavduoError, sizeof g_wavduoError, "%s: wavduo_GetInDevCaps/wavduo_GetOutDevCaps missing",
                      path.c_str());
        dlclose(g_wavduo);
        g_wavduo = nullptr;
    }
}

bool WavduoBound() { return g_wavduo != nullptr; }

// A wave-out device's capabilities end with dwSupport, a wave-in device's do not.
template <typename Caps> void TraceCaps(const Caps& c)
{
    TraceLine("\n  wMid = ");
    TraceHex(reinterpret_cast<const uint8_t*>(&c.wMid), 2);
    TraceLine("\n  twPid = ");
    TraceHex(reinterpret_cast<const uint8_t*>(&c.wPid), 2);
    TraceLine("\n  vDriverVersion = ");
    TraceHex(reinterpret_cast<const uint8_t*>(&c.vDriverVersion), 2);
    char name[33] = {};
    std::memcpy(name, c.szPname, 32);
    TraceLine("\n  szPname = %s", name);
    TraceLine("\n  dwFormats = ");
    TraceHex(reinterpret_cast<const uint8_t*>(&c.dwFormats), 4);
    TraceLine("\n  wChannels = ");
    TraceHex(reinterpret_cast<const uint8_t*>(&c.wChannels), 2);
    TraceLine("\n  wReserved1 = ");
    TraceHex(reinterpret_cast<const uint8_t*>(&c.wReserved1), 2);
    if constexpr (requires { c.dwSupport; }) {
        TraceLine("\n  dwSupport = ");
        TraceHex(reinterpret_cast<const uint8_t*>(&c.dwSupport), 4);
    }
}

void CopyText(char* dst, const char* src, std::size_t size)
{
    std::size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

// A number fills its whole field where it has to (a dialled number of 20
// digits): cut, the call would be shown and logged with another number than
// the one on the line.
void CopyNumber(char* dst, const char* src, std::size_t size)
{
    std::size_t n = strnlen(src, size);
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

CtiApp* FindApp(int32_t id)
{
    if (!g_initialised || id < 0 || id >= CTI_MAX_APPLICATIONS)
        return nullptr;
    return g_apps[id].get();
}

IcaHandler* FindHandler(int32_t id)
{
    CtiApp* a = FindApp(id);
    return a ? a->Handler : nullptr;
}

template <typename Pred> bool WaitUntil(Pred pred, Clock::duration limit)
{
    auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

void DispatchStatus(const StatusEvent& e)
{
    if (g_callbacksEnabled.load() == 0)
        return;
    if (e.Type < 0 || e.Type > 6)
        return;
    CtiStatusCallback cb = g_statusCallback.load();
    if (!cb)
        return;
    CtiStatus r;
    std::memset(&r, 0, sizeof r);
    r.Type = e.Type;
    r.ConnectionId = e.ConnectionId;
    switch (e.Type) {
    case 0:
        r.B1Protocol = e.B1Protocol;
        r.B2Protocol = e.B2Protocol;
        r.B3Protocol = e.B3Protocol;
        r.Controller = e.Controller;
        r.Ncci = e.Ncci;
        r.Plci = e.Plci;
        r.Redial = e.Redial;
        CopyNumber(r.CalledPartyNumber, e.CalledPartyNumber, sizeof r.CalledPartyNumber);
        CopyNumber(r.CallingPartyNumber, e.CallingPartyNumber, sizeof r.CallingPartyNumber);
        r.CalledNumPlanId = e.CalledNumPlanId;
        r.CallingNumPlanId = e.CallingNumPlanId;
        r.NumScreening = e.NumScreening;
        r.Orgination = e.Orgination;
        CopyText(r.ConnectionState, e.ConnectionState, sizeof r.ConnectionState);
        r.Reason = e.Reason;
        if (std::strcmp(r.ConnectionState, CTI_STATE_NAME_4) == 0)
            DebugLine("Now Connected\n");
        break;
    case 1:
    case 2: {
        r.TotalBytes = e.TotalBytes;
        r.FileBytes = e.FileBytes;
        int32_t n = e.DataLength;
        if (n < 0 || !e.Data)
            n = 0;
        if (n > static_cast<int32_t>(sizeof r.Data))
            n = sizeof r.Data;
        r.DataLength = n;
        if (n)
            std::memcpy(r.Data, e.Data, static_cast<std::size_t>(n));
        break;
    }
    case 3:
        r.NumWritten = e.NumWritten;
        r.Volume = e.Volume;
        r.Recording = e.Recording;
        break;
    case 4:
        r.NumRead = e.NumRead;
        r.NumToReadLeft = e.NumToReadLeft;
        r.Playing = e.Playing;
        break;
    case 5:
        r.DtmfChar = e.DtmfChar;
        break;
    case 6:
        r.ErrNum = e.ErrNum;
        CopyText(r.ErrMsg, e.ErrMsg, sizeof r.ErrMsg);
        break;
    }
    cb(&r, r.Type);
}

// ---------------- CtiApp ----------------

CtiApp::CtiApp(int32_t id, const IcaConfig& ica, const SndConfig& snd) : Id(id), Config(ica), Sound(snd)
{
    // Texts end inside their fields, whatever the caller left there.
    Config.ProtocolFile[sizeof Config.ProtocolFile - 1] = 0;
    Config.CalledPartyNumber[sizeof Config.CalledPartyNumber - 1] = 0;
    Config.CallingPartyNumber[sizeof Config.CallingPartyNumber - 1] = 0;
    Config.InFile[sizeof Config.InFile - 1] = 0;
    Config.OutFile[sizeof Config.OutFile - 1] = 0;
    WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CtiApp::~CtiApp()
{
    if (WakeFd >= 0)
        close(WakeFd);
}

void CtiApp::Wake()
{
    if (WakeFd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(WakeFd, &one, sizeof one);
        (void)n;
    }
}

void CtiApp::SetConfig(const IcaConfig& record)
{
    IcaConfig c = record;
    CopyText(c.ProtocolFile, record.ProtocolFile, sizeof c.ProtocolFile);
    CopyText(c.CalledPartyNumber, record.CalledPartyNumber, sizeof c.CalledPartyNumber);
    CopyText(c.CallingPartyNumber, record.CallingPartyNumber, sizeof c.CallingPartyNumber);
    CopyText(c.InFile, record.InFile, sizeof c.InFile);
    CopyText(c.OutFile, record.OutFile, sizeof c.OutFile);
    int32_t listenBefore = 0;
    {
        std::lock_guard<std::mutex> l(ConfigLock);
        listenBefore = Config.Listen;
        Config = c;
    }
    if (c.Listen != listenBefore && Handler)
        Handler->Listen(c.Listen == 0 ? 0 : c.CipMask);
}

IcaConfig CtiApp::ConfigCopy() const
{
    std::lock_guard<std::mutex> l(ConfigLock);
    return Config;
}

void CtiApp::SetAlert(int32_t alert)
{
    {
        std::lock_guard<std::mutex> l(ConfigLock);
        Config.Alert = alert;
    }
    OfferAlert.store(alert);
}

void CtiApp::SetInFile(const char* name)
{
    std::lock_guard<std::mutex> l(ConfigLock);
    CopyText(Config.InFile, name ? name : "", sizeof Config.InFile);
}

void CtiApp::SetOutFile(const char* name)
{
    std::lock_guard<std::mutex> l(ConfigLock);
    CopyText(Config.OutFile, name ? name : "", sizeof Config.OutFile);
}

int32_t CtiApp::CreateHandler()
{
    if (!Config.StatusCallback)
        return -30;
    g_statusCallback.store(Config.StatusCallback);
    Handler = CtiCreateHandler(*this);
    if (!Handler)
        return -33;
    if (Handler->RegisterCAPI() == 0)
        return -34;
    try {
        std::thread t([] {});
        t.join();
    } catch (...) {
        return -35;
    }
    Handler->ThreadId = static_cast<uint32_t>(gettid());
    return 0;
}

void CtiApp::WorkerThread()
{
    ThreadId = static_cast<uint32_t>(gettid());
    // Done before the start status: the starting thread stops the application
    // as soon as it sees a failed start, and must find the worker finished.
    auto fail = [this](int32_t code) {
        WorkerExitCode = code;
        WorkerDone = true;
        SetStartStatus(code);
    };
    int32_t r = CreateHandler();
    if (r != 0)
        return fail(r);

    // The devices' capabilities go to the trace (a device that cannot be asked
    // shows zeros).
    Wavduo_OutCaps outCaps{};
    if (g_getOutDevCaps)
        g_getOutDevCaps(Sound.DevId_Play, &outCaps);
    TraceLine("PLAYBACK");
    TraceCaps(outCaps);
    Wavduo_InCaps inCaps{};
    if (g_getInDevCaps)
        g_getInDevCaps(Sound.DevId_Rec, &inCaps);
    TraceLine("\n\nRECORDING");
    TraceCaps(inCaps);
    TraceLine("\n");
    r = Handler->CreateSoundDevices();
    if (r != 0)
        return fail(r);

    if (Handler->Listen(Config.Listen == 1 ? Config.CipMask : 0) == 0)
        return fail(Config.Listen == 1 ? -37 : -38);
    SetStartStatus(0);

    int32_t exitCode = 0;
    for (;;) {
        IcaHandler* h = Handler;
        if (!h)
            break;
        if (h->StopRequested.load()) {
            h->StopRequested = 0;
            break;
        }
        h->CheckSoundDevices();
        unsigned w = h->WaitForSignal(WakeFd, kWorkerPollMs);
        uint64_t drained;
        while (read(WakeFd, &drained, sizeof drained) > 0) { }
        if (h->StopRequested.load()) {
            h->StopRequested = 0;
            break;
        }
        if (w == IcaHandler::kConnectionLost) {
            TraceLine("Error: the exchange closed the connection, the worker stops receiving\n");
            ReportReceiveEnded(w);
            break;
        }
        if (w != 0)
            continue;
        unsigned g = h->GetAndDispatch();
        if (g == 0x1104)
            g = 0; // an empty queue after a wake-up is no error
        if (h->StopRequested.load()) {
            h->StopRequested = 0;
            break;
        }
        if (g != 0) {
            TraceLine("Error: CAPI_GET_MESSAGE = 0x%04X, the worker stops receiving\n", g);
            ReportReceiveEnded(g);
            break;
        }
    }
    WorkerExitCode = exitCode;
    WorkerDone = true;
}

void CtiApp::ReportReceiveEnded(unsigned capiCode)
{
    StatusEvent e;
    e.Type = CTI_STATUS_ERROR;
    e.ConnectionId = Id;
    e.ErrNum = static_cast<int32_t>(capiCode);
    std::snprintf(e.ErrMsg, sizeof e.ErrMsg, "%s", CTI_ERRMSG_EXCHANGE_LOST);
    DispatchStatus(e);
}

int32_t CtiApp::Start()
{
    try {
        ThreadHandle = std::thread(&CtiApp::WorkerThread, this);
    } catch (...) {
        return -20;
    }
    {
        std::unique_lock<std::mutex> hold(StartLock);
        if (!StartChanged.wait_for(hold, kStartTimeout, [this] { return StartStatus.load() != 1; }))
            return -20;
    }
    if (StartStatus.load() == 0)
        StartDeviceListing();
    return StartStatus.load();
}

void CtiApp::StartDeviceListing()
{
    // Wave-in devices with manufacturer id 46 deliver their notifications
    // through the registering thread; the data path reads this switch. ALSA's
    // listing parses its whole configuration and probes every card: seconds
    // on a loaded machine. On the receiving thread it held every message
    // behind it, offers included, past the exchange's bound for an alert; on
    // a thread of its own it holds nothing (a call's sound starts only once
    // it has been answered). Each device's question may list them all again:
    // the stop ends the walk after the device being asked, and waits for
    // that. The thread uses nothing of this object, so one that outlasts the
    // stop's deadline can be left to end by itself.
    if (!g_getInDevCaps)
        return;
    auto listing = std::make_shared<Listing>();
    try {
        ListingThread = std::thread([listing] {
            Wavduo_InCaps caps{};
            const int32_t n = g_getInDevCaps(-2, &caps);
            for (int32_t d = 0; d < n && d < 256 && !listing->stop.load(); ++d) {
                caps = Wavduo_InCaps{};
                if (g_getInDevCaps(d, &caps) >= 0 && caps.wMid == 46)
                    WaveFunctionCallbacks = 0;
            }
            listing->done.store(true);
        });
        DeviceListing = std::move(listing);
    } catch (...) {
        // No thread: the switch keeps its value, as with no such device.
    }
}

void CtiApp::EndDeviceListing(Clock::time_point deadline)
{
    if (!ListingThread.joinable())
        return;
    const std::shared_ptr<Listing> listing = DeviceListing;
    listing->stop.store(true);
    if (WaitUntil([&] { return listing->done.load(); }, std::max(Clock::duration::zero(), deadline - Clock::now())))
        ListingThread.join();
    else
        ListingThread.detach();
}

void CtiApp::SetStartStatus(int32_t code)
{
    // Notified under the lock: a failed start may end the application as
    // soon as Start() sees it.
    std::lock_guard<std::mutex> hold(StartLock);
    StartStatus = code;
    StartChanged.notify_all();
}

int32_t CtiApp::StopHandler(Clock::time_point deadline)
{
    IcaHandler* h = Handler;
    if (!h)
        return -90;
    if (h->ApplID == 0) {
        if (WorkerDone.load()) {
            delete h;
            Handler = nullptr;
        }
        return -91;
    }
    // Whether the exchange took part in the stop: it cleared the calls and
    // confirmed the LISTEN that ends listening. A silent exchange or a closed
    // connection makes the release fail, though the registration is still
    // given up on this side.
    bool answered = true;
    bool lost = false;
    // Takes and dispatches one message here when one is waiting (the worker may
    // have ended, or be busy in the status callback).
    auto dispatchHere = [&](int waitMs) {
        unsigned w = h->WaitForSignal(-1, waitMs);
        if (w == 0)
            w = h->GetAndDispatch();
        if (w == IcaHandler::kConnectionLost)
            lost = true;
    };

    h->IcaDisconnectAll();
    auto clearEnd = std::min(deadline, Clock::now() + kClearTimeout);
    while (h->AnyInUse() && !lost && Clock::now() < clearEnd)
        dispatchHere(50);
    if (h->AnyInUse()) {
        TraceText("Error: calls not cleared in time, slots freed");
        answered = false;
        std::lock_guard<std::recursive_mutex> l(h->HandlerLock);
        for (auto& c : h->Connections)
            c.Reset();
    }

    if (lost || h->Listen(0) == 0) {
        answered = false;
    } else {
        auto confirmEnd = std::min(deadline, Clock::now() + kConfirmTimeout);
        while (h->ListenConfirmations.load() < h->ListenRequests.load() && !lost && Clock::now() < confirmEnd) {
            if (WorkerDone.load())
                dispatchHere(50);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (h->ListenConfirmations.load() < h->ListenRequests.load()) {
            TraceText("Error: the exchange did not confirm the end of listening");
            answered = false;
        }
    }

    h->StopRequested = 1;
    Wake();
    WaitUntil([&] { return WorkerDone.load(); }, std::max(Clock::duration::zero(), deadline - Clock::now()));
    int32_t result = h->ReleaseCAPI() != 0 || !answered ? -93 : 0;
    if (WorkerDone.load()) {
        h->DeleteSoundDevices();
        delete h;
        Handler = nullptr;
    }
    return result;
}

int32_t CtiApp::StopWorker(Clock::time_point deadline)
{
    if (!ThreadHandle.joinable())
        return -20;
    int32_t hr = StopHandler(deadline);
    Wake();
    int32_t exitCode;
    if (WaitUntil([this] { return WorkerDone.load(); }, std::max(Clock::duration::zero(), deadline - Clock::now()))) {
        ThreadHandle.join();
        exitCode = WorkerExitCode.load();
    } else {
        // The worker is stuck (in the application's callback): leave it, and the
        // handler it uses, rather than wait for ever.
        ThreadHandle.detach();
        exitCode = -21;
    }
    return hr != 0 ? hr : exitCode;
}

int32_t CtiApp::Stop()
{
    auto deadline = Clock::now() + kStopLimit;
    if (Handler) {
        // The sound devices go before the worker; the exports' own stops run first.
        Handler->SndInStop();
        Handler->SndOutStop();
    }
    const int32_t r = StopWorker(deadline);
    EndDeviceListing(deadline);
    return r;
}

} // namespace cti

using namespace cti;

extern "C" {

// 1 = table created; -1 = it exists already. 0 when the sound library could
// not be bound when this library was loaded (the library is unusable then).
namespace {

// A program that ends by exit() without cti_Exit ends the applications
// before the sound library's device listing is destroyed: a start's device
// walk (or a worker) still asking it would otherwise write into it while
// it is destroyed. Exit handlers run in the reverse order of their
// registration, and the listing registers its own when it is first made,
// so it is made here first, once, and this handler after it.
void ExitBeforeTheSoundLibrary();

void EndBeforeTheSoundLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (g_getInDevCaps) {
            Wavduo_InCaps caps{};
            (void)g_getInDevCaps(-2, &caps);
        }
        std::atexit(ExitBeforeTheSoundLibrary);
    });
}

} // namespace

int32_t cti_Init(void)
{
    if (g_initialised)
        return -1;
    if (!WavduoBound()) {
        std::fprintf(stderr, "cti: the sound library could not be loaded: %s\n", g_wavduoError);
        return 0;
    }
    for (auto& a : g_apps)
        a.reset();
    EndBeforeTheSoundLibrary();
    g_initialised = true;
    return 1;
}

// 0, or the last non-zero result of the applications' stops (-93 when the
// exchange did not take part in a stop); -1 when not initialised. Returns
// within 10 s whatever the exchange does; an application whose stop has not
// ended by then (stuck in a sound device) is left to its stop thread.
int32_t cti_Exit(void)
{
    if (!g_initialised)
        return -1;
    // Each stop may wait a few seconds for its exchange: they run side by side,
    // so that the exit takes no longer than one stop. Their threads own what
    // they report into, so one that is left behind writes nothing of ours.
    struct Stops {
        std::mutex lock;
        std::condition_variable changed;
        int32_t results[CTI_MAX_APPLICATIONS] = {};
        bool done[CTI_MAX_APPLICATIONS] = {};
    };
    // (Not make_shared: its type tag would keep this library from ever unloading.)
    const std::shared_ptr<Stops> stops(new Stops);
    std::thread threads[CTI_MAX_APPLICATIONS];
    for (int i = 0; i < CTI_MAX_APPLICATIONS; ++i) {
        CtiApp* app = g_apps[i].get();
        if (!app) {
            stops->done[i] = true;
            continue;
        }
        auto stop = [stops, app, i] {
            const int32_t r = app->Stop();
            std::lock_guard<std::mutex> hold(stops->lock);
            stops->results[i] = r;
            stops->done[i] = true;
            stops->changed.notify_all();
        };
        try {
            threads[i] = std::thread(stop);
        } catch (...) {
            stop();
        }
    }
    {
        std::unique_lock<std::mutex> hold(stops->lock);
        stops->changed.wait_for(hold, kStopLimit + std::chrono::seconds(1), [&] {
            return std::all_of(std::begin(stops->done), std::end(stops->done), [](bool d) { return d; });
        });
    }
    // A stop that is done is only leaving its thread: joined, so no thread of
    // this library runs on once it may be unloaded. One that is not is left.
    for (int i = 0; i < CTI_MAX_APPLICATIONS; ++i) {
        if (!threads[i].joinable())
            continue;
        std::unique_lock<std::mutex> hold(stops->lock);
        const bool done = stops->done[i];
        hold.unlock();
        if (done)
            threads[i].join();
        else
            threads[i].detach();
    }
    int32_t result = 0;
    std::lock_guard<std::mutex> hold(stops->lock);
    for (int i = 0; i < CTI_MAX_APPLICATIONS; ++i) {
        auto& a = g_apps[i];
        if (!a)
            continue;
        if (!stops->done[i]) {
            // Its stop thread still uses it.
            TraceText("Error: an application's stop did not end in time and was left");
            result = -21;
            a.release();
            continue;
        }
        if (stops->results[i] != 0)
            result = stops->results[i];
        if (a->Handler) {
            // A worker that could not be stopped keeps its objects.
            a.release();
        }
        a.reset();
    }
    g_initialised = false;
    return result;
}

int32_t cti_Register(const IcaConfig* ica, const SndConfig* snd)
{
    if (!g_initialised)
        return -1;
    if (!ica)
        return -2;
    if (!snd)
        return -3;
    int slot = -1;
    for (int i = 0; i < CTI_MAX_APPLICATIONS; ++i)
        if (!g_apps[i]) {
            slot = i;
            break;
        }
    if (slot < 0)
        return -10;
    try {
        g_apps[slot] = std::make_unique<CtiApp>(slot, *ica, *snd);
    } catch (...) {
        return -10;
    }
    int32_t r = g_apps[slot]->Start();
    if (r < 0) {
        g_apps[slot]->Stop();
        if (g_apps[slot]->Handler)
            g_apps[slot].release();
        g_apps[slot].reset();
        return r;
    }
    return slot;
}

// The application's stop result (0, or -93 when the exchange did not take
// part: silent, or its connection closed); -1 when not initialised, -9 for an
// unknown id. Returns within 10 s; the slot is free again in every case.
int32_t cti_Release(int32_t id)
{
    if (!g_initialised)
        return -1;
    CtiApp* a = FindApp(id);
    if (!a)
        return -9;
    int32_t r = a->Stop();
    if (a->Handler)
        g_apps[id].release();
    g_apps[id].reset();
    return r;
}

int32_t cti_IcaSetConfig(int32_t id, const IcaConfig* ica)
{
    if (!g_initialised)
        return -1;
    CtiApp* a = FindApp(id);
    if (!a)
        return -2;
    if (!ica)
        return -2;
    a->SetConfig(*ica);
    return 0;
}

int32_t cti_IcaGetConfig(int32_t id, IcaConfig* ica)
{
    if (!g_initialised)
        return -1;
    CtiApp* a = FindApp(id);
    if (!a)
        return -2;
    if (!ica)
        return -2;
    *ica = a->ConfigCopy();
    return 0;
}

int32_t cti_SndSetConfig(int32_t id, const SndConfig* snd)
{
    if (!g_initialised)
        return -1;
    CtiApp* a = FindApp(id);
    if (!a || !snd)
        return -2;
    a->SetSoundConfig(*snd);
    return 0;
}

int32_t cti_SndGetConfig(int32_t id, SndConfig* snd)
{
    if (!g_initialised)
        return -1;
    CtiApp* a = FindApp(id);
    if (!a || !snd)
        return -2;
    *snd = a->Sound;
    return 0;
}

int32_t cti_IcaSetAlert(int32_t id, int32_t alert)
{
    if (!g_initialised)
        return -1;
    CtiApp* a = FindApp(id);
    if (!a)
        return -2;
    a->SetAlert(alert);
    return 0;
}

int32_t cti_Connect(int32_t id)
{
    if (!g_initialised)
        return -1;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -2;
    const IcaConfig c = h->App.ConfigCopy();
    int r = h->IcaConnect(c.CalledPartyNumber, c.CallingPartyNumber, c.Service, static_cast<uint16_t>(c.B1Protocol),
                          static_cast<uint16_t>(c.B2Protocol), static_cast<uint16_t>(c.B3Protocol), "");
    return static_cast<int16_t>(r);
}

int32_t cti_AnswerCall(int32_t id, int32_t plci)
{
    if (!g_initialised)
        return -1;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -2;
    const IcaConfig c = h->App.ConfigCopy();
    return h->AnswerCall(plci, static_cast<uint16_t>(c.RejectValue), static_cast<uint16_t>(c.B1Protocol),
                         static_cast<uint16_t>(c.B2Protocol), static_cast<uint16_t>(c.B3Protocol), "");
}

int32_t cti_Disconnect(int32_t id)
{
    if (!g_initialised)
        return -1;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -2;
    h->IcaDisconnectAll();
    return 0;
}

int32_t cti_SndInFileStart(int32_t id, const char* fileName, int16_t format)
{
    if (!g_initialised)
        return -1;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -2;
    std::lock_guard<std::recursive_mutex> l(h->HandlerLock);
    if (!h->HasConnectedCall() || !fileName)
        return -3;
    return h->SndInFileStart(fileName, format);
}

int32_t cti_SndInFileStop(int32_t id)
{
    if (!g_initialised)
        return -1;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -2;
    std::lock_guard<std::recursive_mutex> l(h->HandlerLock);
    return h->SndInFileStop();
}

int32_t cti_SndOutFileStart(int32_t id, const char* fileName)
{
    if (!g_initialised)
        return -1;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -2;
    std::lock_guard<std::recursive_mutex> l(h->HandlerLock);
    if (!h->HasConnectedCall())
        return -3;
    return h->SndOutFileStart(fileName);
}

int32_t cti_SndOutFileStop(int32_t id)
{
    if (!g_initialised)
        return -1;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -2;
    std::lock_guard<std::recursive_mutex> l(h->HandlerLock);
    return h->SndOutFileStop();
}

int32_t cti_SndInStart(int32_t id)
{
    if (!g_initialised)
        return -1;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -2;
    if (!h->HasConnectedCall())
        return -5;
    return h->SndInStart();
}

int32_t cti_SndInStop(int32_t id)
{
    if (!g_initialised)
        return -40;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -41;
    return h->SndInStop();
}

int32_t cti_SndOutStart(int32_t id)
{
    if (!g_initialised)
        return -1;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -5;
    if (!h->HasConnectedCall())
        return -6;
    return h->SndOutStart();
}

int32_t cti_SndOutStop(int32_t id)
{
    if (!g_initialised)
        return -70;
    IcaHandler* h = FindHandler(id);
    if (!h)
        return -71;
    return h->SndOutStop();
}

int32_t cti_SendData(int32_t, int32_t, int32_t) { return -1; }

int32_t cti_SetDebugFlag(int32_t flag)
{
    g_callbacksEnabled = flag;
    return 0;
}

int32_t cti_GetCapiProfile(int32_t id, int32_t controller, uint8_t* buffer64)
{
    IcaHandler* h = FindHandler(id);
    if (!h || !buffer64)
        return -1;
    return h->GetProfile(controller, buffer64);
}

int32_t cti_GetCapiManufacturer(int32_t id, int32_t, uint8_t* buffer64)
{
    IcaHandler* h = FindHandler(id);
    if (!h || !buffer64)
        return -1;
    return h->GetManufacturer(buffer64);
}

int32_t cti_GetCapiSerialNumber(int32_t id, int32_t, uint8_t* buffer8)
{
    IcaHandler* h = FindHandler(id);
    if (!h || !buffer8)
        return -1;
    return h->GetSerialNumber(buffer8);
}

int32_t cti_GetCapiVersion(int32_t id, int32_t, uint8_t* buffer4)
{
    IcaHandler* h = FindHandler(id);
    if (!h || !buffer4)
        return -1;
    return h->GetVersion(buffer4);
}

} // extern "C"

namespace {

// A program that ends without cti_Exit (a library called exit() under it)
// must not have a registration's worker still running when the table of
// applications is destroyed: that would end the process with
// std::terminate. The applications stop first, bounded as cti_Exit is, and
// without calling back into a program that is being taken down.
struct ExitAtUnload {
    ~ExitAtUnload()
    {
        if (!g_initialised)
            return;
        g_callbacksEnabled = 0;
        cti_Exit();
    }
} g_exitAtUnload;

void ExitBeforeTheSoundLibrary()
{
    if (!g_initialised)
        return;
    g_callbacksEnabled = 0;
    cti_Exit();
}

} // namespace

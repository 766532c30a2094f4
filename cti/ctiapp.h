// The library frame: the table of registered applications, one worker thread
// per application, and the status dispatcher that turns library events into
// CtiStatus records for the application's status callback.
#ifndef MIRLA_CTI_CTIAPP_H
#define MIRLA_CTI_CTIAPP_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "include/cti.h"

namespace cti {

class IcaHandler;

// One library event; DispatchStatus builds the record of its type from it.
struct StatusEvent {
    int32_t Type = 0;
    // type 0
    int32_t B1Protocol = 0, B2Protocol = 0, B3Protocol = 0, Controller = 0, ConnectionId = 0, Ncci = 0, Plci = 0,
            Redial = 0;
    // Up to 20 digits and their zero; the record's fields take the 20 digits
    // without it.
    char CalledPartyNumber[21] = {};
    char CallingPartyNumber[21] = {};
    uint8_t CalledNumPlanId = 0, CallingNumPlanId = 0, NumScreening = 0;
    int32_t Orgination = 0;
    char ConnectionState[32] = {};
    int32_t Reason = 0;
    // types 1 and 2
    int32_t TotalBytes = 0, FileBytes = 0;
    const uint8_t* Data = nullptr;
    int32_t DataLength = 0;
    // type 3
    int32_t NumWritten = 0, Volume = 0, Recording = 0;
    // type 4
    int32_t NumRead = 0, NumToReadLeft = 0, Playing = 0;
    // type 5
    uint8_t DtmfChar = 0;
    // type 6
    int32_t ErrNum = 0;
    char ErrMsg[256] = {};
};

// Builds the CtiStatus of `event` and calls the library's status callback,
// synchronously on the calling thread. Nothing happens while callbacks are
// switched off (cti_SetDebugFlag(0)) or for a type above 6.
void DispatchStatus(const StatusEvent& event);

// 1: wave-in notifications arrive through device callbacks; 0: a start found a
// wave-in device with manufacturer id 46 (stays 0 for the library's life).
extern std::atomic<int32_t> WaveFunctionCallbacks;

// One registered application. Created by cti_Register, destroyed by
// cti_Release / cti_Exit, which run on the thread that owns the table.
struct CtiApp {
    explicit CtiApp(int32_t id, const IcaConfig& ica, const SndConfig& snd);
    ~CtiApp();
    CtiApp(const CtiApp&) = delete;
    CtiApp& operator=(const CtiApp&) = delete;

    uint32_t ThreadId = 0;
    std::thread ThreadHandle;
    IcaHandler* Handler = nullptr; // owned; created by the worker at start
    int32_t Id;
    // The library's own copies. The connection code and the data path read
    // Config at the moment of use; the data path writes InFile and OutFile.
    // The caller's thread replaces Config while the worker reads it, so every
    // access after the start goes through ConfigLock (never held while a
    // status callback or a CAPI call runs).
    IcaConfig Config;
    SndConfig Sound;
    mutable std::mutex ConfigLock;
    // The alert value the status function set for the call being offered
    // (-1: none set), so a configuration replaced meanwhile cannot undo it.
    std::atomic<int32_t> OfferAlert{-1};
    // 1 while the worker starts, then its result; Start() sleeps on
    // StartChanged until it is set, so the start takes no longer than the
    // worker does.
    std::atomic<int32_t> StartStatus{1};
    std::mutex StartLock;
    std::condition_variable StartChanged;
    void SetStartStatus(int32_t code);
    std::atomic<int32_t> WorkerExitCode{0};
    std::atomic<bool> WorkerDone{false};
    int WakeFd = -1; // eventfd that wakes the worker's wait (stop)

    void SetConfig(const IcaConfig& record);
    IcaConfig ConfigCopy() const;
    void SetAlert(int32_t alert);
    // The data path's file names, written under the lock.
    void SetInFile(const char* name);
    void SetOutFile(const char* name);
    void SetSoundConfig(const SndConfig& record) { Sound = record; }
    int32_t Start();
    // Returns within 10 s, whether the exchange answers, is silent or has
    // closed the connection: 0 after a clean stop; -93 when the exchange did not
    // take part (calls not cleared, the end of listening not confirmed) or the
    // release failed; the other stop codes as documented in cti.h. The
    // registration is given up on this side in every case.
    int32_t Stop();
    void Wake();

private:
    void WorkerThread();
    // The application learns that nothing more will be received (an error
    // record, CTI_ERRMSG_EXCHANGE_LOST).
    void ReportReceiveEnded(unsigned capiCode);
    int32_t CreateHandler();
    // Both end by `deadline` whatever the exchange does (see Stop).
    int32_t StopHandler(std::chrono::steady_clock::time_point deadline);
    int32_t StopWorker(std::chrono::steady_clock::time_point deadline);
    // The wave-in device listing of a start, on a thread of its own; its end
    // is waited for by the stop, up to the stop's deadline.
    void StartDeviceListing();
    void EndDeviceListing(std::chrono::steady_clock::time_point deadline);
    struct Listing {
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
    };
    std::thread ListingThread;
    std::shared_ptr<Listing> DeviceListing;
};

} // namespace cti

#endif

// The sound library wavduo.so as the main program's local sound reaches it:
// one interface over the functions it calls, so that tests can journal them
// (testing/fakewavduo.h). The real binding loads wavduo.so from the
// executable's folder on the first call; a missing library or function throws
// mirla::LibraryError from the call.
// Thread: any thread.
#pragma once

#include "platform/wavduo/include/wavduo.h"

#include <QString>

#include <cstdint>

namespace mirla::calls {

class WavduoApi {
public:
    virtual ~WavduoApi() = default;
    virtual std::int32_t wavduo_Init() = 0;
    virtual std::int32_t wavduo_Exit() = 0;
    virtual std::int32_t wavduo_WaveOutInit(const Wavduo_DeviceSetup* setup) = 0;
    virtual std::int32_t wavduo_WaveInInit(const Wavduo_DeviceSetup* setup) = 0;
    virtual std::int32_t wavduo_WaveOutExit() = 0;
    virtual std::int32_t wavduo_WaveInExit() = 0;
    virtual std::int32_t wavduo_WaveOutStart(const char* fileName) = 0;
    virtual std::int32_t wavduo_WaveOutLoopStart(const char* fileName, std::int32_t repeat) = 0;
    virtual std::int32_t wavduo_WaveOutStop() = 0;
    virtual std::int32_t wavduo_WaveInStart(const char* fileName, std::int32_t formatCode) = 0;
    virtual std::int32_t wavduo_WaveInStop() = 0;
    virtual std::int32_t wavduo_GetWaveFormat(Wavduo_Format* format, const char* fileName) = 0;
    virtual std::int32_t wavduo_AddToFile(const char* target, const char* source) = 0;
    virtual std::int32_t wavduo_GetInVolume() = 0;
    virtual std::int32_t wavduo_SetInVolume(std::int32_t volume) = 0;
    virtual std::int32_t wavduo_GetInDevCaps(std::int32_t device, Wavduo_InCaps* caps) = 0;
    virtual std::int32_t wavduo_GetOutDevCaps(std::int32_t device, Wavduo_OutCaps* caps) = 0;
};

WavduoApi& boundWavduo();
// The installed library: boundWavduo() until setWavduo is called.
WavduoApi& wavduo();
// The folder wavduo.so is loaded from (default: the executable's folder); tests
// call it before the first call into the library.
void setWavduoLibraryFolder(const QString& folder);
// Installs a stand-in (not owned); nullptr restores the real binding.
void setWavduo(WavduoApi* api);

} // namespace mirla::calls

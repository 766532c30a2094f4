/*
 * Forwards the WavduoApi calls to functions bound by name from wavduo.so, and lets another
 * implementation be installed in their place. wavduo() returns the installed object if there is
 * one, otherwise the bound one. Each method looks up its symbol only on its first call and keeps
 * it. setWavduoLibraryFolder therefore only affects methods not yet called.
 */
#include "wavduoapi.h"

#include "common/libload.h"

#include <atomic>

namespace mirla::calls {
namespace {

// One library object, constructed on first use.
BoundLibrary& library()
{
    static BoundLibrary lib("wavduo.so");
    return lib;
}

template <typename Fn> Fn bind(const char* name) { return library().function<Fn>(name); }

// The static is per method, so the lookup happens once. C++ makes that first initialisation happen
// exactly once even across threads.
#define MIRLA_WAVDUO_CALL(name, sig, ...)                                                                              \
    static const auto fn = bind<sig>(#name);                                                                           \
    return fn(__VA_ARGS__)

using I32 = std::int32_t;

class RealWavduo final : public WavduoApi {
public:
    I32 wavduo_Init() override { MIRLA_WAVDUO_CALL(wavduo_Init, I32(*)()); }
    I32 wavduo_Exit() override { MIRLA_WAVDUO_CALL(wavduo_Exit, I32(*)()); }
    I32 wavduo_WaveOutInit(const Wavduo_DeviceSetup* s) override
    {
        MIRLA_WAVDUO_CALL(wavduo_WaveOutInit, I32(*)(const Wavduo_DeviceSetup*), s);
    }
    I32 wavduo_WaveInInit(const Wavduo_DeviceSetup* s) override
    {
        MIRLA_WAVDUO_CALL(wavduo_WaveInInit, I32(*)(const Wavduo_DeviceSetup*), s);
    }
    I32 wavduo_WaveOutExit() override { MIRLA_WAVDUO_CALL(wavduo_WaveOutExit, I32(*)()); }
    I32 wavduo_WaveInExit() override { MIRLA_WAVDUO_CALL(wavduo_WaveInExit, I32(*)()); }
    I32 wavduo_WaveOutStart(const char* f) override { MIRLA_WAVDUO_CALL(wavduo_WaveOutStart, I32(*)(const char*), f); }
    I32 wavduo_WaveOutLoopStart(const char* f, I32 n) override
    {
        MIRLA_WAVDUO_CALL(wavduo_WaveOutLoopStart, I32(*)(const char*, I32), f, n);
    }
    I32 wavduo_WaveOutStop() override { MIRLA_WAVDUO_CALL(wavduo_WaveOutStop, I32(*)()); }
    I32 wavduo_WaveInStart(const char* f, I32 code) override
    {
        MIRLA_WAVDUO_CALL(wavduo_WaveInStart, I32(*)(const char*, I32), f, code);
    }
    I32 wavduo_WaveInStop() override { MIRLA_WAVDUO_CALL(wavduo_WaveInStop, I32(*)()); }
    I32 wavduo_GetWaveFormat(Wavduo_Format* fmt, const char* f) override
    {
        MIRLA_WAVDUO_CALL(wavduo_GetWaveFormat, I32(*)(Wavduo_Format*, const char*), fmt, f);
    }
    I32 wavduo_AddToFile(const char* t, const char* s) override
    {
        MIRLA_WAVDUO_CALL(wavduo_AddToFile, I32(*)(const char*, const char*), t, s);
    }
    I32 wavduo_GetInVolume() override { MIRLA_WAVDUO_CALL(wavduo_GetInVolume, I32(*)()); }
    I32 wavduo_SetInVolume(I32 v) override { MIRLA_WAVDUO_CALL(wavduo_SetInVolume, I32(*)(I32), v); }
    I32 wavduo_GetInDevCaps(I32 d, Wavduo_InCaps* c) override
    {
        MIRLA_WAVDUO_CALL(wavduo_GetInDevCaps, I32(*)(I32, Wavduo_InCaps*), d, c);
    }
    I32 wavduo_GetOutDevCaps(I32 d, Wavduo_OutCaps* c) override
    {
        MIRLA_WAVDUO_CALL(wavduo_GetOutDevCaps, I32(*)(I32, Wavduo_OutCaps*), d, c);
    }
};

#undef MIRLA_WAVDUO_CALL

// Null means no replacement is installed. Loads and stores of the pointer are atomic across
// threads.
std::atomic<WavduoApi*> g_installed{nullptr};

} // namespace

WavduoApi& boundWavduo()
{
    static RealWavduo real;
    return real;
}

WavduoApi& wavduo()
{
    WavduoApi* p = g_installed.load();
    return p ? *p : boundWavduo();
}

// Stores only the pointer, so the object must outlive its installation. Passing nullptr returns to
// the bound library.
void setWavduo(WavduoApi* api) { g_installed.store(api); }

// Resets the library's folder. Functions that methods have already bound stay cached.
void setWavduoLibraryFolder(const QString& folder) { library().reset(folder); }

} // namespace mirla::calls

#include "ctiapi.h"

#include "common/libload.h"

#include <atomic>

namespace mirla::calls {
namespace {

// A function-local static, so the library object is built only when an export is first needed. The
// language initializes it once, even when several threads reach it at the same time. Every export
// is looked up in this one object.
BoundLibrary& library()
{
    static BoundLibrary lib("cti.so");
    return lib;
}

// Looks up the export `name` in the shared library and returns it as the function-pointer type Fn.
// The type comes from the signature each call site gives to the macro below.
template <typename Fn> Fn bind(const char* name) { return library().function<Fn>(name); }

// Each export is bound on its first call and kept.
#define MIRLA_CTI_CALL(name, sig, ...)                                                                                 \
    static const auto fn = bind<sig>(#name);                                                                           \
    return fn(__VA_ARGS__)

// Every override passes its arguments unchanged to its export and returns that export's result as
// it is, so the meanings of the return codes (-1, -3, CTI_SND_PENDING and the rest) are the
// library's own. The function-local static in each method means each export is looked up once per
// process, when that method is first called.
class RealCti final : public CtiApi {
public:
    std::int32_t cti_Init() override { MIRLA_CTI_CALL(cti_Init, std::int32_t(*)()); }
    std::int32_t cti_Exit() override { MIRLA_CTI_CALL(cti_Exit, std::int32_t(*)()); }
    std::int32_t cti_Register(const IcaConfig* ica, const SndConfig* snd) override
    {
        MIRLA_CTI_CALL(cti_Register, std::int32_t(*)(const IcaConfig*, const SndConfig*), ica, snd);
    }
    std::int32_t cti_Release(std::int32_t id) override
    {
        MIRLA_CTI_CALL(cti_Release, std::int32_t(*)(std::int32_t), id);
    }
    std::int32_t cti_IcaSetConfig(std::int32_t id, const IcaConfig* ica) override
    {
        MIRLA_CTI_CALL(cti_IcaSetConfig, std::int32_t(*)(std::int32_t, const IcaConfig*), id, ica);
    }
    std::int32_t cti_IcaGetConfig(std::int32_t id, IcaConfig* ica) override
    {
        MIRLA_CTI_CALL(cti_IcaGetConfig, std::int32_t(*)(std::int32_t, IcaConfig*), id, ica);
    }
    std::int32_t cti_SndSetConfig(std::int32_t id, const SndConfig* snd) override
    {
        MIRLA_CTI_CALL(cti_SndSetConfig, std::int32_t(*)(std::int32_t, const SndConfig*), id, snd);
    }
    std::int32_t cti_SndGetConfig(std::int32_t id, SndConfig* snd) override
    {
        MIRLA_CTI_CALL(cti_SndGetConfig, std::int32_t(*)(std::int32_t, SndConfig*), id, snd);
    }
    std::int32_t cti_IcaSetAlert(std::int32_t id, std::int32_t alert) override
    {
        MIRLA_CTI_CALL(cti_IcaSetAlert, std::int32_t(*)(std::int32_t, std::int32_t), id, alert);
    }
    std::int32_t cti_Connect(std::int32_t id) override
    {
        MIRLA_CTI_CALL(cti_Connect, std::int32_t(*)(std::int32_t), id);
    }
    std::int32_t cti_AnswerCall(std::int32_t id, std::int32_t plci) override
    {
        MIRLA_CTI_CALL(cti_AnswerCall, std::int32_t(*)(std::int32_t, std::int32_t), id, plci);
    }
    std::int32_t cti_Disconnect(std::int32_t id) override
    {
        MIRLA_CTI_CALL(cti_Disconnect, std::int32_t(*)(std::int32_t), id);
    }
    std::int32_t cti_SndInStart(std::int32_t id) override
    {
        MIRLA_CTI_CALL(cti_SndInStart, std::int32_t(*)(std::int32_t), id);
    }
    std::int32_t cti_SndInStop(std::int32_t id) override
    {
        MIRLA_CTI_CALL(cti_SndInStop, std::int32_t(*)(std::int32_t), id);
    }
    std::int32_t cti_SndOutStart(std::int32_t id) override
    {
        MIRLA_CTI_CALL(cti_SndOutStart, std::int32_t(*)(std::int32_t), id);
    }
    std::int32_t cti_SndOutStop(std::int32_t id) override
    {
        MIRLA_CTI_CALL(cti_SndOutStop, std::int32_t(*)(std::int32_t), id);
    }
    std::int32_t cti_SndInFileStart(std::int32_t id, const char* fileName, std::int16_t format) override
    {
        MIRLA_CTI_CALL(cti_SndInFileStart, std::int32_t(*)(std::int32_t, const char*, std::int16_t), id, fileName,
                       format);
    }
    std::int32_t cti_SndInFileStop(std::int32_t id) override
    {
        MIRLA_CTI_CALL(cti_SndInFileStop, std::int32_t(*)(std::int32_t), id);
    }
    std::int32_t cti_SndOutFileStart(std::int32_t id, const char* fileName) override
    {
        MIRLA_CTI_CALL(cti_SndOutFileStart, std::int32_t(*)(std::int32_t, const char*), id, fileName);
    }
    std::int32_t cti_SndOutFileStop(std::int32_t id) override
    {
        MIRLA_CTI_CALL(cti_SndOutFileStop, std::int32_t(*)(std::int32_t), id);
    }
    std::int32_t cti_SendData(std::int32_t a, std::int32_t b, std::int32_t c) override
    {
        MIRLA_CTI_CALL(cti_SendData, std::int32_t(*)(std::int32_t, std::int32_t, std::int32_t), a, b, c);
    }
    std::int32_t cti_SetDebugFlag(std::int32_t flag) override
    {
        MIRLA_CTI_CALL(cti_SetDebugFlag, std::int32_t(*)(std::int32_t), flag);
    }
    std::int32_t cti_GetCapiProfile(std::int32_t id, std::int32_t controller, std::uint8_t* buffer) override
    {
        MIRLA_CTI_CALL(cti_GetCapiProfile, std::int32_t(*)(std::int32_t, std::int32_t, std::uint8_t*), id, controller,
                       buffer);
    }
    // `unused` is passed through as given. The 64-byte buffer that clsCti hands to the profile
    // call suggests the callers' buffers must hold what the library writes.
    std::int32_t cti_GetCapiManufacturer(std::int32_t id, std::int32_t unused, std::uint8_t* buffer) override
    {
        MIRLA_CTI_CALL(cti_GetCapiManufacturer, std::int32_t(*)(std::int32_t, std::int32_t, std::uint8_t*), id, unused,
                       buffer);
    }
    std::int32_t cti_GetCapiSerialNumber(std::int32_t id, std::int32_t unused, std::uint8_t* buffer) override
    {
        MIRLA_CTI_CALL(cti_GetCapiSerialNumber, std::int32_t(*)(std::int32_t, std::int32_t, std::uint8_t*), id, unused,
                       buffer);
    }
    std::int32_t cti_GetCapiVersion(std::int32_t id, std::int32_t unused, std::uint8_t* buffer) override
    {
        MIRLA_CTI_CALL(cti_GetCapiVersion, std::int32_t(*)(std::int32_t, std::int32_t, std::uint8_t*), id, unused,
                       buffer);
    }
};

#undef MIRLA_CTI_CALL

// The object last passed to setCti. While it is null, cti() uses the library binding. It is atomic
// so that a store on one thread is seen by a later cti() call on another.
std::atomic<CtiApi*> g_installed{nullptr};

} // namespace

// Always the library binding, whatever setCti has installed. It is built on first use, like the
// library object.
CtiApi& boundCti()
{
    static RealCti real;
    return real;
}

// Reads the installed pointer on every call, so a setCti takes effect on the next operation.
// Callers should not keep the returned reference across a switch.
CtiApi& cti()
{
    CtiApi* p = g_installed.load();
    return p ? *p : boundCti();
}

// Only stores the pointer: the caller keeps ownership, and the object must outlive its use.
// setCti(nullptr) goes back to the library.
void setCti(CtiApi* api) { g_installed.store(api); }

void setCtiLibraryFolder(const QString& folder) { library().reset(folder); }

} // namespace mirla::calls

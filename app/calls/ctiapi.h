// The exports of the CAPI telephony library cti.so as the main program reaches
// them: one interface over the 26 functions, so that the channel can run on the
// real library or on a scripted stand-in (testing/fakecti.h).
//
// The real binding loads cti.so from the executable's folder on the first call
// and binds each export by name; a missing library or export throws
// mirla::LibraryError from the call, which the caller's error handling takes.
//
// Thread: any thread, as the library allows (the status callback may call the
// alert, answer, sound and disconnect exports; never Release or Exit).
#pragma once

#include "cti/include/cti.h"

#include <QString>

#include <cstdint>

namespace mirla::calls {

class CtiApi {
public:
    virtual ~CtiApi() = default;
    virtual std::int32_t cti_Init() = 0;
    virtual std::int32_t cti_Exit() = 0;
    virtual std::int32_t cti_Register(const IcaConfig* ica, const SndConfig* snd) = 0;
    virtual std::int32_t cti_Release(std::int32_t id) = 0;
    virtual std::int32_t cti_IcaSetConfig(std::int32_t id, const IcaConfig* ica) = 0;
    virtual std::int32_t cti_IcaGetConfig(std::int32_t id, IcaConfig* ica) = 0;
    virtual std::int32_t cti_SndSetConfig(std::int32_t id, const SndConfig* snd) = 0;
    virtual std::int32_t cti_SndGetConfig(std::int32_t id, SndConfig* snd) = 0;
    virtual std::int32_t cti_IcaSetAlert(std::int32_t id, std::int32_t alert) = 0;
    virtual std::int32_t cti_Connect(std::int32_t id) = 0;
    virtual std::int32_t cti_AnswerCall(std::int32_t id, std::int32_t plci) = 0;
    virtual std::int32_t cti_Disconnect(std::int32_t id) = 0;
    virtual std::int32_t cti_SndInStart(std::int32_t id) = 0;
    virtual std::int32_t cti_SndInStop(std::int32_t id) = 0;
    virtual std::int32_t cti_SndOutStart(std::int32_t id) = 0;
    virtual std::int32_t cti_SndOutStop(std::int32_t id) = 0;
    virtual std::int32_t cti_SndInFileStart(std::int32_t id, const char* fileName, std::int16_t format) = 0;
    virtual std::int32_t cti_SndInFileStop(std::int32_t id) = 0;
    virtual std::int32_t cti_SndOutFileStart(std::int32_t id, const char* fileName) = 0;
    virtual std::int32_t cti_SndOutFileStop(std::int32_t id) = 0;
    virtual std::int32_t cti_SendData(std::int32_t a, std::int32_t b, std::int32_t c) = 0;
    virtual std::int32_t cti_SetDebugFlag(std::int32_t flag) = 0;
    virtual std::int32_t cti_GetCapiProfile(std::int32_t id, std::int32_t controller, std::uint8_t* buffer64) = 0;
    virtual std::int32_t cti_GetCapiManufacturer(std::int32_t id, std::int32_t unused, std::uint8_t* buffer64) = 0;
    virtual std::int32_t cti_GetCapiSerialNumber(std::int32_t id, std::int32_t unused, std::uint8_t* buffer8) = 0;
    virtual std::int32_t cti_GetCapiVersion(std::int32_t id, std::int32_t unused, std::uint8_t* buffer4) = 0;
};

// The binding of cti.so (one per process).
CtiApi& boundCti();
// The installed library: boundCti() until setCti is called.
CtiApi& cti();
// The folder cti.so is loaded from (default: the executable's folder); tests
// call it before the first call into the library.
void setCtiLibraryFolder(const QString& folder);
// Installs a stand-in (not owned); nullptr restores the real binding.
void setCti(CtiApi* api);

} // namespace mirla::calls

// The TAPI transport of the telephone link as a seam: the line of the
// telephone's service provider that carries the telephone's lines. The link
// uses modTAPI (modtapi.h) over the provider shipped with the program,
// which reports no devices, so the transport is never available; tests put
// a provider of their own beneath modTAPI, or a stand-in in its place.
//
// Thread: user-interface thread.
#pragma once

#include <QString>

#include <cstdint>

class QObject;

namespace mirla::phonelink {

// TAPI error codes the link tells apart.
inline constexpr std::int32_t kLineErrAllocated = static_cast<std::int32_t>(0x80000001u);
inline constexpr std::int32_t kLineErrNoDevice = static_cast<std::int32_t>(0x80000042u);
inline constexpr std::int32_t kLineErrUninitialized = static_cast<std::int32_t>(0x80000050u);

class TapiTransport {
public:
    virtual ~TapiTransport() = default;
    virtual void init() = 0;                // modTAPI.TapiInit
    virtual bool available() const = 0;     // modTAPI.TapiAvailable
    virtual QString statusText() const = 0; // modTAPI.TapiStatusText
    virtual std::int32_t openLine() = 0;    // negative: a TAPI error code
    virtual std::int32_t hLine() const = 0;
    virtual void closeLine() = 0;
    virtual void shutdown() = 0;
    // One command line (with its CR) to the telephone.
    virtual void appDataSend(const QString& text) = 0;
    virtual void getPhoneBook() = 0;
    virtual void getKonfig() = 0;
    virtual void getKonfigPhonebookEnd() = 0;
    virtual int hangup() = 0;
    virtual int answer() = 0;
    virtual void processMessages() = 0;
    virtual std::int32_t showLineConfigDialog(QObject* owner) = 0;
};

} // namespace mirla::phonelink

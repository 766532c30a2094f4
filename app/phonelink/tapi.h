// The TAPI transport of the telephone link as a seam: the line of the
// product's service provider that carries the telephone's lines. The
// provider shipped with the program reports no devices, so the transport is
// never available; a provider that works replaces NoTapi.
//
// Thread: user-interface thread.
#pragma once

#include <QString>

#include <cstdint>

class QObject;

namespace mirla::phonelink {

// TAPI error codes the link tells apart.
inline constexpr std::int32_t kLineErrAllocated = static_cast<std::int32_t>(0x80000001u);
inline constexpr std::int32_t kLineErrNoDevice = static_cast<std::int32_t>(0x80000035u);
inline constexpr std::int32_t kLineErrUninitialized = static_cast<std::int32_t>(0x80000048u);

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
    virtual void getKonfig() = 0;
    virtual void getKonfigPhonebookEnd() = 0;
    virtual int hangup() = 0;
    virtual int answer() = 0;
    virtual void processMessages() = 0;
    virtual std::int32_t showLineConfigDialog(QObject* owner) = 0;
};

// No service provider: "No Devices", never available.
class NoTapi : public TapiTransport {
public:
    void init() override { available_ = false; }
    bool available() const override { return available_; }
    QString statusText() const override { return QStringLiteral("No Devices"); }
    std::int32_t openLine() override { return kLineErrNoDevice; }
    std::int32_t hLine() const override { return 0; }
    void closeLine() override { }
    void shutdown() override { available_ = false; }
    void appDataSend(const QString&) override { }
    void getKonfig() override { }
    void getKonfigPhonebookEnd() override { }
    int hangup() override { return 0; }
    int answer() override { return 0; }
    void processMessages() override { }
    std::int32_t showLineConfigDialog(QObject*) override { return kLineErrUninitialized; }

private:
    bool available_ = false;
};

} // namespace mirla::phonelink

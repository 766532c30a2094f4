// The TAPI transport of the telephone link: starts and stops TAPI (line API
// only), finds the line of the telephone's service provider, pumps the
// messages the line callback queued, turns asynchronous replies into
// blocking waits that keep the event loop running, hands the provider's
// device-specific text to the link and routes call messages to the calls.
//
// - The provider is a tapi::TapiLineApi; it must outlive this object. The
//   program always uses tapi::NoTapi (no devices: never available); tests
//   give theirs in code.
// - Messages reach the pump through winaux's TAPI queue (the callback of
//   winaux::TAPIInit, any thread, arrival order); the pump runs on message
//   1029 of the program's winaux registration (the 500 ms timer) and takes
//   every queued message. It catches nothing: a message whose action throws
//   ends the run, and the messages still queued wait for the next.
// - Provider text is outside input: atom names are at most 255 bytes and cut
//   at a NUL; the link's receiveData bounds lines.
// - Trace lines go to "debug.txt" (while [Setup] "ErrorLog" is on); the
//   answering machine's PIN is masked there.
//
// Thread: user-interface thread.
#pragma once

#include "clslineclass.h"
#include "tapi.h"

#include <tapi/tapilineapi.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace mirla::phonelink {

class modTAPI : public TapiTransport {
public:
    // receive: the link's ReceiveData.
    modTAPI(tapi::TapiLineApi& api, std::function<void(const QString&)> receive);
    ~modTAPI() override;
    modTAPI(const modTAPI&) = delete;
    modTAPI& operator=(const modTAPI&) = delete;

    // --- TapiTransport (the link's side) ---------------------------------------
    void init() override { TapiInit(); }
    bool available() const override { return TapiAvailable; }
    QString statusText() const override { return TapiStatusText; }
    std::int32_t openLine() override;
    std::int32_t hLine() const override;
    void closeLine() override { TapiCloseLine(); }
    void shutdown() override { TapiShutdown(); }
    void appDataSend(const QString& text) override;
    void getPhoneBook() override { TapiGetPhoneBook(); }
    void getKonfig() override { TapiGetKonfig(); }
    void getKonfigPhonebookEnd() override { TapiGetKonfigPhonebookEnd(); }
    int hangup() override { return TapiHangup(); }
    int answer() override { return TapiAnswer(); }
    void processMessages() override { TapiProcessMessages(); }
    std::int32_t showLineConfigDialog(QObject* owner) override;

    // --- The module --------------------------------------------------------------
    void TapiInit();
    void TapiShutdown();
    // 0, or LINEERR_UNINITIALIZED without TAPI or line.
    std::int32_t TapiCloseLine();
    void TapiProcessMessages();
    // The reply's result; 0 at once while another wait runs; LINEERR_INUSE
    // when no reply came within 2 time units (1.728 s).
    std::int32_t TAPI_WaitForLINE_REPLY(std::int32_t requestId);
    std::int32_t TapiOnCallState(std::uint32_t hCall, std::uint32_t state, std::uint32_t mode, std::uint32_t unused);
    void TapiOnNewCall(std::uint32_t hLine, std::uint32_t hCall);
    std::int32_t TapiOnCallInfo(std::uint32_t hCall, std::uint32_t infoState);
    // The five wrappers: act only while available with a line; always 0.
    std::int32_t TapiHangup();
    std::int32_t TapiAnswer();
    std::int32_t TapiGetPhoneBook();
    std::int32_t TapiGetKonfig();
    std::int32_t TapiGetKonfigPhonebookEnd();

    // Bytes of a 1-based array from `start` for `size` bytes as ANSI text,
    // NUL bytes left out; "" for a start below 1.
    static QString TapiGetString(const QByteArray& bytes, int start, int size);
    static void TapiLog(const QString& text);

    tapi::TapiLineApi& api() { return api_; }

    std::uint32_t hLineApp = 0;
    std::uint32_t NumDevs = 0;
    std::uint32_t ApiVersion = 0;
    tapi::LineCallback TapiCallback = nullptr;
    std::unique_ptr<clsLineClass> TapiLine;
    bool TapiAvailable = false;
    QString TapiStatusText;
    std::int32_t PendingRequestId = 0;
    std::int32_t ReplyResult = 0;

private:
    void deviceSpecific(std::uintptr_t param1, std::uintptr_t param2, QString& text);

    tapi::TapiLineApi& api_;
    std::function<void(const QString&)> receive_;
    bool waitBusy_ = false;
};

} // namespace mirla::phonelink

// The TAPI line calls the program makes, as an interface of our own.
//
// Only the line functions the telephone link uses are here, with plain
// structures for the fields it reads; buffer sizes of the original structures
// are not modelled (a text is a byte string, empty when its size is 0).
// Results are the TAPI result codes: 0 success, a negative LINEERR code, or
// for asynchronous requests a positive request id whose outcome arrives later
// as a LINE_REPLY message through the callback given to lineInitialize.
//
// Threads: the program calls these on its user-interface thread; a provider
// may call the line callback from any thread (the callback only queues).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapi {

// The line callback: device (or call) handle, message, callback instance and
// three parameters.
using LineCallback = void (*)(std::uint32_t device, std::uint32_t message, std::uintptr_t instance,
                              std::uintptr_t param1, std::uintptr_t param2, std::uintptr_t param3);

struct LineExtensionId {
    std::uint32_t id[4]{};
    bool operator==(const LineExtensionId&) const = default;
};

// The extension identifier the telephone's service provider reports for its
// line; a line with any other identifier is not the telephone's.
inline constexpr LineExtensionId kLumafonExtensionId{{0x4D69726Cu, 0x4C756D61u, 0x666F6E00u, 0x00020000u}};

struct LineDevCaps {
    std::string lineName; // bytes as the provider gives them
};

struct LineCallInfo {
    std::uint32_t origin = 0; // 1 outbound, otherwise inbound / unknown
    std::uint32_t addressId = 0;
    std::string callerId;
    std::string calledId;
    std::string display;
};

struct LineCallStatus {
    std::uint32_t callState = 0;
    std::uint32_t callStateMode = 0;
};

struct LineCallParams {
    std::uint32_t addressMode = 0;
    std::uint32_t addressId = 0;
};

class TapiLineApi {
public:
    virtual ~TapiLineApi() = default;

    virtual std::int32_t lineInitialize(std::uint32_t& hLineApp, LineCallback callback, const std::string& appName,
                                        std::uint32_t& numDevs) = 0;
    virtual std::int32_t lineShutdown(std::uint32_t hLineApp) = 0;
    virtual std::int32_t lineNegotiateAPIVersion(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t low,
                                                 std::uint32_t high, std::uint32_t& apiVersion,
                                                 LineExtensionId& extensionId) = 0;
    virtual std::int32_t lineNegotiateExtVersion(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t apiVersion,
                                                 std::uint32_t low, std::uint32_t high, std::uint32_t& extVersion) = 0;
    virtual std::int32_t lineGetDevCaps(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t apiVersion,
                                        std::uint32_t extVersion, LineDevCaps& caps) = 0;
    virtual std::int32_t lineOpen(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t& hLine,
                                  std::uint32_t apiVersion, std::uint32_t extVersion, std::uintptr_t instance,
                                  std::uint32_t privileges, std::uint32_t mediaModes) = 0;
    virtual std::int32_t lineSetStatusMessages(std::uint32_t hLine, std::uint32_t lineStates,
                                               std::uint32_t addressStates) = 0;
    virtual std::int32_t lineGetLineDevStatus(std::uint32_t hLine) = 0;
    virtual std::int32_t lineClose(std::uint32_t hLine) = 0;
    // Asynchronous: a request id or an error.
    virtual std::int32_t lineDevSpecific(std::uint32_t hLine, std::uint32_t addressId, std::uint32_t hCall,
                                         const std::uint8_t* block, std::uint32_t size) = 0;
    virtual std::int32_t lineConfigDialog(std::uint32_t device, void* owner, const std::string& deviceClass) = 0;
    virtual std::int32_t lineTranslateDialog(std::uint32_t hLineApp, std::uint32_t device, std::uint32_t apiVersion,
                                             void* owner, const std::string& address) = 0;
    virtual std::int32_t lineGetDevConfig(std::uint32_t device, std::vector<std::uint8_t>& config,
                                          const std::string& deviceClass) = 0;
    // Asynchronous; hCall is valid once the reply reported success.
    virtual std::int32_t lineMakeCall(std::uint32_t hLine, std::uint32_t& hCall, const std::string& address,
                                      std::uint32_t countryCode, const LineCallParams* params) = 0;
    virtual std::int32_t lineDrop(std::uint32_t hCall) = 0;   // asynchronous
    virtual std::int32_t lineAnswer(std::uint32_t hCall) = 0; // asynchronous
    virtual std::int32_t lineSetCallPrivilege(std::uint32_t hCall, std::uint32_t privilege) = 0;
    virtual std::int32_t lineDeallocateCall(std::uint32_t hCall) = 0;
    virtual std::int32_t lineGetCallInfo(std::uint32_t hCall, LineCallInfo& info) = 0;
    virtual std::int32_t lineGetCallStatus(std::uint32_t hCall, LineCallStatus& status) = 0;
};

// The provider that ships with the program: TAPI starts with no line
// devices and every line request is refused, so the transport is never
// available. No setting selects another provider.
class NoTapi final : public TapiLineApi {
public:
    std::int32_t lineInitialize(std::uint32_t& hLineApp, LineCallback callback, const std::string& appName,
                                std::uint32_t& numDevs) override;
    std::int32_t lineShutdown(std::uint32_t hLineApp) override;
    std::int32_t lineNegotiateAPIVersion(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t&,
                                         LineExtensionId&) override;
    std::int32_t lineNegotiateExtVersion(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                         std::uint32_t&) override;
    std::int32_t lineGetDevCaps(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, LineDevCaps&) override;
    std::int32_t lineOpen(std::uint32_t, std::uint32_t, std::uint32_t&, std::uint32_t, std::uint32_t, std::uintptr_t,
                          std::uint32_t, std::uint32_t) override;
    std::int32_t lineSetStatusMessages(std::uint32_t, std::uint32_t, std::uint32_t) override;
    std::int32_t lineGetLineDevStatus(std::uint32_t) override;
    std::int32_t lineClose(std::uint32_t) override;
    std::int32_t lineDevSpecific(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*,
                                 std::uint32_t) override;
    std::int32_t lineConfigDialog(std::uint32_t, void*, const std::string&) override;
    std::int32_t lineTranslateDialog(std::uint32_t, std::uint32_t, std::uint32_t, void*, const std::string&) override;
    std::int32_t lineGetDevConfig(std::uint32_t, std::vector<std::uint8_t>&, const std::string&) override;
    std::int32_t lineMakeCall(std::uint32_t, std::uint32_t&, const std::string&, std::uint32_t,
                              const LineCallParams*) override;
    std::int32_t lineDrop(std::uint32_t) override;
    std::int32_t lineAnswer(std::uint32_t) override;
    std::int32_t lineSetCallPrivilege(std::uint32_t, std::uint32_t) override;
    std::int32_t lineDeallocateCall(std::uint32_t) override;
    std::int32_t lineGetCallInfo(std::uint32_t, LineCallInfo&) override;
    std::int32_t lineGetCallStatus(std::uint32_t, LineCallStatus&) override;

private:
    std::uint32_t hLineApp_ = 0;
};

} // namespace tapi

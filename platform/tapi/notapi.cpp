/*
 * Stands in for a TAPI provider that has no line devices. lineInitialize succeeds with a nonzero
 * application handle and zero devices, lineShutdown accepts only that handle, and every device,
 * line or call request fails at once with the error for the kind of number it is given. hLineApp_
 * is the only state, and it links the first two calls. Because no call ever returns a positive
 * request id, the callback is never used and nothing answers later.
 */
#include "tapilineapi.h"

#include "lineerr.h"

namespace tapi {

// The callback is not kept, so no message ever reaches the caller; hLineApp_ is set only so that
// lineShutdown can check the handle it gets back.
std::int32_t NoTapi::lineInitialize(std::uint32_t& hLineApp, LineCallback, const std::string&, std::uint32_t& numDevs)
{
    // TAPI itself starts; it simply has no line devices.
    hLineApp_ = 1;
    hLineApp = hLineApp_;
    numDevs = 0;
    return 0;
}

std::int32_t NoTapi::lineShutdown(std::uint32_t hLineApp)
{
    // A zero, a handle that was never handed out, or a second shutdown after the reset below all
    // give LINEERR_UNINITIALIZED.
    if (hLineApp == 0 || hLineApp != hLineApp_)
        return LINEERR_UNINITIALIZED;
    hLineApp_ = 0;
    return 0;
}

std::int32_t NoTapi::lineNegotiateAPIVersion(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t&,
                                             LineExtensionId&)
{
    // numDevs was reported as 0, so no device number is valid; each call that takes a device
    // answers LINEERR_BADDEVICEID.
    return LINEERR_BADDEVICEID;
}
std::int32_t NoTapi::lineNegotiateExtVersion(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                             std::uint32_t&)
{
    return LINEERR_BADDEVICEID;
}
std::int32_t NoTapi::lineGetDevCaps(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, LineDevCaps&)
{
    return LINEERR_BADDEVICEID;
}
std::int32_t NoTapi::lineOpen(std::uint32_t, std::uint32_t, std::uint32_t&, std::uint32_t, std::uint32_t,
                              std::uintptr_t, std::uint32_t, std::uint32_t)
{
    return LINEERR_BADDEVICEID;
}
std::int32_t NoTapi::lineSetStatusMessages(std::uint32_t, std::uint32_t, std::uint32_t)
{
    // lineOpen never hands out a line, so each call that takes a line handle answers
    // LINEERR_INVALLINEHANDLE.
    return LINEERR_INVALLINEHANDLE;
}
std::int32_t NoTapi::lineGetLineDevStatus(std::uint32_t) { return LINEERR_INVALLINEHANDLE; }
std::int32_t NoTapi::lineClose(std::uint32_t) { return LINEERR_INVALLINEHANDLE; }
std::int32_t NoTapi::lineDevSpecific(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t)
{
    return LINEERR_INVALLINEHANDLE;
}
std::int32_t NoTapi::lineConfigDialog(std::uint32_t, void*, const std::string&) { return LINEERR_BADDEVICEID; }
std::int32_t NoTapi::lineTranslateDialog(std::uint32_t, std::uint32_t, std::uint32_t, void*, const std::string&)
{
    return LINEERR_BADDEVICEID;
}
std::int32_t NoTapi::lineGetDevConfig(std::uint32_t, std::vector<std::uint8_t>&, const std::string&)
{
    return LINEERR_BADDEVICEID;
}
std::int32_t NoTapi::lineMakeCall(std::uint32_t, std::uint32_t&, const std::string&, std::uint32_t,
                                  const LineCallParams*)
{
    // The first argument is a line handle, so this fails like the other line calls; hCall is left
    // as the caller set it.
    return LINEERR_INVALLINEHANDLE;
}
// No call handle can exist, so each call that takes one answers LINEERR_INVALCALLHANDLE.
std::int32_t NoTapi::lineDrop(std::uint32_t) { return LINEERR_INVALCALLHANDLE; }
std::int32_t NoTapi::lineAnswer(std::uint32_t) { return LINEERR_INVALCALLHANDLE; }
std::int32_t NoTapi::lineSetCallPrivilege(std::uint32_t, std::uint32_t) { return LINEERR_INVALCALLHANDLE; }
std::int32_t NoTapi::lineDeallocateCall(std::uint32_t) { return LINEERR_INVALCALLHANDLE; }
std::int32_t NoTapi::lineGetCallInfo(std::uint32_t, LineCallInfo&) { return LINEERR_INVALCALLHANDLE; }
std::int32_t NoTapi::lineGetCallStatus(std::uint32_t, LineCallStatus&) { return LINEERR_INVALCALLHANDLE; }

} // namespace tapi

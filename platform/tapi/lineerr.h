// The TAPI result codes the program tells apart, and the message numbers and
// constants of the line callback.
#pragma once

#include <cstdint>

namespace tapi {

constexpr std::int32_t lineErr(std::uint32_t code) { return static_cast<std::int32_t>(code); }

inline constexpr std::int32_t LINEERR_ALLOCATED = lineErr(0x80000001u);
inline constexpr std::int32_t LINEERR_BADDEVICEID = lineErr(0x80000002u);
inline constexpr std::int32_t LINEERR_CALLUNAVAIL = lineErr(0x80000005u);
inline constexpr std::int32_t LINEERR_INUSE = lineErr(0x8000000Fu);
inline constexpr std::int32_t LINEERR_INVALCALLHANDLE = lineErr(0x80000018u);
inline constexpr std::int32_t LINEERR_INVALLINEHANDLE = lineErr(0x8000002Bu);
inline constexpr std::int32_t LINEERR_NODEVICE = lineErr(0x80000042u);
inline constexpr std::int32_t LINEERR_NOTOWNER = lineErr(0x80000046u);
inline constexpr std::int32_t LINEERR_OPERATIONFAILED = lineErr(0x80000048u);
inline constexpr std::int32_t LINEERR_UNINITIALIZED = lineErr(0x80000050u);

// Messages of the line callback.
inline constexpr std::uint32_t LINE_CALLINFO = 1;
inline constexpr std::uint32_t LINE_CALLSTATE = 2;
inline constexpr std::uint32_t LINE_DEVSPECIFIC = 4;
inline constexpr std::uint32_t LINE_REPLY = 12;
inline constexpr std::uint32_t LINE_APPNEWCALL = 23;

} // namespace tapi

/*
 * Turns TAPI result codes and call states into the names shown on trace lines. TapiErrorText maps
 * a code to its LINEERR name through a table indexed from 0x80000001, falling back to upper-case
 * hexadecimal; TapiCallStateText finds the exact state value in kStates and adds a mode name only
 * when kModes holds that exact state and mode pair. Neither function keeps any state, and both
 * return text for every input instead of failing.
 */
#include "modtapiconst.h"

#include <array>
#include <string_view>

namespace mirla::phonelink::modTAPIConst {
namespace {

// LINEERR names from 0x80000001 on; an empty entry is a code TAPI leaves
// unassigned.
constexpr std::array<std::string_view, 0x5C> kLineErrNames{
    "ALLOCATED",
    "BADDEVICEID",
    "BEARERMODEUNAVAIL",
    "",
    "CALLUNAVAIL",
    "COMPLETIONOVERRUN",
    "CONFERENCEFULL",
    "DIALBILLING",
    "DIALDIALTONE",
    "DIALPROMPT",
    "DIALQUIET",
    "INCOMPATIBLEAPIVERSION",
    "INCOMPATIBLEEXTVERSION",
    "INIFILECORRUPT",
    "INUSE",
    "INVALADDRESS",
    "INVALADDRESSID",
    "INVALADDRESSMODE",
    "INVALADDRESSSTATE",
    "INVALAPPHANDLE",
    "INVALAPPNAME",
    "INVALBEARERMODE",
    "INVALCALLCOMPLMODE",
    "INVALCALLHANDLE",
    "INVALCALLPARAMS",
    "INVALCALLPRIVILEGE",
    "INVALCALLSELECT",
    "INVALCALLSTATE",
    "INVALCALLSTATELIST",
    "INVALCARD",
    "INVALCOMPLETIONID",
    "INVALCONFCALLHANDLE",
    "INVALCONSULTCALLHANDLE",
    "INVALCOUNTRYCODE",
    "INVALDEVICECLASS",
    "INVALDEVICEHANDLE",
    "INVALDIALPARAMS",
    "INVALDIGITLIST",
    "INVALDIGITMODE",
    "INVALDIGITS",
    "INVALEXTVERSION",
    "INVALGROUPID",
    "INVALLINEHANDLE",
    "INVALLINESTATE",
    "INVALLOCATION",
    "INVALMEDIALIST",
    "INVALMEDIAMODE",
    "INVALMESSAGEID",
    "",
    "INVALPARAM",
    "INVALPARKID",
    "INVALPARKMODE",
    "INVALPOINTER",
    "INVALPRIVSELECT",
    "INVALRATE",
    "INVALREQUESTMODE",
    "INVALTERMINALID",
    "INVALTERMINALMODE",
    "INVALTIMEOUT",
    "INVALTONE",
    "INVALTONELIST",
    "INVALTONEMODE",
    "INVALTRANSFERMODE",
    "LINEMAPPERFAILED",
    "NOCONFERENCE",
    "NODEVICE",
    "NODRIVER",
    "NOMEM",
    "NOREQUEST",
    "NOTOWNER",
    "NOTREGISTERED",
    "OPERATIONFAILED",
    "OPERATIONUNAVAIL",
    "RATEUNAVAIL",
    "RESOURCEUNAVAIL",
    "REQUESTOVERRUN",
    "STRUCTURETOOSMALL",
    "TARGETNOTFOUND",
    "TARGETSELF",
    "UNINITIALIZED",
    "USERUSERINFOTOOBIG",
    "REINIT",
    "ADDRESSBLOCKED",
    "BILLINGREJECTED",
    "INVALFEATURE",
    "NOMULTIPLEINSTANCE",
    "INVALAGENTID",
    "INVALAGENTGROUP",
    "INVALPASSWORD",
    "INVALAGENTSTATE",
    "INVALAGENTACTIVITY",
    "DIALVOICEDETECT",
};

// One call state value with its trace name; each listed value has a single bit set.
struct State {
    std::uint32_t state;
    std::string_view name;
};

// A state made of several bits matches no entry here, so its text is "".
const State kStates[] = {
    {1, "LINECALLSTATE_IDLE"},
    {2, "LINECALLSTATE_OFFERING"},
    {4, "LINECALLSTATE_ACCEPTED"},
    {8, "LINECALLSTATE_DIALTONE"},
    {16, "LINECALLSTATE_DIALING"},
    {32, "LINECALLSTATE_RINGBACK"},
    {64, "LINECALLSTATE_BUSY"},
    {128, "LINECALLSTATE_SPECIALINFO"},
    {256, "LINECALLSTATE_CONNECTED"},
    {512, "LINECALLSTATE_PROCEEDING"},
    {1024, "LINECALLSTATE_ONHOLD"},
    {2048, "LINECALLSTATE_CONFERENCED"},
    {4096, "LINECALLSTATE_ONHOLDPENDCONF"},
    {8192, "LINECALLSTATE_ONHOLDPENDTRANSFER"},
    {16384, "LINECALLSTATE_DISCONNECTED"},
    {32768, "LINECALLSTATE_UNKNOWN"},
};

// A mode name is valid only under the state it is listed with; the same mode value means something
// different under each state.
struct Mode {
    std::uint32_t state;
    std::uint32_t mode;
    std::string_view name;
};

// States without entries here, such as 4 or 512, are traced by their state name alone.
const Mode kModes[] = {
    {2, 1, "LINEOFFERINGMODE_ACTIVE"},
    {2, 2, "LINEOFFERINGMODE_INACTIVE"},
    {8, 1, "LINEDIALTONEMODE_NORMAL"},
    {8, 2, "LINEDIALTONEMODE_SPECIAL"},
    {8, 4, "LINEDIALTONEMODE_INTERNAL"},
    {8, 8, "LINEDIALTONEMODE_EXTERNAL"},
    {8, 16, "LINEDIALTONEMODE_UNKNOWN"},
    {8, 32, "LINEDIALTONEMODE_UNAVAIL"},
    {64, 1, "LINEBUSYMODE_STATION"},
    {64, 2, "LINEBUSYMODE_TRUNK"},
    {64, 4, "LINEBUSYMODE_UNKNOWN"},
    {64, 8, "LINEBUSYMODE_UNAVAIL"},
    {128, 1, "LINESPECIALINFO_NOCIRCUIT"},
    {128, 2, "LINESPECIALINFO_CUSTIRREG"},
    {128, 4, "LINESPECIALINFO_REORDER"},
    {128, 8, "LINESPECIALINFO_UNKNOWN"},
    {128, 16, "LINESPECIALINFO_UNAVAIL"},
    {256, 1, "LINECONNECTEDMODE_ACTIVE"},
    {256, 2, "LINECONNECTEDMODE_INACTIVE"},
    {16384, 1, "LINEDISCONNECTMODE_NORMAL"},
    {16384, 2, "LINEDISCONNECTMODE_UNKNOWN"},
    {16384, 4, "LINEDISCONNECTMODE_REJECT"},
    {16384, 8, "LINEDISCONNECTMODE_PICKUP"},
    {16384, 16, "LINEDISCONNECTMODE_FORWARDED"},
    {16384, 32, "LINEDISCONNECTMODE_BUSY"},
    {16384, 64, "LINEDISCONNECTMODE_NOANSWER"},
    {16384, 128, "LINEDISCONNECTMODE_BADADDRESS"},
    {16384, 256, "LINEDISCONNECTMODE_UNREACHABLE"},
    {16384, 512, "LINEDISCONNECTMODE_CONGESTION"},
    {16384, 1024, "LINEDISCONNECTMODE_INCOMPATIBLE"},
    {16384, 2048, "LINEDISCONNECTMODE_UNAVAIL"},
    {16384, 4096, "LINEDISCONNECTMODE_NODIALTONE"},
};

// The explicit length is used because a string_view need not end in a NUL.
QString latin(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

} // namespace

// Example: 0x8000000F gives index 14, "INUSE", so "LINEERR_INUSE"; 0x80000004 hits an empty entry
// and comes out as "80000004"; a request id of 5 comes out as "5".
QString TapiErrorText(std::int32_t code)
{
    if (code == 0)
        return QStringLiteral("No Error");
    const auto u = static_cast<std::uint32_t>(code);
    // The range check keeps the index in 0..0x5B, inside the 0x5C-entry table; table entries with
    // no initializer are empty and fall through to hexadecimal.
    if (u >= 0x80000001u && u <= 0x8000005Cu) {
        const std::string_view name = kLineErrNames[u - 0x80000001u];
        if (!name.empty())
            return QStringLiteral("LINEERR_") + latin(name);
    }
    // Negative codes go out as their unsigned pattern, so -1 prints as "FFFFFFFF".
    return QString::number(u, 16).toUpper();
}

// Example: state 16384 with mode 32 gives "LINECALLSTATE_DISCONNECTED LINEDISCONNECTMODE_BUSY";
// state 256 with mode 4 has no mode entry and gives "LINECALLSTATE_CONNECTED". The third argument
// is ignored.
QString TapiCallStateText(std::uint32_t state, std::uint32_t mode, std::uint32_t)
{
    for (const State& s : kStates) {
        if (s.state != state)
            continue;
        for (const Mode& m : kModes)
            if (m.state == state && m.mode == mode)
                return latin(s.name) + QLatin1Char(' ') + latin(m.name);
        return latin(s.name);
    }
    return {};
}

} // namespace mirla::phonelink::modTAPIConst

#include "modctidef.h"

#include "cti/include/capiinfotext.h"

namespace modCtiDef {

QString CapiInfoText(std::int32_t code)
{
    // Values outside 16 bits are no CAPI code.
    if (code < 0 || code > 0xFFFF)
        return QString::fromLatin1(CapiInfoTextOf(0));
    return QString::fromLatin1(CapiInfoTextOf(static_cast<std::uint16_t>(code)));
}

} // namespace modCtiDef

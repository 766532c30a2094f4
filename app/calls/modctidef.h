// English texts of CAPI 2.0 info and reason codes, from the same table the
// CAPI trace of cti.so uses.
// Thread: any.
#pragma once

#include <QString>

#include <cstdint>

namespace modCtiDef {

// "No additional information" for 0 and every code the table does not hold.
QString CapiInfoText(std::int32_t code);

} // namespace modCtiDef

// Names of TAPI result codes and call states for the TAPI trace lines.
//
// Thread: any thread (pure functions).
#pragma once

#include <QString>

#include <cstdint>

namespace mirla::phonelink::modTAPIConst {

// 0: "No Error"; a LINEERR code TAPI defines: its constant's name; anything
// else (request ids, unassigned codes): upper-case hexadecimal digits.
QString TapiErrorText(std::int32_t code);
// The call state's name, with the mode's name after one blank where the
// state has named modes; "" for a state without a name.
QString TapiCallStateText(std::uint32_t state, std::uint32_t mode, std::uint32_t unused = 0);

} // namespace mirla::phonelink::modTAPIConst

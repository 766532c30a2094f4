#include "currentcall.h"

namespace Zadad30 {

// The event actions are not built yet: no call state runs any.
void RunActions(std::int16_t, std::int16_t, const QString&) { }

} // namespace Zadad30

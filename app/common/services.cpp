#include "common/services.h"
#include "common/settings.h"

namespace mirla {

ServiceSet& Services()
{
    static ServiceSet set;
    return set;
}

} // namespace mirla

ProgramSettings& Settings()
{
    static ProgramSettings s;
    return s;
}

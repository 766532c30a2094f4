// Without the audio part, a registration's handler is the plain state machine.
#include "icahandler.h"

#include <new>

namespace cti {

IcaHandler* CtiCreateHandler(CtiApp& app) { return new (std::nothrow) IcaHandler(app); }

} // namespace cti

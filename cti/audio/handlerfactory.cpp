// Every registration's handler carries the B-channel data path and the PC's
// microphone and speaker.
#include "icaaudiohandler.h"

#include <new>

namespace cti {

IcaHandler* CtiCreateHandler(CtiApp& app) { return new (std::nothrow) IcaAudioHandler(app); }

} // namespace cti

// Fuzz target: the message decoder and the trace's walk over received bytes
// must stay inside what they are given, whatever the exchange sends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ctitrace.h"
#include "icamessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool opened = cti::TraceOpen("/dev/null", 1) == 1;
    (void)opened;
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    cti::IcaInMessage m(bytes.data(), bytes.size());
    m.TrlMsg();
    volatile std::size_t sink =
        m.CalledDigits().size() + m.CallingDigits().size() + m.CalledOctet() + m.CallingOctet1() + m.CallingOctet2();
    (void)sink;
    cti::TraceMessage(bytes.data(), bytes.size());
    return 0;
}

// Fuzz target: the message decoder and the trace's walk over received bytes
// must stay inside what they are given, whatever the exchange sends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ctitrace.h"
#include "icamessage.h"

namespace {

// Decodes and traces one received message lying in a buffer of exactly its
// bytes, bounded the way the handler bounds what libcapi20 hands it.
void DecodeReceived(std::vector<uint8_t>& bytes)
{
    const std::size_t length = cti::ReceivedLength(bytes.data(), bytes.size());
    cti::IcaInMessage m(bytes.data(), length);
    m.TrlMsg();
    volatile std::size_t sink =
        m.CalledDigits().size() + m.CallingDigits().size() + m.CalledOctet() + m.CallingOctet1() + m.CallingOctet2();
    (void)sink;
    cti::TraceMessage(bytes.data(), length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool opened = cti::TraceOpen("/dev/null", 1) == 1;
    (void)opened;
    // Exact-size copies, so that any read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    DecodeReceived(bytes);
    // The same bytes with a length field that claims more than arrived, as an
    // exchange may send: the buffer still ends where the bytes end.
    if (size >= 2 && size < 0xFFFF) {
        const std::size_t claim = size + 1 + (data[0] | (data[1] << 8)) % (0x10000 - size - 1);
        std::vector<uint8_t> cut(data, data + size);
        cut[0] = static_cast<uint8_t>(claim);
        cut[1] = static_cast<uint8_t>(claim >> 8);
        DecodeReceived(cut);
    }
    return 0;
}

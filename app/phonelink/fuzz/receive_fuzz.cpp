// Text from the telephone, as any bytes in any chunks: the first byte picks
// the telephone model and the transport, then each chunk is a length byte and
// that many bytes. Receiving never crashes, and the unfinished line the link
// keeps stays bounded.
#include "phonelink/zadad30.h"

#include <common/codec.h>
#include <common/settings.h>
#include <common/testing/fakeservices.h>
#include <config/colconfig.h>

#include <cstdint>
#include <cstdlib>

namespace {

mirla::testing::FakeCallHandling& calls()
{
    static mirla::testing::FakeCallHandling c;
    return c;
}

void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Configs = std::make_unique<mirla::config::colConfig>();
    Configs->Add(QStringLiteral("1"), QStringLiteral("KonfMirla"));
    mirla::Services().callHandling = &calls();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    if (size == 0)
        return 0;
    calls().translated.clear();
    ::Settings().PhoneType = static_cast<std::int16_t>(data[0] % 5);
    ::Settings().USETAPI = static_cast<std::int16_t>((data[0] / 5) % 2);
    ::Settings().SelFirmware = static_cast<std::int16_t>((data[0] / 10) % 3);
    mirla::phonelink::Zadad30 link;
    std::size_t pos = 1;
    while (pos < size) {
        const std::size_t n = std::min<std::size_t>(data[pos], size - pos - 1);
        ++pos;
        link.receiveData(mirla::codec::fromAnsi(
            QByteArrayView(reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(n))));
        pos += n;
        if (link.receiveBuffer().size() > mirla::phonelink::Zadad30::kMaxLine + 255)
            std::abort();
    }
    const std::int16_t type = ::Settings().PhoneType;
    if (type < 0 || type > 4)
        std::abort();
    return 0;
}

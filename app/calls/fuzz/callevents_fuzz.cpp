// Call-event lines of any content: the first byte picks the translator, the
// rest is one line. Translating never crashes and leaves the call in a state
// the call display knows, with a direction of 0, 1 or 2.
#include "calls/callevents.h"
#include "calls/currentcall.h"

#include <common/codec.h>
#include <common/services.h>
#include <common/settings.h>
#include <common/testing/fakeservices.h>

#include <cstdint>
#include <cstdlib>

namespace {

void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static mirla::testing::FakePhoneLink link;
    static mirla::testing::FakePhonebooks books;
    mirla::Services().phoneLink = &link;
    mirla::Services().phonebooks = &books;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    if (size == 0)
        return 0;
    const QString line = mirla::codec::fromAnsi(
        QByteArrayView(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    switch (data[0] % 4) {
    case 0:
        Zadad30::Translate30old(line);
        break;
    case 1:
        Zadad30::Zadad_Translate_i_2030new(line);
        break;
    case 2:
        Zadad30::Translate40(line);
        break;
    default:
        Zadad30::Translate22(line);
        break;
    }
    const auto& call = mirla::calls::CurrentCall();
    const std::int16_t s = call.CallState.load();
    if (s != 0 && s != 6 && s != 16 && s != 134 && s != 144)
        std::abort();
    if (call.Direction < 0 || call.Direction > 2)
        std::abort();
    return 0;
}

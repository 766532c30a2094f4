// Any bytes as an old text phonebook: every item is read and split into its
// fields without a crash or an endless loop.
#include "oldtext.h"

#include "common/codec.h"
#include "common/numbers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OldTextReader reader(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    std::size_t items = 0;
    while (auto item = reader.next()) {
        const QString text = mirla::codec::fromAnsi(*item);
        for (int i = 1; i <= 9; ++i)
            (void)Twixapi2::GetField(text, i, QStringLiteral("\t"));
        if (++items > size + 1)
            __builtin_trap();
    }
    return 0;
}

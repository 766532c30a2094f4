// Any bytes as an import file, fed in blocks of any size: every line is cut
// and parsed in each format without a crash or an endless loop, and the
// lines never hold more text than was fed.
#include "expimp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte chooses the block size, the second the separator.
    const std::size_t block = 1 + data[0] % 64;
    const char separators[][3] = {"\t", ";", "::", ",", "\"", ""};
    const QString separator = QString::fromLatin1(separators[data[1] % 6]);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    ExpImp::ImportLineReader reader;
    qint64 consumed = 0;
    std::size_t lines = 0;
    auto take = [&] {
        while (auto line = reader.next(&consumed)) {
            for (int format : {ExpImp::Pabx, ExpImp::Tab, ExpImp::Separated}) {
                ExpImp::ImportLayout layout = ExpImp::ImportLayout::preset(format, separator);
                for (int k = 1; k <= ExpImp::kFields; ++k)
                    layout.column[k] = (k * 3 + lines) % 12;
                (void)ExpImp::ParseImportLine(*line, layout.effective());
            }
            if (++lines > static_cast<std::size_t>(bytes.size()) + 2)
                __builtin_trap();
        }
    };
    for (qsizetype at = 0; at < bytes.size(); at += static_cast<qsizetype>(block)) {
        reader.feed(
            QByteArrayView(bytes).sliced(at, std::min<qsizetype>(static_cast<qsizetype>(block), bytes.size() - at)));
        take();
    }
    reader.finish();
    take();
    if (consumed > bytes.size() + 2)
        __builtin_trap();
    return 0;
}

// Any text as a directory result record, as the link reads it from its
// 2048-byte buffer: parsing and the tagged values never crash.
#include "moddirquery.h"

#include "common/codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size < 2047 ? size : 2047));
    const QString record =
        mirla::codec::fromAnsi(bytes.first(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0')));
    (void)modDirquery::ParseResult(record);
    for (const char* tag : {"NA: ", "VN: ", "STR: ", "ORT: ", ";", ""})
        (void)modDirquery::DINFO_GetTaggedValue(record, QString::fromLatin1(tag));
    return 0;
}

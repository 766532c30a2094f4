// Windows-1252 conversions on the lookup path: texts that need no table
// (ASCII, and Latin-1 outside 0x80..0x9F) skip the code-page module, which
// gives the same bytes and characters.
#pragma once

#include "common/codec.h"

#include <QByteArray>
#include <QString>

namespace mirla::ansi {

inline QString fromAnsi(QByteArrayView bytes)
{
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 && u <= 0x9F)
            return mirla::codec::fromAnsi(bytes);
    }
    return QString::fromLatin1(bytes);
}

inline QByteArray toAnsi(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return mirla::codec::toAnsi(text);
    return text.toLatin1();
}

} // namespace mirla::ansi

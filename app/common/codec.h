// QString front of the code-page module: "ANSI" (Windows-1252) and "OEM"
// (code page 850) bytes to and from the program's QString texts.
// Lossless for every byte value; a character the code page lacks becomes "?".
// Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace mirla::codec {

QString fromAnsi(QByteArrayView bytes);
QByteArray toAnsi(const QString& text);
QString fromOem(QByteArrayView bytes);
QByteArray toOem(const QString& text);

// Whether the text comes back unchanged from Windows-1252: every character
// is one the code page has.
bool fitsAnsi(const QString& text);

// std::string variants for library borders (char buffers).
QString fromAnsi(const std::string& bytes);
std::string toAnsiStd(const QString& text);

} // namespace mirla::codec

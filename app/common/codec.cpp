/*
 * Converts between the program's QString texts and Windows-1252 or code page 850 bytes by handing
 * UTF-16 to and from the textcodec module, with thin std::string and round-trip helpers on top.
 */
#include "common/codec.h"

#include "textcodec.h"

namespace mirla::codec {
namespace {

using mirla::textcodec::CodePage;

QString decode(CodePage cp, QByteArrayView bytes)
{
    // The view carries an explicit length, so zero bytes inside the input are converted like any
    // other byte instead of ending the text.
    const std::u16string s = textcodec::toUtf16(cp, std::string_view(bytes.data(), size_t(bytes.size())));
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

QByteArray encode(CodePage cp, const QString& text)
{
    // QString stores UTF-16 units, so its buffer is read as char16_t; text.size() counts those
    // units, not characters.
    const std::string s = textcodec::fromUtf16(
        cp, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

QString fromAnsi(QByteArrayView bytes) { return decode(CodePage::Ansi1252, bytes); }
QByteArray toAnsi(const QString& text) { return encode(CodePage::Ansi1252, text); }
// A character the code page lacks encodes to "?" and so decodes differently from the input, which
// makes the comparison false exactly when such a character is present.
bool fitsAnsi(const QString& text) { return fromAnsi(toAnsi(text)) == text; }
QString fromOem(QByteArrayView bytes) { return decode(CodePage::Oem850, bytes); }
QByteArray toOem(const QString& text) { return encode(CodePage::Oem850, text); }
QString fromAnsi(const std::string& bytes) { return fromAnsi(QByteArrayView(bytes.data(), qsizetype(bytes.size()))); }
std::string toAnsiStd(const QString& text)
{
    const QByteArray b = toAnsi(text);
    return std::string(b.constData(), size_t(b.size()));
}

} // namespace mirla::codec

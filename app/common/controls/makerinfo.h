// The maker's contact details shown by the about box and used as the link
// label's default address. The addresses are placeholders under a reserved
// domain until the product has real ones; the telephone number lies in a
// range kept free for fictional use.
#pragma once

#include <QString>

namespace makerinfo {
inline QString WebAddress() { return QStringLiteral("https://www.quarn.example/"); }
inline QString SupportMail() { return QStringLiteral("support@quarn.example"); }
inline QString SupportPhone() { return QStringLiteral("030 23125-555"); }
} // namespace makerinfo

// Stored PIN values from a configuration file, as a hostile or damaged file
// may hold them: opening one never crashes, and a sealed PIN opens to itself.
#include "config/pinprotect.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {
void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // A private registry folder, so the key file lands in a fresh place.
    static QTemporaryDir dir;
    qputenv("MIRLA_REGISTRY", (dir.path() + QStringLiteral("/Mirla.reg")).toUtf8());
    mirla::config::pin::forgetKey();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    using namespace mirla::config;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)pin::unprotect(QString::fromLatin1(bytes));
    (void)pin::unprotect(QStringLiteral("sbx1:") + QString::fromLatin1(bytes.toBase64()));

    QString digits;
    for (char c : bytes.left(8))
        digits += QChar(u'0' + static_cast<unsigned char>(c) % 10);
    const auto sealed = pin::protect(digits);
    if (!sealed || pin::unprotect(*sealed) != digits)
        std::abort();
    return 0;
}

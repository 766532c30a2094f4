#include "common/qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <optional>
#include <utility>

namespace mirla {
namespace {

// Parented to the application, so it goes with it.
QPointer<QTranslator> gInstalled;
QString gCode;
// The language asked for before the application object existed (the
// program loads its settings before it opens the display): taken up as the
// object is made.
std::optional<QString> gWanted;

void takeUpWanted()
{
    if (std::optional<QString> wanted = std::exchange(gWanted, std::nullopt))
        UseQtTranslation(*wanted);
}
Q_COREAPP_STARTUP_FUNCTION(takeUpWanted)

} // namespace

QString UseQtTranslation(const QString& code)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        gWanted = code;
        return gCode;
    }
    const QString wanted = code == QLatin1String("uk") ? QString() : code.toLower();
    if (gInstalled && wanted == gCode)
        return gCode;
    if (!gInstalled && wanted.isEmpty()) {
        gCode.clear();
        return gCode;
    }
    auto* next = new QTranslator(app);
    // The code comes from the program's own language table; the folder is
    // Qt's, so only a bare file name is ever looked up.
    const bool loaded = !wanted.isEmpty() && !wanted.contains(QLatin1Char('/')) &&
        next->load(QStringLiteral("qtbase_") + wanted, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (gInstalled) {
        QCoreApplication::removeTranslator(gInstalled);
        delete gInstalled;
    }
    if (loaded) {
        QCoreApplication::installTranslator(next);
        gInstalled = next;
        gCode = wanted;
    } else {
        delete next;
        gCode.clear();
    }
    return gCode;
}

QString QtTranslationLanguage() { return gCode; }

} // namespace mirla

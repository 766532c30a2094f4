/*
 * Builds the default hooks on the first call of Env() and keeps them in one static that callers
 * may overwrite. ResetEnvironment builds them again.
 */
#include "environment.h"

#include "common/paths.h"
#include "common/services.h"

#include <QCoreApplication>

namespace Phonebook {
namespace {

Environment defaults()
{
    Environment e;
    e.stripProvider = [](const QString& number, QString& carrier) {
        // The carrier is cleared first, so callers without the main window's service get an empty
        // carrier along with the unchanged number.
        carrier.clear();
        if (auto* main = mirla::Services().mainWindow)
            return main->stripProvider(number, carrier);
        return number;
    };
    e.makeSoundPathRelative = [](const QString& path) {
        if (auto* sound = mirla::Services().callHandling)
            return modPathModify::MakeRelativePath(path, sound->defaultSoundPath());
        return path;
    };
    e.getSoundPath = [](const QString& path) {
        if (auto* sound = mirla::Services().callHandling)
            return sound->getSoundPath(path);
        return path;
    };
    e.loadCharTable = [] {};
    e.pumpMessages = [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    };
    e.previousRunFailed = [] { return 0; };
    return e;
}

} // namespace

Environment& Env()
{
    static Environment env = defaults();
    return env;
}

void ResetEnvironment() { Env() = defaults(); }

std::int32_t& ProgressCancel()
{
    // One flag for the whole program. ResetEnvironment leaves it as it is.
    static std::int32_t flag = 0;
    return flag;
}

} // namespace Phonebook

/*
 * Loads a named shared library lazily from a folder (by default the running executable's) and
 * hands out its exports by name; a mutex guards the handle, so the first caller on any thread
 * makes the one load attempt.
 */
#include "common/libload.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace mirla {

QString ExecutableFolder()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    QString dir = QFileInfo(exe.canonicalFilePath()).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

BoundLibrary::BoundLibrary(std::string fileName) : fileName_(std::move(fileName)) { }

BoundLibrary::~BoundLibrary() = default; // stays loaded until the program ends

void* BoundLibrary::symbol(const char* name)
{
    std::lock_guard guard(lock_);
    // tried_ makes a failed dlopen final until reset: later calls throw at once rather than trying
    // again.
    if (!handle_ && !tried_) {
        tried_ = true;
        QString dir = folder_.isEmpty() ? ExecutableFolder() : folder_;
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        const QByteArray path = QFile::encodeName(dir + QString::fromStdString(fileName_));
        handle_ = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle_)
        throw LibraryError("Datei: " + fileName_ + " nicht gefunden");
    void* f = ::dlsym(handle_, name);
    if (!f)
        throw LibraryError("Funktion " + std::string(name) + " in " + fileName_ + " nicht gefunden");
    return f;
}

bool BoundLibrary::loaded()
{
    try {
        std::lock_guard guard(lock_);
        if (handle_)
            return true;
    } catch (...) { }
    try {
        // A probe name no library exports: symbol loads the library if no load was tried, then the
        // missing export throws and is swallowed; only the handle counts.
        symbol("__mirla_probe__");
    } catch (const LibraryError&) { }
    std::lock_guard guard(lock_);
    return handle_ != nullptr;
}

void BoundLibrary::reset(const QString& folder)
{
    std::lock_guard guard(lock_);
    // The old handle stays open: callers may still hold its function pointers.
    handle_ = nullptr;
    tried_ = false;
    folder_ = folder;
}

QString BoundLibrary::folder() const
{
    std::lock_guard guard(lock_);
    return folder_.isEmpty() ? ExecutableFolder() : folder_;
}

} // namespace mirla

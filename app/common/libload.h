// Binding of the program's shared libraries (tabstore.so, mirlang_uk.so,
// numcanon.so, ...): loaded with dlopen from the executable's own folder by
// the name NAME.so, never from the current directory, and kept loaded.
//
// Thread: any thread; a library is loaded once under a lock.
#pragma once

#include <QString>

#include <mutex>
#include <stdexcept>
#include <string>

namespace mirla {

// A library (or one of its functions) that cannot be bound. Callers' error
// handlers swallow or log it, as they do for any failing step.
struct LibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The folder of the running executable (from /proc/self/exe), ending in "/".
QString ExecutableFolder();

class BoundLibrary {
public:
    // fileName: "tabstore.so". folder empty: ExecutableFolder().
    explicit BoundLibrary(std::string fileName);
    ~BoundLibrary();
    BoundLibrary(const BoundLibrary&) = delete;
    BoundLibrary& operator=(const BoundLibrary&) = delete;

    // The function's address; throws LibraryError when the library or the
    // export is missing. The first call loads the library.
    void* symbol(const char* name);
    template <typename Fn> Fn function(const char* name) { return reinterpret_cast<Fn>(symbol(name)); }
    bool loaded();
    // Forgets the binding (tests); the next call loads again, from folder.
    void reset(const QString& folder = {});
    QString folder() const;

private:
    std::string fileName_;
    QString folder_;
    void* handle_ = nullptr;
    bool tried_ = false;
    mutable std::mutex lock_;
};

} // namespace mirla

#include "readahead.h"

#include <fontconfig/fontconfig.h>

namespace mirla::mainwindow {

StartupReadAhead::StartupReadAhead()
{
    try {
        fonts_ = std::thread([] { FcInit(); });
    } catch (...) {
        // No thread: the first text reads the configuration, as without this.
    }
}

StartupReadAhead::~StartupReadAhead() { fontsNeeded(); }

void StartupReadAhead::fontsNeeded()
{
    if (fonts_.joinable())
        fonts_.join();
}

} // namespace mirla::mainwindow

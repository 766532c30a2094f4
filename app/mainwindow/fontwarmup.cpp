#include "fontwarmup.h"

#include <fontconfig/fontconfig.h>

namespace mirla::mainwindow {

FontConfigWarmUp::FontConfigWarmUp()
{
    try {
        helper_ = std::thread([] { FcInit(); });
    } catch (...) {
        // No thread: the first text loads the configuration as usual.
    }
}

FontConfigWarmUp::~FontConfigWarmUp()
{
    if (helper_.joinable())
        helper_.join();
}

} // namespace mirla::mainwindow

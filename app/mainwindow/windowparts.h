// Small helpers the main window's source files share.
#pragma once

#include "common/twips.h"

namespace mirla::mainwindow::parts {

// Twips (the layout's unit) to pixels.
inline int px(int twips) { return mirla::twips::toPixels(twips); }

// A statement whose error is skipped silently: a tick, a shutdown step, a
// command from a menu or another program.
template <typename F> void quiet(F&& f)
{
    try {
        f();
    } catch (...) { }
}

} // namespace mirla::mainwindow::parts

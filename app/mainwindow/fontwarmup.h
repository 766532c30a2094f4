// Reads the desktop's font configuration on a helper thread while the
// program loads its libraries and builds its windows.
//
// The first text a window lays out needs the font configuration; reading it
// (dozens of XML files and the font cache) is the largest single cost of
// start-up and needs nothing from Qt, so it can run beside the rest. When the
// main thread gets there first, it loads the configuration itself and the
// helper's copy is dropped: the font library keeps whichever is installed
// first.
#pragma once

#include <thread>

namespace mirla::mainwindow {

class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    // Waits for the helper, so it never outlives the program's libraries.
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

private:
    std::thread helper_;
};

} // namespace mirla::mainwindow

// Reads the desktop's font configuration on a helper thread while the
// program loads its libraries and builds the application object: the first
// text a window lays out needs it, and reading it (dozens of XML files and
// the font cache) is the largest single cost of start-up.
//
// Thread: the main thread owns the object; the helper touches nothing of it.
#pragma once

#include <thread>

namespace mirla::mainwindow {

class StartupReadAhead {
public:
    // Starts reading the font configuration.
    StartupReadAhead();
    // Waits for the helper, so it never outlives the program's libraries.
    ~StartupReadAhead();
    StartupReadAhead(const StartupReadAhead&) = delete;
    StartupReadAhead& operator=(const StartupReadAhead&) = delete;

    // Called before the first text is laid out: waits for the font
    // configuration when it is still being read, since the font library
    // would otherwise read it a second time beside the helper.
    void fontsNeeded();

private:
    std::thread fonts_;
};

} // namespace mirla::mainwindow

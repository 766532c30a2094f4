// The splash window Start_form: shown during start-up with the program's
// picture, the version text and a progress bar; it takes no input.
// Thread: user-interface thread.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace mirla::mainwindow {

class Start_form : public QWidget {
public:
    Start_form();
    // Sets the bar. Start-up runs without the event loop, so the bar is
    // painted at once, but at most ten times a second: each paint draws the
    // whole picture beneath it, and start-up reports progress many times.
    void setProgress(double percent);

private:
    QElapsedTimer lastPaint_;
    QLabel* Image1_;
    QLabel* lblVersion_;
    QProgressBar* prbStartprogress_;
};

// "Version 1.0.2".
QString VersionText();

} // namespace mirla::mainwindow

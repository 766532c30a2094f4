// The splash window Start_form: shown during start-up with the program's
// picture, the version text and a progress bar; it takes no input.
// Thread: user-interface thread.
#pragma once

#include <QElapsedTimer>
#include <QIcon>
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

// Starts decoding the program's icon and the splash picture on a helper
// thread, so the main thread finds them ready: the first picture a program
// reads also makes Qt look through every image plugin, which takes longer
// than the pictures. Called once the application object exists (image
// decoding needs its plugin paths). Without it each picture is decoded when
// it is asked for.
void ReadPicturesAhead();

// The program's icon, for QApplication::setWindowIcon.
QIcon ProgramIcon();

} // namespace mirla::mainwindow

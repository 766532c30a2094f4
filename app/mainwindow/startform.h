// The splash window Start_form: shown during start-up with the program's
// picture, the version text and a progress bar; it takes no input.
// Thread: user-interface thread.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace mirla::mainwindow {

class Start_form : public QWidget {
public:
    Start_form();
    void setProgress(double percent);

private:
    QLabel* Image1_;
    QLabel* lblVersion_;
    QProgressBar* prbStartprogress_;
};

// "Version 1.0.2".
QString VersionText();

} // namespace mirla::mainwindow

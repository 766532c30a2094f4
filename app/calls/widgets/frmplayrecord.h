// The play and record window: plays a WAV file on the PC or records one from
// the microphone, with the file's format, length and progress. Opened modally
// either for the file of a file chooser's text box (written back on close) or
// for a fixed file (a call's recording) with automatic playback.
//
// Play first stops the window's own recording, so the mode always names what
// runs and Stop and closing stop it. A recording whose file cannot be written
// ends by itself and is told; the file named keeps what it held. None of it
// waits for the sound system: the library's stops are messages to its own
// threads, and a device that does not answer holds only those.
//
// Thread: user-interface thread.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QToolBar;
class ctlDateiAuswahl;

namespace mirla::mixer {
class Session;
}

namespace mirla::calls {

class frmPlayRecord : public QDialog {
    Q_OBJECT
public:
    explicit frmPlayRecord(QWidget* owner = nullptr);

    // Set by the opener before the window is shown.
    QPointer<QLineEdit> mctlPathTextControl;
    QString strFilePath;
    bool AutoPlay = false;

    void cmdPlay_Click();
    void cmdRecord_Click();
    void cmdStop_Click();
    int mode() const { return mode_; }

    // "00.125 sec": whole seconds, at least five digits with the format
    // service's thousands separator.
    static QString LengthText(double seconds);

    // Every way of closing the window (Escape, the close box, the window
    // manager, the program's end) comes here: the file name goes back to the
    // text box and what runs stops.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void layOut();
    void filePathChanged(const QString& path);
    void stopWhatRuns();
    // A recording the disk refused: told with the file's name, and the
    // labels show what the file holds.
    void recordingRefused();

    int mode_ = 0; // 0 nothing started, 1 playing, 2 recording
    bool laidOut_ = false;
    QString file_;

    ctlDateiAuswahl* ctlFile_;
    QLabel* lblInfo_;
    QLabel* lblInfoValue_;
    QLabel* lblLength_;
    QLabel* lblLengthValue_;
    QLabel* lblSize_;
    QLabel* lblSizeValue_;
    QLabel* lblPosition_;
    QLabel* lblPositionValue_;
    QPushButton* cmdPlay_;
    QPushButton* cmdRecord_;
    QPushButton* cmdStop_;
    QToolBar* tbrSound_;
    QProgressBar* pgbProgress_;
    QTimer* tmrProgress_;
};

// The volume window: output and microphone volume on two vertical sliders
// (top = full volume). One instance, shown not modal, gone once another
// window is activated.
//
// The mixer is asked on a thread of its own and kept open while the window
// is up: the window shows at once with the sliders at the bottom, takes the
// volumes when the mixer answers, and says so in a line of text when it has
// not answered within a second. A slider moved meanwhile keeps its place and
// is applied once the mixer answers.
class frmVolumeControl : public QWidget {
    Q_OBJECT
public:
    explicit frmVolumeControl(QWidget* owner = nullptr);
    ~frmVolumeControl() override;
    // Shows the one window at pos (global coordinates), created when needed.
    static frmVolumeControl* ShowAt(QWidget* owner, const QPoint& pos);

protected:
    void changeEvent(QEvent* e) override;

private:
    void takeAnswer();
    void showNotice(bool shown);

    QSlider* sliOutVolume_;
    QSlider* sliInVolume_;
    QLabel* lblNoAnswer_;
    QTimer* tmrAnswer_;
    std::unique_ptr<mirla::mixer::Session> mixer_;
    QElapsedTimer asked_;
    bool outMoved_ = false;
    bool inMoved_ = false;
    // Where ShowAt opened the window (its top left without the notice) and
    // its height then: the bottom edge the notice keeps.
    QPoint openedAt_;
    int openedHeight_ = 0;
};

// Opens the play and record window modally (the calls core's hook).
void ShowPlayRecord(QObject* owner, QObject* pathControl, const QString& filePath, bool autoPlay);
// Installs ShowPlayRecord as the calls core's play and record window.
void InstallSoundWindows();

} // namespace mirla::calls

/*
 * Builds the modal play-and-record dialog and the volume window. frmPlayRecord takes its file on
 * first show, either from the opener's text box or from a fixed path, and drives modDuoSound's
 * play and record calls. A 50 ms timer copies the progress counters and watches for a recording
 * the disk refused. mode_ remembers whether playback or recording was last started, so Stop, Play
 * and closing end the right one. frmVolumeControl hands microphone get/set callbacks to a mixer
 * Session, polls it every 50 ms until it answers, and maps each slider position p to volume 65535
 * − p.
 */
#include "frmplayrecord.h"

#include "calls/callhandling.h"
#include "calls/modduosound.h"
#include "calls/wavduoapi.h"
#include "soundwidgets.h"

#include "common/formatservice.h"
#include "common/language.h"
#include "common/prompt.h"
#include "common/widgets/windowhelpers.h"
#include "config/widgets/dialogparts.h"
#include "platform/mixer/mixer.h"

#include <ctldateiauswahl.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mirla::calls {

namespace {

using mirla::config::dialogparts::named;

// Converts the window's fixed size from twips to pixels, for example 4770 twips / 15 = 318 px.
constexpr int kTwipsPerPixel = 15;
// Top of both sliders' range and the highest volume; a slider at position p means volume
// kVolumeMax − p.
constexpr int kVolumeMax = 65535;

} // namespace

// Rounds to whole seconds, clamps negatives to 0, pads to five digits, then inserts the format
// service's group separator every three digits from the right.
QString frmPlayRecord::LengthText(double seconds)
{
    // llround rounds half away from zero, so 125.5 gives 126 and 125.3 gives 125.
    const auto whole = static_cast<qint64>(std::llround(std::max(0.0, seconds)));
    QString digits = QString::number(whole).rightJustified(5, QLatin1Char('0'));
    const QString sep = mirla::formats().locale().groupSeparator();
    // Walks from the right: "1234567" gets a separator at 4 and then at 1, giving "1.234.567";
    // "00125" only at 2, giving "00.125".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, sep);
    return digits + QStringLiteral(" sec");
}

// Each child comes from named under an object name; findChild lookups, as in the test file, rely
// on these names.
frmPlayRecord::frmPlayRecord(QWidget* owner)
    : QDialog(owner),
      ctlFile_(named<ctlDateiAuswahl>(this, "ctlFile")),
      lblInfo_(named<QLabel>(this, "lblInfo")),
      lblInfoValue_(named<QLabel>(this, "lblInfoValue")),
      lblLength_(named<QLabel>(this, "lblLength")),
      lblLengthValue_(named<QLabel>(this, "lblLengthValue")),
      lblSize_(named<QLabel>(this, "lblSize")),
      lblSizeValue_(named<QLabel>(this, "lblSizeValue")),
      lblPosition_(named<QLabel>(this, "lblPosition")),
      lblPositionValue_(named<QLabel>(this, "lblPositionValue")),
      cmdPlay_(named<QPushButton>(this, "cmdPlay")),
      cmdRecord_(named<QPushButton>(this, "cmdRecord")),
      cmdStop_(named<QPushButton>(this, "cmdStop")),
      tbrSound_(named<QToolBar>(this, "tbrSound")),
      pgbProgress_(named<QProgressBar>(this, "pgbProgress")),
      tmrProgress_(new QTimer(this))
{
    setObjectName(QStringLiteral("frmPlayRecord"));
    setWindowTitle(QStringLiteral("Wiedergabe / Aufnahme"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    basCommon::SetFormIcon(this);

    lblInfo_->setText(QStringLiteral("Dateiinfo:"));
    lblLength_->setText(QStringLiteral("Dateilänge:"));
    lblSize_->setText(QStringLiteral("Dateigröße:"));
    lblPosition_->setText(QStringLiteral("Position:"));
    cmdPlay_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    cmdRecord_->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    cmdStop_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    cmdPlay_->setToolTip(QStringLiteral("Wiedergabe"));
    cmdRecord_->setToolTip(QStringLiteral("Aufnahme"));
    cmdStop_->setToolTip(QStringLiteral("Stop"));
    // Each toolbar action triggers the same slot as its button, with the key as object name and
    // tooltip; the actions stay even where the Record button is hidden.
    auto addTool = [this](const char* key, QStyle::StandardPixmap icon, void (frmPlayRecord::*slot)()) {
        QAction* a = tbrSound_->addAction(style()->standardIcon(icon), QString());
        a->setObjectName(QString::fromLatin1(key));
        a->setToolTip(QString::fromLatin1(key));
        connect(a, &QAction::triggered, this, slot);
    };
    // The keys "play", "record" and "stop" are also the names findChild looks the actions up by.
    addTool("play", QStyle::SP_MediaPlay, &frmPlayRecord::cmdPlay_Click);
    addTool("record", QStyle::SP_DialogYesButton, &frmPlayRecord::cmdRecord_Click);
    addTool("stop", QStyle::SP_MediaStop, &frmPlayRecord::cmdStop_Click);
    tbrSound_->setIconSize(QSize(16, 16));
    pgbProgress_->setRange(0, 100);
    pgbProgress_->setValue(0);
    pgbProgress_->setTextVisible(false);
    // The progress poll and the refusal check both run at this 50 ms period.
    tmrProgress_->setInterval(50);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(tbrSound_);
    outer->addWidget(ctlFile_);
    auto* grid = new QGridLayout;
    grid->addWidget(lblInfo_, 0, 0);
    grid->addWidget(lblInfoValue_, 0, 1);
    grid->addWidget(lblLength_, 1, 0);
    grid->addWidget(lblLengthValue_, 1, 1);
    grid->addWidget(lblSize_, 2, 0);
    grid->addWidget(lblSizeValue_, 2, 1);
    grid->addWidget(lblPosition_, 3, 0);
    grid->addWidget(lblPositionValue_, 3, 1);
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdPlay_);
    buttons->addWidget(cmdRecord_);
    buttons->addWidget(cmdStop_);
    buttons->addWidget(pgbProgress_, 1);
    outer->addLayout(buttons);
    lblInfoValue_->setWordWrap(true);

    ctlFile_->SetDefaultPath(modDuoSound::Sound().DefaultSoundPath);
    ctlFile_->SetDialogFileSelect(QStringLiteral("Sound Dateien (*.wav)|*.wav"));
    ctlFile_->SetOnlyFolders(false);
    ctlFile_->SetEnabled(true);

    connect(ctlFile_, &ctlDateiAuswahl::FilePathChanged, this, &frmPlayRecord::filePathChanged);
    connect(cmdPlay_, &QPushButton::clicked, this, &frmPlayRecord::cmdPlay_Click);
    connect(cmdRecord_, &QPushButton::clicked, this, &frmPlayRecord::cmdRecord_Click);
    connect(cmdStop_, &QPushButton::clicked, this, &frmPlayRecord::cmdStop_Click);
    // While recording, a refusal stops the timer before anything else, so no later tick reports it
    // a second time.
    connect(tmrProgress_, &QTimer::timeout, this, [this] {
        modDuoSound::SndShowProgress(pgbProgress_, lblSizeValue_, lblPositionValue_);
        if (mode_ == 2 && modDuoSound::TakeRecordRefused()) {
            tmrProgress_->stop();
            pgbProgress_->setValue(100);
            modDuoSound::SndRecordStop();
            recordingRefused();
        }
    });

    // The window's fixed size: 4770 x 2420 twips, grown where the fonts need
    // more room.
    const QSize twips(4770 / kTwipsPerPixel, 2420 / kTwipsPerPixel);
    // expandedTo keeps the larger of each dimension: 318 x 161 px, or more where sizeHint needs
    // it.
    setFixedSize(twips.expandedTo(sizeHint()));
}

// With a text box the chooser is filled from it and stays editable; without one, Record is hidden
// and the fixed file cannot be changed.
void frmPlayRecord::layOut()
{
    if (mctlPathTextControl) {
        ctlFile_->SetFilePath(mctlPathTextControl->text());
    } else {
        cmdRecord_->setVisible(false);
        ctlFile_->SetFilePath(strFilePath);
        ctlFile_->SetEnabled(false);
    }
    // Called directly so the format and length labels are filled for the starting file whatever
    // the chooser signals.
    filePathChanged(ctlFile_->FilePath());
}

// The opener sets the public fields after construction, so the file is read only at the first
// show, and AutoPlay starts playback then.
void frmPlayRecord::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Later shows leave the chosen file alone and do not start playback again.
    if (laidOut_)
        return;
    laidOut_ = true;
    layOut();
    if (AutoPlay)
        cmdPlay_Click();
}

// Refreshes the format description and the length, rounded to whole seconds by LengthText.
void frmPlayRecord::filePathChanged(const QString& path)
{
    lblInfoValue_->setText(modDuoSound::SndGetFormatText(path));
    lblLengthValue_->setText(LengthText(modDuoSound::SndGetDuration(path)));
}

void frmPlayRecord::cmdPlay_Click()
{
    // Switching from recording to playback ends the recording first; an I/O error reported at that
    // stop is told like a refused recording.
    if (mode_ == 2 && modDuoSound::SndRecordStop() == WAVDUO_ERR_IO)
        recordingRefused();
    // file_ keeps the name that recordingRefused later reports and measures.
    file_ = ctlFile_->FilePath();
    pgbProgress_->setValue(0);
    tmrProgress_->start();
    modDuoSound::SndPlayFileLoop(file_, 0);
    mode_ = 1;
}

// An existing file needs a yes to the overwrite question; a no returns before mode_ or the timer
// change, so nothing starts.
void frmPlayRecord::cmdRecord_Click()
{
    file_ = ctlFile_->FilePath();
    QString path = file_;
    if (modDuoSound::SndFileExists(path)) {
        file_ = path;
        if (!mirla::askWriteOver(path, this))
            return;
    }
    // mode_ is set to 2 before the start, so Stop and closing end this recording even when it
    // fails at once.
    pgbProgress_->setValue(100);
    mode_ = 2;
    // A file that cannot be written at all is told as one refused later.
    if (modDuoSound::SndRecordFile(file_) == WAVDUO_ERR_IO)
        recordingRefused();
    else
        tmrProgress_->start();
}

// Mode 1 stops playback; any other mode, including 0 before anything started, stops recording, and
// an I/O error at that stop is told.
void frmPlayRecord::stopWhatRuns()
{
    tmrProgress_->stop();
    pgbProgress_->setValue(100);
    if (mode_ == 1)
        modDuoSound::SndPlayStop();
    else if (modDuoSound::SndRecordStop() == WAVDUO_ERR_IO)
        recordingRefused();
}

// Taking the refusal flag clears it, so the timer does not report the same refusal again.
void frmPlayRecord::recordingRefused()
{
    // The counters told what was recorded, not what reached the disk: the
    // labels now show the file as it is.
    modDuoSound::TakeRecordRefused();
    filePathChanged(file_);
    const QString path = modDuoSound::GetSoundPath(file_); // the file the recording was to replace
    const QFileInfo onDisk(path);
    // A missing file, or a path that is not a file, shows size 0 in both labels.
    const QString size = QString::number(onDisk.isFile() ? onDisk.size() : 0);
    lblSizeValue_->setText(size);
    lblPositionValue_->setText(size);
    // Text 1325 of the language table, followed by the full path on its own line.
    mirla::prompt().message(modLanguage::GetLangString(1325) + QLatin1Char('\n') + path, mirla::PromptButtons::Ok,
                            mirla::PromptIcon::Critical, {}, this);
}

void frmPlayRecord::cmdStop_Click() { stopWhatRuns(); }

// The chooser's path goes back to the text box before stopping; a text box that no longer exists
// leaves the QPointer null and is skipped.
void frmPlayRecord::done(int result)
{
    if (mctlPathTextControl)
        mctlPathTextControl->setText(ctlFile_->FilePath());
    stopWhatRuns();
    QDialog::done(result);
}

// --- Volume ---------------------------------------------------------------------

frmVolumeControl::frmVolumeControl(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint),
      sliOutVolume_(named<QSlider>(this, "sliOutVolume")),
      sliInVolume_(named<QSlider>(this, "sliInVolume")),
      lblNoAnswer_(named<QLabel>(this, "lblNoAnswer")),
      tmrAnswer_(new QTimer(this))
{
    setObjectName(QStringLiteral("frmVolumeControl"));
    // Closing deletes the window, which nulls ShowAt's QPointer, so the next ShowAt builds a fresh
    // window with a new mixer session.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QGridLayout(this);
    auto* outIcon = named<QLabel>(this, "imgOut");
    auto* inIcon = named<QLabel>(this, "imgIn");
    outIcon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
    inIcon->setPixmap(style()->standardIcon(QStyle::SP_DialogYesButton).pixmap(16, 16));
    outIcon->setToolTip(QStringLiteral("Wiedergabe"));
    inIcon->setToolTip(QStringLiteral("Aufnahme"));
    layout->addWidget(outIcon, 0, 0, Qt::AlignHCenter);
    layout->addWidget(inIcon, 0, 1, Qt::AlignHCenter);
    for (QSlider* s : {sliOutVolume_, sliInVolume_}) {
        s->setOrientation(Qt::Vertical);
        s->setRange(0, kVolumeMax);
        s->setSingleStep(100);
        s->setPageStep(10000);
        // Position 0 at the top: the top is full volume.
        s->setInvertedAppearance(true);
        s->setInvertedControls(true);
        s->setMinimumHeight(120);
    }
    layout->addWidget(sliOutVolume_, 1, 0, Qt::AlignHCenter);
    layout->addWidget(sliInVolume_, 1, 1, Qt::AlignHCenter);

    lblNoAnswer_->setTextFormat(Qt::PlainText);
    lblNoAnswer_->setWordWrap(true);
    lblNoAnswer_->setVisible(false);
    layout->addWidget(lblNoAnswer_, 2, 0, 1, 2);

    // What the mixer does not tell stays at the bottom (volume 0).
    sliOutVolume_->setValue(kVolumeMax);
    // Position 65535 is volume 0, the bottom.
    sliInVolume_->setValue(kVolumeMax);
    // The callbacks catch every exception: a failing read counts as volume 0 and a failing write
    // is dropped instead of escaping into the session.
    mirla::mixer::Session::Input input;
    input.get = []() -> std::int32_t {
        try {
            return wavduo().wavduo_GetInVolume();
        } catch (...) {
            return 0;
        }
    };
    input.set = [](std::int32_t v) {
        try {
            wavduo().wavduo_SetInVolume(v);
        } catch (...) { }
    };
    // asked_ starts counting here, so the one-second notice is measured from the moment the
    // session is created.
    mixer_ = std::make_unique<mirla::mixer::Session>(std::move(input));
    asked_.start();
    // Marking the slider as moved stops takeAnswer from overwriting it; position 0 sends 65535,
    // the full volume.
    connect(sliOutVolume_, &QSlider::valueChanged, this, [this](int p) {
        outMoved_ = true;
        mixer_->setOut(static_cast<std::uint16_t>(kVolumeMax - p));
    });
    connect(sliInVolume_, &QSlider::valueChanged, this, [this](int p) {
        inMoved_ = true;
        mixer_->setIn(kVolumeMax - p);
    });
    // Polls the mixer's answer every 50 ms until it arrives.
    tmrAnswer_->setInterval(50);
    connect(tmrAnswer_, &QTimer::timeout, this, &frmVolumeControl::takeAnswer);
    tmrAnswer_->start();
}

frmVolumeControl::~frmVolumeControl() = default;

// Until the mixer answers it only shows the notice once a second has passed; after the answer it
// stops polling and places the sliders the user has not moved.
void frmVolumeControl::takeAnswer()
{
    const mirla::mixer::Session::Answer a = mixer_->answer();
    if (!a.answered) {
        // A mixer that takes longer than this is waiting for a sound system
        // that may never answer.
        if (asked_.elapsed() >= 1000 && !lblNoAnswer_->isVisible()) {
            lblNoAnswer_->setText(modLanguage::GetLangString(1347));
            showNotice(true);
        }
        return;
    }
    tmrAnswer_->stop();
    if (lblNoAnswer_->isVisible())
        showNotice(false);
    auto place = [](QSlider* s, std::int32_t volume) {
        // Signals are blocked, so placing a slider neither sets its moved flag nor writes the
        // volume back to the mixer.
        const QSignalBlocker quiet(s);
        // Out-of-range volumes are clamped first: 70000 becomes 65535 (position 0) and −5 becomes
        // 0 (position 65535).
        s->setValue(kVolumeMax - std::clamp(volume, 0, kVolumeMax));
    };
    if (!outMoved_)
        place(sliOutVolume_, a.hasOut ? a.out : 0);
    // The input slider moves only when the answer carries an input volume.
    if (!inMoved_ && a.hasIn)
        place(sliInVolume_, a.in);
}

// The window is opened standing on the status bar's VOL panel: the notice
// grows it upward and its going shrinks it downward, so that its bottom edge
// stays where it was opened (and on the screen) instead of the window
// reaching below it. The place is the one it was opened at, never what the
// window system reports meanwhile: right after the first opening that is
// not yet where the window stands.
void frmVolumeControl::showNotice(bool shown)
{
    // The bottom edge is taken before resizing: opened at y 500 with height 200 gives 700, so a
    // height of 260 with the notice moves the top to 440.
    const int bottom = openedAt_.y() + openedHeight_;
    lblNoAnswer_->setVisible(shown);
    adjustSize();
    // A window never placed by ShowAt has openedHeight_ 0 and is only resized, not moved.
    if (openedHeight_ > 0)
        move(openedAt_.x(), bottom - height());
}

// One window for the whole program; the owner counts only when the window is created.
frmVolumeControl* frmVolumeControl::ShowAt(QWidget* owner, const QPoint& pos)
{
    static QPointer<frmVolumeControl> one;
    if (!one)
        one = new frmVolumeControl(owner);
    // A notice already shown grows the window upward from this place too.
    const bool notice = one->lblNoAnswer_->isVisible();
    // A notice already on screen is hidden first, so openedHeight_ is the height without it, then
    // shown again growing upward from pos.
    if (notice)
        one->lblNoAnswer_->setVisible(false);
    one->adjustSize();
    one->openedAt_ = pos;
    one->openedHeight_ = one->height();
    one->move(pos);
    if (notice)
        one->showNotice(true);
    one->show();
    one->activateWindow();
    return one;
}

void frmVolumeControl::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Closing on deactivation deletes the window through WA_DeleteOnClose.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        close();
}

// exec blocks until the window closes; a pathControl that is not a QLineEdit leaves the text box
// null, which means fixed-file mode.
void ShowPlayRecord(QObject* owner, QObject* pathControl, const QString& filePath, bool autoPlay)
{
    frmPlayRecord w(qobject_cast<QWidget*>(owner));
    w.mctlPathTextControl = qobject_cast<QLineEdit*>(pathControl);
    w.strFilePath = filePath;
    w.AutoPlay = autoPlay;
    w.exec();
}

// Registers ShowPlayRecord as the hook the calls core opens the play and record window through.
void InstallSoundWindows() { SetPlayRecordWindow(&ShowPlayRecord); }

} // namespace mirla::calls

// The local sound's window parts: the device and recording-format lists of
// the configuration editor and the play window's progress display.
// Thread: user-interface thread.
#pragma once

class QComboBox;
class QLabel;
class QProgressBar;

namespace modDuoSound {

// Each list is cleared first; item data: the format code or device number
// (-1 for the system's default device, listed first).
void FillRecordFormatCombo(QComboBox* combo);
void FillWaveOutDeviceCombo(QComboBox* combo);
void FillWaveInDeviceCombo(QComboBox* combo);

// Shows the progress counters; each control may be absent (nullptr).
void SndShowProgress(QProgressBar* bar, QLabel* totalLabel, QLabel* positionLabel);

} // namespace modDuoSound

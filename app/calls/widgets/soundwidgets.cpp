/*
 * Fills the editor's combo boxes from modDuoSound's entry lists and copies its current progress
 * counters into a bar and two labels, skipping any control passed as null.
 */
#include "soundwidgets.h"

#include "calls/modduosound.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

namespace modDuoSound {
namespace {

// Clearing first lets a list be filled again without its entries appearing twice.
void fill(QComboBox* combo, const QList<ListEntry>& entries)
{
    if (!combo)
        return;
    combo->clear();
    for (const ListEntry& e : entries)
        combo->addItem(e.name, e.data);
}

} // namespace

void FillRecordFormatCombo(QComboBox* combo) { fill(combo, RecordFormatEntries()); }
void FillWaveOutDeviceCombo(QComboBox* combo) { fill(combo, WaveOutDeviceEntries()); }
void FillWaveInDeviceCombo(QComboBox* combo) { fill(combo, WaveInDeviceEntries()); }

void SndShowProgress(QProgressBar* bar, QLabel* totalLabel, QLabel* positionLabel)
{
    const ProgressView p = CurrentProgress();
    // The percentage is rounded to the nearest whole number for the bar.
    if (bar)
        bar->setValue(qRound(p.percent));
    if (totalLabel)
        totalLabel->setText(QString::number(p.total));
    if (positionLabel)
        positionLabel->setText(QString::number(p.position));
}

} // namespace modDuoSound

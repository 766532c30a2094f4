// Local sound on the PC's own devices through the sound library wavduo.so:
// playing and recording WAV files (ring, ringback and busy sounds, the play
// and record window), their progress, the [Sound] settings with the sound
// folder and the announcement folder, the resolution of sound file names, the
// recording format names and the device lists. The wave-out volume is the
// volume window's, on a mixer of its own thread (platform/mixer).
//
// Paths are Linux paths: a name is absolute when it begins with "/". File
// names cross to wavduo in the file system's encoding (UTF-8).
//
// Thread: user-interface thread, except SoundProgressCallback (wavduo's own
// thread or the caller of a stop; it stores two counters, or writes a device's
// failure to the debug log) and what the call engine calls: the
// sound functions and the file names, which read the settings through
// CallSound.
#pragma once

#include "wavduoapi.h"

#include <QString>

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

namespace modDuoSound {

// The [Sound] settings, read by WavduoInit and written by WavduoExit and
// SaveSettings.
struct SoundSettings {
    QString DefaultSoundPath; // the sound folder, ending in "/"
    QString FreizeichenPath;  // ringback sound
    QString BesetztPath;      // busy sound
    std::int16_t FormatRecording = 0;
    std::int32_t InDevice = 0;
    std::int32_t OutDevice = 0;
    QString AnsagePath;  // the announcement folder, program folder + "Ansage/"
    bool loaded = false; // set once WavduoInit read the section
};
// The live settings: read and written by the windows (user-interface
// thread).
SoundSettings& Sound();
// The settings as the calls read them: a copy taken where a change is whole
// (the load, the configuration editor's store) once the call engine runs on
// a thread of its own; until then the live ones (the calls' tests, which run
// everything on one thread). Any thread.
std::shared_ptr<const SoundSettings> CallSound();
// Takes the copy (user-interface thread).
void PublishSound();
// From now on CallSound gives the copy (taking one at once); with false, the
// live settings again (tests that ran an engine).
void UsePublishedSound(bool on = true);

// The progress counters (position, total) the progress callback writes.
extern std::atomic<std::int32_t> ProgressPosition;
extern std::atomic<std::int32_t> ProgressTotal;

// The program ends (mirla::calls::FatalStart) when wavduo_Init is negative; a
// library that cannot be bound throws mirla::LibraryError from the first step.
std::int32_t WavduoInit();
// The library's end and then the [Sound] settings written (windows'
// thread).
std::int32_t WavduoExit();
// The library's end alone: players and recorders stopped (the calls' end, on
// the engine, once no call plays or records any more).
std::int32_t CloseSoundLibrary();
// Writes the [Sound] settings into the settings file in one rewrite (whole or
// not at all); nothing before WavduoInit read them. The file when it could
// not be written, else nothing.
QStringList SaveSettings();
std::int32_t SoundProgressCallback(const Wavduo_Progress* record, std::int32_t unused);
// A sound device of the PC does not answer (the ring sound's, the ringback's,
// the busy tone's, the play window's or a call's own): the user is told once a
// run, in the user's language, as a device that hangs usually hangs for
// every call and every sound; the caller logs each time. Any thread.
void TellSoundDeviceSilent();

std::int32_t SndPlayFile(const QString& name);
std::int32_t SndPlayFileLoop(const QString& name, std::int32_t repeat);
std::int32_t SndPlayStop();
std::int32_t SndRecordFile(const QString& name);
// The code of wavduo_WaveInStop: WAVDUO_ERR_IO for a recording that could
// not be written whole (the file named keeps what it held).
std::int32_t SndRecordStop();
// True once after the local recording ended by itself because its file could
// not be written (any thread may ask; the callback sets it).
bool TakeRecordRefused();
QString SndGetFormatText(const QString& name);
double SndGetDuration(const QString& name);

// The progress as a percentage (0 with no total) and the two counters, for
// the progress display (widgets/sndprogress.h).
struct ProgressView {
    float percent = 0;
    std::int32_t total = 0;
    std::int32_t position = 0;
};
ProgressView CurrentProgress();

QString GetSoundPath(const QString& name);
QString GetAnsagePath(const QString& name);
bool IsAbsolutePath(const QString& path);
// Replaces path by its GetSoundPath form; true when that file exists.
bool SndFileExists(QString& path);
QString MakeSoundPathRelative(const QString& path);
QString MakeUniqueSoundFileName(const QString& baseName, bool withDateAndTime);
QString WaveFormatName(std::int32_t code);

// One entry of a device or format list: name and item data.
struct ListEntry {
    QString name;
    std::int32_t data = 0;
};
QList<ListEntry> RecordFormatEntries();
QList<ListEntry> WaveOutDeviceEntries();
QList<ListEntry> WaveInDeviceEntries();

} // namespace modDuoSound

/*
 * Sets up the wavduo sound library and the program's sound settings: WavduoInit reads the "Sound"
 * section into the static SoundSettings, publishes it for CallSound, creates the sound and
 * announcement folders and starts wave out and in with SoundProgressCallback, and ends the program
 * if the library cannot start. WavduoExit closes the library and then writes the settings back.
 * The progress callback shares its results with other code only through atomics: progress for
 * CurrentProgress, and a refused recording for TakeRecordRefused. The remaining functions play and
 * record files named relative to the sound folder, read a file's format and length, and list
 * formats and devices for selection.
 */
#include "modduosound.h"

#include "fatalstart.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/published.h"
#include "common/settings.h"
#include "common/uithread.h"

#include <QFile>

#include <cstring>

namespace modDuoSound {
namespace {

const QString kSection = QStringLiteral("Sound");
const QString kDebug = QStringLiteral("debug.txt");
constexpr int kSoundDeviceSilentText = 1346;

using mirla::calls::wavduo;

// Paths reach the library as file-system-encoded bytes; each caller passes constData() of this
// temporary within the same full expression, so the bytes stay alive for the call.
QByteArray fileBytes(const QString& path) { return QFile::encodeName(path); }

// Kept at namespace scope because its address is handed to both init calls.
Wavduo_DeviceSetup g_setup{};

// The format is zeroed first, so a failed read leaves an empty description and zero sizes;
// SndGetFormatText relies on this when it ignores the result.
bool readFormat(const QString& name, Wavduo_Format& f, std::int32_t& code)
{
    std::memset(&f, 0, sizeof f);
    code = wavduo().wavduo_GetWaveFormat(&f, fileBytes(GetSoundPath(name)).constData());
    return code >= 0;
}

} // namespace

std::atomic<std::int32_t> ProgressPosition{0};
std::atomic<std::int32_t> ProgressTotal{0};
namespace {
// Set by the callback on a type 3 record and cleared by TakeRecordRefused, so each refusal is
// taken once.
std::atomic<bool> g_recordRefused{false};
}

SoundSettings& Sound()
{
    static SoundSettings s;
    return s;
}

namespace {
mirla::PublishedCopy<SoundSettings> g_callSound(&Sound);
} // namespace

std::shared_ptr<const SoundSettings> CallSound() { return g_callSound.get(); }

void PublishSound()
{
    mirla::ui::AssertUi();
    g_callSound.publish();
}

void UsePublishedSound(bool on)
{
    if (on)
        mirla::ui::AssertUi();
    g_callSound.use(on);
}

std::int32_t WavduoInit()
{
    const std::int32_t code = wavduo().wavduo_Init();
    if (code < 0) {
        const QString line = QStringLiteral("WavduoInit:Failed Reason:") + QString::number(code);
        Log_Modul::WriteLog(kDebug, line);
        throw mirla::calls::FatalStart{line};
    }
    const QString file = Settings().SettingsFile;
    SoundSettings& s = Sound();
    const QString folder = Settings().ProgramFolder;
    s.DefaultSoundPath =
        basCommon::ReadIniString(kSection, QStringLiteral("DefaultSoundPath"), folder + QStringLiteral("sound/"), file);
    // A folder read as "/data/sound" becomes "/data/sound/", so resolving relative names against
    // it joins them correctly; an empty value stays empty.
    if (!s.DefaultSoundPath.isEmpty() && !s.DefaultSoundPath.endsWith(QLatin1Char('/')))
        s.DefaultSoundPath += QLatin1Char('/');
    s.FreizeichenPath =
        basCommon::ReadIniString(kSection, QStringLiteral("FreizeichenPath"), QStringLiteral("frei.wav"), file);
    s.BesetztPath =
        basCommon::ReadIniString(kSection, QStringLiteral("BesetztPath"), QStringLiteral("besetzt.wav"), file);
    s.FormatRecording =
        static_cast<std::int16_t>(mirla::ini::readInt(file, kSection, QStringLiteral("FormatRecording"), 3));
    s.InDevice = mirla::ini::readInt(file, kSection, QStringLiteral("InDevice"), -1);
    s.OutDevice = mirla::ini::readInt(file, kSection, QStringLiteral("OutDevice"), -1);
    s.AnsagePath = folder + QStringLiteral("Ansage/");
    // The flag is set before publishing; SaveSettings writes nothing without it, so an exit before
    // WavduoInit leaves the settings file untouched.
    s.loaded = true;
    PublishSound();

    Zadad30::CreateDirectory(s.DefaultSoundPath);
    Zadad30::CreateDirectory(s.AnsagePath);

    // The setup is built only after the settings are read, so it carries the configured devices
    // (-1 when the file names none).
    g_setup = Wavduo_DeviceSetup{10, 2048, &SoundProgressCallback, s.OutDevice, s.InDevice};
    wavduo().wavduo_WaveOutInit(&g_setup);
    wavduo().wavduo_WaveInInit(&g_setup);
    return code;
}

std::int32_t WavduoExit()
{
    const std::int32_t code = CloseSoundLibrary();
    SaveSettings();
    return code;
}

std::int32_t CloseSoundLibrary()
{
    const std::int32_t code = wavduo().wavduo_Exit();
    if (code < 0)
        Log_Modul::WriteLog(kDebug, QStringLiteral("WavduoExit: Failed, Reason: ") + QString::number(code));
    // Both device paths are shut down even when wavduo_Exit reports a failure, which is only
    // logged.
    wavduo().wavduo_WaveOutExit();
    wavduo().wavduo_WaveInExit();
    return code;
}

// Returns the settings file when it could not be written, and an empty list on success or when the
// settings were never loaded.
QStringList SaveSettings()
{
    const SoundSettings& s = Sound();
    if (!s.loaded)
        return {};
    const QString file = Settings().SettingsFile;
    mirla::ini::Editor editor(file);
    editor.writeText(kSection, QStringLiteral("DefaultSoundPath"), s.DefaultSoundPath);
    editor.writeText(kSection, QStringLiteral("FreizeichenPath"), s.FreizeichenPath);
    editor.writeText(kSection, QStringLiteral("BesetztPath"), s.BesetztPath);
    editor.writeInt(kSection, QStringLiteral("FormatRecording"), s.FormatRecording);
    editor.writeInt(kSection, QStringLiteral("InDevice"), s.InDevice);
    editor.writeInt(kSection, QStringLiteral("OutDevice"), s.OutDevice);
    if (editor.commit())
        return {};
    Log_Modul::WriteLog(kDebug, QStringLiteral("modDuoSound: ") + file + QStringLiteral(" could not be written"));
    return {file};
}

std::int32_t SoundProgressCallback(const Wavduo_Progress* r, std::int32_t)
{
    if (!r)
        return 0;
    switch (r->Type) {
    case 0:
        // Type 0: the total is A+B and the position is B; for example, A=300 and B=100 give total
        // 400, position 100, which is 25 %. Type 1 sets both to C, which reads as 100 %.
        ProgressTotal.store(r->A + r->B, std::memory_order_relaxed);
        ProgressPosition.store(r->B, std::memory_order_relaxed);
        break;
    case 1:
        ProgressTotal.store(r->C, std::memory_order_relaxed);
        ProgressPosition.store(r->C, std::memory_order_relaxed);
        break;
    case 3: // the recording ended early: its file could not be written
        g_recordRefused.store(true);
        break;
    case 2: // a device that cannot be opened or does not answer; the library tells it once
    case 4: // a player or recorder left in a device that does not answer; once each
    {
        QString line = QStringLiteral("wavduo: ") +
            QString::fromUtf8(r->Text, static_cast<qsizetype>(strnlen(r->Text, sizeof r->Text)));
        if (r->Type == 4)
            line +=
                QStringLiteral(" (%1 left, at most %2 before its sounds are no longer started)").arg(r->A).arg(r->B);
        Log_Modul::WriteLog(kDebug, line);
        // Only a type 2 record whose A is 1 also tells the user; every type 2 or 4 record is
        // logged.
        if (r->Type == 2 && r->A == 1)
            TellSoundDeviceSilent();
        break;
    }
    default:
        break;
    }
    return 0;
}

bool TakeRecordRefused() { return g_recordRefused.exchange(false); }

void TellSoundDeviceSilent()
{
    static std::atomic<bool> told{false};
    // The exchange lets the message through at most once per run, however many threads report it;
    // the window is opened on the user-interface thread through PostView.
    if (told.exchange(true))
        return;
    mirla::ui::PostView([] { mirla::prompt().showMessageWindow(modLanguage::GetLangString(kSoundDeviceSilentText)); });
}

std::int32_t SndPlayFile(const QString& name)
{
    // Stopping first makes the new file replace whatever is playing instead of failing against it.
    wavduo().wavduo_WaveOutStop();
    return wavduo().wavduo_WaveOutStart(fileBytes(GetSoundPath(name)).constData());
}

std::int32_t SndPlayFileLoop(const QString& name, std::int32_t repeat)
{
    wavduo().wavduo_WaveOutStop();
    return wavduo().wavduo_WaveOutLoopStart(fileBytes(GetSoundPath(name)).constData(), repeat);
}

std::int32_t SndPlayStop() { return wavduo().wavduo_WaveOutStop(); }

std::int32_t SndRecordFile(const QString& name)
{
    // Unlike playback, recording does not stop a running recording first; the format comes from
    // the published settings.
    return wavduo().wavduo_WaveInStart(fileBytes(GetSoundPath(name)).constData(), CallSound()->FormatRecording);
}

std::int32_t SndRecordStop() { return wavduo().wavduo_WaveInStop(); }

QString SndGetFormatText(const QString& name)
{
    Wavduo_Format f;
    std::int32_t code = 0;
    readFormat(name, f, code);
    return QString::fromLatin1(f.Description, static_cast<qsizetype>(strnlen(f.Description, 127)));
}

double SndGetDuration(const QString& name)
{
    Wavduo_Format f;
    std::int32_t code = 0;
    if (!readFormat(name, f, code))
        return 0;
    // The length is DataLength divided by bytes per second: 16000 data bytes with BlockAlign 2 at
    // 8000 Hz give 1.0 s. A zero rate or a failed read gives 0.
    const double perSecond = static_cast<double>(f.BlockAlign) * static_cast<double>(f.SamplesPerSec);
    return perSecond == 0 ? 0 : f.DataLength / perSecond;
}

ProgressView CurrentProgress()
{
    ProgressView v;
    v.total = ProgressTotal.load(std::memory_order_relaxed);
    v.position = ProgressPosition.load(std::memory_order_relaxed);
    v.percent = v.total <= 0 ? 0.0f : static_cast<float>(v.position) / static_cast<float>(v.total) * 100.0f;
    return v;
}

// Only a leading "/" counts as absolute here, while GetAnsagePath decides with IsFullPath.
bool IsAbsolutePath(const QString& path) { return path.startsWith(QLatin1Char('/')); }

QString GetSoundPath(const QString& name)
{
    if (IsAbsolutePath(name))
        return name;
    return modPathModify::ResolveRelativePath(name, CallSound()->DefaultSoundPath);
}

QString GetAnsagePath(const QString& name)
{
    if (modPathModify::IsFullPath(name))
        return name;
    return modPathModify::ResolveRelativePath(name, CallSound()->AnsagePath);
}

bool SndFileExists(QString& path)
{
    // The caller's name is replaced with the resolved path even when the file turns out to be
    // missing.
    path = GetSoundPath(path);
    return basCommon::FileExists(path);
}

QString MakeSoundPathRelative(const QString& path)
{
    return modPathModify::MakeRelativePath(path, CallSound()->DefaultSoundPath);
}

QString MakeUniqueSoundFileName(const QString& baseName, bool withDateAndTime)
{
    return modPathModify::MakeUniqueFileName(baseName, QStringLiteral(".wav"), CallSound()->DefaultSoundPath,
                                             withDateAndTime ? -1 : 0);
}

QString WaveFormatName(std::int32_t code)
{
    static const char* const kRates[] = {"8,000", "11,025", "22,050", "44,100"};
    // Codes 1 to 16 map through i = code − 1: i / 4 picks the rate, bit 1 picks 16 or 8 bits and
    // bit 0 picks stereo or mono. Code 3 gives i = 2, which is "PCM 8,000 kHz; 16 Bit; Mono", the
    // same code as FormatRecording's default.
    if (code >= 1 && code <= 16) {
        const int i = code - 1;
        return QStringLiteral("PCM %1 kHz; %2 Bit; %3")
            .arg(QLatin1String(kRates[i / 4]), (i & 2) ? QStringLiteral("16") : QStringLiteral("8"),
                 (i & 1) ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
    }
    if (code == 17)
        return QStringLiteral("CCITT A-Law 8,000 kHz; 8 Bit; Mono");
    return QStringLiteral("unbekanntes Soundformat");
}

QList<ListEntry> RecordFormatEntries() { return {{WaveFormatName(3), 3}, {WaveFormatName(17), 17}}; }

namespace {

template <typename Caps, typename Get> QList<ListEntry> deviceEntries(Get get)
{
    QList<ListEntry> list;
    Caps caps{};
    // Device -1 is asked for first and listed with value -1; asking for -2 gives the number of
    // devices, and a negative count lists none.
    if (get(-1, &caps) >= 0)
        list.append({QString::fromLocal8Bit(caps.szPname, static_cast<qsizetype>(strnlen(caps.szPname, 32))), -1});
    const std::int32_t count = get(-2, &caps);
    for (std::int32_t d = 0; d < count; ++d) {
        // Cleared for each device so a failed or short answer never shows the previous device's
        // name; devices whose query fails are skipped but keep their index as the entry's value.
        std::memset(&caps, 0, sizeof caps);
        if (get(d, &caps) < 0)
            continue;
        list.append({QString::fromLocal8Bit(caps.szPname, static_cast<qsizetype>(strnlen(caps.szPname, 32))), d});
    }
    return list;
}

} // namespace

QList<ListEntry> WaveOutDeviceEntries()
{
    return deviceEntries<Wavduo_OutCaps>(
        [](std::int32_t d, Wavduo_OutCaps* c) { return wavduo().wavduo_GetOutDevCaps(d, c); });
}

QList<ListEntry> WaveInDeviceEntries()
{
    return deviceEntries<Wavduo_InCaps>(
        [](std::int32_t d, Wavduo_InCaps* c) { return wavduo().wavduo_GetInDevCaps(d, c); });
}

} // namespace modDuoSound

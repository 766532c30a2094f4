// Local sound on a journalling wavduo: settings, name resolution, playback
// order, file information, progress and the lists.
#include "fixture.h"

#include "calls/testing/fakewavduo.h"
#include "calls/widgets/soundwidgets.h"

#include "common/inifile.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

namespace mirla::calls::testing {
namespace {

// Installs a FakeWavduo through setWavduo, so modDuoSound's calls land in the fake's journal.
// TearDown removes it, and wavduo() then falls back to the bound library.
class LocalSound : public CallWorld {
protected:
    void SetUp() override
    {
        CallWorld::SetUp();
        setWavduo(&sound);
    }
    void TearDown() override
    {
        setWavduo(nullptr);
        CallWorld::TearDown();
    }
    // Reads back one key of the Sound section from the settings file, to check what WavduoExit
    // wrote.
    QString ini(const char* key) const
    {
        return mirla::ini::readString(Settings().SettingsFile, QStringLiteral("Sound"), QLatin1String(key));
    }
    FakeWavduo sound;
};

TEST_F(LocalSound, DefaultsWithoutASectionAndAllKeysWrittenAtTheEnd)
{
    // Without a Sound section, init uses defaults under the program folder and creates both
    // folders. It sets up output with 10 buffers of 2048 and the default device -1.
    ASSERT_EQ(modDuoSound::WavduoInit(), 0);
    const auto& s = modDuoSound::Sound();
    EXPECT_EQ(s.DefaultSoundPath, folder.folder() + QStringLiteral("sound/"));
    EXPECT_EQ(s.AnsagePath, folder.folder() + QStringLiteral("Ansage/"));
    EXPECT_EQ(s.FreizeichenPath, QStringLiteral("frei.wav"));
    EXPECT_EQ(s.BesetztPath, QStringLiteral("besetzt.wav"));
    EXPECT_EQ(s.FormatRecording, 3);
    EXPECT_EQ(s.InDevice, -1);
    EXPECT_EQ(s.OutDevice, -1);
    EXPECT_TRUE(QDir(s.DefaultSoundPath).exists());
    EXPECT_TRUE(QDir(s.AnsagePath).exists());
    EXPECT_EQ(sound.setup.BufferCount, 10);
    EXPECT_EQ(sound.setup.BufferSize, 2048);
    EXPECT_EQ(sound.setup.OutDevice, -1);
    EXPECT_NE(sound.setup.Callback, nullptr);

    // The fake returns -7 for wavduo_Exit. WavduoExit passes that code on and logs it, yet still
    // writes every Sound key. Wave-in is shut down last.
    sound.codes["wavduo_Exit"] = -7;
    EXPECT_EQ(modDuoSound::WavduoExit(), -7);
    EXPECT_TRUE(debugLog().contains(QStringLiteral("WavduoExit: Failed, Reason: -7")));
    EXPECT_EQ(ini("DefaultSoundPath"), s.DefaultSoundPath);
    EXPECT_EQ(ini("FreizeichenPath"), QStringLiteral("frei.wav"));
    EXPECT_EQ(ini("BesetztPath"), QStringLiteral("besetzt.wav"));
    EXPECT_EQ(ini("FormatRecording"), QStringLiteral("3"));
    EXPECT_EQ(ini("InDevice"), QStringLiteral("-1"));
    EXPECT_EQ(ini("OutDevice"), QStringLiteral("-1"));
    const auto j = sound.journal();
    EXPECT_EQ(j.back(), "wavduo_WaveInExit");
}

// Bare names and subpaths go under the given folder, and absolute paths stay as they are. "../"
// resolves against the folder's parent: "/p/sound/" + "../up.wav" gives "/p/up.wav".
TEST_F(LocalSound, NameResolution)
{
    auto& s = modDuoSound::Sound();
    s.DefaultSoundPath = QStringLiteral("/p/sound/");
    s.AnsagePath = QStringLiteral("/p/Ansage/");
    struct Case {
        const char* name;
        const char* sound;
        const char* ansage;
    } cases[] = {
        {"ring.wav", "/p/sound/ring.wav", "/p/Ansage/ring.wav"},
        {"/abs/x.wav", "/abs/x.wav", "/abs/x.wav"},
        {"../up.wav", "/p/up.wav", "/p/up.wav"},
        {"sub/y.wav", "/p/sound/sub/y.wav", "/p/Ansage/sub/y.wav"},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(modDuoSound::GetSoundPath(QLatin1String(t.name)), QLatin1String(t.sound)) << t.name;
        EXPECT_EQ(modDuoSound::GetAnsagePath(QLatin1String(t.name)), QLatin1String(t.ansage)) << t.name;
    }
    // Strips the sound folder prefix back off.
    EXPECT_EQ(modDuoSound::MakeSoundPathRelative(QStringLiteral("/p/sound/Msg1.wav")), QStringLiteral("Msg1.wav"));
}

// Each playback start is preceded by a WaveOutStop. The recording start has no stop before it. It
// passes the full path and the recording format code 3.
TEST_F(LocalSound, PlaybackStopsTheRunningOneFirst)
{
    modDuoSound::SndPlayFile(QStringLiteral("a.wav"));
    modDuoSound::SndPlayFileLoop(QStringLiteral("b.wav"), 100);
    modDuoSound::SndRecordFile(QStringLiteral("c.wav"));
    const std::string base = (folder.folder() + QStringLiteral("sound/")).toStdString();
    EXPECT_EQ(sound.journal(),
              (std::vector<std::string>{"wavduo_WaveOutStop", "wavduo_WaveOutStart " + base + "a.wav",
                                        "wavduo_WaveOutStop", "wavduo_WaveOutLoopStart " + base + "b.wav 100",
                                        "wavduo_WaveInStart " + base + "c.wav 3"}));
}

// Duration is DataLength / (SamplesPerSec × BlockAlign): 24000 / (8000 × 2) = 1.5 seconds.
TEST_F(LocalSound, FileInformation)
{
    std::strcpy(sound.format.Description, "PCM 8,000 kHz; 16 Bit; Mono");
    sound.format.SamplesPerSec = 8000;
    sound.format.BlockAlign = 2;
    sound.format.DataLength = 24000;
    EXPECT_EQ(modDuoSound::SndGetFormatText(QStringLiteral("x.wav")), QStringLiteral("PCM 8,000 kHz; 16 Bit; Mono"));
    EXPECT_DOUBLE_EQ(modDuoSound::SndGetDuration(QStringLiteral("x.wav")), 1.5);
    // A zero BlockAlign yields 0 rather than a division by zero.
    sound.format.BlockAlign = 0;
    EXPECT_DOUBLE_EQ(modDuoSound::SndGetDuration(QStringLiteral("x.wav")), 0);
    // A failing GetWaveFormat also yields 0, even with a valid BlockAlign.
    sound.codes["wavduo_GetWaveFormat"] = -1;
    sound.format.BlockAlign = 2;
    EXPECT_DOUBLE_EQ(modDuoSound::SndGetDuration(QStringLiteral("x.wav")), 0);
}

// Known codes map to their format text. Codes outside the table, such as 0 and 18, get the
// unknown-format text.
TEST(SoundNames, RecordingFormats)
{
    struct Case {
        int code;
        const char* name;
    } cases[] = {{1, "PCM 8,000 kHz; 8 Bit; Mono"},      {3, "PCM 8,000 kHz; 16 Bit; Mono"},
                 {6, "PCM 11,025 kHz; 8 Bit; Stereo"},   {12, "PCM 22,050 kHz; 16 Bit; Stereo"},
                 {16, "PCM 44,100 kHz; 16 Bit; Stereo"}, {17, "CCITT A-Law 8,000 kHz; 8 Bit; Mono"},
                 {0, "unbekanntes Soundformat"},         {18, "unbekanntes Soundformat"}};
    for (const Case& t : cases)
        EXPECT_EQ(modDuoSound::WaveFormatName(t.code), QString::fromUtf8(t.name)) << t.code;
}

// The widgets need a QApplication.
TEST_F(LocalSound, ProgressAndListsOnTheWindows)
{
    int argc = 0;
    QApplication app(argc, nullptr);
    QProgressBar bar;
    QLabel total, position;
    Wavduo_Progress p{};
    p.Type = 0;
    p.A = 0;
    p.B = 0;
    // With A and B both zero there is no total, so the bar stays at 0.
    modDuoSound::SoundProgressCallback(&p, 0);
    modDuoSound::SndShowProgress(&bar, &total, &position);
    EXPECT_EQ(bar.value(), 0); // no total
    // Type 0 shows total A + B = 400 and position B = 100, so the bar reads 100 / 400 = 25.
    p.A = 300;
    p.B = 100;
    modDuoSound::SoundProgressCallback(&p, 0);
    modDuoSound::SndShowProgress(&bar, &total, &position);
    EXPECT_EQ(bar.value(), 25);
    EXPECT_EQ(total.text(), QStringLiteral("400"));
    EXPECT_EQ(position.text(), QStringLiteral("100"));
    // Type 1 with C = 5000 fills the bar to 100. Null labels are accepted and skipped.
    p.Type = 1;
    p.C = 5000;
    modDuoSound::SoundProgressCallback(&p, 0);
    modDuoSound::SndShowProgress(&bar, nullptr, nullptr);
    EXPECT_EQ(bar.value(), 100);

    // Filling replaces the old item. Only two recording formats are offered, codes 3 and 17.
    QComboBox combo;
    combo.addItem(QStringLiteral("old"));
    modDuoSound::FillRecordFormatCombo(&combo);
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemData(0).toInt(), 3);
    EXPECT_EQ(combo.itemData(1).toInt(), 17);
    // With no devices reported, only the default device -1 is listed.
    modDuoSound::FillWaveOutDeviceCombo(&combo);
    ASSERT_EQ(combo.count(), 1); // only the default device
    EXPECT_EQ(combo.itemData(0).toInt(), -1);
    sound.outDevices = 2;
    // The in-device list holds the default plus two devices. Its third entry is device 1, labelled
    // "in 1".
    modDuoSound::FillWaveInDeviceCombo(&combo);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemData(2).toInt(), 1);
    EXPECT_EQ(combo.itemText(2), QStringLiteral("in 1"));
}

} // namespace
} // namespace mirla::calls::testing

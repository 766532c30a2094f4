// The answering machine's windows, driven offscreen: the settings dialog, the
// play and record window and the volume window.
#include "calls/tests/fixture.h"
#include "calls/testing/fakewavduo.h"
#include "frmeintragabcapi.h"
#include "frmplayrecord.h"

#include "common/formatservice.h"
#include "common/inifile.h"
#include "common/services.h"
#include "common/testing/fakeservices.h"
#include "common/testing/filesizelimit.h"
#include "common/writenotice.h"

#include <ctldateiauswahl.h>
#include <ctlnummertext.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace mirla::calls::testing {
namespace {

using FakeEditor = mirla::testing::FakeConfigEditor;

// Looks a child up by object name; a missing one fails the test, names the missing control, and
// still returns null.
template <typename W> W* child(QWidget* w, const char* name)
{
    W* c = w->findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Saves a window's picture for a look by eye (MIRLA_SCREENSHOTS names the
// folder).
void snapshot(QWidget* w, const char* name)
{
    // Saves the picture only when MIRLA_SCREENSHOTS is set and not empty.
    const QString dir = qEnvironmentVariable("MIRLA_SCREENSHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
}

class AbWindows : public CallWorld {
protected:
    void SetUp() override
    {
        // Row 2 gets no MSN, so the answering-machine list leaves it out and row 3 comes second;
        // ansage.wav exists for the existence checks.
        CallWorld::SetUp();
        setWavduo(&sound);
        Services().configEditor = &editor;
        QDir().mkpath(modDuoSound::Sound().DefaultSoundPath);
        first->strMSN(1, QStringLiteral("5551"));
        first->strMSN(3, QStringLiteral("5553"));
        writeFile(QStringLiteral("ansage.wav"));
    }
    void TearDown() override
    {
        setWavduo(nullptr);
        CallWorld::TearDown();
    }
    void writeFile(const QString& name)
    {
        QFile f(modDuoSound::Sound().DefaultSoundPath + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Four bytes are enough, since only whether the file exists is checked.
        f.write("RIFF");
    }
    std::string soundPath(const char* name) const
    {
        return (modDuoSound::Sound().DefaultSoundPath + QLatin1String(name)).toStdString();
    }
    // Counts the journal lines that start with prefix; rfind(prefix, 0) == 0 is a starts-with
    // test.
    int soundCount(const std::string& prefix) const
    {
        auto j = sound.journal();
        return static_cast<int>(
            std::count_if(j.begin(), j.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    FakeWavduo sound;
    FakeEditor editor;
};

// The tag, not the text, names the row.
mirla::config::ListItem rowItem(int row) { return {QString::number(row) + QStringLiteral(":  x"), {}, row, {}}; }

TEST_F(AbWindows, SettingsDialogStoresOnOkOnly)
{
    first->intCAPIABOn(3, 1);
    first->intCAPIABRufanzahl(3, 4);
    first->intCAPIABAufnahmezeit(3, 60);
    first->strCAPIABFile(3, QStringLiteral("ansage.wav"));
    frmEintragABCapi d;
    d.show();
    // The row is the item's tag: row 2 is missing from the list, so row 3
    // stands second.
    d.Set_Values(first, rowItem(3));
    snapshot(&d, "frmEintragABCapi.png");
    EXPECT_EQ(child<QLineEdit>(&d, "txtMSNNr")->text(), QStringLiteral("3"));
    EXPECT_EQ(child<QLineEdit>(&d, "txtMSN")->text(), QStringLiteral("5553"));
    EXPECT_FALSE(child<QLineEdit>(&d, "txtMSN")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(&d, "txtMSNNr")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(&d, "chkABON")->isChecked());
    EXPECT_EQ(child<ctlNummerText>(&d, "ctlAnzRufsignale")->Value(), 4);

    // Cancel after changes stores nothing.
    child<QCheckBox>(&d, "chkMithören")->setChecked(true);
    // The box takes at most 5000, so 9999 is clamped to 5000.
    child<ctlNummerText>(&d, "ctlMaxTime")->SetValue(9999);
    EXPECT_EQ(child<ctlNummerText>(&d, "ctlMaxTime")->Value(), 5000);
    d.cmdCancel_Click();
    // Cancel stores nothing and asks the editor for no refresh.
    EXPECT_EQ(first->intCAPIABMithören(3), 0);
    EXPECT_EQ(first->intCAPIABAufnahmezeit(3), 60);
    EXPECT_EQ(editor.refreshes, 0);

    struct Case {
        const char* file;
        int on;
    } cases[] = {{"ansage.wav", 1}, {"", 0}, {"fehlt.wav", 0}};
    for (const Case& c : cases) {
        d.show();
        d.Set_Values(first, rowItem(3));
        child<QCheckBox>(&d, "chkABON")->setChecked(true);
        child<ctlNummerText>(&d, "ctlAnzRufsignale")->SetValue(25);
        child<QCheckBox>(&d, "chkMithören")->setChecked(true);
        child<ctlDateiAuswahl>(&d, "ctlAnsage")->SetFilePath(QString::fromLatin1(c.file));
        d.cmdOK_Click();
        EXPECT_EQ(first->intCAPIABOn(3), c.on) << c.file;
        EXPECT_EQ(first->strCAPIABFile(3), QString::fromLatin1(c.file));
        // 25 rings are clamped to the box's maximum of 20.
        EXPECT_EQ(first->intCAPIABRufanzahl(3), 20);
        EXPECT_EQ(first->intCAPIABMithören(3), 1);
        EXPECT_FALSE(d.isVisible());
    }
    // Three OKs give three refreshes; the one Cancel gives none.
    EXPECT_EQ(editor.refreshes, 3);
    EXPECT_GE(editor.focus, 1);
}

// OK writes the machine's settings into the configuration's file at once: a
// ring count changed from 0 to 3 outlives a crash right after it. On a disk
// that takes nothing more, OK tells which file could not be written, and the
// file keeps what it held.
TEST_F(AbWindows, SettingsDialogOkWritesTheFileAtOnceOrTellsItCannot)
{
    // With the settings file marked as loaded, OK writes to the file.
    Settings().SettingsFileLoaded = true;
    const QString file = folder.folder() + QStringLiteral("KonfMirla");
    auto rings = [&file] {
        return mirla::ini::readString(file, QStringLiteral("MSN"), QStringLiteral("intCAPIABRufanzahl3"));
    };
    first->strCAPIABFile(3, QStringLiteral("ansage.wav"));
    frmEintragABCapi d;
    d.show();
    d.Set_Values(first, rowItem(3));
    child<ctlNummerText>(&d, "ctlAnzRufsignale")->SetValue(3);
    QTest::mouseClick(child<QPushButton>(&d, "cmdOK"), Qt::LeftButton);
    EXPECT_EQ(rings(), QStringLiteral("3"));
    EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).isEmpty());

    const QByteArray kept = mirla::testing::readFileBytes(file);
    // Runs the second OK under a file size limit of 100, so the write fails; the result must be
    // present and true.
    const auto told = mirla::testing::runWithFileSizeLimit(100, [&] {
        d.show();
        d.Set_Values(first, rowItem(3));
        child<ctlNummerText>(&d, "ctlAnzRufsignale")->SetValue(7);
        QTest::mouseClick(child<QPushButton>(&d, "cmdOK"), Qt::LeftButton);
        const QStringList texts = prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message);
        // The value is kept in memory, one message names the file, the file's bytes are unchanged,
        // and the dialog has closed.
        return first->intCAPIABRufanzahl(3) == 7 && texts.size() == 1 && texts[0] == mirla::writenotice::Text(file) &&
            mirla::testing::readFileBytes(file) == kept && !d.isVisible();
    });
    EXPECT_EQ(told, std::optional<bool>(true));
    Settings().SettingsFileLoaded = false;
}

TEST_F(AbWindows, SettingsDialogKeepsStoredValuesItsControlsCannotShow)
{
    // Values from a configuration file the controls cannot show: counts
    // beyond the boxes' ranges (0..20 rings, 0..5000 s), switches other than
    // 0 and 1 (the machine is on only at 1), an announcement stored with its
    // whole path, which the chooser shows relative to the sound folder. A
    // control the user leaves alone keeps its stored value.
    const QString announcement = modDuoSound::Sound().DefaultSoundPath + QStringLiteral("ansage.wav");
    struct Case {
        const char* typedRings; // nullptr: left alone
        int rings;
    } cases[] = {{nullptr, 30}, {"12", 12}};
    for (const Case& c : cases) {
        first->intCAPIABOn(3, -1);
        first->intCAPIABRufanzahl(3, 30);
        first->intCAPIABAufnahmezeit(3, 6000);
        first->intCAPIABMithören(3, 2);
        first->strCAPIABFile(3, announcement);
        frmEintragABCapi d;
        d.show();
        d.Set_Values(first, rowItem(3));
        // A whole path inside the sound folder is shown relative to it.
        EXPECT_EQ(child<ctlDateiAuswahl>(&d, "ctlAnsage")->FilePath(), QStringLiteral("ansage.wav"));
        if (c.typedRings) {
            QLineEdit* box = child<ctlNummerText>(&d, "ctlAnzRufsignale")->TextBox();
            box->selectAll();
            QTest::keyClicks(box, QString::fromLatin1(c.typedRings));
        }
        QTest::mouseClick(child<QPushButton>(&d, "cmdOK"), Qt::LeftButton);
        const char* what = c.typedRings ? c.typedRings : "alone";
        EXPECT_EQ(first->intCAPIABRufanzahl(3), c.rings) << what;
        EXPECT_EQ(first->intCAPIABAufnahmezeit(3), 6000) << what;
        // The switch stays −1, although the check box can only be on or off.
        EXPECT_EQ(first->intCAPIABOn(3), -1) << what;
        EXPECT_EQ(first->intCAPIABMithören(3), 2) << what;
        EXPECT_EQ(first->strCAPIABFile(3), announcement) << what;
    }
}

TEST_F(AbWindows, SettingsDialogNeverWritesARemovedConfiguration)
{
    // The second configuration is created here and removed before OK.
    mirla::config::clsConfig* gone = Configs->Add(QStringLiteral("Tag"), QStringLiteral("Konfig2.txt"));
    frmEintragABCapi d;
    d.show();
    d.Set_Values(gone, rowItem(1));
    child<ctlNummerText>(&d, "ctlAnzRufsignale")->SetValue(7);
    // Once the configuration is removed, OK writes nothing and gives no refresh, yet still closes.
    Configs->Remove(2);
    d.cmdOK_Click();
    EXPECT_EQ(editor.refreshes, 0);
    EXPECT_FALSE(d.isVisible());
}

TEST_F(AbWindows, PlayWindowForARecordingPlaysAtOnce)
{
    sound.format.BlockAlign = 2;
    sound.format.SamplesPerSec = 8000;
    // 2 bytes per block at 8000 blocks per second is 16000 bytes a second, so 16000 × 125 + 4000
    // bytes last 125.25 s.
    sound.format.DataLength = 16000 * 125 + 4000; // 125.25 s
    frmPlayRecord w;
    w.strFilePath = QStringLiteral("Msg1.wav");
    w.AutoPlay = true;
    w.show();
    EXPECT_EQ(w.mode(), 1);
    EXPECT_EQ(soundCount("wavduo_WaveOutLoopStart " + soundPath("Msg1.wav") + " 0"), 1);
    // In fixed-file mode the Record button is hidden, but the toolbar's record action still
    // exists.
    EXPECT_FALSE(child<QPushButton>(&w, "cmdRecord")->isVisible());
    EXPECT_TRUE(child<QToolBar>(&w, "tbrSound")->findChild<QAction*>(QStringLiteral("record")));
    EXPECT_FALSE(child<ctlDateiAuswahl>(&w, "ctlFile")->Enabled());
    EXPECT_EQ(child<QLabel>(&w, "lblLengthValue")->text(), frmPlayRecord::LengthText(125.25));
    snapshot(&w, "frmPlayRecord.png");
    w.close();
    // The window is in mode 1 when it closes, so closing stops playback and never stops recording.
    EXPECT_EQ(soundCount("wavduo_WaveOutStop"), 2);
    EXPECT_EQ(soundCount("wavduo_WaveInStop"), 0);
}

TEST_F(AbWindows, PlayWindowForAFileChooserAsksBeforeOverwriting)
{
    QLineEdit box;
    box.setText(QStringLiteral("ansage.wav"));
    frmPlayRecord w;
    w.mctlPathTextControl = &box;
    w.show();
    // Stop before anything started stops recording.
    w.cmdStop_Click();
    EXPECT_EQ(soundCount("wavduo_WaveInStop"), 1);

    // A No to the overwrite question starts nothing; the question names the file with its full
    // path.
    prompt.answers.push_back(mirla::PromptResult::No);
    w.cmdRecord_Click();
    EXPECT_EQ(soundCount("wavduo_WaveInStart"), 0);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().at(0).startsWith(soundPath("ansage.wav").c_str()));
    prompt.answers.push_back(mirla::PromptResult::Yes);
    w.cmdRecord_Click();
    EXPECT_EQ(soundCount("wavduo_WaveInStart " + soundPath("ansage.wav") + " 3"), 1);
    EXPECT_EQ(w.mode(), 2);
    // Play stops the window's own recording first.
    w.cmdPlay_Click();
    EXPECT_EQ(soundCount("wavduo_WaveInStop"), 2);
    EXPECT_EQ(w.mode(), 1);

    child<ctlDateiAuswahl>(&w, "ctlFile")->SetFilePath(QStringLiteral("neu.wav"));
    w.close();
    // Closing writes the chooser's newer name back into the text box.
    EXPECT_EQ(box.text(), QStringLiteral("neu.wav"));
}

// However the user closes the window, its close steps run: the running
// recording stops and the file name goes back to the caller's text box.
TEST_F(AbWindows, PlayWindowRunsItsCloseStepsOnEveryWayOfClosing)
{
    struct Way {
        const char* name;
        std::function<void(frmPlayRecord&)> close;
    };
    // Escape, the window system's close and close() must all lead to the same close steps.
    const Way ways[] = {
        {"Escape", [](frmPlayRecord&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"close box (window manager)", [](frmPlayRecord& w) { w.windowHandle()->close(); }},
        {"close()", [](frmPlayRecord& w) { w.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The journal is cleared for each way, so each way must log exactly one recording stop.
        sound.clearJournal();
        QLineEdit box;
        box.setText(QStringLiteral("ansage.wav"));
        frmPlayRecord w;
        w.mctlPathTextControl = &box;
        w.show();
        w.activateWindow();
        // The window must be active so that Escape has a focus widget to go to.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        child<ctlDateiAuswahl>(&w, "ctlFile")->SetFilePath(QStringLiteral("neu.wav"));
        QTest::mouseClick(child<QPushButton>(&w, "cmdRecord"), Qt::LeftButton);
        ASSERT_EQ(soundCount("wavduo_WaveInStart " + soundPath("neu.wav")), 1);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        way.close(w);
        QApplication::processEvents();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(soundCount("wavduo_WaveInStop"), 1);
        EXPECT_EQ(box.text(), QStringLiteral("neu.wav"));
    }
}

TEST(PlayWindowTexts, LengthFollowsTheFormatServiceLocale)
{
    struct Case {
        QLocale::Language language;
        double seconds;
        const char* text;
    } cases[] = {{QLocale::German, 125.3, "00.125 sec"},
                 {QLocale::English, 125.3, "00,125 sec"},
                 {QLocale::German, 0, "00.000 sec"},
                 {QLocale::German, 1234567, "1.234.567 sec"}};
    for (const Case& c : cases) {
        const mirla::FormatService f(
            QLocale(c.language, c.language == QLocale::German ? QLocale::Germany : QLocale::UnitedStates));
        mirla::setFormats(&f);
        EXPECT_EQ(frmPlayRecord::LengthText(c.seconds), QString::fromUtf8(c.text));
        mirla::setFormats(nullptr);
    }
}

TEST_F(AbWindows, VolumeSlidersCoverTheWholeRange)
{
    // The fake reports the full input volume, so the input slider should reach position 0.
    sound.codes["wavduo_GetInVolume"] = 65535;
    frmVolumeControl* w = frmVolumeControl::ShowAt(nullptr, QPoint(10, 20));
    QSlider* out = child<QSlider>(w, "sliOutVolume");
    QSlider* in = child<QSlider>(w, "sliInVolume");
    // The mixer answers on its own thread; the window takes it at its next tick.
    for (int i = 0; i < 250 && in->value() != 0; ++i)
        QTest::qWait(20);
    EXPECT_EQ(in->value(), 0); // full microphone volume at the top
    // No mixer in the test: a volume of 0 puts the output slider at the bottom.
    EXPECT_EQ(out->value(), 65535);
    EXPECT_EQ(out->maximum(), 65535);
    EXPECT_EQ(in->pageStep(), 10000);
    snapshot(w, "frmVolumeControl.png");
    // Position 64535 means volume 65535 − 64535 = 1000.
    in->setValue(65535 - 1000);
    for (int i = 0; i < 250 && soundCount("wavduo_SetInVolume") == 0; ++i)
        QTest::qWait(20);
    EXPECT_EQ(soundCount("wavduo_SetInVolume 1000"), 1);
    w->close();
}

} // namespace
} // namespace mirla::calls::testing

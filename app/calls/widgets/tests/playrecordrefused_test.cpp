// A recording the disk refuses in the play and record window: it ends, the
// user reads which file could not be written, and the labels show the file as
// it is on disk, not the bytes the recording counted.
#include "calls/tests/fixture.h"
#include "calls/testing/fakewavduo.h"
#include "frmplayrecord.h"

#include "common/language.h"

#include <ctldateiauswahl.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace mirla::calls::testing {
namespace {

template <typename W> W* child(QWidget* w, const char* name)
{
    W* c = w->findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

class PlayWindowRecordingRefused : public CallWorld {
protected:
    void SetUp() override
    {
        CallWorld::SetUp();
        setWavduo(&sound);
        QDir().mkpath(modDuoSound::Sound().DefaultSoundPath);
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'x')); // the announcement recorded before
    }
    void TearDown() override
    {
        setWavduo(nullptr);
        CallWorld::TearDown();
    }
    QString path() const { return modDuoSound::Sound().DefaultSoundPath + QStringLiteral("ansage.wav"); }
    int soundCount(const std::string& prefix) const
    {
        auto j = sound.journal();
        return static_cast<int>(
            std::count_if(j.begin(), j.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    // What the library's recording thread reports: bytes it counted, then the
    // end of a recording whose file could not be written.
    static void libraryReports(std::int32_t counted, bool refused)
    {
        Wavduo_Progress p{};
        p.Type = 1;
        p.C = counted;
        modDuoSound::SoundProgressCallback(&p, 0);
        if (refused) {
            p.Type = 3;
            modDuoSound::SoundProgressCallback(&p, 0);
        }
    }
    // Opens the window from a file chooser and starts recording over the
    // announcement with a click, answering Yes to the overwrite question.
    void startRecording(frmPlayRecord& w)
    {
        w.mctlPathTextControl = &box;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        prompt.answers.push_back(mirla::PromptResult::Yes);
        QTest::mouseClick(child<QPushButton>(&w, "cmdRecord"), Qt::LeftButton);
        ASSERT_EQ(soundCount("wavduo_WaveInStart " + path().toStdString()), 1);
        ASSERT_EQ(messages().size(), 1); // the overwrite question
        prompt.calls.clear();
    }
    QString toldText() const { return modLanguage::GetLangString(1325) + QLatin1Char('\n') + path(); }

    FakeWavduo sound;
    QLineEdit box;
};

TEST_F(PlayWindowRecordingRefused, AWriteRefusedOnTheWayEndsTheRecordingAndIsTold)
{
    box.setText(QStringLiteral("ansage.wav"));
    frmPlayRecord w;
    startRecording(w);
    libraryReports(1221113856, true);
    // The window learns it at its next progress tick.
    for (int i = 0; i < 100 && messages().isEmpty(); ++i)
        QTest::qWait(20);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages().at(0), toldText());
    EXPECT_FALSE(modLanguage::GetLangString(1325).isEmpty());
    // The recording thread is collected; the labels tell the file on disk.
    EXPECT_EQ(soundCount("wavduo_WaveInStop"), 1);
    EXPECT_EQ(child<QLabel>(&w, "lblSizeValue")->text(), QStringLiteral("5000"));
    EXPECT_EQ(child<QLabel>(&w, "lblPositionValue")->text(), QStringLiteral("5000"));

    // Stop and the close box afterwards tell nothing more.
    sound.codes["wavduo_WaveInStop"] = WAVDUO_ERR_STATE;
    QTest::mouseClick(child<QPushButton>(&w, "cmdStop"), Qt::LeftButton);
    w.close();
    EXPECT_EQ(messages().size(), 1);
}

// A recording whose end cannot be completed (the last write, the sync or
// the rename refused) is told when the user stops it, however that happens.
TEST_F(PlayWindowRecordingRefused, AnEndThatCannotBeCompletedIsToldAtStop)
{
    struct Way {
        const char* name;
        void (*stop)(frmPlayRecord&);
    };
    const Way ways[] = {
        {"Stop", [](frmPlayRecord& w) { QTest::mouseClick(child<QPushButton>(&w, "cmdStop"), Qt::LeftButton); }},
        {"Play", [](frmPlayRecord& w) { QTest::mouseClick(child<QPushButton>(&w, "cmdPlay"), Qt::LeftButton); }},
        {"Escape", [](frmPlayRecord&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        sound.clearJournal();
        sound.codes["wavduo_WaveInStop"] = WAVDUO_ERR_IO;
        box.setText(QStringLiteral("ansage.wav"));
        frmPlayRecord w;
        startRecording(w);
        libraryReports(64000, false);
        way.stop(w);
        ASSERT_EQ(messages().size(), 1);
        EXPECT_EQ(messages().at(0), toldText());
        EXPECT_EQ(child<QLabel>(&w, "lblSizeValue")->text(), QStringLiteral("5000"));
        // The library has nothing left to stop.
        sound.codes["wavduo_WaveInStop"] = WAVDUO_ERR_STATE;
        w.close();
        EXPECT_EQ(messages().size(), 1);
        prompt.calls.clear();
    }
}

// A file that cannot be written from the start (a full disk, a folder
// without the right) is told at once; a device that cannot record stays
// without a word, as before.
TEST_F(PlayWindowRecordingRefused, AFileThatCannotBeWrittenAtAllIsToldAtTheStart)
{
    sound.codes["wavduo_WaveInStart"] = WAVDUO_ERR_IO;
    sound.codes["wavduo_WaveInStop"] = WAVDUO_ERR_STATE;
    box.setText(QStringLiteral("ansage.wav"));
    frmPlayRecord w;
    w.mctlPathTextControl = &box;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    prompt.answers.push_back(mirla::PromptResult::Yes);
    QTest::mouseClick(child<QPushButton>(&w, "cmdRecord"), Qt::LeftButton);
    ASSERT_EQ(messages().size(), 2);
    EXPECT_EQ(messages().at(1), toldText());
    EXPECT_EQ(child<QLabel>(&w, "lblSizeValue")->text(), QStringLiteral("5000"));
    w.close();
    EXPECT_EQ(messages().size(), 2);

    // A new file typed without its folder is named with the sound folder.
    prompt.calls.clear();
    box.setText(QStringLiteral("neu.wav"));
    frmPlayRecord fresh;
    fresh.mctlPathTextControl = &box;
    fresh.show();
    QTest::mouseClick(child<QPushButton>(&fresh, "cmdRecord"), Qt::LeftButton);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages().at(0),
              modLanguage::GetLangString(1325) + QLatin1Char('\n') + modDuoSound::Sound().DefaultSoundPath +
                  QStringLiteral("neu.wav"));
    EXPECT_EQ(child<QLabel>(&fresh, "lblSizeValue")->text(), QStringLiteral("0"));
    fresh.close();
    box.setText(QStringLiteral("ansage.wav"));

    sound.codes["wavduo_WaveInStart"] = WAVDUO_ERR_DEVICE;
    prompt.calls.clear();
    frmPlayRecord again;
    again.mctlPathTextControl = &box;
    again.show();
    prompt.answers.push_back(mirla::PromptResult::Yes);
    QTest::mouseClick(child<QPushButton>(&again, "cmdRecord"), Qt::LeftButton);
    again.close();
    EXPECT_EQ(messages().size(), 1); // the overwrite question only
}

} // namespace
} // namespace mirla::calls::testing

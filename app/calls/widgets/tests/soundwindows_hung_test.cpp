// The play and record window and the volume window against a sound system
// that never answers (the real sound library, whose default device is a pipe
// nobody reads or a sound server that never replies): every click and key is
// answered at once, the windows close, and what does not answer is told.
#include "calls/tests/fixture.h"
#include "frmplayrecord.h"

#include "common/testing/wavfile.h"
#include "tests/hungsound.h"

#include <ctldateiauswahl.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <functional>
#include <memory>

namespace mirla::calls::testing {
namespace {

using mirla::testing::HungDevice;

// Far above what a click takes, far below what a device that hangs holds.
constexpr qint64 kAnsweredMs = 1000;

template <typename W> W* child(QWidget* w, const char* name)
{
    W* c = w->findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// How long `step` held the windows' thread.
qint64 heldMs(const std::function<void()>& step)
{
    QElapsedTimer t;
    t.start();
    step();
    return t.elapsed();
}

class SoundWindowsOnAHungDevice : public CallWorld, public ::testing::WithParamInterface<HungDevice> {
protected:
    void SetUp() override
    {
        CallWorld::SetUp();
        hung_ = std::make_unique<mirla::testing::HungSound>(
            GetParam(), std::filesystem::path(folder.folder().toStdString()) / "hungsound");
        ASSERT_TRUE(hung_->ok());
        hung_->Use();
        setWavduo(nullptr);
        setWavduoLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        setup_ = Wavduo_DeviceSetup{10, 2048, &modDuoSound::SoundProgressCallback, -1, -1};
        ASSERT_EQ(wavduo().wavduo_Init(), 0);
        wavduo().wavduo_WaveOutInit(&setup_);
        wavduo().wavduo_WaveInInit(&setup_);
        const QString sounds = modDuoSound::Sound().DefaultSoundPath;
        QDir().mkpath(sounds);
        QFile f(sounds + QStringLiteral("ring.wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mirla::testing::WavBytes(QByteArray(16000, '\x10')));
    }
    void TearDown() override
    {
        wavduo().wavduo_Exit();
        hung_.reset(); // what waits in the device goes on and ends
        CallWorld::TearDown();
    }
    int told(const QString& text) const
    {
        return static_cast<int>(debugLog().count(QStringLiteral("wavduo: ") + text));
    }

    std::unique_ptr<mirla::testing::HungSound> hung_;
    Wavduo_DeviceSetup setup_{};
};

TEST_P(SoundWindowsOnAHungDevice, PlayStopPlayRecordAndCloseAreAnsweredAtOnce)
{
    QLineEdit box;
    box.setText(QStringLiteral("ring.wav"));
    frmPlayRecord w;
    w.mctlPathTextControl = &box;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto click = [&](const char* button) {
        return heldMs([&] { QTest::mouseClick(child<QPushButton>(&w, button), Qt::LeftButton); });
    };

    EXPECT_LT(click("cmdPlay"), kAnsweredMs);
    EXPECT_EQ(w.mode(), 1);
    QTest::qWait(700); // the player now waits in the device's open
    EXPECT_LT(click("cmdStop"), kAnsweredMs);
    EXPECT_LT(click("cmdPlay"), kAnsweredMs);
    EXPECT_LT(click("cmdPlay"), kAnsweredMs) << "a second Play while the first waits";
    EXPECT_EQ(told(QStringLiteral("the playback device does not answer")), 1);

    // A recording into a new file: its device does not answer either.
    child<ctlDateiAuswahl>(&w, "ctlFile")->SetFilePath(QStringLiteral("neu.wav"));
    EXPECT_LT(click("cmdRecord"), kAnsweredMs);
    EXPECT_EQ(w.mode(), 2);
    EXPECT_LT(click("cmdStop"), kAnsweredMs);
    EXPECT_TRUE(messages().isEmpty()) << "nothing was recorded, nothing was refused";
    EXPECT_FALSE(QFile::exists(modDuoSound::Sound().DefaultSoundPath + QStringLiteral("neu.wav")));

    // Play again, and close with Escape while the player waits.
    child<ctlDateiAuswahl>(&w, "ctlFile")->SetFilePath(QStringLiteral("ring.wav"));
    EXPECT_LT(click("cmdPlay"), kAnsweredMs);
    QTest::qWait(700);
    EXPECT_LT(heldMs([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }), kAnsweredMs);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(box.text(), QStringLiteral("ring.wav"));
}

TEST_P(SoundWindowsOnAHungDevice, VolumeWindowAnswersAndTellsAMixerThatDoesNot)
{
    const bool mixerHangs = GetParam() == HungDevice::SilentServer;
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        frmVolumeControl* w = nullptr;
        EXPECT_LT(heldMs([&] { w = frmVolumeControl::ShowAt(nullptr, QPoint(10, 20)); }), kAnsweredMs);
        ASSERT_NE(w, nullptr);
        QPointer<frmVolumeControl> alive(w);
        QSlider* out = child<QSlider>(w, "sliOutVolume");
        QSlider* in = child<QSlider>(w, "sliInVolume");
        QLabel* noAnswer = child<QLabel>(w, "lblNoAnswer");
        ASSERT_TRUE(out && in && noAnswer);
        // Every slider step, with the keys and the mouse wheel's page steps.
        for (QSlider* s : {out, in}) {
            s->setFocus();
            for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home})
                EXPECT_LT(heldMs([&] { QTest::keyClick(s, key); }), kAnsweredMs) << key;
        }
        EXPECT_EQ(out->value(), 0) << "Home puts the slider at full volume, whatever the mixer does";
        // A mixer that does not answer is told in the window, as plain text;
        // the window grows upward, its bottom edge where it was opened.
        const QRect opened = w->frameGeometry();
        for (int i = 0; i < 150 && mixerHangs && !noAnswer->isVisible(); ++i)
            QTest::qWait(20);
        EXPECT_EQ(noAnswer->isVisible(), mixerHangs);
        if (mixerHangs) {
            // In the user's language (English here).
            EXPECT_EQ(noAnswer->text(), QStringLiteral("The mixer does not answer."));
            EXPECT_EQ(noAnswer->textFormat(), Qt::PlainText);
            EXPECT_GT(w->frameGeometry().height(), opened.height());
        }
        EXPECT_EQ(w->frameGeometry().left(), opened.left());
        EXPECT_EQ(w->frameGeometry().bottom(), opened.bottom());
        EXPECT_EQ(out->value(), 0) << "a slider moved by the user keeps its place";
        EXPECT_LT(heldMs([&] { w->close(); }), kAnsweredMs);
        QApplication::processEvents();
        EXPECT_TRUE(alive.isNull() || !w->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, SoundWindowsOnAHungDevice,
                         ::testing::Values(HungDevice::Fifo, HungDevice::SilentServer),
                         [](const auto& p) { return std::string(mirla::testing::HungDeviceName(p.param)); });

} // namespace
} // namespace mirla::calls::testing

/*
 * Tests ctlDateiAuswahl, a path box with browse and play buttons, against fakes. FakeDialogBackend
 * answers the file and folder dialogs, PlayWindowFake stands in for call handling and is installed
 * through ScopedServices in SetUp, and ScriptedPrompt records messages. The tests cover how a path
 * is shown relative to the default folder and when FilePathChanged fires, and the red mark on
 * names that will not open, including a FIFO that must not block. They also cover folder mode, the
 * refusal of letters the settings cannot store, button layout, enabling, and the saved properties.
 */
#include "ctldateiauswahl.h"
#include "fakebackend.h"

#include "common/language.h"
#include "common/testing/fakeservices.h"
#include "common/testing/scriptedprompt.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using mirla::testing::FakeCallHandling;
using mirla::testing::ScopedServices;

// Keeps the owner and the control it is handed and, like the play window, writes a new name into a
// QLineEdit control, so the change can be seen coming back through the chooser.
class PlayWindowFake : public FakeCallHandling {
public:
    QObject* pathControl = nullptr;
    QObject* owner = nullptr;
    void showPlayRecord(QObject* o, QObject* control, const QString&, bool) override
    {
        owner = o;
        pathControl = control;
        // The play window edits the path in place.
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setText(QStringLiteral("aufnahme.wav"));
    }
};

class DateiAuswahlTest : public ::testing::Test {
protected:
    // Builds sound/ and sound/ab under a temporary folder and makes sound the fake's sound folder
    // before the call handling is installed.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sound = dir.path() + QStringLiteral("/sound/");
        ASSERT_TRUE(QDir().mkpath(sound + QStringLiteral("ab")));
        calls.soundFolder = sound;
        mirla::ServiceSet set;
        set.callHandling = &calls;
        // Created only here because calls must know its folder first, hence the unique_ptr.
        services = std::make_unique<ScopedServices>(set);
    }
    // ASSERT inside this helper ends only the helper, not the calling test.
    void Touch(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QTemporaryDir dir;
    QString sound;
    PlayWindowFake calls;
    std::unique_ptr<ScopedServices> services;
    FakeDialogBackend dialogs;
    // Declared last, so it is destroyed first, before the services and dialog backend it may
    // reach.
    ctlDateiAuswahl chooser;
};

TEST_F(DateiAuswahlTest, InnerControlsCarryTheirNames)
{
    // The inner widgets are looked up by these object names.
    EXPECT_NE(chooser.findChild<QToolButton*>(QStringLiteral("cmdSelectFile")), nullptr);
    EXPECT_NE(chooser.findChild<QToolButton*>(QStringLiteral("cmdShowPlayRecord")), nullptr);
    EXPECT_NE(chooser.findChild<QLineEdit*>(QStringLiteral("txtDateiname")), nullptr);
}

TEST_F(DateiAuswahlTest, FilePathIsShownRelativeAndRaisesOneEvent)
{
    // With sound as the default folder, an absolute path inside it is shown and signalled as
    // "ab/x.wav".
    chooser.SetDefaultPath(sound);
    QSignalSpy changed(&chooser, &ctlDateiAuswahl::FilePathChanged);
    chooser.SetFilePath(sound + QStringLiteral("ab/x.wav"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "ab/x.wav");
    EXPECT_EQ(chooser.FilePath(), "ab/x.wav");
    EXPECT_EQ(chooser.TextBox()->text(), "ab/x.wav");

    // The text already shown: nothing.
    chooser.SetFilePath(sound + QStringLiteral("ab/x.wav"));
    EXPECT_EQ(changed.count(), 1);

    // Outside the default folder: relative by climbing up.
    chooser.SetFilePath(dir.path() + QStringLiteral("/other/y.wav"));
    // From dir/sound/ to dir/other/y.wav the path climbs one level: "../other/y.wav".
    EXPECT_EQ(chooser.FilePath(), "../other/y.wav");

    // No default folder: the path as given.
    chooser.SetDefaultPath(QString());
    chooser.SetFilePath(QStringLiteral("/srv/z.wav"));
    EXPECT_EQ(chooser.FilePath(), "/srv/z.wav");
}

TEST_F(DateiAuswahlTest, TextWriteIsTakenUnchanged)
{
    // Unlike SetFilePath, SetText keeps an absolute path inside the default folder as written, and
    // writing the same text again raises no second signal.
    chooser.SetDefaultPath(sound);
    QSignalSpy changed(&chooser, &ctlDateiAuswahl::FilePathChanged);
    const QString absolute = sound + QStringLiteral("ab/x.wav");
    chooser.SetText(absolute);
    EXPECT_EQ(chooser.Text(), absolute);
    EXPECT_EQ(chooser.FilePath(), absolute);
    EXPECT_EQ(changed.count(), 1);
    chooser.SetText(absolute);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(DateiAuswahlTest, DefaultPathAndShowRedWritesRaiseTheEventAgain)
{
    // SetDefaultPath and SetShowRed each fire FilePathChanged with the current text although it
    // did not change, so two events arrive.
    chooser.SetText(QStringLiteral("a.wav"));
    QSignalSpy changed(&chooser, &ctlDateiAuswahl::FilePathChanged);
    chooser.SetDefaultPath(sound);
    chooser.SetShowRed(true);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toString(), "a.wav");
}

TEST_F(DateiAuswahlTest, ShowRedMarksNamesThatCannotBeOpened)
{
    // With a default folder, the text is resolved against it before the file is tried.
    chooser.SetDefaultPath(sound);
    chooser.SetShowRed(true);
    const QColor normal = chooser.palette().color(QPalette::Text);

    chooser.SetText(QStringLiteral("fehlt.wav"));
    EXPECT_EQ(chooser.TextColor(), QColor(Qt::red));
    Touch(sound + QStringLiteral("fehlt.wav"));
    // Changing the text to "fehlt.wa" first means the check runs again on a changed text once the
    // file exists.
    chooser.SetText(QStringLiteral("fehlt.wa"));
    chooser.SetText(QStringLiteral("fehlt.wav"));
    EXPECT_NE(chooser.TextColor(), QColor(Qt::red));
    EXPECT_EQ(chooser.TextColor(), normal);

    // A folder and an empty text are not files that open.
    chooser.SetText(QStringLiteral("ab"));
    EXPECT_EQ(chooser.TextColor(), QColor(Qt::red));
    chooser.SetText(QString());
    EXPECT_EQ(chooser.TextColor(), QColor(Qt::red));

    // Without a default folder the text is opened as it stands.
    chooser.SetDefaultPath(QString());
    chooser.SetText(sound + QStringLiteral("fehlt.wav"));
    EXPECT_EQ(chooser.TextColor(), normal);

    // Switched off: never red.
    chooser.SetText(QStringLiteral("nirgends.wav"));
    EXPECT_EQ(chooser.TextColor(), QColor(Qt::red));
    chooser.SetShowRed(false);
    EXPECT_EQ(chooser.TextColor(), normal);
}

// A FIFO named in the text (typed or stored) must neither freeze the window
// nor be opened: it is not a file to play, so it shows red. Should the check
// block on it, a watchdog opens the FIFO's other end after a while, so the
// test fails instead of hanging.
TEST_F(DateiAuswahlTest, ShowRedNeverWaitsOnAFifo)
{
    // A FIFO with a .wav name inside the default folder, so both the relative and the absolute
    // lookup find it.
    const QString fifo = sound + QStringLiteral("pipe.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> rescued{false};
    // The watchdog waits up to 3 s for done. If done does not come, it releases a blocked reader
    // and holds the descriptor until the test signals done.
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(3), [&] { return done; }))
            return;
        rescued = true;
        // Opening for read and write never blocks and releases a reader
        // that waits for a writer.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
        cv.wait(lock, [&] { return done; });
        if (fd >= 0)
            ::close(fd);
    });

    chooser.SetDefaultPath(sound);
    chooser.SetShowRed(true);
    chooser.show();
    // Typed keys check the path taken while editing; the stored path is checked below as an
    // absolute path without a default folder.
    QTest::keyClicks(chooser.findChild<QLineEdit*>(QStringLiteral("txtDateiname")), QStringLiteral("pipe.wav"));
    const QColor typed = chooser.TextColor();
    chooser.SetDefaultPath(QString());
    chooser.SetFilePath(fifo);
    const QColor stored = chooser.TextColor();
    {
        // done is set under the lock before notifying, so the watchdog cannot miss it.
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();

    // rescued set means the check was stuck on the FIFO for at least 3 s.
    EXPECT_FALSE(rescued) << "the red check waited on the FIFO";
    EXPECT_EQ(typed, QColor(Qt::red));
    EXPECT_EQ(stored, QColor(Qt::red));
}

TEST_F(DateiAuswahlTest, BrowsingForAFileStartsAtTheAbsolutePathAndShowsItRelative)
{
    // Browse starts the dialog with the default folder as initialDir and the current text as
    // initialFile; the absolute path chosen comes back relative.
    chooser.SetDefaultPath(sound);
    chooser.SetDialogHeader(QStringLiteral("Ansage wählen"));
    chooser.SetDialogFileSelect(QStringLiteral("Wave (*.wav)|*.wav"));
    chooser.SetText(QStringLiteral("alt.wav"));
    dialogs.fileAnswer = {1, sound + QStringLiteral("ab/neu.wav"), 0};
    chooser.Browse();
    EXPECT_EQ(dialogs.lastFile.initialDir, sound);
    EXPECT_EQ(dialogs.lastFile.initialFile, "alt.wav");
    EXPECT_EQ(dialogs.lastFile.title, QStringLiteral("Ansage wählen"));
    EXPECT_EQ(dialogs.lastFile.nameFilters, QStringList{"Wave (*.wav)"});
    EXPECT_EQ(chooser.Text(), "ab/neu.wav");

    QSignalSpy changed(&chooser, &ctlDateiAuswahl::FilePathChanged);
    // A cancelled browse keeps the text, fires nothing, and in file mode never opens the folder
    // dialog.
    dialogs.fileAnswer = {0, QString(), 0};
    chooser.Browse();
    EXPECT_EQ(chooser.Text(), "ab/neu.wav");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(dialogs.folderCalls, 0);
}

TEST_F(DateiAuswahlTest, FolderModeEndsInSeparatorAndLocksTyping)
{
    // In folder mode the chosen folder gains a trailing "/", the file dialog is never used, an
    // empty answer keeps the text, and typed keys are ignored.
    chooser.SetOnlyFolders(true);
    chooser.SetShowPlayButton(false); // the lock comes with the next layout
    EXPECT_TRUE(chooser.TextBox()->isReadOnly());
    dialogs.folderAnswer = dir.path();
    chooser.SetDialogHeader(QStringLiteral("Ordner"));
    chooser.Browse();
    EXPECT_EQ(dialogs.lastFolderTitle, "Ordner");
    EXPECT_EQ(dialogs.fileCalls, 0);
    EXPECT_EQ(chooser.Text(), dir.path() + QStringLiteral("/"));

    dialogs.folderAnswer.clear();
    chooser.Browse();
    EXPECT_EQ(chooser.Text(), dir.path() + QStringLiteral("/"));

    chooser.show();
    chooser.TextBox()->setFocus();
    QTest::keyClicks(chooser.TextBox(), QStringLiteral("xyz"));
    EXPECT_EQ(chooser.Text(), dir.path() + QStringLiteral("/"));
}

// The chosen paths are stored in Windows-1252 files: a path with letters
// the code page lacks (a Cyrillic or Greek folder) is refused with the
// reason, chosen or typed, and what the box held stays; Western European
// letters are taken as they are.
TEST_F(DateiAuswahlTest, APathTheSettingsCannotStoreIsRefusedWithTheReason)
{
    struct Case {
        bool folders;
        const char* chosen;
        bool taken;
    };
    // Cyrillic and Greek letters are refused in file mode, and Cyrillic in folder mode, while
    // German umlauts are taken. Both answers are set, so each row works whichever dialog the mode
    // opens.
    for (const Case& c :
         {Case{false, "/home/ольга/Музыка/ansage.wav", false}, Case{false, "/home/ola/Μουσική/ring.wav", false},
          Case{true, "/home/ольга/Звуки", false}, Case{false, "/home/jürgen/Klänge/Grüße.wav", true}}) {
        SCOPED_TRACE(c.chosen);
        mirla::testing::ScriptedPrompt prompt;
        const mirla::testing::ScopedPrompt installed(prompt);
        ctlDateiAuswahl box;
        box.SetOnlyFolders(c.folders);
        box.SetText(QStringLiteral("alt.wav"));
        const QString chosen = QString::fromUtf8(c.chosen);
        dialogs.fileAnswer = {1, chosen, 0};
        dialogs.folderAnswer = chosen;
        box.show();
        QTest::mouseClick(box.BrowseButton(), Qt::LeftButton);
        if (c.taken) {
            EXPECT_EQ(box.Text(), chosen);
            EXPECT_TRUE(prompt.calls.isEmpty());
            continue;
        }
        EXPECT_EQ(box.Text(), "alt.wav");
        ASSERT_EQ(prompt.calls.size(), 1);
        // The message is language string 1398, a line break, and the refused path.
        EXPECT_EQ(prompt.calls.constFirst().text, modLanguage::GetLangString(1398) + u'\n' + chosen);
    }

    // Typed or pasted, the letters do not get into the box.
    chooser.show();
    chooser.SetText(QStringLiteral("ansage"));
    chooser.TextBox()->setFocus();
    chooser.TextBox()->end(false);
    // A key of a Cyrillic layout, as the window system hands it on.
    QKeyEvent zhe(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ж"));
    QApplication::sendEvent(chooser.TextBox(), &zhe);
    QTest::keyClicks(chooser.TextBox(), QStringLiteral(".wav"));
    EXPECT_EQ(chooser.Text(), "ansage.wav");
    // Replacing the whole text with a refused path leaves "ansage.wav" as it was.
    chooser.TextBox()->selectAll();
    chooser.TextBox()->insert(QStringLiteral("/home/ольга/a.wav"));
    EXPECT_EQ(chooser.Text(), "ansage.wav");
}

TEST_F(DateiAuswahlTest, PlayButtonPlacesTheBrowseButton)
{
    chooser.show();
    // At 320 by 21 the play button sits at x 4, and the browse button starts one pixel past the
    // play button's right edge (right() + 1 is the next pixel, plus a gap of 1).
    chooser.resize(320, 21);
    chooser.SetShowPlayButton(true);
    EXPECT_TRUE(chooser.PlayButton()->isVisible());
    EXPECT_EQ(chooser.PlayButton()->x(), 4);
    EXPECT_EQ(chooser.BrowseButton()->x(), chooser.PlayButton()->geometry().right() + 1 + 1);
    chooser.SetShowPlayButton(false);
    EXPECT_FALSE(chooser.PlayButton()->isVisible());
    // Without the play button the browse button moves to x 4. The text box ends at 319, the last
    // pixel of the 320 width, and the control takes the buttons' height.
    EXPECT_EQ(chooser.BrowseButton()->x(), 4);
    EXPECT_GT(chooser.TextBox()->x(), chooser.BrowseButton()->geometry().right());
    EXPECT_EQ(chooser.TextBox()->geometry().right(), 319);
    EXPECT_EQ(chooser.height(), chooser.BrowseButton()->height());
}

TEST_F(DateiAuswahlTest, PlayButtonHandsTheTextBoxToThePlayWindow)
{
    QSignalSpy changed(&chooser, &ctlDateiAuswahl::FilePathChanged);
    // The text box itself is handed to the play window; the name the fake writes fires exactly one
    // FilePathChanged.
    chooser.PlayRecord();
    EXPECT_EQ(calls.pathControl, chooser.TextBox());
    EXPECT_EQ(chooser.Text(), "aufnahme.wav");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(DateiAuswahlTest, EnabledSwitchesTheInnerControls)
{
    // A new chooser starts disabled; SetEnabled switches all three inner controls together.
    EXPECT_FALSE(chooser.Enabled());
    chooser.SetEnabled(false);
    EXPECT_FALSE(chooser.TextBox()->isEnabled());
    EXPECT_FALSE(chooser.BrowseButton()->isEnabled());
    EXPECT_FALSE(chooser.PlayButton()->isEnabled());
    chooser.SetEnabled(true);
    EXPECT_TRUE(chooser.TextBox()->isEnabled());
    EXPECT_TRUE(chooser.Enabled());
}

TEST_F(DateiAuswahlTest, PropertiesSaveTheAbsolutePathAndLoadItRelative)
{
    chooser.SetEnabled(true);
    chooser.SetDefaultPath(sound);
    chooser.SetText(QStringLiteral("ab/x.wav"));
    chooser.SetShowPlayButton(true);
    // FilePath is saved absolute (default folder plus text); the header and filter are saved with
    // their default texts.
    const QVariantMap bag = chooser.SaveProperties();
    EXPECT_EQ(bag.value("FilePath").toString(), sound + QStringLiteral("ab/x.wav"));
    EXPECT_EQ(bag.value("DialogHeader").toString(), QStringLiteral("Datei auswählen..."));
    EXPECT_EQ(bag.value("DialogFileSelect").toString(), QStringLiteral("Alle Dateien (*.*)|*.*"));
    EXPECT_EQ(chooser.Text(), "ab/x.wav");

    ctlDateiAuswahl other;
    // Loading into a fresh chooser shows the path relative again, restores the default folder,
    // play button and enabled state, and leaves PropertiesChanged false.
    other.LoadProperties(bag);
    EXPECT_EQ(other.Text(), "ab/x.wav");
    EXPECT_EQ(other.DefaultPath(), sound);
    EXPECT_TRUE(other.ShowPlayButton());
    EXPECT_TRUE(other.Enabled());
    EXPECT_FALSE(other.PropertiesChanged());
}

} // namespace

/*
 * Exercises the common-dialog layer by driving clsCommonDialog and its free helpers against
 * FakeDialogBackend, which keeps the last request of each kind (lastFile, lastPrint, lastColor,
 * lastFont, lastHelpFile) and hands back a scripted answer. Each test fills the dialog's public
 * fields, sets the backend's answer, calls one Show… method, and then checks both what reached the
 * backend and what was copied back into the dialog. Filter parsing is tested as a pure function.
 * The print-system tests point the CUPS client at a stub or silent server and record messages
 * through a scripted prompt. The last test feeds a prepared request into a real QFileDialog.
 */
#include "commondialog.h"
#include "fakebackend.h"

#include "common/language.h"
#include "testing/ippstub.h"
#include "testing/scriptedprompt.h"
#include "testing/silentserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace commondialog;

namespace {

// One row of the table: a pipe-separated filter string and the name filters that
// NameFilters(ParseFilter(...)) must yield from it.
struct FilterCase {
    const char* filter;
    QStringList expected;
};

TEST(CommonDialogFilter, ConvertsPipeListsToNameFilters)
{
    // Each description/pattern pair becomes "description (patterns)". In the patterns "*.*" turns
    // into "*" and ";" into a space, and an empty pattern gives "*". A description left without a
    // pattern, or standing alone, gives no entry, and the empty string gives an empty list.
    const FilterCase cases[] = {
        {"Alle Dateien (*.*)|*.*", {"Alle Dateien (*)"}},
        {"Wave (*.wav)|*.wav|Alle Dateien (*.*)|*.*", {"Wave (*.wav)", "Alle Dateien (*)"}},
        {"Sounds|*.wav;*.au", {"Sounds (*.wav *.au)"}},
        {"Text (Export)|*.txt", {"Text (Export) (*.txt)"}},
        {"Ohne Muster|", {"Ohne Muster (*)"}},
        {"Nur Beschreibung", {}},
        {"Wave|*.wav|Rest ohne Muster", {"Wave (*.wav)"}},
        {"", {}},
    };
    for (const FilterCase& c : cases) {
        // Streaming the filter string into the failure message names the row that broke.
        EXPECT_EQ(NameFilters(ParseFilter(QString::fromUtf8(c.filter))), c.expected) << c.filter;
    }
}

// No test hands backend to the dialogs, yet the tests read its records, so constructing the fake
// per test is what reaches it.
class CommonDialogTest : public ::testing::Test {
protected:
    FakeDialogBackend backend;
};

TEST_F(CommonDialogTest, OpenDialogGetsPreparedRequestAndReturnsChoice)
{
    clsCommonDialog dlg;
    dlg.Filter = QStringLiteral("Wave (*.wav)|*.wav|Alle Dateien (*.*)|*.*");
    // FilterIndex counts from 1, so 2 selects the second filter and arrives in the request as
    // selectedFilter 1.
    dlg.FilterIndex = 2;
    dlg.FileName = QStringLiteral("gruss.wav");
    dlg.InitDir = QStringLiteral("/srv/sound/");
    dlg.DialogTitle = QStringLiteral("Datei auswählen...");
    // The leading dot is dropped: ".wav" reaches the backend as "wav".
    dlg.DefaultExt = QStringLiteral(".wav");
    dlg.flags = OFN_FILEMUSTEXIST;
    // The answer is result, chosen path, extended error; a result of 1 copies the path into
    // FileName.
    backend.fileAnswer = {1, QStringLiteral("/srv/sound/neu/ansage.wav"), 0};

    dlg.ShowOpen();

    const FileDialogRequest& r = backend.lastFile;
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.nameFilters, (QStringList{"Wave (*.wav)", "Alle Dateien (*)"}));
    EXPECT_EQ(r.selectedFilter, 1);
    EXPECT_EQ(r.initialFile, "gruss.wav");
    EXPECT_EQ(r.initialDir, "/srv/sound/");
    EXPECT_EQ(r.title, QStringLiteral("Datei auswählen..."));
    EXPECT_EQ(r.defaultSuffix, "wav");
    EXPECT_TRUE(r.fileMustExist);
    EXPECT_EQ(dlg.APIReturn(), 1);
    EXPECT_EQ(dlg.FileName, "/srv/sound/neu/ansage.wav");
    EXPECT_EQ(dlg.ExtendedError(), 0);
}

TEST_F(CommonDialogTest, OpenAndSaveLeaveActionAlone)
{
    // ShowHelp sets Action to 6; the open and save calls must leave that value in place.
    clsCommonDialog dlg;
    dlg.ShowHelp();
    ASSERT_EQ(dlg.Action(), 6);
    backend.fileAnswer = {1, QStringLiteral("/x"), 0};
    dlg.ShowOpen();
    dlg.ShowSave();
    EXPECT_EQ(dlg.Action(), 6);
}

// MaxFileSize 0 is raised to 255, yet the returned path of 305 characters ("/", 300 letters,
// ".wav") comes back whole.
TEST_F(CommonDialogTest, ZeroMaxFileSizeBecomes255AndLongPathsAreNotCut)
{
    clsCommonDialog dlg;
    const QString longPath = QStringLiteral("/") + QString(300, QLatin1Char('a')) + QStringLiteral(".wav");
    backend.fileAnswer = {1, longPath, 0};
    dlg.ShowOpen();
    EXPECT_EQ(dlg.MaxFileSize, 255);
    EXPECT_EQ(dlg.FileName, longPath);
}

TEST_F(CommonDialogTest, SelectedFilterOutOfRangeFallsBackToFirst)
{
    clsCommonDialog dlg;
    dlg.Filter = QStringLiteral("A|*.a|B|*.b");
    // With two filters, index 0, the past-the-end 3 and the negative -1 all reach the request as
    // the first filter, 0.
    for (std::int16_t index : {std::int16_t(0), std::int16_t(3), std::int16_t(-1)}) {
        dlg.FilterIndex = index;
        dlg.ShowOpen();
        EXPECT_EQ(backend.lastFile.selectedFilter, 0) << index;
    }
}

// confirmOverwrite follows OFN_OVERWRITEPROMPT alone; a plain save sends false.
TEST_F(CommonDialogTest, SaveDialogAsksBeforeOverwriteOnlyWhenFlagged)
{
    clsCommonDialog dlg;
    dlg.ShowSave();
    EXPECT_TRUE(backend.lastFile.save);
    EXPECT_FALSE(backend.lastFile.confirmOverwrite);
    dlg.flags = OFN_OVERWRITEPROMPT;
    dlg.ShowSave();
    EXPECT_TRUE(backend.lastFile.confirmOverwrite);
}

// A cancel (0) and a failure (-1 with error 0x3003) both keep FileName. ExtendedError reports the
// backend's error and drops back to 0 on the next call that reports none.
TEST_F(CommonDialogTest, CancelledOrFailedDialogKeepsFileName)
{
    clsCommonDialog dlg;
    dlg.FileName = QStringLiteral("export.txt");
    backend.fileAnswer = {0, QStringLiteral("/ignored"), 0};
    dlg.ShowSave();
    EXPECT_EQ(dlg.APIReturn(), 0);
    EXPECT_EQ(dlg.FileName, "export.txt");
    EXPECT_EQ(dlg.ExtendedError(), 0);

    backend.fileAnswer = {-1, QString(), 0x3003};
    dlg.ShowSave();
    EXPECT_EQ(dlg.FileName, "export.txt");
    EXPECT_EQ(dlg.ExtendedError(), 0x3003);
    backend.fileAnswer = {0, QString(), 0};
    dlg.ShowSave();
    EXPECT_EQ(dlg.ExtendedError(), 0);
}

TEST_F(CommonDialogTest, CurrentFolderIsRestoredAfterConfirmAndCancel)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString before = QDir::currentPath();
    // whileOpen runs while the dialog is up and moves the process's current folder; the dialog
    // must put it back afterwards.
    backend.whileOpen = [&] { QDir::setCurrent(elsewhere.path()); };
    // Both an accepted (1) and a cancelled (0) open are checked, and BrowseForFolder is checked as
    // well below.
    for (int answer : {1, 0}) {
        clsCommonDialog dlg;
        dlg.CancelError = true;
        backend.fileAnswer = {answer, elsewhere.path() + QStringLiteral("/a.wav"), 0};
        dlg.ShowOpen();
        EXPECT_EQ(QDir::currentPath(), before) << answer;
    }
    backend.folderAnswer = elsewhere.path();
    EXPECT_EQ(modFileBrowse::BrowseForFolder(nullptr, QStringLiteral("t")), elsewhere.path());
    EXPECT_EQ(QDir::currentPath(), before);
}

// The request carries the dialog's flags, pages and copies as they were set; on result 1 the
// pages, copies, driver name, printer name and default flag are copied back. An empty portName
// does not stop that.
TEST_F(CommonDialogTest, PrinterDialogCopiesBackPagesAndNames)
{
    clsCommonDialog dlg;
    dlg.FromPage = 1;
    dlg.ToPage = 3;
    dlg.Min = 1;
    dlg.Max = 9;
    dlg.Copies = 1;
    dlg.flags = PD_NOSELECTION;
    dlg.PrinterName = QStringLiteral("vorher");
    backend.printAnswer.result = 1;
    backend.printAnswer.fromPage = 2;
    backend.printAnswer.toPage = 4;
    backend.printAnswer.minPage = 1;
    backend.printAnswer.maxPage = 9;
    backend.printAnswer.copies = 2;
    backend.printAnswer.hasNames = true;
    backend.printAnswer.printerName = QStringLiteral("Buero-Laser");
    backend.printAnswer.driverName = QStringLiteral("Generic PCL 6");
    backend.printAnswer.portName = QString();
    backend.printAnswer.isDefault = true;

    dlg.ShowPrinter();

    EXPECT_EQ(backend.lastPrint.flags, PD_NOSELECTION);
    EXPECT_EQ(backend.lastPrint.fromPage, 1);
    EXPECT_EQ(backend.lastPrint.toPage, 3);
    EXPECT_EQ(backend.lastPrint.copies, 1);
    EXPECT_EQ(dlg.Action(), 5);
    EXPECT_EQ(dlg.APIReturn(), 1);
    EXPECT_EQ(dlg.FromPage, 2);
    EXPECT_EQ(dlg.ToPage, 4);
    EXPECT_EQ(dlg.Copies, 2);
    EXPECT_EQ(dlg.PrinterDriverName, "Generic PCL 6");
    EXPECT_EQ(dlg.PrinterName, "Buero-Laser");
    // isDefault true arrives as 1 in PrinterwDefault.
    EXPECT_EQ(dlg.PrinterwDefault, 1);
}

TEST_F(CommonDialogTest, CancelledPrinterDialogChangesNothing)
{
    clsCommonDialog dlg;
    dlg.FromPage = 1;
    dlg.Copies = 3;
    dlg.PrinterName = QStringLiteral("alt");
    // A value-initialised answer has result 0, so nothing is copied back, although Action is still
    // set to 5.
    backend.printAnswer = {};
    dlg.ShowPrinter();
    EXPECT_EQ(dlg.APIReturn(), 0);
    EXPECT_EQ(dlg.FromPage, 1);
    EXPECT_EQ(dlg.Copies, 3);
    EXPECT_EQ(dlg.PrinterName, "alt");
    EXPECT_EQ(dlg.Action(), 5);
}

// A print system that does not answer in time: the user is told, no
// dialog is shown and the caller prints nothing; the next Print… asks
// again.
TEST_F(CommonDialogTest, SilentPrintSystemIsToldAndShowsNoDialog)
{
    // The scripted prompt records messages instead of showing them; ScopedPrompt installs it only
    // for this scope.
    mirla::testing::ScriptedPrompt prompt;
    const mirla::testing::ScopedPrompt installed(prompt);
    QWidget owner;
    clsCommonDialog dlg;
    dlg.PrinterHwndOwner = &owner;
    backend.printAnswer.result = 1;
    // With the print system silent, the backend's print dialog is never called (printCalls stays
    // 0). The failure shows as APIReturn 0, PDERR_NOANSWER and one message owned by
    // PrinterHwndOwner.
    backend.printSystemAnswers = false;
    dlg.ShowPrinter();
    EXPECT_EQ(backend.printCalls, 0);
    EXPECT_EQ(dlg.APIReturn(), 0);
    EXPECT_EQ(dlg.ExtendedError(), PDERR_NOANSWER);
    const QStringList told = prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QStringLiteral("print server does not answer"))) << told.first().toStdString();
    EXPECT_EQ(prompt.calls.first().owner, &owner);

    // Nothing of the failure is kept: once the system answers, the dialog runs once and
    // ExtendedError is back to 0.
    backend.printSystemAnswers = true;
    dlg.ShowPrinter();
    EXPECT_EQ(backend.printCalls, 1);
    EXPECT_EQ(dlg.APIReturn(), 1);
    EXPECT_EQ(dlg.ExtendedError(), 0);
}

// A print server that asks for a password (the program has none): Print…
// says so at once, in the user's language, and shows no dialog; nothing
// waits for a password on the terminal.
TEST(PrintSystemPassword, AServerThatAsksForAPasswordIsToldAndShowsNoDialog)
{
    // This stub answers by asking for a password.
    mirla::testing::IppStub stub(mirla::testing::IppStub::Hang::Password);
    ASSERT_TRUE(stub.running());
    // CUPS_SERVER points the CUPS client at the stub; cupsSetServer(nullptr) drops any cached
    // server so the variable is read again. The same pair below restores the default for later
    // tests.
    qputenv("CUPS_SERVER", stub.server().toUtf8());
    cupsSetServer(nullptr);
    mirla::testing::ScriptedPrompt prompt;
    const mirla::testing::ScopedPrompt installed(prompt);
    clsCommonDialog dlg;
    dlg.ShowPrinter();
    qunsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
    EXPECT_EQ(dlg.APIReturn(), 0);
    EXPECT_EQ(dlg.ExtendedError(), PDERR_NOANSWER);
    // At least one password request shows the stub's challenge was reached, so the failure came
    // from the password path and not from a missing connection.
    EXPECT_GE(stub.passwordsAsked(), 1);
    const QStringList told = prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message);
    ASSERT_EQ(told.size(), 1);
    // The message must be exactly language string 1476, in the user's language.
    EXPECT_EQ(told.first(), modLanguage::GetLangString(1476));
}

// The print system is asked off the calling thread with a bound: a server
// that refuses is an answer (no printers), one that takes the connection
// and never answers is not, and a second question while the first still
// hangs waits no longer than the bound either.
TEST(PrintSystemBound, ASilentPrintServerHoldsTheCallerOnlyForTheBound)
{
    // Held in a unique_ptr so it can be destroyed only after CUPS_SERVER is unset, once the
    // hanging question has ended.
    auto silent = std::make_unique<mirla::testing::SilentServer>();
    ASSERT_TRUE(silent->bound());
    const int port = silent->port();

    // Bound but not listening: connections are refused.
    qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(port));
    // A bound port that is not listening refuses at once, and a refusal counts as an answer, so
    // even a 10000 ms bound returns true.
    EXPECT_TRUE(PrintSystemAnswersWithin(10000));

    // Listening with a backlog of 16 lets connections complete in the kernel while nothing ever
    // replies.
    ASSERT_TRUE(silent->listen(16));
    // The second round starts while the first question may still hang; each round must return
    // false within its 500 ms bound and well under the 2000 ms ceiling.
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(PrintSystemAnswersWithin(500)) << i;
        EXPECT_LT(t.elapsed(), 2000) << i;
    }
    // The question still hanging is left to give up on its own; closing
    // the socket under it would end it as an answer, which a later look
    // would share.
    EXPECT_EQ(mirla::print::Probe::Start(500)->waitFor(10000), mirla::print::Probe::State::Silent);
    qunsetenv("CUPS_SERVER");
    silent.reset();
}

TEST_F(CommonDialogTest, ColourTravelsRedInLowByteWithWhiteCustomColours)
{
    clsCommonDialog dlg;
    dlg.Color = 0x00332211; // red 0x11, green 0x22, blue 0x33
    backend.colorAnswer = {1, QColor(0xAA, 0xBB, 0xCC), 0};
    dlg.ShowColor();
    EXPECT_EQ(backend.lastColor.initial, QColor(0x11, 0x22, 0x33));
    ASSERT_EQ(backend.lastColor.customColors.size(), 16);
    for (const QColor& c : backend.lastColor.customColors)
        EXPECT_EQ(c, QColor(Qt::white));
    // The answer is packed the same way, red lowest: (0xAA, 0xBB, 0xCC) becomes 0x00CCBBAA.
    EXPECT_EQ(dlg.Color, 0x00CCBBAA);
    EXPECT_EQ(dlg.Action(), 3);
}

TEST_F(CommonDialogTest, CancelledColourThrowsOnlyWithCancelError)
{
    clsCommonDialog dlg;
    dlg.Color = 5;
    // A cancel leaves Color at 5; only CancelError decides whether CancelPressed is thrown.
    backend.colorAnswer = {0, QColor(), 0};
    EXPECT_NO_THROW(dlg.ShowColor());
    EXPECT_EQ(dlg.Color, 5);
    dlg.CancelError = true;
    try {
        dlg.ShowColor();
        FAIL() << "no error raised";
    } catch (const CancelPressed& e) {
        EXPECT_STREQ(e.what(), "Cancel Pressed");
        // The thrown error carries this fixed text and number, which the test checks as they
        // stand.
        EXPECT_EQ(CancelPressed::Number, -2147220610);
    }
    EXPECT_EQ(dlg.Color, 5);
}

TEST_F(CommonDialogTest, FontDialogPreparesStyleAndReadsBackRoundedSize)
{
    clsCommonDialog dlg;
    dlg.FontBold = true;
    dlg.FontUnderline = true;
    dlg.FontSize = 10;
    QFont chosen(QStringLiteral("Liberation Serif"));
    chosen.setPointSizeF(12.5);
    chosen.setWeight(QFont::Black);
    chosen.setItalic(true);
    chosen.setStrikeOut(true);
    backend.fontAnswer = {1, chosen, 0};

    dlg.ShowFont();

    // FontBold prepares the weight as QFont::Bold, and the unset italic stays false.
    EXPECT_EQ(backend.lastFont.initial.weight(), QFont::Bold);
    EXPECT_TRUE(backend.lastFont.initial.underline());
    EXPECT_FALSE(backend.lastFont.initial.italic());
    EXPECT_DOUBLE_EQ(backend.lastFont.initial.pointSizeF(), 10.0);
    EXPECT_EQ(dlg.Action(), 4);
    EXPECT_TRUE(dlg.FontBold);
    EXPECT_TRUE(dlg.FontItalic);
    // The style flags are overwritten from the chosen font, not merged: the underline set before
    // the call is gone.
    EXPECT_FALSE(dlg.FontUnderline);
    EXPECT_TRUE(dlg.FontStrikethru);
    EXPECT_EQ(dlg.FontName, "Liberation Serif");
    EXPECT_EQ(dlg.FontSize, 12); // 12.5 rounds to the even size

    // 13.5 rounds to the even neighbour 14. DemiBold reads back as not bold, while Black above
    // read back as bold.
    chosen.setPointSizeF(13.5);
    chosen.setWeight(QFont::DemiBold);
    backend.fontAnswer = {1, chosen, 0};
    dlg.ShowFont();
    EXPECT_EQ(dlg.FontSize, 14);
    EXPECT_FALSE(dlg.FontBold);
}

TEST_F(CommonDialogTest, HelpReportsTheHelpCallsResult)
{
    clsCommonDialog dlg;
    // The help file name is passed through unchanged, and APIReturn mirrors the help call's
    // result.
    dlg.HelpFile = QStringLiteral("mirhelp_uk.hlp");
    backend.helpAnswer = 1;
    dlg.ShowHelp();
    EXPECT_EQ(backend.lastHelpFile, "mirhelp_uk.hlp");
    EXPECT_EQ(dlg.APIReturn(), 1);
    EXPECT_EQ(dlg.Action(), 6);
}

TEST_F(CommonDialogTest, FileOpenAndSaveRoutinesSplitThePath)
{
    backend.fileAnswer = {1, QStringLiteral("/home/u/neu.wav"), 0};
    // FileOpenDialog splits the full path it is given into initialDir "/home/u/sound/", keeping
    // the trailing slash, and initialFile "alt.wav".
    EXPECT_EQ(Zadad30::FileOpenDialog(nullptr, QStringLiteral("/home/u/sound/alt.wav"), QStringLiteral("Titel"),
                                      QStringLiteral("Wave|*.wav")),
              "/home/u/neu.wav");
    EXPECT_FALSE(backend.lastFile.save);
    EXPECT_EQ(backend.lastFile.initialFile, "alt.wav");
    EXPECT_EQ(backend.lastFile.initialDir, "/home/u/sound/");
    EXPECT_EQ(backend.lastFile.title, "Titel");
    EXPECT_EQ(backend.lastFile.nameFilters, QStringList{"Wave (*.wav)"});

    backend.fileAnswer = {0, QString(), 0};
    // A bare file name gives an empty initialDir, and a cancel returns an empty string.
    EXPECT_EQ(basCommon::ShowSaveDialog(nullptr, QStringLiteral("liste.txt"), QStringLiteral("Export"),
                                        QStringLiteral("Text|*.txt")),
              QString());
    EXPECT_TRUE(backend.lastFile.save);
    EXPECT_EQ(backend.lastFile.initialFile, "liste.txt");
    EXPECT_EQ(backend.lastFile.initialDir, "");
}

} // namespace

namespace {

// PrepareFileDialog applied to a real non-native QFileDialog, whose properties are read back
// directly.
TEST(QtDialogPreparation, FileDialogTakesTheRequest)
{
    QTemporaryDir dir;
    FileDialogRequest r;
    r.title = QStringLiteral("Export");
    r.save = true;
    r.nameFilters = NameFilters(ParseFilter(QStringLiteral("Text (*.txt)|*.txt|Alle Dateien (*.*)|*.*")));
    r.selectedFilter = 1;
    r.initialDir = dir.path();
    r.initialFile = QStringLiteral("liste.txt");
    r.defaultSuffix = QStringLiteral("txt");

    QFileDialog save;
    save.setOption(QFileDialog::DontUseNativeDialog);
    PrepareFileDialog(save, r);
    EXPECT_EQ(save.windowTitle(), "Export");
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save.nameFilters(), (QStringList{"Text (*.txt)", "Alle Dateien (*)"}));
    // selectedFilter 1 selects the second name filter, already converted to "Alle Dateien (*)".
    EXPECT_EQ(save.selectedNameFilter(), "Alle Dateien (*)");
    // Canonical paths are compared so that symlinked or differently spelt forms of the temporary
    // folder still match.
    EXPECT_EQ(QDir(save.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(save.defaultSuffix(), "txt");
    EXPECT_TRUE(save.testOption(QFileDialog::DontConfirmOverwrite));
    r.confirmOverwrite = true;
    // On the same dialog, confirmOverwrite false set DontConfirmOverwrite and true clears it, so
    // preparing must set the option both ways.
    PrepareFileDialog(save, r);
    EXPECT_FALSE(save.testOption(QFileDialog::DontConfirmOverwrite));

    r.save = false;
    QFileDialog open;
    open.setOption(QFileDialog::DontUseNativeDialog);
    PrepareFileDialog(open, r);
    EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
    // An open dialog without fileMustExist accepts any name; with it, only existing files.
    EXPECT_EQ(open.fileMode(), QFileDialog::AnyFile);
    r.fileMustExist = true;
    PrepareFileDialog(open, r);
    EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFile);
}

} // namespace

// The program's print dialog driven as a user does: the printer, its
// paper, the pages and copies chosen with keys and the mouse, every way to
// close it, and a printer the look did not ask about asked while the
// dialog goes on answering.
#include "printdialog.h"
#include "fakebackend.h"

#include "common/language.h"
#include "testing/ippstub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using commondialog::PrintDialog;
using mirla::print::PrinterDetails;
using mirla::print::Printers;

// The look's answer: "Buero" the default with its details, "Keller" named
// in the list only.
Printers looked()
{
    PrinterDetails buero;
    buero.name = QStringLiteral("Buero");
    buero.info = QStringLiteral("<b>Buero</b>");
    buero.location = QStringLiteral("Flur");
    buero.makeAndModel = QStringLiteral("Stub Laser 1");
    buero.isDefault = true;
    buero.state = 3;
    buero.detailed = true;
    buero.media = {QStringLiteral("iso_a4_210x297mm"), QStringLiteral("iso_a5_148x210mm"),
                   QStringLiteral("na_letter_8.5x11in")};
    buero.defaultMedia = QStringLiteral("iso_a4_210x297mm");
    PrinterDetails keller;
    keller.name = QStringLiteral("Keller");
    keller.state = 3;
    return {{keller, buero}};
}

template <class T> T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Clicks where a user does: a check box or option on its box, which a
// wide layout cell leaves at its left end, anything else in its middle.
void click(QWidget* w)
{
    const bool boxed = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, boxed ? QPoint(8, w->height() / 2) : w->rect().center());
}

// Types text into a box over what it holds, as a user does after a click.
void typeOver(QWidget* box, const QString& text)
{
    click(box);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

class PrintDialogTest : public ::testing::Test {
protected:
    void show(PrintDialog& dlg)
    {
        QObject::connect(&dlg, &QDialog::finished, [this](int r) { finished = r; });
        dlg.show();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
    FakeDialogBackend backend;
    std::optional<int> finished;
};

TEST_F(PrintDialogTest, ShowsTheLookAndHandsBackPrinterPaperPagesAndCopies)
{
    commondialog::PrintDialogRequest r;
    r.flags = commondialog::PD_NOSELECTION;
    r.fromPage = 2;
    r.toPage = 5;
    r.minPage = 1;
    r.maxPage = 9;
    PrintDialog dlg(r, looked());
    show(dlg);
    EXPECT_EQ(dlg.windowTitle(), modLanguage::GetLangString(580));
    EXPECT_EQ(child<QComboBox>(dlg, "cboPrinter")->currentText(), "Buero");
    EXPECT_EQ(child<QLabel>(dlg, "lblStatus")->text(), modLanguage::GetLangString(1467));
    EXPECT_EQ(child<QLabel>(dlg, "lblType")->text(), "Stub Laser 1");
    EXPECT_EQ(child<QLabel>(dlg, "lblWhere")->text(), "Flur");
    // What the server calls the printer is shown as it is, never as markup.
    EXPECT_EQ(child<QLabel>(dlg, "lblComment")->textFormat(), Qt::PlainText);
    EXPECT_EQ(child<QComboBox>(dlg, "cboPaper")->currentText(), "A4");
    EXPECT_FALSE(child<QRadioButton>(dlg, "optSelection")->isEnabled());
    EXPECT_TRUE(child<QRadioButton>(dlg, "optAll")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dlg, "chkCollate")->isEnabled());

    auto* paper = child<QComboBox>(dlg, "cboPaper");
    paper->setFocus();
    QTest::keyClick(paper, Qt::Key_Down);
    EXPECT_EQ(paper->currentText(), "A5");
    click(child<QRadioButton>(dlg, "optPages"));
    typeOver(child<QSpinBox>(dlg, "txtFrom"), QStringLiteral("3"));
    // Tab to the next box, as the focus chain runs.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4"));
    EXPECT_EQ(child<QSpinBox>(dlg, "txtTo")->value(), 4);
    typeOver(child<QSpinBox>(dlg, "spnCopies"), QStringLiteral("3"));
    click(child<QCheckBox>(dlg, "chkCollate"));
    click(child<QPushButton>(dlg, "cmdOK"));

    ASSERT_EQ(finished, std::optional<int>(QDialog::Accepted));
    const commondialog::PrintDialogResult res = dlg.chosen();
    EXPECT_EQ(res.result, 1);
    EXPECT_EQ(res.fromPage, 3);
    EXPECT_EQ(res.toPage, 4);
    EXPECT_EQ(res.copies, 3);
    EXPECT_EQ(res.printerName, "Buero");
    EXPECT_EQ(res.driverName, "Stub Laser 1");
    EXPECT_TRUE(res.isDefault);
    EXPECT_EQ(res.setup.printer, "Buero");
    EXPECT_TRUE(res.setup.file.isEmpty());
    EXPECT_EQ(res.setup.media, "iso_a5_148x210mm");
    EXPECT_EQ(res.setup.paperWidthMm, 148);
    EXPECT_EQ(res.setup.paperHeightMm, 210);
    EXPECT_EQ(res.setup.copies, 3);
    EXPECT_TRUE(res.setup.collate);
}

// OK and Enter print on the printer shown; Cancel, Escape and the close box
// print nothing, whichever control has the focus.
TEST_F(PrintDialogTest, EveryWayToCloseIt)
{
    struct Case {
        const char* name;
        std::function<void(PrintDialog&)> close;
        int expected;
    };
    const Case cases[] = {
        {"OK", [](PrintDialog& d) { click(child<QPushButton>(d, "cmdOK")); }, QDialog::Accepted},
        {"Enter", [](PrintDialog&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); },
         QDialog::Accepted},
        {"Cancel", [](PrintDialog& d) { click(child<QPushButton>(d, "cmdCancel")); }, QDialog::Rejected},
        {"Escape", [](PrintDialog&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
         QDialog::Rejected},
        {"Escape in the paper list",
         [](PrintDialog& d) {
             auto* paper = child<QComboBox>(d, "cboPaper");
             paper->setFocus();
             QTest::keyClick(paper, Qt::Key_Escape);
         },
         QDialog::Rejected},
        {"close box", [](PrintDialog& d) { d.windowHandle()->close(); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        finished.reset();
        PrintDialog dlg({}, looked());
        show(dlg);
        c.close(dlg);
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, 5000)) << c.name;
        EXPECT_EQ(finished, std::optional<int>(c.expected)) << c.name;
        EXPECT_FALSE(dlg.isVisible()) << c.name;
    }
}

// Without a printer the PDF file is the only choice: OK waits for its name,
// a bare name goes to the home folder, the browse button asks the save
// dialog; a file holds one copy.
TEST_F(PrintDialogTest, WithoutPrintersTheFileIsTheChoice)
{
    PrintDialog dlg({}, {});
    show(dlg);
    auto* toFile = child<QCheckBox>(dlg, "chkPrintToFile");
    EXPECT_TRUE(toFile->isChecked());
    EXPECT_FALSE(toFile->isEnabled());
    EXPECT_EQ(child<QLabel>(dlg, "lblStatus")->text(), modLanguage::GetLangString(1477));
    auto* ok = child<QPushButton>(dlg, "cmdOK");
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(child<QSpinBox>(dlg, "spnCopies")->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(finished.has_value());

    typeOver(child<QLineEdit>(dlg, "txtFile"), QStringLiteral("liste.pdf"));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(dlg.chosen().setup.file, QDir::home().filePath(QStringLiteral("liste.pdf")));

    backend.fileAnswer = {1, QStringLiteral("/srv/ablage/anrufe.pdf"), 0};
    click(child<QPushButton>(dlg, "cmdBrowse"));
    EXPECT_EQ(backend.fileCalls, 1);
    EXPECT_TRUE(backend.lastFile.save);
    EXPECT_EQ(child<QLineEdit>(dlg, "txtFile")->text(), "/srv/ablage/anrufe.pdf");
    click(ok);
    ASSERT_EQ(finished, std::optional<int>(QDialog::Accepted));
    const commondialog::PrintDialogResult res = dlg.chosen();
    EXPECT_TRUE(res.setup.printer.isEmpty());
    EXPECT_EQ(res.setup.file, "/srv/ablage/anrufe.pdf");
    EXPECT_EQ(res.portName, "/srv/ablage/anrufe.pdf");
    EXPECT_EQ(res.setup.copies, 1);
    EXPECT_EQ(res.setup.media, "iso_a4_210x297mm");
}

// The call log's flags: no selection, no page numbers, and (here) no file.
TEST_F(PrintDialogTest, ChoicesTheCallerLeavesOutCannotBeMade)
{
    commondialog::PrintDialogRequest r;
    r.flags = commondialog::PD_HIDEPRINTTOFILE | commondialog::PD_NOPAGENUMS | commondialog::PD_NOSELECTION;
    PrintDialog dlg(r, looked());
    show(dlg);
    EXPECT_FALSE(child<QCheckBox>(dlg, "chkPrintToFile")->isVisible());
    EXPECT_FALSE(child<QLineEdit>(dlg, "txtFile")->isVisible());
    for (const char* name : {"optPages", "optSelection", "txtFrom", "txtTo"})
        EXPECT_FALSE(child<QWidget>(dlg, name)->isEnabled()) << name;
    EXPECT_TRUE(child<QRadioButton>(dlg, "optAll")->isChecked());
}

// The other printer, picked with the keys, is asked of the print server
// while the dialog answers (a timer of this thread ticks throughout): one
// that answers shows its paper and can be chosen; one whose server hangs is
// told, whole, and cannot be chosen, and the printer before can be chosen
// again.
struct AskedCase {
    const char* name;
    mirla::testing::IppStub::Hang hang;
    bool answers;
};

class PrintDialogAsks : public PrintDialogTest, public ::testing::WithParamInterface<AskedCase> { };

TEST_P(PrintDialogAsks, APrinterPickedIsAskedWhileTheDialogAnswers)
{
    // German, whose texts are the longest: the state told wraps onto more
    // lines than the state before.
    modLanguage::SetLanguage(7);
    const auto english = qScopeGuard([] { modLanguage::SetLanguage(9); });
    mirla::testing::IppStub stub(GetParam().hang, {QStringLiteral("Keller"), QStringLiteral("Buero")},
                                 QStringLiteral("Buero"));
    ASSERT_TRUE(stub.running());
    qputenv("CUPS_SERVER", stub.server().toUtf8());
    const auto unnamed = qScopeGuard([] { qunsetenv("CUPS_SERVER"); });
    PrintDialog dlg({}, looked());
    show(dlg);
    auto* printer = child<QComboBox>(dlg, "cboPrinter");
    auto* status = child<QLabel>(dlg, "lblStatus");
    auto* ok = child<QPushButton>(dlg, "cmdOK");

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGap = 0;
    QTimer ticks;
    ticks.setInterval(20);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticks.start();

    printer->setFocus();
    QTest::keyClick(printer, Qt::Key_Up);
    ASSERT_EQ(printer->currentText(), "Keller");
    EXPECT_EQ(status->text(), modLanguage::GetLangString(1470));
    EXPECT_FALSE(ok->isEnabled());
    const QString told = GetParam().answers ? modLanguage::GetLangString(1467) : modLanguage::GetLangString(1471);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == told; }, 20000)) << status->text().toStdString();
    EXPECT_LT(longestGap, 1000) << "the dialog did not answer while the printer was asked";
    // The text told is whole however many lines it wraps onto.
    QTest::qWait(50);
    EXPECT_GE(status->height(), status->heightForWidth(status->width())) << status->text().toStdString();
    EXPECT_EQ(ok->isEnabled(), GetParam().answers);
    if (GetParam().answers) {
        EXPECT_EQ(child<QLabel>(dlg, "lblType")->text(), "Stub Laser 1");
        EXPECT_EQ(child<QComboBox>(dlg, "cboPaper")->count(), 3);
    } else {
        EXPECT_TRUE(stub.waitUntilHanging(0));
        // Enter does not print on a printer that does not answer.
        QTest::keyClick(printer, Qt::Key_Return);
        EXPECT_FALSE(finished.has_value());
        QTest::keyClick(printer, Qt::Key_Down);
        EXPECT_EQ(printer->currentText(), "Buero");
        EXPECT_TRUE(ok->isEnabled());
    }
    QTest::keyClick(printer, Qt::Key_Return);
    ASSERT_EQ(finished, std::optional<int>(QDialog::Accepted));
    EXPECT_EQ(dlg.chosen().setup.printer, GetParam().answers ? "Keller" : "Buero");
}

// Closed while the printer is still asked, five times over: each closes at
// once, and the question left behind ends on its own.
TEST_P(PrintDialogAsks, ClosedWhileAPrinterIsAsked)
{
    mirla::testing::IppStub stub(GetParam().hang, {QStringLiteral("Keller"), QStringLiteral("Buero")},
                                 QStringLiteral("Buero"));
    qputenv("CUPS_SERVER", stub.server().toUtf8());
    const auto unnamed = qScopeGuard([] { qunsetenv("CUPS_SERVER"); });
    for (int i = 0; i < 5; ++i) {
        finished.reset();
        auto dlg = std::make_unique<PrintDialog>(commondialog::PrintDialogRequest{}, looked());
        show(*dlg);
        auto* printer = child<QComboBox>(*dlg, "cboPrinter");
        printer->setFocus();
        QTest::keyClick(printer, Qt::Key_Up);
        QTest::keyClick(printer, Qt::Key_Escape);
        EXPECT_EQ(finished, std::optional<int>(QDialog::Rejected)) << i;
        dlg.reset();
    }
    // Whatever is still asked gives up within its bound, with the dialogs
    // gone; the events of this thread go on meanwhile.
    QTest::qWait(PrintDialog::kDetailsBoundMs + 500);
}

INSTANTIATE_TEST_SUITE_P(Printers, PrintDialogAsks,
                         ::testing::Values(AskedCase{"Answers", mirla::testing::IppStub::Hang::Nothing, true},
                                           AskedCase{"Hangs", mirla::testing::IppStub::Hang::OtherPrinter, false}),
                         [](const ::testing::TestParamInfo<AskedCase>& p) { return std::string(p.param.name); });

} // namespace

// Names, numbers, MSN texts and carrier names are data: whatever markup they
// hold, the windows show them as written, and a picture they name is never
// read. Each field holds a tag, and pictures naming a pipe nobody may read.
#include "frmproviders.h"
#include "mainform.h"
#include "mboxprompt.h"
#include "windowslots.h"

#include "common/settings.h"
#include "common/testing/fifowatch.h"
#include "common/widgets/captionfit.h"
#include "common/widgets/qtprompt.h"
#include "testing/fakeservices.h"
#include "testing/programfolder.h"

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace mirla::mainwindow {
namespace {

using mirla::testing::FifoWatch;

// What a label shows a user: its text as written, or what Qt makes of it as
// rich text.
QString shown(const QLabel* label)
{
    const bool rich = label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// What every label of a window shows, once the window is drawn (drawing lays
// rich text out, which is when Qt reads the pictures it names).
QStringList shownTexts(QWidget* window)
{
    window->grab();
    QStringList texts;
    for (const QLabel* label : window->findChildren<QLabel*>())
        texts << shown(label);
    if (auto* label = qobject_cast<QLabel*>(window))
        texts << shown(label);
    return texts;
}

// The tooltip a pointer resting at pos over w brings up, as it shows.
QString shownToolTip(QWidget* w, QPoint pos)
{
    QHelpEvent event(QEvent::ToolTip, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &event);
    QString text;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            text = shownTexts(top).value(0);
    QToolTip::hideText();
    QApplication::processEvents();
    return text;
}

// Runs show (which opens a modal box) and hands the box to look once it is
// up; the box is then closed without an answer.
void whileModal(const std::function<void()>& show, const std::function<void(QWidget*)>& look)
{
    bool looked = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || looked)
            return;
        looked = true;
        look(box);
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
        else
            box->close();
    });
    timer.start();
    show();
    EXPECT_TRUE(looked);
}

class DataShownAsWritten : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.enter());
        ASSERT_TRUE(fifo.ok());
        Settings().StartingFlag = 0;
        Settings().MSNAnzahl = 3;
        Settings().MonitorImTray = 0;
        Services().phoneLink = &link;
        Slots() = {};
        const QString pipe = QString::fromStdString(fifo.path());
        data = {QStringLiteral("<b>Big</b>0301"), QStringLiteral("<img src=") + pipe + QStringLiteral(">"),
                QStringLiteral("<IMG SRC=FILE:") + QString::fromStdString(fifo.encodedPath()) + QStringLiteral(">"),
                QStringLiteral("Tom & Jerry <i>GmbH</i>\n<img src=\"file://") + pipe + QStringLiteral("\">")};
    }
    void TearDown() override
    {
        EXPECT_FALSE(fifo.wasRead()) << "a picture named by data was read";
        EXPECT_FALSE(fifo.watchFailed());
        Services() = {};
        Slots() = {};
        folder.leave();
    }

    mirla::testing::TempProgramFolder folder;
    mirla::testing::FakePhoneLink link;
    FifoWatch fifo;
    QStringList data;
};

TEST_F(DataShownAsWritten, CallDisplayShowsNamesNumbersAndTheirTipsAsWritten)
{
    Main main;
    main.show();
    struct Field {
        const char* label;
        std::function<void(const QString&)> set;
        bool tip;
    } fields[] = {
        {"lblName", [&](const QString& t) { main.lblName(t, t); }, true},
        {"lblOrt", [&](const QString& t) { main.lblOrt(t, t); }, true},
        {"lblMSN", [&](const QString& t) { main.lblMSN(t); }, false},
        {"lblStatus", [&](const QString& t) { main.lblStatus(t); }, false},
        {"lblDauer", [&](const QString& t) { main.lblDauer(t); }, false},
        {"lblGebühren", [&](const QString& t) { main.lblGebühren(t); }, false},
    };
    for (const Field& f : fields)
        for (const QString& text : data) {
            SCOPED_TRACE(std::string(f.label) + " " + text.toStdString());
            auto* label = main.findChild<QLabel*>(QString::fromUtf8(f.label));
            ASSERT_NE(label, nullptr);
            f.set(text);
            EXPECT_TRUE(shownTexts(&main).contains(text));
            EXPECT_EQ(shown(label), text);
            if (f.tip) {
                EXPECT_EQ(shownToolTip(label, label->rect().center()), text);
            }
        }
}

TEST_F(DataShownAsWritten, CarrierNamesShowAsWritten)
{
    frmProviders providers;
    providers.show();
    for (const QString& text : data) {
        SCOPED_TRACE(text.toStdString());
        providers.setCarrierRow(1, text, QStringLiteral("01019"));
        EXPECT_TRUE(shownTexts(&providers).contains(text));
    }
}

TEST_F(DataShownAsWritten, NamesCutInATreeShowWholeAsWrittenInTheirTip)
{
    for (const QString& text : data) {
        SCOPED_TRACE(text.toStdString());
        QTreeWidget tree;
        tree.setHeaderHidden(true);
        tree.resize(40, 80);
        auto* item = new QTreeWidgetItem(&tree, QStringList{text + QStringLiteral(" and a long tail")});
        mirla::captions::ShowCutNamesAsToolTips(&tree);
        tree.show();
        const QRect row = tree.visualItemRect(item);
        EXPECT_EQ(shownToolTip(tree.viewport(), row.center()), item->text(0));
    }
}

// Both ways the program asks and tells: Qt's own boxes and the program's
// message window.
TEST_F(DataShownAsWritten, BoxesShowTheirTextsAsWritten)
{
    QtPrompt qt;
    MboxPrompt mbox;
    for (Prompt* prompt : std::initializer_list<Prompt*>{&qt, &mbox})
        for (const QString& text : data) {
            SCOPED_TRACE((prompt == &qt ? "Qt " : "message window ") + text.toStdString());
            const QString told = QStringLiteral("Cannot open\r\n") + text;
            whileModal([&] { prompt->message(told, PromptButtons::Ok, PromptIcon::Information, {}, nullptr); },
                       [&](QWidget* box) { EXPECT_TRUE(shownTexts(box).contains(told)); });
            whileModal([&] { (void)prompt->input(text, {}, {}, nullptr); },
                       [&](QWidget* box) { EXPECT_TRUE(shownTexts(box).contains(text)); });

            prompt->progressOpen({}, text, 10);
            bool progressShown = false;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && shownTexts(top).contains(text))
                    progressShown = true;
            EXPECT_TRUE(progressShown);
            prompt->progressClose();

            prompt->showMessageWindow(text, nullptr);
            QWidget* window = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->objectName() == QLatin1String("mboxfrm"))
                    window = top;
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(shownTexts(window).contains(text));
            window->close();
            QApplication::processEvents();
        }
}

} // namespace
} // namespace mirla::mainwindow

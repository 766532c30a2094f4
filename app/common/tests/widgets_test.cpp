// Window helpers and the Qt prompt, offscreen.
#include "widgets/languagecombo.h"
#include "widgets/qtprompt.h"
#include "widgets/windowhelpers.h"

#include "common/testing/cutcaptions.h"
#include "common/twips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// QApplication keeps references to argc and argv for its whole life, so they live at file scope
// rather than on SetUpTestSuite's stack.
int argc = 1;
char arg0[] = "common_widgets_test";
char* argv[] = {arg0, nullptr};

class WidgetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One application object serves the whole process and is never deleted; an instance made
        // by an earlier suite is reused.
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};

// toPixels rounds twips / 15 to the nearest pixel: 1507 / 15 = 100.47 gives 100, and 1508 / 15 =
// 100.53 gives 101. toStore keeps 1507 when it still maps to 100 pixels, and writes 101 * 15 =
// 1515 when the size changed.
TEST_F(WidgetsTest, TwipsRoundTripWithoutDrift)
{
    EXPECT_EQ(mirla::twips::toPixels(1500), 100);
    EXPECT_EQ(mirla::twips::toPixels(1507), 100);
    EXPECT_EQ(mirla::twips::toPixels(1508), 101);
    EXPECT_EQ(mirla::twips::toStore(1507, 100), 1507); // unchanged size: stored value kept
    EXPECT_EQ(mirla::twips::toStore(1507, 101), 1515);
}

TEST_F(WidgetsTest, ClampToScreen)
{
    const QSize size = QGuiApplication::primaryScreen()->size();
    // Screen pixels times 15 give the screen's width in twips, the unit ClampToScreen is fed here.
    const int width = size.width() * 15;
    // Negative and beyond-the-screen values both come back as 0, while 100 passes unchanged.
    EXPECT_EQ(basCommon::ClampToScreen(-1, 0), 0);
    EXPECT_EQ(basCommon::ClampToScreen(100, 0), 100);
    EXPECT_EQ(basCommon::ClampToScreen(width + 1, 0), 0);
    EXPECT_EQ(basCommon::ClampToScreen(size.height() * 15 + 1, -1), 0);
}

TEST_F(WidgetsTest, SelectComboByItemData)
{
    QComboBox box;
    // On an empty box the call leaves the index at -1.
    basCommon::SelectComboByItemData(&box, 3); // empty: nothing
    EXPECT_EQ(box.currentIndex(), -1);
    box.addItem("a", 1);
    box.addItem("b", 3);
    box.addItem("c", 3);
    // Two items carry 3; the first one, index 1, is chosen.
    basCommon::SelectComboByItemData(&box, 3);
    EXPECT_EQ(box.currentIndex(), 1);
    // Data no item carries falls back to index 0, not -1.
    basCommon::SelectComboByItemData(&box, 9);
    EXPECT_EQ(box.currentIndex(), 0);
    mirla::ComboLanguageList list(&box);
    EXPECT_EQ(list.itemData(1), 3);
}

TEST_F(WidgetsTest, WindowsByTitle)
{
    QWidget w;
    w.setWindowTitle("Mirla Test Window");
    w.show();
    // Only the whole title matches; a prefix of it gives 0.
    EXPECT_EQ(basCommon::WindowExists("Mirla Test Window"), 1);
    EXPECT_EQ(basCommon::WindowExists("Mirla Test"), 0);
    EXPECT_EQ(basCommon::CloseWindowByTitle("nothing"), QStringLiteral("Fenster nicht gefunden"));
    EXPECT_EQ(basCommon::CloseWindowByTitle("Mirla Test Window"), QStringLiteral("OK gesendet"));
    // The close arrives as an event, so the loop must run before the window reads as hidden.
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(WidgetsTest, TopmostKeepsPosition)
{
    QWidget w;
    w.move(40, 50);
    // Changing window flags hides a Qt widget, so the test checks it is shown again and left at
    // 40,50.
    Zadad30::SetTopmost(&w, -1);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    Zadad30::SetTopmost(&w, 0);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w.pos(), QPoint(40, 50));
}

TEST_F(WidgetsTest, QtPromptAnswersWithTheButtonPressed)
{
    mirla::QtPrompt prompt;
    // message blocks in the box's own loop; the zero-delay timer fires inside that loop and clicks
    // Yes.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(prompt.message("Question?", mirla::PromptButtons::YesNo, mirla::PromptIcon::Question, {}, nullptr),
              mirla::PromptResult::Yes);
    // The waiting window is found by its object name "mboxfrm" and its label "Label1".
    prompt.showMessageWindow("Bitte warten", nullptr);
    QLabel* label = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "mboxfrm")
            label = w->findChild<QLabel*>("Label1");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Bitte warten"));
    prompt.progressOpen("T", "x", 10);
    prompt.progressSet(5, {});
    prompt.progressClose();
    // A second close with no progress box open is part of what is exercised.
    prompt.progressClose();
}

TEST_F(WidgetsTest, MinimumWindowSizes)
{
    QWidget w, other;
    // Before LimitSize_Init the widget is not registered, so the values are ignored.
    winaux::LimitSize_SetValues(&w, 300, 200, 0); // not initialised: nothing
    EXPECT_EQ(w.minimumSize(), QSize(0, 0));
    winaux::LimitSize_Init(&w);
    winaux::LimitSize_Init(&other);
    // With 1 as third argument the maximum width is pinned to the minimum.
    winaux::LimitSize_SetValues(&w, 300, 200, 1);
    EXPECT_EQ(w.minimumSize(), QSize(300, 200));
    EXPECT_EQ(w.maximumWidth(), 300);
    // With 0 the maximum width is released again.
    winaux::LimitSize_SetValues(&w, 440, 304, 0);
    EXPECT_EQ(w.maximumWidth(), QWIDGETSIZE_MAX);
    w.resize(100, 100);
    // A resize below the minimum is raised to 440 x 304.
    EXPECT_EQ(w.size(), QSize(440, 304));
    winaux::LimitSize_Exit(&w);
    EXPECT_EQ(w.minimumSize(), QSize(0, 0));
    winaux::LimitSize_SetValues(&other, 50, 60, 0);
    // LimitSize_ExitAll releases every widget still registered, here the one never exited singly.
    winaux::LimitSize_ExitAll();
    EXPECT_EQ(other.minimumSize(), QSize(0, 0));
}

TEST_F(WidgetsTest, QtProgressBoxCancel)
{
    mirla::QtPrompt prompt;
    prompt.progressAllowCancel(true);
    prompt.progressOpen("T", "x", 100);
    EXPECT_FALSE(prompt.progressCancelled());
    QProgressDialog* dlg = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "mirlaProgress")
            dlg = qobject_cast<QProgressDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    // The dialog's own cancel is seen through progressCancelled, and progressClose resets the
    // flag.
    dlg->cancel();
    EXPECT_TRUE(prompt.progressCancelled());
    prompt.progressClose();
    EXPECT_FALSE(prompt.progressCancelled());
}

// The check the screenshot tool and the caption tests use: tab titles and
// group box titles count as cut when their bar or box is too narrow for them.
TEST_F(WidgetsTest, CutCaptionsSeesTabAndGroupTitles)
{
    // The expected text names each cut caption as object name, a colon and the caption, joined by
    // " | "; at 480 pixels nothing is cut.
    struct {
        int width;
        const char* cut;
    } cases[] = {
        {480, ""},
        {70, "tabs: Telefonbuch | group: Betrieb an einer Nebenstellenanlage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        QWidget window;
        window.setFixedWidth(c.width);
        auto* tabs = new QTabBar(&window);
        tabs->setObjectName(QStringLiteral("tabs"));
        tabs->addTab(QStringLiteral("&Allg"));
        tabs->addTab(QStringLiteral("Telefonbuch"));
        tabs->setGeometry(0, 0, c.width, 30);
        auto* group = new QGroupBox(QStringLiteral("Betrieb an einer Nebenstellenanlage"), &window);
        group->setObjectName(QStringLiteral("group"));
        group->setGeometry(0, 40, c.width, 60);
        // Shown and processed first, so sizes and text layout are final before CutCaptions
        // measures.
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(mirla::testing::CutCaptions(&window), c.cut);
    }
}

} // namespace

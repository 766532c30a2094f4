/*
 * Tests the message window mboxfrm and the MboxPrompt calls built on it, inside a running Qt
 * application. Modal calls such as message, askYesNo and input block until their box closes. So
 * each test queues a zero-delay single-shot timer before the call, and the timer acts on
 * QApplication::activeModalWidget once the box's own event loop runs. Widgets are found by object
 * name. Modeless windows delete themselves later, so tests flush DeferredDelete events before
 * checking a QPointer. Layout is checked with fixed pixel rules.
 */
#include "mboxfrm.h"
#include "mboxprompt.h"

#include "common/language.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

using mirla::PromptButtons;
using mirla::PromptIcon;
using mirla::PromptResult;

namespace {

// findChild searches all descendants and returns nullptr when no push button has that object name,
// so callers assert before using the result.
QPushButton* Button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QLatin1String(name)); }

TEST(MessageWindow, DesignAndTexts)
{
    mboxfrm box;
    EXPECT_EQ(box.windowTitle(), "Lumafon Message:");
    ASSERT_NE(Button(&box, "OK_but"), nullptr);
    ASSERT_NE(Button(&box, "cmdHelp"), nullptr);
    EXPECT_EQ(Button(&box, "OK_but")->text(), "OK");
    // The Help caption is compared both with language string 3 and with the literal English text,
    // so this test holds only while the English strings are the ones loaded.
    EXPECT_EQ(Button(&box, "cmdHelp")->text(), modLanguage::GetLangString(3));
    // The English library is built with the test.
    EXPECT_EQ(Button(&box, "cmdHelp")->text(), "&Help");
    // Fixed design sizes: OK is 71 by 26 and the window 361 wide. The later wrap check expects a
    // label 355 wide, 6 less than the window.
    EXPECT_EQ(Button(&box, "OK_but")->size(), QSize(71, 26));
    EXPECT_EQ(box.width(), 361);
    EXPECT_TRUE(box.IsTopmost());
}

TEST(MessageWindow, GrowsWithTheMessageAndKeepsButtonsBelowIt)
{
    mboxfrm box;
    box.show();
    box.SetMessage(QStringLiteral("eine Zeile"));
    auto* label = box.findChild<QLabel*>(QStringLiteral("Label1"));
    ASSERT_NE(label, nullptr);
    // Read after show and SetMessage, so this is the laid-out height for one line, the baseline
    // that the three-line message must exceed.
    const int oneLine = box.height();

    box.SetMessage(QStringLiteral("erste Zeile\nzweite Zeile\ndritte Zeile"));
    EXPECT_EQ(box.Message(), QStringLiteral("erste Zeile\nzweite Zeile\ndritte Zeile"));
    // Allows 2 pixels less than three line spacings; with a spacing of 16 the label must be at
    // least 46 high.
    EXPECT_GE(label->height(), 3 * label->fontMetrics().lineSpacing() - 2);
    QPushButton* ok = Button(&box, "OK_but");
    QPushButton* help = Button(&box, "cmdHelp");
    // The label's bottom is mapped into box coordinates because the label need not be a direct
    // child of the box.
    const int labelBottom = label->mapTo(&box, QPoint(0, label->height())).y();
    // Layout rule: buttons start 13 pixels below the label and the window ends 8 pixels below OK.
    // geometry().bottom() is y plus height minus 1, hence the +1. Example: label bottom 60 gives
    // OK at 73, bottom 98, and box height 107.
    EXPECT_EQ(ok->y(), labelBottom + 13);
    EXPECT_EQ(help->y(), ok->y());
    EXPECT_EQ(box.height(), ok->geometry().bottom() + 1 + 8);
    EXPECT_GT(box.height(), oneLine);
    // Side by side, neither covering the other.
    EXPECT_FALSE(ok->geometry().intersects(help->geometry()));

    // A long line wraps within the label's width instead of widening it.
    box.SetMessage(QString(40, QLatin1Char('x')).append(QLatin1Char(' ')).repeated(8));
    // The message is 40 x's and a space, repeated eight times (328 characters). Each word fits one
    // line but the whole does not, so the label must wrap at its fixed width of 355 rather than
    // grow.
    EXPECT_EQ(label->width(), 355);
    EXPECT_GT(label->height(), label->fontMetrics().lineSpacing());
}

TEST(MessageWindow, OkEndsTopmostAndCloses)
{
    mboxfrm box;
    box.show();
    box.SetMessage(QStringLiteral("Hallo"));
    ASSERT_TRUE(box.IsTopmost());
    Button(&box, "OK_but")->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(box.IsTopmost());
    // Closing by OK both hides the window and clears its topmost state, and Answer reports Ok.
    EXPECT_EQ(box.Answer(), PromptResult::Ok);
}

TEST(MessageBox, ButtonsGiveTheirAnswers)
{
    const struct {
        PromptButtons set;
        const char* button;
        PromptResult answer;
    } cases[] = {
        {PromptButtons::Ok, "OK_but", PromptResult::Ok},
        {PromptButtons::OkCancel, "Cancel_but", PromptResult::Cancel},
        {PromptButtons::YesNo, "Yes_but", PromptResult::Yes},
        {PromptButtons::YesNo, "No_but", PromptResult::No},
        {PromptButtons::YesNoCancel, "Cancel_but", PromptResult::Cancel},
        {PromptButtons::AbortRetryIgnore, "Abort_but", PromptResult::Abort},
        {PromptButtons::AbortRetryIgnore, "Ignore_but", PromptResult::Ignore},
        {PromptButtons::RetryCancel, "Retry_but", PromptResult::Retry},
    };
    for (const auto& c : cases) {
        // This constructor takes the button set, icon and title; a box built this way has no Help
        // button.
        mboxfrm box(nullptr, c.set, PromptIcon::Question, QStringLiteral("Frage"));
        EXPECT_EQ(box.windowTitle(), "Frage");
        EXPECT_EQ(Button(&box, "cmdHelp"), nullptr);
        box.show();
        QPushButton* b = Button(&box, c.button);
        ASSERT_NE(b, nullptr) << c.button;
        EXPECT_FALSE(b->text().isEmpty());
        b->click();
        EXPECT_EQ(box.Answer(), c.answer) << c.button;
        // QDialog::result and Answer must agree, so the enum's integer value is the dialog's
        // result code.
        EXPECT_EQ(box.result(), static_cast<int>(c.answer));
        EXPECT_FALSE(box.isVisible());
    }
}

// Escape, whichever button has the focus, and the close box close every box
// with the answer that changes nothing, as the desktop's own boxes do.
TEST(MessageBox, EscapeAndTheCloseBoxAnswerWhatChangesNothing)
{
    // Expected answers: Ok for a lone OK, No for Yes/No, Abort for Abort/Retry/Ignore, and Cancel
    // for each set that has Cancel.
    const struct {
        PromptButtons set;
        std::vector<const char*> buttons;
        PromptResult answer;
    } cases[] = {
        {PromptButtons::Ok, {"OK_but"}, PromptResult::Ok},
        {PromptButtons::OkCancel, {"OK_but", "Cancel_but"}, PromptResult::Cancel},
        {PromptButtons::YesNo, {"Yes_but", "No_but"}, PromptResult::No},
        {PromptButtons::YesNoCancel, {"Yes_but", "No_but", "Cancel_but"}, PromptResult::Cancel},
        {PromptButtons::AbortRetryIgnore, {"Abort_but", "Retry_but", "Ignore_but"}, PromptResult::Abort},
        {PromptButtons::RetryCancel, {"Retry_but", "Cancel_but"}, PromptResult::Cancel},
    };
    // One prompt serves every round. Each round also checks that no modal widget remains
    // afterwards, so a box left over from one round would show up at once.
    MboxPrompt prompt;
    for (const auto& c : cases) {
        // nullptr: the close box.
        std::vector<const char*> ways = c.buttons;
        // The extra nullptr entry adds one close-box round to each button set, after the rounds
        // with focus on each button.
        ways.push_back(nullptr);
        for (const char* focus : ways) {
            SCOPED_TRACE(::testing::Message() << int(c.set) << " " << (focus ? focus : "close box"));
            bool acted = false;
            // A zero-delay timer fires only once control is back in an event loop, here the modal
            // loop inside message(). The box therefore exists when this runs. The lambda captures
            // focus and acted by reference, which holds because it runs before message() returns.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<mboxfrm*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                box->activateWindow();
                // Key events go to the focus widget of the active window, so the box must be
                // active before focus is set and Escape is sent.
                ASSERT_TRUE(QTest::qWaitForWindowActive(box));
                acted = true;
                if (!focus) {
                    // As the window manager's close box asks.
                    box->windowHandle()->close();
                    return;
                }
                Button(box, focus)->setFocus(Qt::TabFocusReason);
                // Confirms the focus really moved, so Escape reaches the button this round names.
                ASSERT_EQ(QApplication::focusWidget(), Button(box, focus));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            });
            // A box that stays open is closed by the timer below, so that a
            // fault cannot hang the test; that rescue is itself the failure
            // (it would give the answer expected here). The timer goes with
            // this round, so it cannot close a later round's box.
            bool rescued = false;
            QTimer rescue;
            rescue.setSingleShot(true);
            QObject::connect(&rescue, &QTimer::timeout, [&rescued] {
                if (auto* box = qobject_cast<mboxfrm*>(QApplication::activeModalWidget())) {
                    rescued = true;
                    // done(0) ends the modal loop so message() returns and the round can report
                    // the failure.
                    box->done(0);
                }
            });
            rescue.start(3000);
            EXPECT_EQ(prompt.message(QStringLiteral("Telefonbuch löschen?"), c.set, PromptIcon::Question), c.answer);
            EXPECT_TRUE(acted);
            EXPECT_FALSE(rescued) << "the box stayed open";
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
}

// Clicks a button of the next modal box once it is open.
void ClickInModal(const char* name)
{
    // The pointer is captured by value and read when the timer fires, so name must outlive the
    // call; the string literals passed here do.
    QTimer::singleShot(0, [name] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        QPushButton* b = Button(modal, name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    });
}

TEST(MboxPromptTest, MessageReturnsThePressedButton)
{
    MboxPrompt prompt;
    // Each click is queued just before the call it answers, since one zero-delay timer serves
    // exactly one modal box.
    ClickInModal("No_but");
    EXPECT_EQ(prompt.message(QStringLiteral("Löschen?"), PromptButtons::YesNo, PromptIcon::Question), PromptResult::No);
    ClickInModal("Yes_but");
    EXPECT_TRUE(prompt.askYesNo(QStringLiteral("Wirklich?")));
}

TEST(MboxPromptTest, MessageWindowIsModelessAndTopmost)
{
    MboxPrompt prompt;
    QWidget owner;
    prompt.showMessageWindow(QStringLiteral("Telefonbuch geladen"), &owner);
    // QPointer becomes null when the window is deleted, which is how the test checks that OK
    // destroys it.
    QPointer<mboxfrm> box = owner.findChild<mboxfrm*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->IsTopmost());
    EXPECT_EQ(box->Message(), "Telefonbuch geladen");
    prompt.showMessageWindow(QStringLiteral("Konfiguration gesendet"), &owner);
    // A second notice while the window is open reuses it: still one child, with both notices kept
    // in order.
    EXPECT_EQ(owner.findChildren<mboxfrm*>().size(), 1);
    EXPECT_EQ(box->Notices(), QStringList({"Telefonbuch geladen", "Konfiguration gesendet"}));
    Button(box, "OK_but")->click();
    // The window's deletion is deferred, so DeferredDelete events are flushed here before the
    // pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
    // Without an owner the new window is reached through MessageWindow rather than as a child.
    prompt.showMessageWindow(QStringLiteral("neu"));
    ASSERT_NE(prompt.MessageWindow(), nullptr);
    EXPECT_EQ(prompt.MessageWindow()->Message(), "neu");
}

// Every notice given while the window is open stays readable, newest last,
// until the user closes the window: a notice never hides the one before.
// Many long ones make the window no taller than the screen; its text
// scrolls, down to the last notice.
TEST(MboxPromptTest, NoticesStayReadableUntilTheWindowCloses)
{
    MboxPrompt prompt;
    const QString cut = QStringLiteral("Mirla wurde beim letzten Mal während eines Anrufs unerwartet beendet.\r\n"
                                       "15.12.2026 10:31:07  0301234567");
    const QString away = QStringLiteral("Das ISDN-Amt ist nicht erreichbar.");
    prompt.showMessageWindow(cut);
    prompt.showMessageWindow(away);
    prompt.showMessageWindow(cut); // the same notice again adds nothing
    mboxfrm* box = prompt.MessageWindow();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Notices(), QStringList({cut, away}));
    auto* label = box->findChild<QLabel*>(QStringLiteral("Label1"));
    ASSERT_NE(label, nullptr);
    // Notices are joined by one blank line, oldest first.
    EXPECT_EQ(label->text(), cut + QStringLiteral("\n\n") + away);
    QPushButton* ok = Button(box, "OK_but");
    EXPECT_GT(ok->y(), label->mapTo(box, QPoint(0, label->height())).y());

    // Each long notice is the phrase repeated 12 times plus its index. The 30 of them and the two
    // earlier notices make 32, and a repeated one would add none.
    const QString longNotice = QString(QStringLiteral("Eine lange Meldung über eine Datei ")).repeated(12);
    for (int i = 0; i < 30; ++i)
        prompt.showMessageWindow(longNotice + QString::number(i));
    ASSERT_EQ(box->Notices().size(), 32);
    EXPECT_TRUE(label->text().startsWith(cut));
    EXPECT_TRUE(label->text().endsWith(longNotice + QStringLiteral("29")));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Available geometry leaves out panels, so the window must fit the usable screen and its text
    // must scroll inside scrMessage instead.
    EXPECT_LE(box->height(), screen.height());
    auto* scroll = box->findChild<QScrollArea*>(QStringLiteral("scrMessage"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisibleTo(box));
    // The whole text is in the label at a width that leaves the scroll bar
    // free; scrolled down, its end shows.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    // The label's width plus the scroll bar's width must fit the scroll area, so the bar never
    // covers text.
    EXPECT_LE(label->width() + scroll->verticalScrollBar()->sizeHint().width(), scroll->width());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // Scrolled to the maximum, the label's bottom mapped into the viewport equals the viewport's
    // height: the last line sits exactly at the lower edge.
    EXPECT_EQ(label->mapTo(scroll->viewport(), QPoint(0, label->height())).y(), scroll->viewport()->height());
    EXPECT_FALSE(ok->geometry().intersects(scroll->geometry()));
    EXPECT_LE(ok->geometry().bottom(), box->height());

    // Closed with Return as a user does, the focus on OK; the next notice
    // opens a window of its own.
    box->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    // After activation the focus must already be on OK, so Return presses OK.
    ASSERT_EQ(QApplication::focusWidget(), ok);
    QPointer<mboxfrm> closing = box;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
    prompt.showMessageWindow(away);
    ASSERT_NE(prompt.MessageWindow(), nullptr);
    // The new window starts with only the new notice; the earlier list went with the closed
    // window.
    EXPECT_EQ(prompt.MessageWindow()->Notices(), QStringList{away});
}

TEST(MboxPromptTest, InputBoxGivesTextOrNothing)
{
    MboxPrompt prompt;
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->accept();
    });
    // Accepting returns the default text unchanged. The empty second argument leaves that
    // parameter at an empty value.
    EXPECT_EQ(prompt.input(QStringLiteral("Name?"), {}, QStringLiteral("Vorgabe")), QString("Vorgabe"));
    QTimer::singleShot(0, [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject(); });
    EXPECT_EQ(prompt.input(QStringLiteral("Name?")), std::nullopt);
    // Escape in the text box and the close box give nothing, whatever was typed.
    for (const bool escape : {true, false}) {
        QTimer::singleShot(0, [escape] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
            // Text is typed before closing, to show that Escape and the close box discard it
            // rather than return it.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0049"));
            if (escape)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else
                dlg->close();
        });
        EXPECT_EQ(prompt.input(QStringLiteral("Präfix?"), {}, QStringLiteral("0")), std::nullopt) << escape;
    }
}

TEST(MboxPromptTest, ProgressBoxOpensUpdatesAndCloses)
{
    MboxPrompt prompt;
    // Setting progress with no box open does nothing and creates no box.
    prompt.progressSet(5); // nothing open: ignored
    EXPECT_EQ(prompt.ProgressBox(), nullptr);
    prompt.progressOpen(QStringLiteral("Laden"), QStringLiteral("Einträge"), 10);
    ASSERT_NE(prompt.ProgressBox(), nullptr);
    prompt.progressSet(4, QStringLiteral("Eintrag 4"));
    EXPECT_EQ(prompt.ProgressBox()->value(), 4);
    EXPECT_EQ(prompt.ProgressBox()->labelText(), "Eintrag 4");
    prompt.progressSet(40);
    // A value past the maximum of 10 is held at 10, so 40 shows as 10.
    EXPECT_EQ(prompt.ProgressBox()->value(), 10);
    prompt.progressClose();
    EXPECT_EQ(prompt.ProgressBox(), nullptr);
    // A second close with nothing open is allowed and has no effect.
    prompt.progressClose();
}

TEST(MboxPromptTest, ProgressBoxCancelsOnlyWhenAllowed)
{
    for (const bool allow : {false, true}) {
        MboxPrompt prompt;
        // The cancel permission is set before opening; whether the box gets a cancel button
        // depends on it.
        prompt.progressAllowCancel(allow);
        prompt.progressOpen(QStringLiteral("Kopieren"), QStringLiteral("Einträge"), 10);
        ASSERT_NE(prompt.ProgressBox(), nullptr);
        // An unnamed findChild returns the first push button in the progress dialog; the only one
        // expected is cancel.
        auto* cancel = prompt.ProgressBox()->findChild<QPushButton*>();
        EXPECT_EQ(cancel != nullptr, allow);
        EXPECT_FALSE(prompt.progressCancelled());
        if (cancel)
            cancel->click();
        EXPECT_EQ(prompt.progressCancelled(), allow);
        prompt.progressClose();
        // Closing clears the cancelled state, so the next progress box starts uncancelled.
        EXPECT_FALSE(prompt.progressCancelled());
    }
}

} // namespace

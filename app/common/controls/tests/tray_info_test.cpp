/*
 * Checks the tray icon module, the tray notify form, the toolbar flattener and the about box
 * against fakes of the main window, phone link and call handling. The fixtures install these fakes
 * through ScopedServices, so the code under test reaches them in place of the real services. Tests
 * that check logging move the current folder into a temporary folder, switch the log on, and read
 * debug.txt from that folder once the code under test is done. They set the old folder back before
 * the temporary one is removed.
 */
#include "flatbar.h"
#include "frminfo.h"
#include "traymodule.h"
#include "traynotifyfrm.h"
#include "urllink.h"

#include "common/language.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/testing/fakeservices.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using mirla::testing::FakeCallHandling;
using mirla::testing::FakeMainWindow;
using mirla::testing::FakePhoneLink;
using mirla::testing::ScopedServices;

// The main window as the tray sees it: a real widget with its menu.
class MainWindowFake : public FakeMainWindow {
public:
    // The real widget the tray works with. The menu is its child, so the widget deletes it.
    QWidget widget;
    QMenu* menu = new QMenu(&widget);
    // Count the tray's calls to showNormal and showMinimized, so a test can tell how often each
    // was asked for, not just the window's end state.
    int normals = 0, minimizes = 0;
    MainWindowFake()
    {
        widget.setWindowTitle(QStringLiteral("Mirla"));
        menu->setObjectName(QStringLiteral("M_Zadad"));
        menu->addAction(QStringLiteral("Beenden"));
    }
    void showNormal() override
    {
        ++normals;
        widget.showNormal();
    }
    // Only counts and leaves the widget as it is. After a right click the window is still hidden
    // until a test shows it.
    void showMinimized() override { ++minimizes; }
    // The tray posts its menu-closed event to this object, which is why the counter is installed
    // as a filter on the widget.
    QObject* window() override { return &widget; }
    // The about box builds its title from this, giving "Mirla ISDN - Info".
    QString caption() const override { return QStringLiteral("Mirla ISDN"); }
};

// Counts the event the tray posts when its menu has closed.
class MenuClosedCounter : public QObject {
public:
    int count = 0;
    // Returns false so the event still reaches the widget after it is counted.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == ICON_TRAY_MODULE::kMenuClosedEvent)
            ++count;
        return false;
    }
};

// services is declared after main and link, so it is destroyed first and never refers to fakes
// that are already gone.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mirla::ServiceSet set;
        set.mainWindow = &main;
        set.phoneLink = &link;
        services = std::make_unique<ScopedServices>(set);
    }
    MainWindowFake main;
    FakePhoneLink link;
    std::unique_ptr<ScopedServices> services;
};

// TipText keeps at most 63 characters: 80 'x' become 63 and "Mirla" stays whole. An icon added
// with 70 'y' shows 63 of them. After TrayIconDelete the icon is gone, but IconAdded still reports
// true.
TEST_F(TrayTest, TipIsCutTo63Characters)
{
    EXPECT_EQ(ICON_TRAY_MODULE::TipText(QString(80, QLatin1Char('x'))).size(), 63);
    EXPECT_EQ(ICON_TRAY_MODULE::TipText(QStringLiteral("Mirla")), "Mirla");
    ICON_TRAY_MODULE::TrayIconAdd(&main.widget, QString(70, QLatin1Char('y')));
    EXPECT_TRUE(ICON_TRAY_MODULE::IconAdded());
    ASSERT_NE(ICON_TRAY_MODULE::Icon(), nullptr);
    EXPECT_EQ(ICON_TRAY_MODULE::Icon()->toolTip(), QString(63, QLatin1Char('y')));
    ICON_TRAY_MODULE::TrayIconDelete();
    EXPECT_EQ(ICON_TRAY_MODULE::Icon(), nullptr);
    EXPECT_TRUE(ICON_TRAY_MODULE::IconAdded());
}

TEST_F(TrayTest, LeftClickShowsTheMainWindow)
{
    // A left button press asks the main window for showNormal exactly once. Another message value,
    // sent next, leaves the count at 1.
    ICON_TRAY_MODULE::TrayIconMessage(ICON_TRAY_MODULE::kLeftButtonDown);
    EXPECT_EQ(main.normals, 1);
    EXPECT_TRUE(main.widget.isVisible());
    ICON_TRAY_MODULE::TrayIconMessage(512);
    EXPECT_EQ(main.normals, 1);
}

// The widget was never shown, so the first right click minimises before popping up the menu.
TEST_F(TrayTest, RightClickOnHiddenWindowMinimisesAndPopsUpTheMenu)
{
    MenuClosedCounter counter;
    main.widget.installEventFilter(&counter);
    ASSERT_FALSE(main.widget.isVisible());
    ICON_TRAY_MODULE::TrayIconMessage(ICON_TRAY_MODULE::kRightButtonDown);
    EXPECT_EQ(main.minimizes, 1);
    EXPECT_TRUE(main.menu->isVisible());
    main.menu->hide();
    // The menu-closed event is posted, not sent, so it is counted only after the posted events are
    // delivered here.
    QCoreApplication::sendPostedEvents(&main.widget);
    EXPECT_EQ(counter.count, 1);

    // A visible window is not minimised; the menu still comes.
    main.widget.show();
    // The window is now visible: minimizes stays at 1 while the menu opens again and a second
    // close is counted.
    ICON_TRAY_MODULE::TrayIconMessage(ICON_TRAY_MODULE::kRightButtonDown);
    EXPECT_EQ(main.minimizes, 1);
    EXPECT_TRUE(main.menu->isVisible());
    main.menu->hide();
    QCoreApplication::sendPostedEvents(&main.widget);
    EXPECT_EQ(counter.count, 2);
}

// Moving the mouse over the TAPI field makes the phone link process at least once. A mouse move
// sent straight to the form brings the main window up once.
TEST_F(TrayTest, NotifyWindowForwardsMouseMoves)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Log_Modul::SetEnabled(true);
    {
        // The form lives only in this block, so it is destroyed before logging is switched off and
        // debug.txt is read.
        Tray_notify_frm frm;
        EXPECT_EQ(frm.windowTitle(), "E");
        EXPECT_FALSE(frm.isVisible());
        EXPECT_EQ(frm.findChild<QLineEdit*>(QStringLiteral("txtDinfoDDE"))->text(), "txtDinfoDDE");
        auto* tapi = frm.findChild<QLineEdit*>(QStringLiteral("txtTAPIHAndler"));
        ASSERT_NE(tapi, nullptr);
        EXPECT_NE(frm.DDE_text(), nullptr);
        frm.show();
        QTest::mouseMove(tapi, QPoint(5, 5));
        EXPECT_GE(link.processed, 1);
        QMouseEvent move(QEvent::MouseMove, QPointF(513, 150), QPointF(513, 150), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&frm, &move);
        EXPECT_EQ(main.normals, 1);
    }
    Log_Modul::SetEnabled(false);
    QFile log(QStringLiteral("debug.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Tray_notify_frm Form_Load"));
    // Moves out of the temporary folder before it is deleted at the end of the test, so later
    // tests do not log into a removed folder.
    QDir::setCurrent(before);
}

// SetFlatBar sets autoRaise on each tool button to its flag. Each call writes one log line made of
// "FlatBar SetFlatBar Begin" and the bar's object name, so the two calls give a count of 2.
TEST(FlatbarTest, SwitchesButtonsAndLogs)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Log_Modul::SetEnabled(true);
    QToolBar bar;
    bar.setObjectName(QStringLiteral("tbMain"));
    bar.addAction(QStringLiteral("A"));
    bar.addAction(QStringLiteral("B"));
    EXPECT_TRUE(Flatbar::ComctlVersionOk());
    Flatbar::SetFlatBar(&bar, false);
    for (QToolButton* b : bar.findChildren<QToolButton*>())
        EXPECT_FALSE(b->autoRaise());
    Flatbar::SetFlatBar(&bar, true);
    const auto buttons = bar.findChildren<QToolButton*>();
    ASSERT_GE(buttons.size(), 2);
    for (QToolButton* b : buttons)
        EXPECT_TRUE(b->autoRaise());
    Log_Modul::SetEnabled(false);
    QFile log(QStringLiteral("debug.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("FlatBar SetFlatBar BegintbMain"), 2);
    QDir::setCurrent(before);
}

// Same wiring as TrayTest, but with call handling in place of the phone link, because the about
// box dials through it.
class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mirla::ServiceSet set;
        set.mainWindow = &main;
        set.callHandling = &calls;
        services = std::make_unique<ScopedServices>(set);
    }
    MainWindowFake main;
    FakeCallHandling calls;
    std::unique_ptr<ScopedServices> services;
};

// The version label sits inside the Picture1 label. The description must match the language
// library's string exactly.
TEST_F(AboutBoxTest, ShowsCaptionVersionAndLinks)
{
    frmInfo info(&main.widget);
    EXPECT_EQ(info.windowTitle(), "Mirla ISDN - Info");
    auto* version = info.findChild<QLabel*>(QStringLiteral("lblVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Version ") + QString::fromLatin1(kProgramVersion));
    EXPECT_TRUE(version->font().bold());
    EXPECT_EQ(version->parent(), info.findChild<QLabel*>(QStringLiteral("Picture1")));
    const QString description = info.findChild<QLabel*>(QStringLiteral("lblDescription"))->text();
    EXPECT_EQ(description, modLanguage::GetLangString(3520));
    // The English library is built with the test.
    EXPECT_TRUE(description.contains(QStringLiteral("QUARN"))) << description.toStdString();

    auto* mail = info.findChild<URLLink*>(QStringLiteral("urlLinkMail"));
    auto* web = info.findChild<URLLink*>(QStringLiteral("urlLinkWeb"));
    ASSERT_NE(mail, nullptr);
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(mail->Text().startsWith("Support E-Mail: "));
    // "Support E-Mail: " is 16 characters long, so mid(16) leaves just the address. The link's URL
    // is "mailto:" followed by that address.
    EXPECT_EQ(mail->URL(), QStringLiteral("mailto:") + mail->Text().mid(16));
    EXPECT_EQ(web->Text(), "QUARN Home Page");
    EXPECT_TRUE(web->URL().startsWith("https://"));

    auto* phone = info.findChild<QLabel*>(QStringLiteral("lblPhoneLink"));
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(phone->text().startsWith("Support Tel.: "));
    EXPECT_TRUE(phone->font().underline());
    auto* ok = info.findChild<QPushButton*>(QStringLiteral("cmdOK"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "&OK");
    EXPECT_TRUE(ok->isDefault());
}

// One left click on the phone label puts the support digits, and only digits, into the main
// window's number text. It also dials them once through call handling.
TEST_F(AboutBoxTest, PhoneClickDialsTheDigits)
{
    frmInfo info(&main.widget);
    info.show();
    QTest::mouseClick(info.findChild<QLabel*>(QStringLiteral("lblPhoneLink")), Qt::LeftButton);
    const QString digits = frmInfo::SupportDigits();
    ASSERT_FALSE(digits.isEmpty());
    for (const QChar c : digits)
        EXPECT_TRUE(c.isDigit());
    EXPECT_EQ(main.numberText, digits);
    EXPECT_EQ(calls.dialled, QStringList{digits});
}

// Each case below is a press, release or click that must not dial. Only a left press and release
// that both land inside the label dial.
TEST_F(AboutBoxTest, OnlyALeftClickOverThePhoneLabelDials)
{
    frmInfo info(&main.widget);
    info.show();
    auto* phone = info.findChild<QLabel*>(QStringLiteral("lblPhoneLink"));
    ASSERT_NE(phone, nullptr);
    const QPoint inside = phone->rect().center();
    const QPoint outside = phone->rect().bottomRight() + QPoint(20, 20);

    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"left press alone", [&] { QTest::mousePress(phone, Qt::LeftButton, {}, inside); }},
        {"left press, slid off, released outside",
         [&] {
             QTest::mousePress(phone, Qt::LeftButton, {}, inside);
             QTest::mouseMove(phone, outside);
             QTest::mouseRelease(phone, Qt::LeftButton, {}, outside);
         }},
        {"right click", [&] { QTest::mouseClick(phone, Qt::RightButton, {}, inside); }},
        {"middle click", [&] { QTest::mouseClick(phone, Qt::MiddleButton, {}, inside); }},
        {"left release without a press", [&] { QTest::mouseRelease(phone, Qt::LeftButton, {}, inside); }},
    };
    // The same frmInfo serves every case. A dial from any earlier case would show in dialled and
    // fail every case after it.
    for (const Case& c : cases) {
        c.run();
        EXPECT_TRUE(calls.dialled.isEmpty()) << c.what;
        EXPECT_TRUE(main.numberText.isEmpty()) << c.what;
        // Leave no button held for the next case.
        QTest::mouseRelease(phone, Qt::LeftButton, {}, outside);
    }

    // Dialling happens on the release: after the press alone nothing is dialled yet.
    QTest::mousePress(phone, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(calls.dialled.isEmpty()) << "dialled before the release";
    QTest::mouseRelease(phone, Qt::LeftButton, {}, inside);
    EXPECT_EQ(calls.dialled, QStringList{frmInfo::SupportDigits()});
}

// Both the OK button and Escape hide the dialog, which is shown again between the two checks.
TEST_F(AboutBoxTest, OkAndEscapeClose)
{
    frmInfo info(&main.widget);
    info.show();
    info.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    EXPECT_FALSE(info.isVisible());
    info.show();
    QTest::keyClick(&info, Qt::Key_Escape);
    EXPECT_FALSE(info.isVisible());
}

} // namespace

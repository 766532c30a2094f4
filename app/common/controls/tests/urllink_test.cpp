/*
 * Checks the URLLink control: its defaults, what a click opens, how a GoToURL handler can stop or
 * change the address, how a failure to open is reported, and how its properties load. The fixture
 * swaps the opener for a lambda that records each address and can throw, and routes messages to a
 * scripted prompt. The last test keeps the default opener and catches what it hands to
 * QDesktopServices, scheme by scheme, to see how file names and addresses are told apart.
 */
#include "urllink.h"

#include "common/testing/scriptedprompt.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <system_error>

namespace {

// SetUp installs the opener before anything is clicked. TearDown clears the opener and the prompt,
// so the desktop test further down runs with the default opener.
class URLLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records each address. When failWith is non-zero it throws a system_error with that code,
        // so the control's error path can be checked.
        URLLink::SetOpener([this](const QString& url) {
            opened << url;
            if (failWith)
                throw std::system_error(failWith, std::generic_category(), "no handler");
            return true;
        });
        mirla::setPrompt(&prompt);
        link.show();
    }
    void TearDown() override
    {
        URLLink::SetOpener(nullptr);
        mirla::setPrompt(nullptr);
    }
    // Clicks land on the inner label named lblURL, which is the part that reacts to the mouse.
    void Click(Qt::MouseButton button) { QTest::mouseClick(link.findChild<QLabel*>(QStringLiteral("lblURL")), button); }

    QStringList opened;
    // 0 means the opener succeeds. Any other value is thrown as the error code.
    int failWith = 0;
    mirla::testing::ScriptedPrompt prompt;
    URLLink link;
};

TEST_F(URLLinkTest, DefaultsShowTheMakersSite)
{
    EXPECT_EQ(link.Text(), "QUARN Home Page");
    EXPECT_FALSE(link.URL().isEmpty());
    EXPECT_EQ(link.Label()->toolTip(), link.URL());
    EXPECT_TRUE(link.Label()->font().underline());
}

TEST_F(URLLinkTest, LeftClickOpensTheAddress)
{
    link.SetURL(QStringLiteral("mailto:support@quarn.example"));
    Click(Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"mailto:support@quarn.example"});
}

TEST_F(URLLinkTest, OtherButtonsDoNothing)
{
    // The spy shows that right and middle clicks do not even emit GoToURL, so no handler is asked.
    QSignalSpy goTo(&link, &URLLink::GoToURL);
    Click(Qt::RightButton);
    Click(Qt::MiddleButton);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(goTo.count(), 0);
}

// The handler gets cancel as false and the current URL. Setting cancel stops the opening.
// Replacing url changes only what is opened, not the link's own URL.
TEST_F(URLLinkTest, HandlerCanCancelOrReplaceTheAddress)
{
    link.SetURL(QStringLiteral("https://a.example/"));
    auto c = QObject::connect(&link, &URLLink::GoToURL, [](bool& cancel, QString& url) {
        EXPECT_FALSE(cancel);
        EXPECT_EQ(url, "https://a.example/");
        cancel = true;
    });
    Click(Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty());
    // Disconnected so the cancelling handler does not also stop the second click.
    QObject::disconnect(c);

    QObject::connect(&link, &URLLink::GoToURL, [](bool&, QString& url) { url = QStringLiteral("https://b.example/"); });
    Click(Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"https://b.example/"});
    EXPECT_EQ(link.URL(), "https://a.example/");
}

// With code 2 the message starts with "Unable to load 'x:y' : no handler" and ends with " (Error
// 2)". The text in between is left unchecked. No override cursor is left behind after the failure.
TEST_F(URLLinkTest, FailureToOpenIsReportedWithItsNumber)
{
    failWith = 2;
    link.SetURL(QStringLiteral("x:y"));
    Click(Qt::LeftButton);
    const QStringList messages = prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).startsWith("Unable to load 'x:y' : no handler")) << messages.at(0).toStdString();
    EXPECT_TRUE(messages.at(0).endsWith(" (Error 2)")) << messages.at(0).toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// SetText puts the label at the origin and makes it exactly as wide as the text. With ShowToolTip
// off the tooltip stays empty, even when the URL changes. Switching it back on shows the current
// URL.
TEST_F(URLLinkTest, TextAndTooltipWrites)
{
    link.SetText(QStringLiteral("Support E-Mail: support@quarn.example"));
    EXPECT_EQ(link.Label()->pos(), QPoint(0, 0));
    EXPECT_EQ(link.Label()->width(),
              link.Label()->fontMetrics().horizontalAdvance(QStringLiteral("Support E-Mail: support@quarn.example")));
    link.SetShowToolTip(false);
    EXPECT_TRUE(link.Label()->toolTip().isEmpty());
    link.SetURL(QStringLiteral("https://c.example/"));
    EXPECT_TRUE(link.Label()->toolTip().isEmpty());
    link.SetShowToolTip(true);
    EXPECT_EQ(link.Label()->toolTip(), "https://c.example/");
}

// A Text value of the wrong type, here a list of ints, throws out the whole load: text, URL and
// ShowToolTip all go back to their defaults.
TEST_F(URLLinkTest, PropertiesLoadAndFallBackToDefaults)
{
    link.LoadProperties({{QStringLiteral("Text"), QStringLiteral("Web")},
                         {QStringLiteral("URL"), QStringLiteral("https://d.example/")},
                         {QStringLiteral("ShowToolTip"), false}});
    EXPECT_EQ(link.SaveProperties().value("URL").toString(), "https://d.example/");
    EXPECT_EQ(link.Text(), "Web");
    EXPECT_FALSE(link.ShowToolTip());

    link.LoadProperties({{QStringLiteral("Text"), QVariant::fromValue(QList<int>{1, 2})}});
    EXPECT_EQ(link.Text(), "QUARN Home Page");
    EXPECT_TRUE(link.ShowToolTip());
    EXPECT_NE(link.URL(), "https://d.example/");
}

// Takes what the default opener hands to the desktop, per scheme.
class DesktopCatcher : public QObject {
    Q_OBJECT
public:
    // Each address the desktop was asked to open, in order.
    QList<QUrl> urls;
public slots:
    // A slot, because QDesktopServices::setUrlHandler finds it by the name "open"; this needs
    // Q_OBJECT and the moc include at the end.
    void open(const QUrl& url) { urls << url; }
};

TEST(URLLinkDesktopTest, ExistingFilesOpenAsFilesOtherTextsAsAddresses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile doc(dir.filePath(QStringLiteral("Handbuch.pdf")));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());

    DesktopCatcher catcher;
    const QStringList schemes{QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("mailto")};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    const QUrl localDoc = QUrl::fromLocalFile(QDir(dir.path()).absoluteFilePath(QStringLiteral("Handbuch.pdf")));
    struct Case {
        QString text;
        QUrl expected;
    };
    const Case cases[] = {
        {QStringLiteral("Handbuch.pdf"), localDoc},                              // relative to the current folder
        {QStringLiteral("./Handbuch.pdf"), localDoc},                            // the same, spelled with a folder
        {localDoc.toLocalFile(), localDoc},                                      // absolute
        {QStringLiteral("Fehlt.pdf"), QUrl(QStringLiteral("http://Fehlt.pdf"))}, // no such file: an address
        {QStringLiteral("mailto:support@quarn.example"), QUrl(QStringLiteral("mailto:support@quarn.example"))},
        {QStringLiteral("https://quarn.example/"), QUrl(QStringLiteral("https://quarn.example/"))},
    };
    {
        URLLink link;
        link.show();
        for (const Case& c : cases) {
            catcher.urls.clear();
            link.SetURL(c.text);
            QTest::mouseClick(link.Label(), Qt::LeftButton);
            // Exactly one URL per click. A file that was also handed on as an address would show
            // up as a second entry.
            ASSERT_EQ(catcher.urls.size(), 1) << c.text.toStdString();
            EXPECT_EQ(catcher.urls.at(0), c.expected)
                << c.text.toStdString() << " -> " << catcher.urls.at(0).toString().toStdString();
        }
    }
    // The handlers are removed so that no later test reaches the catcher after it is destroyed.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    QDir::setCurrent(before);
}

} // namespace

#include "urllink_test.moc"

// The whole program's questions and input boxes on an X server with a window
// manager (openbox), as a user meets them: each one closed with Escape,
// whichever of its buttons has the focus, or with its close box (Alt+F4)
// goes, and what it asked about stays as it was.
#include "app/common/testing/needtool.h"
#include "app/common/testing/xvfbserver.h"
#include "programfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace mirla::testing {
namespace {

class ProgramQuestions : public ProgramFixture {
protected:
    static void SetUpTestSuite() { display.start(); }
    static void TearDownTestSuite() { display.stop(); }
    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xprop", "xwininfo"})
            if (!mirla::testing::HaveTool(tool))
                MIRLA_NEED_TOOL_OR_SKIP(tool << " missing (scripts/deps.sh installs it)");
        if (!display.managed())
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        ProgramFixture::SetUp();
        server = display.server();
    }

    // Starts the program; its main window, "" when none is shown.
    QString startWithWindow()
    {
        if (!start(display.display()))
            return {};
        return server->newManagedWindow({});
    }
    // Starts the program and opens its phonebook window (Ctrl+T); the
    // window, "" when none is shown.
    QString startWithPhonebook()
    {
        const QString main = startWithWindow();
        return main.isEmpty() ? QString() : open(main, {QStringLiteral("ctrl+t")});
    }
    // Keys typed into the window: the window they open, "" when none opens.
    QString open(const QString& from, const QStringList& keys)
    {
        const QStringList before = server->programWindows();
        server->typeKeys(from, keys);
        return server->newManagedWindow(before);
    }
    // Whether the window is gone within 5 s.
    bool gone(const QString& id)
    {
        QElapsedTimer t;
        t.start();
        while (server->programWindows().contains(id)) {
            if (t.elapsed() > 5000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    // Whether another window of the program opened within a second (a box
    // telling what the answer did).
    bool anotherOpens(const QStringList& before)
    {
        QThread::msleep(1000);
        for (const QString& id : server->programWindows())
            if (!before.contains(id) && server->managedNormal(id))
                return true;
        return false;
    }

    // How a user leaves a box without a choice.
    struct Way {
        const char* what;
        QStringList keys;
    };
    static inline const std::vector<Way> kYesNoWays{
        {"Escape on Yes", {QStringLiteral("Escape")}},
        {"Escape on No", {QStringLiteral("Tab"), QStringLiteral("Escape")}},
        {"the close box", {QStringLiteral("alt+F4")}},
    };

    // Leaves the box the keys open in the window `from` in each way: it
    // closes, and no other box follows it.
    void leaveEachWay(const QString& from, const QStringList& opening, const std::vector<Way>& ways)
    {
        for (const Way& way : ways) {
            SCOPED_TRACE(way.what);
            const QStringList before = server->programWindows();
            const QString box = open(from, opening);
            ASSERT_FALSE(box.isEmpty()) << "no box opened";
            server->typeKeys(box, way.keys);
            EXPECT_TRUE(gone(box)) << "the box stays open";
            EXPECT_FALSE(anotherOpens(before)) << "the box's answer did something";
            if (!gone(box))
                return; // the program's end closes it
        }
    }

    static inline SuiteDisplay display;
    const XvfbServer* server = nullptr;
};

// The phonebook's "delete this book?" (Yes/No, Yes the default button).
TEST_F(ProgramQuestions, DeletingABookAskedAndLeftWithoutAnAnswerKeepsTheBook)
{
    const QString phone = startWithPhonebook();
    ASSERT_FALSE(phone.isEmpty());
    // Book, Delete: the book chosen at the opening, the first start's own.
    leaveEachWay(phone,
                 {QStringLiteral("alt"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                  QStringLiteral("Return")},
                 kYesNoWays);
    EXPECT_TRUE(QFile::exists(path("Data/Phb1.dbf")));
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(QFile::exists(path("Data/Phb1.dbf")));
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("PhName2=Phb1.dbf"))
        << readFileBytes(path("Mirla.ini")).constData();
}

// The phonebook's prefix (an input box): Escape or the close box after
// typing changes no entry and tells no count.
TEST_F(ProgramQuestions, APrefixLeftWithoutAnAnswerChangesNothing)
{
    const QString phone = startWithPhonebook();
    ASSERT_FALSE(phone.isEmpty());
    // Extras, Add prefix.
    leaveEachWay(phone,
                 {QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"),
                  QStringLiteral("Down"), QStringLiteral("Return")},
                 {{"Escape", {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("9"), QStringLiteral("Escape")}},
                  {"the close box", {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("alt+F4")}}});
    EXPECT_EQ(stop(), 0);
}

// The call log's "delete these calls?" (Yes/No).
TEST_F(ProgramQuestions, DeletingCallsAskedAndLeftWithoutAnAnswerKeepsThem)
{
    const QString main = startWithWindow();
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(ring());
    EXPECT_EQ(sim.Command("hangup last"), "OK");
    EXPECT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);
    QThread::msleep(1000); // the window has logged the call's end
    const DbfTable before = callLog(1);
    ASSERT_GE(before.records.size(), 1);
    const QString log = open(main, {QStringLiteral("ctrl+p")});
    ASSERT_FALSE(log.isEmpty());
    // Edit, Delete (its last item) on the call the opening chose.
    leaveEachWay(log,
                 {QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Up"),
                  QStringLiteral("Return")},
                 kYesNoWays);
    EXPECT_EQ(stop(), 0);
    const DbfTable after = callLog(1);
    EXPECT_EQ(after.records, before.records);
    EXPECT_TRUE(after.deleted.isEmpty());
}

} // namespace
} // namespace mirla::testing

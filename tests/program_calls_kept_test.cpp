// The whole program keeps the call it has: a DDE dial during the machine's
// call places nothing, is answered as failed at once and leaves the message
// to be cut at the machine's maximum time and linked to the call's record;
// a row without recording time ends the call after its announcement. On an
// X server with a window manager: a termination signal while the call log
// asks whether to delete leaves the call and its message.
#include "programfixture.h"

#include "app/common/testing/dbftable.h"
#include "app/common/testing/needtool.h"
#include "app/common/testing/wavfile.h"
#include "app/common/testing/xvfbserver.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace mirla::testing {
namespace {

class ProgramCallsKept : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // Two seconds each.
        ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
        ASSERT_TRUE(WriteToneWav(path("voice.wav")));
    }

    QStringList messages() const
    {
        return QDir(path("sound")).entryList({QStringLiteral("Msg*.wav")}, QDir::Files, QDir::Name);
    }
};

// DDE dials that cannot be placed fail at once: one without a digit while
// the line is free, one during the machine's message (the program's notice
// that tells the user stays open). The exchange sees no second call; the
// message is cut at the machine's maximum time (3 units, 2.6 s) and logged
// with the call.
TEST_F(ProgramCallsKept, DdeDialDuringTheMachinesCallKeepsItsMessage)
{
    writeMachine(0, 3);
    ASSERT_TRUE(start());
    for (const char* command : {"DIAL", "DIAL abc", "Dial -/"})
        EXPECT_EQ(dde(command, 3000), "ERROR command failed") << command;
    EXPECT_EQ(sim.Command("last").rfind("OK", 0), std::string::npos) << "a call was placed";

    ASSERT_EQ(sim.Command("call 0301234567 5551").rfind("OK ", 0), 0u);
    const std::string id = sim.Command("last").substr(3);
    ASSERT_EQ(sim.Command("wait " + id + " b3 15000").rfind("OK", 0), 0u);
    ASSERT_EQ(sim.Command("play " + id + " " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
    // Into the message: the announcement lasts 2 s.
    QElapsedTimer waited;
    waited.start();
    while (messages().isEmpty() && waited.elapsed() < 10000)
        QThread::msleep(50);
    ASSERT_EQ(messages().size(), 1);

    QElapsedTimer answered;
    answered.start();
    EXPECT_EQ(dde("DIAL 0123", 2000), "ERROR command failed");
    EXPECT_LT(answered.elapsed(), 2000);
    EXPECT_EQ(sim.Command("last"), "OK " + id) << "a second call was placed";

    EXPECT_EQ(sim.Command("wait " + id + " cleared 10000").rfind("OK", 0), 0u) << "not cut at the maximum time";
    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("0301234567"));
    EXPECT_EQ(t.field(0, "FILE").trimmed(), messages().value(0));
    const double message = seconds(path("sound") + QLatin1Char('/') + messages().value(0));
    EXPECT_GT(message, 1.5);
    EXPECT_LT(message, 3.5);
    // The notice of the refused dial is still open: the end closes it.
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(released());
}

// DDE dials of numbers as long as the line takes and longer: 20 digits are
// dialled whole and logged whole; 21 are refused, told in the message window
// and never dialled cut.
TEST_F(ProgramCallsKept, DdeDialOfTwentyDigitsIsWholeTwentyOneRefused)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(sim.Command("outgoing * answer"), "OK");
    EXPECT_EQ(dde("DIAL12345678901234567890"), "OK");
    const std::string info = waitForDialled("12345678901234567890");
    EXPECT_NE(info.find(" to=12345678901234567890 "), std::string::npos) << info;
    ASSERT_EQ(sim.Command("wait last connected 10000").rfind("OK", 0), 0u) << info;
    const std::string id = sim.Command("last").substr(3);
    ASSERT_EQ(sim.Command("hangup " + id), "OK");
    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "RUFNUMMER").trimmed(), QStringLiteral("12345678901234567890"));

    for (const char* command : {"DIAL123456789012345678901", "DIAL 0301-2345/6789-012345678"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(dde(command, 3000), "ERROR command failed");
        QThread::msleep(300);
        EXPECT_EQ(sim.Command("last"), "OK " + id) << "a call was placed";
    }
    EXPECT_EQ(debugLog().count("Message: This number is too long to be dialled"), 2) << debugLog().constData();
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(callLog(1).records.size(), 1);
}

// A row without recording time: the caller hears the announcement, then the
// machine ends the call, which is logged without a message.
TEST_F(ProgramCallsKept, NoRecordingTimeEndsTheCallAfterTheAnnouncement)
{
    writeMachine(0, 0);
    ASSERT_TRUE(start());
    ASSERT_EQ(sim.Command("call 0301234567 5551").rfind("OK ", 0), 0u);
    const std::string id = sim.Command("last").substr(3);
    ASSERT_EQ(sim.Command("wait " + id + " b3 15000").rfind("OK", 0), 0u);
    ASSERT_EQ(sim.Command("record " + id + " " + path("heard.wav").toStdString()), "OK");
    EXPECT_EQ(sim.Command("wait " + id + " cleared 10000").rfind("OK", 0), 0u) << "the caller is held in silence";
    EXPECT_GT(QFileInfo(path("heard.wav")).size(), 8000) << "the announcement was not heard";
    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "STATE"), QStringLiteral("135"));
    EXPECT_TRUE(t.field(0, "FILE").trimmed().isEmpty()) << t.field(0, "FILE").toStdString();
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(stop(), 0);
}

// The call log's two deleting questions, reached as a user does: the list
// takes the first row, the menu bar by Alt, its second menu, and the entry
// so many places up from the first.
struct Question {
    const char* name;
    int up; // presses of Up in the "Edit" menu
};

void PrintTo(const Question& q, std::ostream* os) { *os << q.name; }

class ProgramQuestions : public ProgramCallsKept, public ::testing::WithParamInterface<Question> {
protected:
    static void SetUpTestSuite() { xserver.start(); }
    static void TearDownTestSuite() { xserver.stop(); }
    void SetUp() override
    {
        if (!HaveTool("xdotool"))
            MIRLA_NEED_TOOL_OR_SKIP("xdotool missing (scripts/deps.sh installs it)");
        if (!xserver.managed())
            MIRLA_NEED_TOOL_OR_SKIP("no X server with openbox (scripts/deps.sh installs them)");
        ProgramCallsKept::SetUp();
    }

    // What xdotool wrote, run on the test's display.
    static QString xdotool(const QStringList& arguments) { return xserver.run("xdotool", arguments).trimmed(); }
    // Keys pressed one after the other, with time for each to be taken.
    static void keys(const QStringList& names)
    {
        xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("250")} + names);
    }
    // True once the active window is titled `title` and is not the window
    // `other` (up to 10 s).
    static bool activeIs(const QString& title, const QString& other = {})
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            const QStringList active = xdotool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname"),
                                                QStringLiteral("getactivewindow")})
                                           .split(QLatin1Char('\n'));
            if (active.size() == 2 && active[0] == title && active[1] != other)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    static inline SuiteDisplay xserver;
};

TEST_P(ProgramQuestions, TerminationWithADeletingQuestionOpenDeletesNothing)
{
    writeMachine(0, 3);
    ASSERT_TRUE(start(xserver.display()));
    const QString message = recordingOf(46 + 8000);
    ASSERT_FALSE(message.isEmpty());
    ASSERT_EQ(callLog(1).records.size(), 1);
    // The call has ended (the machine's maximum time) and is logged.
    ASSERT_EQ(sim.Command("wait last cleared 10000").rfind("OK", 0), 0u);

    const QString main = xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Mirla$")})
                             .split(QLatin1Char('\n'))
                             .value(0);
    ASSERT_FALSE(main.isEmpty());
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
    keys({QStringLiteral("ctrl+p")});
    ASSERT_TRUE(activeIs(QStringLiteral("Call log")));
    QStringList menu{QStringLiteral("Down"), QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Down")};
    for (int i = 0; i < GetParam().up; ++i)
        menu << QStringLiteral("Up");
    keys(menu << QStringLiteral("Return"));
    // The question (the product's title), its default answer Yes untouched.
    ASSERT_TRUE(activeIs(QStringLiteral("Mirla"), main));

    EXPECT_EQ(stop(), 0);
    const DbfTable t = callLog(1);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
    EXPECT_TRUE(QFileInfo::exists(message));
    EXPECT_TRUE(readFileBytes(path("Mirla.ini")).contains("IncorrectTerminate=0"));
}

INSTANTIATE_TEST_SUITE_P(CallLog, ProgramQuestions,
                         ::testing::Values(Question{"DeleteEntries", 1}, Question{"DeleteRecordings", 4}),
                         [](const ::testing::TestParamInfo<Question>& p) { return std::string(p.param.name); });

} // namespace
} // namespace mirla::testing

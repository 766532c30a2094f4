// Sound files that are named pipes nobody writes, in the whole program: the
// announcement of the machine's row and the ring sound of the called MSN.
// Neither may hold the program: the call is answered, its message recorded
// and logged, DDE answers throughout, and SIGTERM ends the program in order.
#include "programfixture.h"

#include "app/common/testing/wavfile.h"

#include <sys/stat.h>

namespace mirla::testing {
namespace {

class ProgramSoundPipes : public ProgramFixture { };

TEST_F(ProgramSoundPipes, APipeForASoundHoldsNeitherTheCallNorTheProgram)
{
    struct Case {
        const char* name;
        bool announcementIsPipe;
        bool ringIsPipe;
    } const cases[] = {
        {"announcement", true, false},
        {"ring sound", false, true},
        {"both", true, true},
    };
    ASSERT_TRUE(WriteToneWav(path("ansage.wav")));
    ASSERT_TRUE(WriteToneWav(path("voice.wav")));
    ASSERT_EQ(::mkfifo(path("pipe.wav").toLocal8Bit().constData(), 0600), 0);
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ring sound is the caller's voice where it is no pipe.
        writeMachine(0, 3, "strMSNRufartFile1=" + path(c.ringIsPipe ? "pipe.wav" : "voice.wav").toUtf8() + "\r\n");
        if (c.announcementIsPipe) {
            QByteArray konf = readFileBytes(path("KonfMirla"));
            konf.replace(path("ansage.wav").toUtf8(), path("pipe.wav").toUtf8());
            QFile f(path("KonfMirla"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(konf), konf.size());
        }
        QDir(path("sound")).removeRecursively();
        ASSERT_TRUE(start());
        // The machine takes the call and records what the caller says.
        const QString message = recordingOf(8000);
        ASSERT_FALSE(message.isEmpty()) << "no message recorded";
        QElapsedTimer answered;
        answered.start();
        EXPECT_EQ(dde("", 3000), "OK");
        EXPECT_LT(answered.elapsed(), 2000);
        ASSERT_EQ(sim.Command("hangup last"), "OK");
        ++calls;
        const DbfTable t = callLog(calls);
        ASSERT_EQ(t.records.size(), calls) << t.error.toStdString();
        EXPECT_EQ(t.field(calls - 1, "STATE"), QStringLiteral("135"));
        EXPECT_EQ(QFileInfo(t.field(calls - 1, "FILE").trimmed()).fileName(), QFileInfo(message).fileName());
        EXPECT_EQ(dde("", 3000), "OK");
        EXPECT_EQ(stop(), 0);
        EXPECT_TRUE(released());
    }
}

} // namespace
} // namespace mirla::testing

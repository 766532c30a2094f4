// The winaux module, the clipboard format and the table-store error names.
#include "testutil.h"

#include "common/auxiliary.h"
#include "testing/fakeservices.h"
#include "testing/scriptedprompt.h"

using namespace mirla::testing;

namespace {

// SetUp resets winaux after the program fixture is up, and TearDown runs in the reverse order:
// SingleExit (the counterpart of the SingleInit one case makes), then the reset, then the base
// teardown, so no queue or handle from one case reaches the next.
class AuxiliaryTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        winaux::Reset();
    }
    void TearDown() override
    {
        modWinaux::SingleExit();
        winaux::Reset();
        ProgramFixture::TearDown();
    }
};

TEST_F(AuxiliaryTest, QueueIsReadInPiecesWithoutNuls)
{
    modWinaux::QueueInit();
    ASSERT_GT(modWinaux::InQueue(), 0);
    QByteArray text;
    // Every index divisible by 50 is a NUL: 0, 50, …, 400 makes 9 of the 450 bytes, so the 441
    // expected below are the remaining letters, read back with the NULs dropped.
    for (int i = 0; i < 450; ++i)
        text.append(i % 50 == 0 ? '\0' : char('a' + i % 26));
    ASSERT_TRUE(winaux::NsmPut("vesk_shm.app", text));
    const QString read = modWinaux::QueueRead();
    EXPECT_EQ(read.size(), 441);
    EXPECT_FALSE(read.contains(QChar(0)));
    EXPECT_EQ(modWinaux::QueueRead(), QString()); // empty queue
    // A full queue refuses more.
    EXPECT_FALSE(winaux::NsmPut("vesk_shm.app", QByteArray(8206, 'x')));
    ASSERT_TRUE(winaux::NsmPut("vesk_shm.app", "abc"));
    // QueueClear drops the unread "abc", so the next read finds nothing.
    modWinaux::QueueClear();
    EXPECT_EQ(modWinaux::QueueRead(), QString());
}

TEST_F(AuxiliaryTest, ReadsFromAQueueThatFailedToOpen)
{
    // The queue name is claimed first, so QueueInit's open fails and InQueue is negative; reading
    // and clearing such a queue must still return quietly, the read with an empty string.
    ASSERT_GT(winaux::NsmInInit("vesk_shm.app", 10), 0); // taken by someone else
    modWinaux::QueueInit();
    EXPECT_LT(modWinaux::InQueue(), 0);
    EXPECT_EQ(modWinaux::QueueRead(), QString());
    modWinaux::QueueClear();
}

TEST_F(AuxiliaryTest, ShutdownSendsTheClosingRecord)
{
    modWinaux::QueueInit();
    modWinaux::QueueExit();
    // QueueExit sends its record on the "vesk_shm.tsp" channel: 53 bytes, of which byte 0 is 1,
    // byte 1 is 160 and the other 51 are zero.
    const QByteArray sent = winaux::NsmOutTaken("vesk_shm.tsp");
    ASSERT_EQ(sent.size(), 53);
    EXPECT_EQ(uchar(sent[0]), 1);
    EXPECT_EQ(uchar(sent[1]), 160);
    EXPECT_EQ(sent.mid(2), QByteArray(51, '\0'));
}

TEST_F(AuxiliaryTest, ClipboardFormat)
{
    modClipboard::ClipBoardInit();
    EXPECT_GE(modClipboard::FormatId(), 0xC000);
    // Encode writes each character as its low byte followed by a zero byte, so the four characters
    // of "089ä" become 8 bytes, ä as 0xE4, 0.
    const QByteArray data = modClipboard::Encode(QStringLiteral("089\u00e4"));
    EXPECT_EQ(data,
              QByteArray("0\0"
                         "8\0"
                         "9\0"
                         "\xe4\0",
                         8));
    // Decode stops at the double zero, so the "x" after it is ignored; the next line shows that
    // surrounding spaces are trimmed.
    EXPECT_EQ(modClipboard::Decode(data + QByteArray("\0\0x\0", 4)), QStringLiteral("089\u00e4"));
    EXPECT_EQ(modClipboard::Decode(modClipboard::Encode(QStringLiteral(" 12 "))), QStringLiteral("12"));
}

TEST_F(AuxiliaryTest, TableStoreErrorNames)
{
    // PDBErrorText needs the table-store library: from a folder without it, it throws; with it,
    // 104 has a name and an unknown code such as -10 is written as "Error: -10".
    modTabstore::SetLibraryFolder(folder + "nolibs");
    EXPECT_THROW(modTabstore::PDBErrorText(104), mirla::LibraryError);
    modTabstore::SetLibraryFolder(QStringLiteral(COMMON_FIXTURE_DIR "/tabstore"));
    EXPECT_EQ(modTabstore::PDBErrorText(104), QStringLiteral("OPEN_ERROR"));
    EXPECT_EQ(modTabstore::PDBErrorText(-10), QStringLiteral("Error: -10"));
    modTabstore::Unbind();
}

TEST_F(AuxiliaryTest, TapiMessagesQueueInOrder)
{
    // 12345 is no handle from SingleInit, so no callback is given; the handle from Handle() after
    // SingleInit gets one.
    EXPECT_EQ(winaux::TAPIInit(12345), nullptr);
    modWinaux::SingleInit();
    winaux::TapiLineCallback cb = winaux::TAPIInit(modWinaux::Handle());
    ASSERT_NE(cb, nullptr);
    // Two callbacks queue two messages: TAPIGetMsg returns 0 and fills the six outputs first from
    // the first call (dev 1, p3 6), then from the second (msg 8), and 1 once the queue is empty.
    cb(1, 2, 3, 4, 5, 6);
    cb(7, 8, 9, 10, 11, 12);
    std::uint32_t dev = 0, msg = 0;
    std::uintptr_t inst = 0, p1 = 0, p2 = 0, p3 = 0;
    ASSERT_EQ(winaux::TAPIGetMsg(dev, msg, inst, p1, p2, p3), 0);
    EXPECT_EQ(dev, 1u);
    EXPECT_EQ(p3, 6u);
    ASSERT_EQ(winaux::TAPIGetMsg(dev, msg, inst, p1, p2, p3), 0);
    EXPECT_EQ(msg, 8u);
    EXPECT_EQ(winaux::TAPIGetMsg(dev, msg, inst, p1, p2, p3), 1);
}

TEST_F(AuxiliaryTest, ProgressBoxGoesThroughThePrompt)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    winaux::ProgressBoxProgress(5, 10); // no box: nothing
    EXPECT_TRUE(prompt.calls.isEmpty());
    std::int32_t cancel = 0;
    // While the box is open, each Progress(done, total) reaches the prompt as a percentage (5 of
    // 10 is 50, 7 of 10 is 70); when the prompt reports Cancel, the flag passed here becomes 1.
    // After Exit, progress 8 records nothing, leaving four calls.
    winaux::ProgressBoxInit(nullptr, &cancel, "Copy", "Books", 161);
    winaux::ProgressBoxProgress(5, 10);
    EXPECT_EQ(cancel, 0);
    prompt.pressCancel = true;
    winaux::ProgressBoxProgress(7, 10);
    EXPECT_EQ(cancel, 1);
    winaux::ProgressBoxExit();
    winaux::ProgressBoxProgress(8, 10);
    ASSERT_EQ(prompt.calls.size(), 4);
    EXPECT_EQ(prompt.calls[0].kind, ScriptedPrompt::Kind::ProgressOpen);
    EXPECT_EQ(prompt.calls[1].value, 50);
    EXPECT_EQ(prompt.calls[2].value, 70);
    EXPECT_EQ(prompt.calls[3].kind, ScriptedPrompt::Kind::ProgressClose);
}

} // namespace

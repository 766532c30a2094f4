// Telephone lines drive the call in progress through the telephone link's
// receiver and dispatcher, with the call handling's own translators.
#include "fixture.h"

#include "calls/testing/recordingplatform.h"
#include "calls/callhandling.h"
#include "calls/runactions.h"

#include "phonelink/zadad30.h"

namespace mirla::calls::testing {
namespace {

using RecordingStarts = RecordingPlatform;

// Fixture that routes the call world's services through a real Zadad30 link and a recording action
// platform, so text fed to the link runs the configured actions and the call log as a live line
// would.
class LinkEvents : public CallWorld {
protected:
    void SetUp() override
    {
        CallWorld::SetUp();
        Services().phoneLink = &link;
        Services().callHandling = &ServiceImpl();
        SetActionPlatform(&starts);
        // Two actions, each with a %N template. The expected starts such as "ring|0301234567" show
        // %N replaced by the caller's number.
        Settings().ActionTable = {ActionEntry{1, 3, 0, QStringLiteral("ring %N"), {}, {}},
                                  ActionEntry{1, 4, 0, QStringLiteral("talk %N"), {}, {}}};
        // Cases overwrite PhoneType and the link may change it itself, so TearDown restores the
        // value saved here.
        savedType = Settings().PhoneType;
    }
    void TearDown() override
    {
        Settings().PhoneType = savedType;
        Settings().ActionTable.clear();
        // Clears the platform pointer before the member it points to is destroyed with the
        // fixture.
        SetActionPlatform(nullptr);
        CallWorld::TearDown();
    }
    mirla::phonelink::Zadad30 link;
    RecordingStarts starts;
    std::int16_t savedType = 0;
};

// Each case runs one whole call: ring, connect, disconnect. The first case starts at PhoneType 0
// and expects 1 afterwards, so those lines switch the stored model.
TEST_F(LinkEvents, LinesPerModelRingConnectAndEndTheCall)
{
    const struct {
        const char* name;
        std::int16_t phoneType;
        const char* text;
        std::int16_t typeAfter;
    } cases[] = {
        {"Zadad 30 old firmware switches to the new one", 0,
         "[CALL_I_BEGIN] 0301234567\r\n[MSN] A\r\n[CONNECT]\r\n[DISCON] 0301234567\r\n", 1},
        {"Zadad 30", 1, "[RING] 0301234567\r\n[CONNECT]\r\n[DISCON] 0301234567\r\n", 1},
        {"Zadad 40", 2, "[RING] 0301234567\r\n[CONNECT]\r\n[DISCON] 0301234567\r\n", 2},
        {"Zadad 22", 4, "RING 1,5551,0301234567\r\nCONNECT\r\nDISCONNECT 1,0012,0\r\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the call and both recorders so each case sees only its own lines.
        ResetCall();
        starts.started.clear();
        callLog.states.clear();
        Settings().PhoneType = c.phoneType;
        link.receiveData(QString::fromLatin1(c.text));
        EXPECT_EQ(Settings().PhoneType, c.typeAfter);
        EXPECT_EQ(starts.started, (QStringList{"ring|0301234567", "talk|0301234567"}));
        // Exactly one logged state per finished call.
        EXPECT_EQ(callLog.states, QList<std::int16_t>{144});
        EXPECT_EQ(CurrentCall().CallState.load(), 0);
    }
}

// These lines hold RING and DISCONNECT only inside other text. Neither may start an action or log
// a call.
TEST_F(LinkEvents, APhonebookNameNeverRingsOnTheZadad22)
{
    Settings().PhoneType = 4;
    link.receiveData(QStringLiteral("ATSN 1%HERRING 2%0301\r\nATSN 2%DISCONNECT %0302\r\n"));
    EXPECT_TRUE(starts.started.isEmpty());
    EXPECT_TRUE(callLog.states.isEmpty());
    // Both lines still count as received lines.
    EXPECT_EQ(link.lineCount(), 2);
}

} // namespace
} // namespace mirla::calls::testing

// The call in progress (CurrentCall, CurrentNumber) and the call procedures
// of Zadad30: its display on the status window, the one-second duration tick,
// the reset, the call record, the text formatters of the telephone link's
// durations and charges, and the four user operations on a call (dial, hang
// up, answer, take over from the answering machine).
//
// Thread: the call engine (callengine.h), which publishes the call to the
// windows as a value; the display half (ShowCallState's window steps, the
// caller's naming, the last-used list) runs on the user-interface thread.
// CallState is also read by the status function on cti's worker thread, so it
// is atomic.
#pragma once

#include "statuswindow.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace mirla::calls {

struct CurrentCallRecord {
    // A number of its own for each call of this run, taken when the call
    // rings or is dialled; requests of the windows name it.
    std::uint64_t CallId = 0;
    // The call CallId names has ended (or none began yet): a request for it
    // is refused. Set where a call ends, cleared by NewCallId.
    bool Over = true;
    QString MSN;
    QString Number;
    // 0 idle, 6 outgoing set-up, 16 outgoing connected, 134 ringing at the PC,
    // 135 held by the answering machine, 144 connected at the PC.
    std::atomic<std::int16_t> CallState{0};
    std::int16_t Direction = 0; // 0 none, 1 incoming, 2 outgoing
    QString Charge;
    QString Duration;
    double StartTime = 0; // date serial; 0: not started
    // Where the current phase began on the monotonic clock (ms); spans are
    // measured on it.
    qint64 StartMillis = 0;
    QString LastReasonText;
    QString RecordingFile;
};

CurrentCallRecord& CurrentCall();
// Takes the next call number into CurrentCall().CallId: a call begins.
void NewCallId();
QString& CurrentNumber();

// What the call log's record of a call holds.
struct CallRecordData {
    QString number;
    QString msn;
    std::int16_t state = 0;
    std::int16_t direction = 0;
    QString charge;
    QString duration;
    QString recordingFile;
};

// The fields of the record of call c.
CallRecordData RecordFieldsOf(const CurrentCallRecord& c);

// The call whose record the call log writes: the call in progress, or the
// call a RecordOf names while it lives (a call kept since the call log
// refused its record). The call in progress is never touched for that: the
// worker thread reads its state to decide whether an offered call may ring.
CallRecordData CallForRecord();

class RecordOf {
public:
    explicit RecordOf(const CallRecordData& call);
    ~RecordOf();
    RecordOf(const RecordOf&) = delete;
    RecordOf& operator=(const RecordOf&) = delete;

private:
    const CallRecordData* before_;
};

} // namespace mirla::calls

namespace Zadad30 {

// The window the display writes to (not owned); nullptr: none.
void SetStatusWindow(mirla::calls::CallStatusWindow* window);
mirla::calls::CallStatusWindow* StatusWindow();

// flags: bit 0 status text and buttons (runs the event actions), bit 1
// number, place and name, bit 2 MSN, bit 3 duration, bit 4 charge; -1 all.
void ShowCallState(std::int16_t flags);
void ShowCallInfo(std::int16_t flags);
void UpdateDuration();
// The current phase begins now: duration zero, start time and monotonic
// start now. The tick does this while a call is idle, sets up or rings; a
// call that starts within a second of the last one's end does it at once.
void RestartCallTime();
void ResetCallInfo();
std::int32_t SaveCallRecord();
QString FormatDuration(const QString& text);
QString FormatCharge(const QString& text);

// Now as a date serial, from mirla::clock(); while a status record is
// handled, the record's arrival.
double Now();
// The monotonic clock's now in ms, or the handled record's arrival.
qint64 NowMillis();
// While one lives, Now and NowMillis give a record's arrival (engine thread).
class RecordTime {
public:
    RecordTime(double day, qint64 millis);
    ~RecordTime();
    RecordTime(const RecordTime&) = delete;
    RecordTime& operator=(const RecordTime&) = delete;

private:
    bool active_;
    double day_;
    qint64 millis_;
};
// A call's duration of `seconds` as the record and the display hold it
// ("HH:mm:ss"; below 0 counts as 0).
QString DurationText(qint64 seconds);
// "HH:mm:ss" of the span since the current phase began (CurrentCall's
// StartMillis); Duration is left unchanged when StartTime is 0.
void TakeDuration();

// What cti_Connect answers while the line carries a call.
constexpr std::int32_t kLineInUse = -2;
// True while a call is up: ringing at the PC, being placed, connected, or
// held by the answering machine. A dial then must not touch it: resetting it
// would lose its record and the machine's hold on its message.
bool CallUp();
// The box of a dial that failed with cti's code ("Err: CtiConnect <code>").
void TellDialFailed(std::int32_t code);
// The most characters the line takes of a number to dial, prefixes included.
constexpr int kDialLengthMax = 20;
// False when the call could not be placed (the box told the user so), or,
// without a box, when the number is empty once blanks, "-" and "/" are gone.
// While a call is up nothing is placed and that call stays exactly as it was.
// A number longer than kDialLengthMax once the carrier and outside-line
// prefixes are added is refused and told, never dialled cut: nothing is
// dialled, logged or put into the last-used list.
// A window's dial (user-interface thread, or where the call code runs).
bool Dial(const QString& number);
// Another program's dial (DDE) on the engine, which asks the windows for the
// carrier and goes on meanwhile: placed gets Dial's result, once the
// windows answered or, after a bound, without a carrier. What it tells
// goes to the message window, never a box.
void DialLater(const QString& number, std::function<void(bool placed)> placed);
void HangUp();
void AnswerCall();
void AnswerCallAB();
// The user's listening in to the answering machine's call.
void ListenIn(bool on);

} // namespace Zadad30

/*
 * Turns each line the telephone reports into changes of the call in progress (CurrentCall), which
 * it finds by searching the line for tags. The four translators share small helpers for ringing,
 * beginning, connecting and ending a call. Translate30old and Zadad_Translate_i_2030new test every
 * tag in turn, so a line that holds several tags runs several steps in this order. Translate40
 * stops at the first tag that matches, and Translate22 reads comma-separated fields instead of
 * tags. Every state this file sets goes through linkState, and an end saves the call's record
 * before its fields are reset.
 */
#include "callevents.h"

#include "currentcall.h"
#include "modcti.h"

#include "common/log.h"
#include "common/numbers.h"
#include "common/services.h"

namespace Zadad30 {
namespace {

using mirla::calls::CurrentCall;

// The tag may stand anywhere in the line, not only at its start.
bool has(const QString& line, const char* tag) { return line.contains(QLatin1String(tag)); }
// The first n characters are the tag. For example, restAfter("[RING] 123 ", 6) gives "123".
QString restAfter(const QString& line, int n) { return line.mid(n).trimmed(); }
QString incoming(const QString& number) { return Num_module::PbxIncoming(number, 0); }
QString outgoing(const QString& number) { return Num_module::PbxOutgoing(number, 0); }
// State 144 when the call is incoming (Direction 1); 16 for any other direction, including 0.
std::int16_t connectedState() { return CurrentCall().Direction == 1 ? 144 : 16; }

// The call takes the state the telephone reports. While the telephone has
// a call, offers over the card are refused: the status function cannot read
// the call itself, which is the engine's.
void linkState(std::int16_t state)
{
    CurrentCall().CallState = state;
    modCti::SetLinkCallUp(state != 0);
}

// ResetCallInfo runs first, so no field of the previous call carries over into the new one.
void ring(const QString& number)
{
    ResetCallInfo();
    auto& call = CurrentCall();
    linkState(134);
    call.Direction = 1;
    call.Number = number;
}

// Counts the entry for the running load, shows the progress, hands it to the
// phonebook and notes the time, so the load sees the telephone still sends.
void phonebookLine(const QString& text, const QString& separator, int numberField, int nameField, bool convert,
                   bool allFields)
{
    // Without a link the count and the progress are skipped, but the entry is still added. The
    // cast to int16 wraps once the count passes 32767.
    if (auto* link = mirla::Services().phoneLink) {
        const std::int16_t count = static_cast<std::int16_t>(link->lineCount() + 1);
        link->setLineCount(count);
        link->setProgress(count);
    }
    // Only the name and the extra fields go through ConvertName; the number at numberField is
    // always taken as it stands.
    auto field = [&](int n) {
        const QString f = Twixapi2::GetField(text, n, separator);
        return convert ? Num_module::ConvertName(f, -1) : f;
    };
    const QString number = Twixapi2::GetField(text, numberField, separator);
    const QString name = field(nameField);
    QString address, postcode, place, description;
    if (allFields) {
        address = field(3);
        postcode = field(4);
        place = field(5);
        description = field(6);
    }
    Num_module::PhoneEntryAdd(number, name, address, postcode, place, description);
    if (auto* link = mirla::Services().phoneLink)
        link->setLastBookLineTimeNow();
}

void oldStylePhonebookLine(const QString& line)
{
    // Everything after the four-character tag is kept. A line with any comma is split on commas,
    // otherwise on semicolons.
    const QString text = line.mid(4).trimmed();
    const QString separator = line.contains(QLatin1Char(',')) ? QStringLiteral(",") : QStringLiteral(";");
    phonebookLine(text, separator, 2, 1, true, false);
}

void takeDuration(const QString& line)
{
    auto& call = CurrentCall();
    call.Duration = FormatDuration(line.mid(5));
    // A zero duration moves the state back: 134 (the value ring sets) when incoming, 6 otherwise.
    if (call.Duration == QLatin1String("00:00"))
        linkState(call.Direction == 1 ? 134 : 6);
}

void logDiscon()
{
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("Zadad_Translate_i_2030new: DISCON found"));
}

} // namespace

bool IsOldCallLine(const QString& line)
{
    return line.startsWith(QLatin1String("[CALL_I]")) || line.startsWith(QLatin1String("[CALL_O]"));
}

bool IsNewCallLine(const QString& line)
{
    return line.startsWith(QLatin1String("[CALL_I_")) || line.startsWith(QLatin1String("[CALL_O_"));
}

// Each tag is tested, not only the first. [RING] saves a record at once, so a ring is logged even
// when no [CALL_I] line follows it.
void Translate30old(const QString& line)
{
    auto& call = CurrentCall();
    if (has(line, "[RING]")) {
        ring(incoming(restAfter(line, 6)));
        ShowCallState(-1);
        SaveCallRecord();
    }
    if (has(line, "[CALL_I]")) {
        // [CALL_I] starts a fresh record instead of continuing the one the ring began.
        ResetCallInfo();
        linkState(144);
        call.Direction = 1;
        call.Number = incoming(restAfter(line, 8));
    }
    if (has(line, "[CALL_O]")) {
        ResetCallInfo();
        linkState(16);
        call.Direction = 2;
        call.Number = outgoing(restAfter(line, 8));
    }
    if (has(line, "[TAX]")) {
        call.Charge = FormatCharge(line.mid(5));
        ShowCallInfo(16);
    }
    if (has(line, "[DUR]")) {
        takeDuration(line);
        ShowCallState(8);
        SaveCallRecord();
        // This firmware reports no end of a call: the duration is its last
        // line, and the call is logged with it.
        modCti::SetLinkCallUp(false);
    }
    // The phonebook tag is searched only in the first five characters of the line.
    if (line.left(5).contains(QLatin1String("ATNS")))
        oldStylePhonebookLine(line);
    if (line.startsWith(QLatin1String("OK"))) {
        // With no link open, the acknowledgement is dropped.
        if (auto* link = mirla::Services().phoneLink)
            link->setOkReceived();
    }
}

namespace {

// The steps the new firmware and the Zadad 40 share.
void beginIn(const QString& line)
{
    // The tag "[CALL_I_BEGIN]" is 14 characters long. The line goes through ring, so a begin line
    // also resets the record.
    ring(incoming(restAfter(line, 14)));
    ShowCallState(-1);
}

void beginOut(const QString& line)
{
    auto& call = CurrentCall();
    ResetCallInfo();
    linkState(16);
    call.Direction = 2;
    call.Number = outgoing(restAfter(line, 14));
    ShowCallState(-1);
}

void msnLine(const QString& line)
{
    auto& call = CurrentCall();
    QString msn = restAfter(line, 5);
    static const QStringList letters{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                                     QStringLiteral("E")};
    // Only a single letter from A to E is kept. Anything else, such as "1" or "AB", blanks the
    // MSN, but the call info is still shown.
    if (!letters.contains(msn))
        msn.clear();
    call.MSN = msn;
    ShowCallInfo(4);
}

void connectLine()
{
    linkState(connectedState());
    ShowCallState(1);
}

void ringLine(const QString& line)
{
    ring(incoming(restAfter(line, 6)));
    ShowCallState(-1);
}

void taxLine(const QString& line)
{
    CurrentCall().Charge = FormatCharge(line.mid(5));
    ShowCallInfo(16);
}

QString disconNumber(const QString& line)
{
    // The number after "[DISCON]" goes through the conversion for the call's direction. With
    // Direction 0 (no begin line seen), the number already recorded stays.
    const QString rest = restAfter(line, 8);
    switch (CurrentCall().Direction) {
    case 1:
        return incoming(rest);
    case 2:
        return outgoing(rest);
    default:
        return CurrentCall().Number;
    }
}

void endOfCall(std::int16_t flags)
{
    // The record is saved while the call still holds its fields. The state drops to 0 before the
    // display is told, and the fields are cleared last, ready for the next call.
    SaveCallRecord();
    linkState(0);
    ShowCallState(flags);
    ResetCallInfo();
}

} // namespace

void Zadad_Translate_i_2030new(const QString& line)
{
    auto& call = CurrentCall();
    if (has(line, "[CALL_I_BEGIN]"))
        beginIn(line);
    if (has(line, "[CALL_O_BEGIN]"))
        beginOut(line);
    if (has(line, "[MSN]"))
        msnLine(line);
    if (has(line, "[CONNECT]"))
        connectLine();
    if (has(line, "[RING]"))
        ringLine(line);
    if (has(line, "[CALL_O_END]")) {
        call.Number = outgoing(restAfter(line, 12));
        call.Direction = 2;
        // An outgoing end sets state 6 only when no state is set yet. An incoming end always sets
        // 144.
        if (call.CallState.load() == 0)
            linkState(6);
        ShowCallState(3);
    }
    if (has(line, "[CALL_I_END]")) {
        call.Number = incoming(restAfter(line, 12));
        call.Direction = 1;
        linkState(144);
        ShowCallState(3);
    }
    if (has(line, "[TAX]"))
        taxLine(line);
    // Here [DUR] only stores the duration and never changes the state; the call ends only at
    // [DISCON].
    if (has(line, "[DUR]"))
        call.Duration = FormatDuration(line.mid(5));
    if (has(line, "[DISCON]")) {
        call.Number = disconNumber(line);
        logDiscon();
        endOfCall(3);
    }
    if (line.left(5).contains(QLatin1String("ATNS")))
        oldStylePhonebookLine(line);
}

// Each branch returns, so a line runs at most one step, chosen in this order of tags.
void Translate40(const QString& line)
{
    auto& call = CurrentCall();
    if (has(line, "[CALL_I_BEGIN]"))
        return beginIn(line);
    if (has(line, "[CALL_O_BEGIN]"))
        return beginOut(line);
    if (has(line, "[MSN]"))
        return msnLine(line);
    if (has(line, "[CONNECT]"))
        return connectLine();
    if (has(line, "[RING]"))
        return ringLine(line);
    // Unlike in Zadad_Translate_i_2030new, the end lines here keep the recorded number and show
    // flag 1 instead of 3.
    if (has(line, "[CALL_O_END]")) {
        call.Direction = 2;
        if (call.CallState.load() == 0)
            linkState(6);
        ShowCallState(1);
        return;
    }
    if (has(line, "[CALL_I_END]")) {
        call.Direction = 1;
        linkState(144);
        ShowCallState(1);
        return;
    }
    if (has(line, "[TAX]"))
        return taxLine(line);
    if (has(line, "[DUR]"))
        return takeDuration(line);
    if (has(line, "[DISCON]")) {
        call.Number = disconNumber(line);
        endOfCall(3);
        return;
    }
    if (line.left(5).contains(QLatin1String("ATNS")))
        phonebookLine(line.mid(4).trimmed(), QStringLiteral(";"), 2, 1, true, true);
}

void Translate22(const QString& line)
{
    // A phonebook line is only that: a listed name such as "HERRING 2" or
    // "DISCONNECT " must not ring or end a call.
    if (line.left(5).contains(QLatin1String("ATSN"))) {
        // Split on "%": field 3 is the number and field 2 the name, taken without name conversion.
        phonebookLine(line.trimmed(), QStringLiteral("%"), 3, 2, false, false);
        return;
    }
    auto& call = CurrentCall();
    const QString comma = QStringLiteral(",");
    // Fields are read by their position in the comma-separated line and trimmed.
    auto field = [&](int n) { return Twixapi2::GetField(line, n, comma).trimmed(); };
    if (has(line, "RING ")) {
        ResetCallInfo();
        linkState(134);
        call.Direction = 1;
        call.Number = incoming(field(3));
        call.MSN = field(2);
        ShowCallState(-1);
    }
    if (has(line, "DIALING ")) {
        linkState(6);
        call.Direction = 2;
        ShowCallState(1);
    }
    if (has(line, "ALERTING ")) {
        linkState(6);
        call.Direction = 2;
        call.Number = outgoing(field(2));
        ShowCallState(3);
    }
    // CONNECT must begin the line, because "DISCONNECT " contains it too. With Direction 0 the
    // state is left as it is.
    if (line.startsWith(QLatin1String("CONNECT"))) {
        if (call.Direction == 1)
            linkState(144);
        else if (call.Direction == 2)
            linkState(16);
        ShowCallState(1);
    }
    if (has(line, "DISCONNECT ")) {
        // In a DISCONNECT line, field 2 is the duration and field 3 the charge.
        call.Charge = FormatCharge(field(3));
        call.Duration = FormatDuration(field(2));
        logDiscon();
        endOfCall(25);
    }
}

} // namespace Zadad30

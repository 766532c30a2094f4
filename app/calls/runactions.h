// The event actions: what runs when the call in progress changes its state
// (programs started or ended, commands sent to other programs), the action
// log "Action.log", and the number masks of the placeholders.
//
// Thread: the call engine (or the thread the call code runs on), whose event
// loop runs the conversations and gets the windows' answers.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace mirla::calls {

// What the runner needs of the system. Every text result is "" on success,
// else an error description.
class ActionPlatform {
public:
    // Gets a DDE conversation's result: "" on success, else the error.
    using DdeDone = std::function<void(const QString& result)>;

    virtual ~ActionPlatform() = default;
    // Starts the program with these arguments, detached, without a shell.
    virtual QString startProgram(const QString& program, const QStringList& arguments) = 0;
    // Whether a window with this title exists, and closing one ("OK
    // gesendet" or "Fenster nicht gefunden"): the windows know, and the
    // runner does not wait for them. The answer comes once, possibly before
    // the call returns; a question the program's end cancels never answers.
    virtual void windowExists(const QString& title, std::function<void(bool found)> answer) = 0;
    virtual void closeWindowByTitle(const QString& title, std::function<void(const QString& result)> answer) = 0;
    // A DDE execute and a DDE poke. The conversation must not hold the
    // calling thread: done gets its result once it ended, which may be
    // before the call returns, and is called exactly once.
    virtual void ddeExecute(const QString& serviceTopic, const QString& command, DdeDone done) = 0;
    virtual void ddePoke(const QString& serviceTopic, const QString& item, const QString& text, DdeDone done) = 0;
    // Ends the conversations still running at once (the program ends); each
    // done gets an error.
    virtual void endConversations() = 0;
};

// The system's platform: programs started detached with nothing of this
// one (basCommon::StartDetached), the command socket client, and the window
// functions set by SetActionWindowFunctions (none: no window is found).
ActionPlatform& SystemActionPlatform();
// Installs the window functions (the widgets side owns them); empty
// functions mean "no window".
void SetActionWindowFunctions(std::function<bool(const QString&)> exists, std::function<QString(const QString&)> close);
// The platform the runner uses; nullptr restores the system's.
void SetActionPlatform(ActionPlatform* platform);
ActionPlatform& CurrentActionPlatform();

// A window action (kinds 0 to 2) waits only for the earlier actions, of its
// state change or earlier ones, to the same window (its title) or, without a
// title, the same program: never for a command. A command to another program
// (kinds 3 and 4) waits for the actions before it in the table of its state
// change, whatever their kinds, and behind the earlier state changes'
// commands to that same program. One that could not start within this time
// of its state change (a command: of the end of the actions before it in its
// table) is not run but logged with NotStartedText (a command) or
// WindowNotStartedText (a window action): it would belong to a call long
// gone.
constexpr int kStartWithinMs = 5000;
QString NotStartedText();
QString WindowNotStartedText();
// How long the windows have to answer whether a window exists or to close
// one; no answer counts as no window.
constexpr int kWindowBoundMs = 2000;

// The action state of a call state: 0 idle, 1 outgoing set-up, 2 outgoing
// connected, 3 ringing, 4 connected at the PC, 5 anything else.
std::int16_t ActionStateOf(std::int16_t callState);

// Replaces the placeholders in one text in a single pass, so that a value
// put in (a caller's number) is never searched for placeholders again.
struct ActionValues {
    QString number;     // "%N"
    QString userNumber; // "%U1".."%U5"
    QString msn;        // "%M"
    QString duration;   // "%D"
    QString charge;     // "%G"
};
QString ReplacePlaceholders(const QString& text, const ActionValues& values);

} // namespace mirla::calls

namespace Zadad30 {

// Gets the result of RunActions: "Command OK", or the errors met, each
// followed by CR LF.
using ActionsDone = std::function<void(const QString& result)>;
// Runs the actions of the call state (testIndex 0), or entry testIndex alone
// with testNumber as the number; done gets the result once the last of them
// ended. The window and call-log steps are handed to the windows. The
// actions run in table order, one after the other, whatever their kinds (a
// command to a program waits for the start of that program before it); one
// that asks the windows about a window (a title to look for, a window to
// close) waits for their answer without holding the caller, at most
// kWindowBoundMs; a command to another program (kinds 3 and 4) runs its
// conversation beside the caller's thread, bounded by its time-outs. Across
// state changes an action waits only behind the earlier actions of its lane
// (the window actions, or the commands to the same program). An action is
// dropped when it could not start within kStartWithinMs of the end of those
// before it in its table. What has nothing to wait for runs before this
// returns (done too, when nothing waits at all); the placeholders hold the
// values of this state change.
void RunActions(std::int16_t callState, std::int16_t testIndex, const QString& testNumber, ActionsDone done = {});
// The program ends: actions that have not started are logged as not run, a
// conversation still running ends at once and is logged as without answer,
// a window action waiting for the windows' answer is logged as not run, and
// every question still asked of the windows is cancelled
// (mirla::ui::CancelPendingQuestions); the done functions get these errors.
void EndActions();
// Appends one line (date, time, text) to "Action.log" in the program folder.
void ActionLog(const QString& text);
// Mode 2 "abc*d*e*f...", mode 3 "ab*c*d...", short numbers and other modes
// unchanged.
QString MaskNumber(const QString& number, std::int16_t mode);

} // namespace Zadad30

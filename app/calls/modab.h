// The PC answering machine on channel 0 with configuration 1's MSN rows: it
// answers a call ringing at the PC after the row's number of rings, plays the
// caller's own or the row's announcement, records the message into a new
// "Msg…" file in the sound folder up to the row's maximum time, and opens the
// remote query to a caller who types the PIN and "#".
//
// Threads: every step runs on the call engine except ABPlayDone, which the
// status function calls on cti's worker thread: it only notes that the
// playback ended, and the next ABTimer runs the step on the engine when that
// playback is still the machine's current one and the machine still has the
// call. No lock is held across a cti call.
//
// The PIN and the keys a caller types are never logged, traced or shown.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

namespace mirla::calls {
class clsCti;
}

namespace modAB {

void ABInit();
void ABExit();
// The 100 ms timer step, right after the status queue step.
void ABTimer();
void ABReset(mirla::calls::clsCti& channel);
// A call from number rings at the PC: its own announcement is looked up
// meanwhile.
void ABRinging(const QString& number);
void ABConnected(mirla::calls::clsCti& channel);
void ABDtmf(mirla::calls::clsCti& channel);
// cti's worker thread.
void ABPlayDone(mirla::calls::clsCti& channel);
// cti's worker thread: the data path could not read the file it played into
// the line and stopped it ("TranslateData"); the machine goes on as at its end.
void ABPlayFailed(mirla::calls::clsCti& channel);
// cti's worker thread: a block of the message was refused by the disk
// ("in.Write"); the next timer step closes the message where it stands,
// tells the user and ends the call.
void ABWriteRefused(mirla::calls::clsCti& channel);
// The user took the call over: every step the machine still has pending for
// it (a playback-ended note, the next queued file, a recording to start) is
// dropped. Called before the take-over stops the sound paths.
void ABTakenOver(mirla::calls::clsCti& channel);

void ABRemoteCommand(mirla::calls::clsCti& channel, const QString& key);
void ABRemoteConfirm(mirla::calls::clsCti& channel, const QString& key);
void ABPlayMessage(mirla::calls::clsCti& channel);
void ABAnnounceCount(mirla::calls::clsCti& channel, bool stopFirst, bool welcome);

// Wrong PINs after which a call's keys are no longer taken as PIN entry.
constexpr int kPinAttempts = 3;

// The machine's state (tests).
struct State {
    QStringList PlayQueue;
    bool RemoteOpen = false;
    std::int32_t PendingConfirm = 0;
    std::int32_t MessageIndex = 0;
    QVector<std::int32_t> MessageList; // the new messages' record numbers, 0-based here
    int wrongPins = 0;
    bool pinLocked = false;
    bool pinEntryEmpty = true;
};
State Snapshot();

} // namespace modAB

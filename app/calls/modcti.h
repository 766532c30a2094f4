// The channel's start and end, and the status function cti.so calls on its
// worker thread, with the queue of 51 records that carries connection-state
// and touch-tone records to the call engine (callengine.h), which each record
// wakes; every record carries its arrival as its time.
//
// The status function decides at once whether an offered call may ring. It
// follows one call at a time by its PLCI (an allowed offer, an outgoing
// call's first record, or a dial in progress): while one is followed, or
// while the telephone link reports a call of its own, other offers are
// refused, and other PLCIs' connection-state records are dropped
// with a "debug.txt" line, so a second caller can never overwrite or clear the
// call in progress. The decision travels with the offer's queued record and
// becomes the channel's AlertOnline when the queue step takes that record, so
// an offer refused while earlier records wait never changes how those are
// handled. The decision reads nothing of the call engine's call: that one
// still shows the last call until the engine has logged it, while the
// status function knows the moment its call is cleared. An offer that finds the queue nearly full (kDtmfLimit records
// waiting) is refused: a call may ring only when its records find room, so
// every call that rang is logged.
//
// The end (CtiExit) handles the records still queued and writes the call in
// progress as a hang-up would, before cti ends.
//
// Queue: one lock guards a slot copy with its index and count update; the
// consumer also skips its tick while the status function runs. Touch tones
// are refused once 41 slots are pending, so connection states keep room; a
// record finding no slot is dropped and noted in "error.log".
#pragma once

#include "clscti.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace mirla::calls {

// The channels: exactly one element, channel 0, between CtiInit and CtiExit.
std::vector<std::unique_ptr<clsCti>>& Channels();
// Channel 0, or nullptr before CtiInit / after CtiExit.
clsCti* Channel0();

} // namespace mirla::calls

namespace modCti {

constexpr int kQueueSlots = 51;
// Touch tones are refused from this many pending records on.
constexpr int kDtmfLimit = 41;

// Creates channel 0 with the program's values, raises the process priority
// and starts cti. Ends the program (mirla::calls::FatalStart) when cti_Init
// gives 0 or less; returns its result otherwise.
std::int32_t CtiInit();
// Registers channel 0. A negative result is logged and the channel then
// registers as soon as the exchange answers, as after a lost exchange
// (ctireconnect.h); the result is returned.
std::int32_t CtiRegister();
// Ends cti (logged on failure) and releases the channels; the records still
// queued are handled and the call in progress is written first. The 100 ms
// timer must be stopped first.
std::int32_t CtiExit();
int GetCtiIdbyXcId(std::int32_t connectionId);
// The status function (cti's worker thread).
std::int32_t CtiStatusCallback(CtiStatus* record, std::int32_t type);
// One queue step (the call engine's 100 ms timer, or a test's); while no
// record waits, a step of the reconnecting after a lost exchange
// (ctireconnect.h).
void CtiProcessCallbackQueue();
// Every record waiting, one after the other (the call engine, woken by the
// status function); false when the status function was in the middle of a
// record and the step must come again.
bool CtiHandleWaiting();
// Appends "\"<short date> <long time> <text>\"" + CR LF to "error.log" in the
// current folder. Any thread.
void WriteErrorLog(const QString& text);

// Text to zero-terminated ANSI bytes (at most lastIndex characters and the
// zero in bytes[0..lastIndex]) and back (stops at a zero or after lastIndex).
void StrToByteArray(char* bytes, const QString& text, int lastIndex);
QString ByteArrayToStr(const char* bytes, int lastIndex);

// A network number as shown: at most 20 bytes up to a NUL, only 0-9, "*" and
// "#" kept.
QString NetworkNumber(const char* bytes);

// The PLCI of the call being followed (0 none), and the mark of a dial in
// progress. Dial sets the mark before it connects and clears it when the
// connect fails.
constexpr std::int32_t kPlacing = -1;
std::int32_t FollowedPlci();
void BeginPlacing();
void EndPlacing();

// Whether the telephone link reports a call in progress (the engine sets it
// where the link's lines change the call's state); offers are refused while
// it is set.
void SetLinkCallUp(bool up);
bool LinkCallUp();

// Number of records waiting (tests).
int QueuePending();

} // namespace modCti

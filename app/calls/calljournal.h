// The call in progress kept on disk ("Log/MirlaLog.jrn" below the program
// folder), so that a run that ends abruptly during a call (a power cut, a
// kill) loses neither the call's record nor the link to the answering
// machine's message: the next start writes the record the call's end would
// have written.
//
// The file holds what the call's record needs (state, direction, number,
// MSN, charge, the machine's message) and when the current phase began. It
// is replaced whole (a new file written and put on the disk, then renamed
// over it) whenever any of that changes, and its time of change is renewed
// about once a second while the call lasts, so that the next start knows
// about when the run ended. Right before the record is appended the file
// notes how many records the call log held: a start that finds more looks
// for the call among them (its start, numbers, message), and only where a
// record holds it knows that the record reached the table and does not
// write it a second time (a copy of the call log put in place meanwhile may
// hold more records and not this call).
//
// A call whose record the call log does not take (a full disk, an I/O
// error, a call log that is not open) is not dropped: it waits beside the
// journal as "Log/MirlaLog.<n>.jrn" (numbered in the order the calls ended;
// in memory only where not even that can be written) and its record is
// written at the next chance: before the next call's record, on a retry
// about once a minute while no call is in progress (which also opens or
// creates a call log that could not be opened; twice a second while the
// call log refused it because another program writes it), at the program's orderly
// end, at the next start. A call held only in memory is put on the disk
// about once a second until it is there. The
// records reach the call log in the order the calls ended, each once, with
// its message linked where that file still exists. The user is told once
// per run, in the program's message window.
//
// Every file that holds a call names it. Once the call is safe elsewhere
// (a kept file of its own holds it, or its record is in the call log), a
// copy the journal still holds is removed, and a start drops a journal whose
// call a kept file holds: a call whose journal could not be brought up to
// date (a full disk) is never entered a second time.
//
// Nothing is kept while [Setup] "Log enable" is 0. A file that cannot be
// written is noted once per run in "debug.txt"; the call goes on as before.
//
// Thread: the call engine's while it runs; the start's take-up runs before
// its ticks begin and the end's after it ended, so one thread at a time.
#pragma once

#include <QString>

#include <cstdint>

namespace mirla::calls::journal {

// Brings the file in step with the call in progress: written when anything
// the record needs changed, its time renewed once a second while nothing
// did, removed once no call is in progress. With no call in progress, kept
// calls are tried again once a minute. Cheap when nothing changed (the
// 100 ms timer calls it).
void Note();

// Writes the record of the call in progress (Zadad30.SaveCallRecord): the
// kept calls first; then, noted as below, the call's own record. A record
// the call log does not take is kept. The call log's result.
std::int32_t Record();

// The call's record is about to be appended: the file notes the call log's
// record count first (the first step of Record).
void BeforeRecord();

// The program's orderly end, before the call log closes: every kept call
// goes into the call log, or where it refuses into a journal file. A call
// that reaches neither is lost: it is named in "debug.txt" and on standard
// error. How many were lost.
int AtEnd();

// Start-up, once the call log is open: the calls earlier runs kept, then a
// call the last run left in the file (its program no longer runs), are
// written to the call log, with their messages where those files still
// exist; for a call cut by its run's end the user is told in the program's
// message window. A call whose record already reached the table is not
// written again. While the call log is not open, or when it refuses a
// record, the calls wait for a later chance. True when a call cut by its
// run's end was written.
bool TakeUpLastRun();

// Whether a journal file (the call in progress or a kept call) of a run
// that no longer runs notes that its record was about to be appended while
// the call log held `count` records: the one record past that count is then
// that call's, left by a run that ended before the count was written.
bool AppendUnderWay(std::int32_t count);

// Unknown callers. The windows' thread adds an unknown caller to the book
// "New entries" when it shows the call; it may be held (a stopped display)
// or find the book written by another program (the entry then waits in
// memory), and a run that ends meanwhile (a kill, a power cut) would lose
// him. So the caller's number is noted first, by the calls, in a file of its
// own beside the journal ("Log/MirlaNew.<id>.jrn", written whole and put on
// the disk as the journal is); the note goes once a book holds the number
// on the disk (or the number is not one the settings add). A start adds the
// callers its earlier runs noted where no book holds them yet: each once.
//
// NoteNewCaller: any thread (the calls'); once per call and number. It
// never waits for the windows: it hands them the look.
void NoteNewCaller(std::uint64_t callId, const QString& number);
// The windows' thread: each noted caller goes into "New entries" where no
// book holds him yet; the notes of those a book holds on the disk go. A
// caller the book refused is left for the next start. The calls hand this
// to the windows about once a second while a note waits.
void SettleNewCallers();
// Start-up, on the windows' thread once the books are open: the notes of
// runs that no longer run are taken up and settled.
void TakeUpNewCallers();

// The file's path (tests).
QString FilePath();

// Forgets what this run holds: the journal it writes and the calls it keeps
// (a new run, in tests).
void Reset();

} // namespace mirla::calls::journal

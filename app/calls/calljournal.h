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
// notes how many records the call log held: a start that finds more knows
// the record reached the table and does not write it a second time.
//
// Nothing is kept while [Setup] "Log enable" is 0. A file that cannot be
// written is noted once per run in "debug.txt"; the call goes on as before.
//
// Thread: user-interface thread.
#pragma once

#include <QString>

namespace mirla::calls::journal {

// Brings the file in step with the call in progress: written when anything
// the record needs changed, its time renewed once a second while nothing
// did, removed once no call is in progress. Cheap when nothing changed (the
// 100 ms timer calls it).
void Note();

// The call's record is about to be appended: the file notes the call log's
// record count first.
void BeforeRecord();

// Start-up, once the call log is open: a call the last run left in the file
// (its program no longer runs) is written to the call log, with its message
// where that file still exists, and the user is told in the program's
// message window. A file whose record already reached the table is only
// removed. While the call log is not open, or when it refuses the record,
// the file is kept for a later start. True when a call was written.
bool TakeUpLastRun();

// The file's path (tests).
QString FilePath();

} // namespace mirla::calls::journal

// Stored data that could not be written (a full disk, a file the user may
// not write): every failed write is logged, to "debug.txt" and to standard
// error, and the user is told in the program's modeless message window
// (language text 1303 and the file), once per file and run (or until a
// writer says the file took a write again), so a run of failing calls
// neither floods the screen nor blocks a call in progress.
// Sound the answering machine needs and cannot use (a message cut short by a
// refused write, an announcement that cannot be played) is told the same
// way, under a text of its own, in the same window.
//
// Thread: user-interface thread.
#pragma once

#include <QString>
#include <QStringList>

namespace mirla::writenotice {

// A write into `file` failed; `logLine` says which and why.
void WriteFailed(const QString& file, const QString& logLine);

// The answering machine's message `file` was cut short by a refused write:
// it keeps what was recorded up to there. Told with text 1308.
void MessageCut(const QString& file, const QString& logLine);

// The announcement `file` could not be played into the line. Told with
// text 1309.
void PlayFailed(const QString& file, const QString& logLine);

// The call log `file` did not take a call's record: the call is kept and
// its record written once the call log takes it. Told with text 1345.
void CallsKept(const QString& file, const QString& logLine);

// `file` took a write again after a refused one: its next refused write is
// told anew, as the first was.
void Written(const QString& file);

// The text that tells the user a write into `file` failed.
QString Text(const QString& file);
// The same for several files: the text once, then each file on a line.
QString Text(const QStringList& files);

// While one is open, failed writes are only logged: the caller that opened
// it tells the user itself (a window in which the user just saved).
class CallerTells {
public:
    CallerTells();
    ~CallerTells();
    CallerTells(const CallerTells&) = delete;
    CallerTells& operator=(const CallerTells&) = delete;
};

// Forgets which files were told about (a new run, in tests).
void Reset();

} // namespace mirla::writenotice

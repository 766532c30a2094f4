// The call log: one table "Log/MirlaLog.dbf" below the program folder (the
// current folder at start-up), one record per finished call, kept open from
// start-up to shutdown. This module is the only code that reads or writes it.
//
// Records are addressed by their 1-based record number in the file (the list
// rows' tag). Every operation first tests whether the table is open; while it
// is not, the save returns 0, lists stay empty with zero totals, reads give ""
// or leave their arguments unchanged, and marks and deletions do nothing.
//
// Dates are day numbers (days since 1899-12-30, time as fraction).
// Thread: any. The call engine writes records while windows fill lists:
// every function below does its table work under one lock of the call log,
// and what a window or a box does with the result (a list filled, a box
// shown, the main window's list refreshed) waits until the lock is given
// back, so the engine never waits for a window.
#pragma once

#include "calllist.h"
#include "tabstore.h"

#include <QString>
#include <QObject>
#include <QVector>

#include <cstdint>
#include <functional>

namespace mirla::calllog {

// The call in progress, as call handling holds it when the call ends.
struct CurrentCallInfo {
    QString number;
    QString msn;
    std::int16_t callState = 0;
    std::int16_t direction = 0; // 1 incoming, 2 outgoing
    QString charge;             // "1.25"
    QString duration;           // "h:mm:ss" or "mm:ss"
    QString recordingFile;      // relative to the default sound folder when it lies there
};

// What the call log asks of other subsystems. Each member may be left empty;
// the defaults then apply (see ezgdb.cpp): the program's configuration set,
// phonebooks, carrier list and sound folder through the installed services.
struct Environment {
    std::function<CurrentCallInfo()> currentCall;
    // colConfig.trlMSNName(msn, no wildcards)
    std::function<QString(const QString& msn)> msnName;
    // Num_module.NameForNumber
    std::function<QString(const QString& number)> nameForNumber;
    // The number without a carrier prefix; sets provider to the prefix, two
    // blanks and the carrier's name when one matches, "" when none does,
    // leaves it untouched while carriers are not active. Left empty: the
    // carrier list the phonebooks published (common/bookviews.h).
    std::function<QString(const QString& number, QString& provider)> stripProvider;
    // modDuoSound.GetSoundPath
    std::function<QString(const QString& name)> soundPath;
    // Whether a journal of the call log says that a record was being
    // appended to the table while it held `count` records, in a run that
    // ended before the count was written. Left empty: never.
    std::function<bool(std::int32_t count)> appendUnderWay;
};
// Installs the environment (members left empty keep their defaults).
void SetEnvironment(const Environment& env);

// The list filter of SEZGDisplayInList: the caller sets Partner and MSN, the
// fill sets the totals.
struct EZGListFilter {
    QString Partner;
    QString MSN;
    double TotalDuration = 0; // days
    double TotalAmount = 0;
    double TotalSaving = 0;
};

// Flags of SEZGDisplayInList.
enum : std::uint8_t { kListIncoming = 2, kListOutgoing = 4, kListNames = 8, kListFilter = 16 };

} // namespace mirla::calllog

namespace modEZGDB {

using mirla::calllog::CallListView;
using mirla::calllog::EZGListFilter;

// Creates "Log" and the table when missing, opens it, loads the state texts
// and runs the one-time import. A table that exists but does not open, or
// that the user may not write, is left untouched: the user is told (texts
// 1302 and 1340 with the file's path) and the run goes on without a call
// log. A table whose header's record count disagrees with the records the
// file holds is first copied beside itself as it is ("MirlaLog.dbf.damaged")
// and the user told once (1304 for a table cut short, 1380 for records past
// the count, which are kept and counted); when no copy can be made it is not
// used either. The one record an append killed before its count leaves is
// counted without a word when the call journal says so
// (Environment::appendUnderWay).
//
// While the table is open, a file put in its place (a restore by mv or
// rsync) or its removal is noticed by the next write or count: the file now
// there is opened as above (created where none is). An in-place write of a
// record named before that is refused and told.
void SEZGDB_Open();
// SEZGDB_Open without the import: the calls' start opens the table before
// the registration and leaves the import to SEZGDB_ImportAltLater.
void SEZGDB_OpenTable();
// The table is not open: opens it, or creates it where no file is there
// yet (a first start on a full disk), without a word to the user, who was
// told at start. A file that is there but damaged, or whose header's count
// disagrees with its records, is left to the next start, which keeps a copy
// aside and tells the user. True when the table is open afterwards.
bool SEZGDB_OpenAgain();
// Whether another program writes the call log now (it changed a moment ago
// and has not stood still since): the records of calls wait until it did.
// Looks at the file first: the table is opened again once it stood still.
bool SEZGDB_BeingWritten();
// Closes the table when open; an import under way stops first (the next
// start goes on from where it stopped).
void SEZGDB_Exit();
// True while the table is open.
bool IsOpen();
// What the user is told of a table that cannot be used: in the user's
// language, naming the file, and that this run's calls are not logged (so
// nobody trusts a log that is not being written).
QString UnusableTableText(const QString& file);

// Stores the call in progress (does nothing when [Setup] "Log enable" is 0)
// and puts the table on the disk, so that a record written is kept whatever
// comes next. An append the open table refuses is logged and told once per
// run (common/writenotice.h). Always 0.
std::int32_t SEZGED_SaveEZGEintrag();
// The same for a call that ended at `end` (a day number) rather than now.
std::int32_t SEZGED_SaveEZGEintrag(double end);
// The table's record count, deleted records included; -1 while not open.
std::int32_t RecordCount();
// The call log's table file, whose changes the lists of calls follow
// (common/tablefollow.h); "" before the call log was tried.
QString TableFile();
// Whether the call log holds the record SEZGED_SaveEZGEintrag(end) would
// write for the current call: its start, numbers, direction, state and
// message. A record deleted since does not count.
bool SEZGDB_HoldsEntry(double end);
// Appends the record with start as its start time; the table store's code,
// -1 when not open. record.INDEX must be 0 and receives the new number.
std::int32_t SEZGDBSave_EZG_Eintrag(double start, EZG_RECORD& record);
// Marks the record deleted; 0 when not open, else the store's code.
std::int32_t SEZGDB_DeleteEintrag(std::int32_t record);
// Marks the record seen (NEW := 0). False only when the table refused the
// rewrite, which is logged and told (common/writenotice.h); nothing to do
// (not open, no such record) is true.
bool SEZGDB_SetGelesen(std::int32_t record);

// The list fills read the file there now: one put in the table's place
// while the program runs is opened first, as a write opens it.
void SEZGDisplayInList(double from, double to, std::uint8_t flags, EZGListFilter& filter, CallListView& list);
void SEZGDisplayNeueAnrufe(double from, double to, CallListView& list);
void SEZGDB_NummerGelesen(const QString& number, CallListView& list);
// Appends the record numbers of new incoming calls with a recording.
void SEZGDB_GetNeueAufnahmen(QVector<std::int32_t>& records, double from, double to);
QString SEZGDB_GetAufnahme(std::int32_t record);
// Empties FILE, then deletes the recording (a regular file only). False
// when the table refused the rewrite (logged and told; the recording and
// its link stay); true when done or there was nothing to delete.
bool SEZGDB_DeleteAufnahme(std::int32_t record);
void SEZGDB_GetNummer(std::int32_t record, QString& msn, QString& number);
// Whether the record has a number of its own (RUFNUMMER not blank): a call
// without one is shown as "extern" but must never be dialled or offered to
// a phonebook. False when the call log is not open or the record cannot be
// read.
bool SEZGDB_HasNummer(std::int32_t record);

// A list row's call. The call log may be replaced while a list shows it (a
// backup put back by mv, or copied over the file): the record number a row
// carries then names another call, or none. Every action on a row goes
// through these: each reads the row's record in the file there now and acts
// only while that record still holds the call the row was read as (its
// number, start, time, message file, MSN and direction).
using mirla::calllog::CallListRow;
enum class RowResult {
    Done,       // done, or nothing to do for that call
    NotTheCall, // the record holds another call or none: nothing done
    Refused,    // the table refused the write: logged and told
};
// Whether the row's record still holds the row's call.
bool SEZGDB_HoldsRow(const CallListRow& row);
// What the user asked about several rows at once (delete them, their
// recordings, mark them heard) is done to every one of those calls, or to
// none: NotTheCall, with nothing done, when any row's record holds no longer
// its call. The table is held from the look to the last action, so a call
// logged meanwhile cannot come between them. Otherwise Refused when the
// table refused any write (logged and told by `each`), else Done.
RowResult SEZGDB_ForEveryRowOrNone(QList<CallListRow>& rows, const std::function<RowResult(CallListRow&)>& each);
RowResult SEZGDB_DeleteEintrag(const CallListRow& row);
RowResult SEZGDB_SetGelesen(const CallListRow& row);
// Done also updates the row's call (its message file is gone).
RowResult SEZGDB_DeleteAufnahme(CallListRow& row);
// "" when the row's record holds another call.
QString SEZGDB_GetAufnahme(const CallListRow& row);
// False (arguments unchanged) when the row's record holds another call.
bool SEZGDB_GetNummer(const CallListRow& row, QString& msn, QString& number);
bool SEZGDB_HasNummer(const CallListRow& row);
// Tells the user that rows no longer named their calls, so nothing was done
// to them (the caller refreshes the list). owner: the window of the list.
void SEZGDB_TellRowsGone(QObject* owner);

void SEZGSetColumns(CallListView& list);
QString SEZGStatusText(std::int16_t state);
void SEZGLoadStatusTexte();

// The one-time import of "Lumafon_nw.dat" from the current folder. An import
// cut off by a kill or a refused append goes on at the next start behind
// the records it wrote ([EZG] "AltImportBase" holds the table's record count
// from before it while it runs, moved on by every call's record written
// meanwhile). The table's lock is held for short slices of the file only,
// so a call's record written during an import waits for one slice at most.
void SEZGDB_ImportAlt();
void SEZGDB_ImportAltDatei(const QString& fileName);
// SEZGDB_ImportAlt on a thread of its own, off the calls' path (once a run):
// the calls are answered and logged while the earlier program's thousands
// of calls go into the table. SEZGDB_Exit stops it.
void SEZGDB_ImportAltLater();

// Today as a whole day number, from the call log's clock.
double Today();

} // namespace modEZGDB

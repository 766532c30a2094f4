/*
 * Adapts the call log's table functions in modEZGDB to the common service interface: each member
 * forwards to one of them, passing its arguments and result through unchanged. numberSeen first
 * turns the widget into a call list through listFor, and does nothing when listFor is unset or
 * yields null.
 */
#include "calllogservice.h"

#include "ezgdb.h"

namespace mirla::calllog {

int CallLogService::saveEntry() { return modEZGDB::SEZGED_SaveEZGEintrag(); }
int CallLogService::saveEntryEndedAt(double end) { return modEZGDB::SEZGED_SaveEZGEintrag(end); }
bool CallLogService::holdsEntryEndedAt(double end) { return modEZGDB::SEZGDB_HoldsEntry(end); }
std::int32_t CallLogService::recordCount() { return modEZGDB::RecordCount(); }
bool CallLogService::openAgain() { return modEZGDB::SEZGDB_OpenAgain(); }
bool CallLogService::beingWritten() { return modEZGDB::SEZGDB_BeingWritten(); }

void CallLogService::newRecordings(QVector<std::int32_t>& records, double firstDay, double end)
{
    modEZGDB::SEZGDB_GetNeueAufnahmen(records, firstDay, end);
}

QString CallLogService::recordingFile(std::int32_t record) { return modEZGDB::SEZGDB_GetAufnahme(record); }

void CallLogService::numberOf(std::int32_t record, QString& msn, QString& number)
{
    modEZGDB::SEZGDB_GetNummer(record, msn, number);
}

void CallLogService::setSeen(std::int32_t record) { modEZGDB::SEZGDB_SetGelesen(record); }

void CallLogService::numberSeen(const QString& number, QObject* listView)
{
    CallListView* list = listFor ? listFor(listView) : nullptr;
    if (list)
        modEZGDB::SEZGDB_NummerGelesen(number, *list);
}

CallLogService& ServiceImpl()
{
    // Function-local static: built on the first call, then the same object for every caller.
    static CallLogService service;
    return service;
}

} // namespace mirla::calllog

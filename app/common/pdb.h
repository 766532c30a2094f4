// The program's one binding of the table store: tabstore.so bound by name
// from the executable's folder (the same library object that
// modTabstore::PDBErrorText uses), its PDB_ exports wrapped so that a missing
// library or export behaves like a table that is not open (-1), and file
// names passed in the file system's encoding (UTF-8). The phonebooks and the
// call log both go through it.
//
// Thread: any; each call runs alone under one lock for the whole table
// store (which keeps no lock of its own). A sequence of calls on one handle
// (a cursor walk) is its caller's to keep whole.
#pragma once

#include "tabstore.h"

#include <QString>

#include <cstdint>

namespace mirla::pdb {

// Folder tabstore.so is loaded from (default: the executable's folder);
// forgets the current binding. Same as modTabstore::SetLibraryFolder.
void SetLibraryFolder(const QString& folder);
// Forgets the bound exports; the next call binds again. Called whenever the
// library itself is let go.
void ForgetBinding();
// True when the library and every export used here could be bound.
bool Available();

// PDB_Init; throws mirla::LibraryError when the library cannot be bound, so
// the start-up step can log it.
std::int32_t Init();
// The program's start of the store: PDB_Init unless the store was started
// (Init or Start) since the last Exit. Its first user starts it (the call
// log, ahead of the phonebooks); a later one must not abandon the tables
// the first has open.
std::int32_t Start();
std::int32_t Exit();
// Every change of an open table's file made before this call is answered for
// by the next lookup (see PDB_FollowChanges).
std::int32_t FollowChanges();
std::int32_t Create(const QString& file, std::int32_t overwrite, std::int32_t type);
// Stores the handle in `handle` (0 when the library is missing).
std::int32_t Open(std::int32_t& handle, const QString& file, std::int32_t type);
std::int32_t Close(std::int32_t handle);
std::int32_t PackDatabase(const QString& file);

std::int32_t GetFirstRecord(std::int32_t handle);
std::int32_t GetNextRecord(std::int32_t handle);
std::int32_t GetLastRecord(std::int32_t handle);
std::int32_t GetRecord(std::int32_t handle, std::int32_t n);
std::int32_t GetCurRecNo(std::int32_t handle);
// 1 when the current record is marked deleted (a key lookup still finds such
// a row until the index is rebuilt), else 0.
std::int32_t RecordDeleted(std::int32_t handle);
std::int32_t GetNumRecords(std::int32_t handle, std::int32_t all);
std::int32_t GetRecordPHB(std::int32_t handle, PHB_RECORD* record);
std::int32_t PutRecordPHB(std::int32_t handle, PHB_RECORD* record);
std::int32_t PutField(std::int32_t handle, std::int32_t field, const char* text);
std::int32_t PutRecord(std::int32_t handle, std::int32_t n);
std::int32_t DeleteRecord(std::int32_t handle);
std::int32_t FindIndexPHB(std::int32_t handle, double key);
std::int32_t FindNumberPHB(std::int32_t handle, const char* number);
// text is lowered in place without PDB_FIND_CASE.
std::int32_t Find(std::int32_t handle, char* text, std::int32_t field, std::int32_t flags);

// Call log records.
std::int32_t PutRecordEZG(std::int32_t handle, EZG_RECORD* record);
std::int32_t GetRecordEZG(std::int32_t handle, EZG_RECORD* record);
std::int32_t UpdateRecordEZG(std::int32_t handle, const EZG_RECORD* record, std::int32_t n);
std::int32_t FindDateEZG(std::int32_t handle, double from, double to);
std::int32_t FindNextDateEZG(std::int32_t handle, double from, double to);
// Day number of an eight-digit date; 0 when the library is missing.
std::int32_t GETJulianDays(std::int32_t handle, const char* date);

// The code's name as modTabstore.PDBErrorText gives it; "Error: n" when the
// library is missing.
QString ErrorText(std::int32_t code);

} // namespace mirla::pdb

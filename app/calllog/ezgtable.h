// The call log's side of the table store: tabstore.so bound by name from the
// executable's folder (or the folder set for tests), its call-log exports
// wrapped so that a missing library or export behaves like a table that is
// not open (-1). File names cross in UTF-8.
//
// Thread: user-interface thread (the table store keeps no lock).
#pragma once

#include "tabstore.h"

#include <QString>

#include <cstdint>

namespace mirla::calllog::table {

// Folder tabstore.so is loaded from (default: the executable's folder);
// forgets the current binding.
void SetLibraryFolder(const QString& folder);
bool Available();

std::int32_t Create(const QString& file, std::int32_t overwrite, std::int32_t type);
std::int32_t Open(std::int32_t& handle, const QString& file, std::int32_t type);
std::int32_t Close(std::int32_t handle);
std::int32_t PutRecordEZG(std::int32_t handle, EZG_RECORD* record);
std::int32_t GetRecordEZG(std::int32_t handle, EZG_RECORD* record);
std::int32_t UpdateRecordEZG(std::int32_t handle, const EZG_RECORD* record, std::int32_t n);
std::int32_t GetRecord(std::int32_t handle, std::int32_t n);
std::int32_t DeleteRecord(std::int32_t handle);
std::int32_t GetCurRecNo(std::int32_t handle);
std::int32_t FindDateEZG(std::int32_t handle, double from, double to);
std::int32_t FindNextDateEZG(std::int32_t handle, double from, double to);
std::int32_t GETJulianDays(std::int32_t handle, const char* date);

} // namespace mirla::calllog::table

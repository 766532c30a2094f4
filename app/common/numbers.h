// Number and short-text routines (PBX prefixes, area code, cleaning for the
// telephone, code-page conversion of names, last-used numbers, lookups) and
// three general text routines. They work on the program-wide settings
// (settings.h) and call other subsystems through Services().
//
// Thread: user-interface thread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QObject;

namespace mirla {
struct PhoneEntry;
}

namespace Num_module {

// mode 0 removes the prefix, 1 adds it; other modes give "".
QString PbxOutgoing(const QString& number, int mode);
QString PbxIncoming(const QString& number, int mode);
QString AddAreaCode(const QString& number);

// The number trimmed, without the characters the telephone model
// (Settings().PhoneType) reads as field separators.
QString NumberForPhone(const QString& number);
// The text without the model's field separators, untrimmed.
QString WithoutPhoneSeparators(const QString& text);
QString CleanField(const QString& text);
// mode -1: the text holds code page 850 bytes (read as Windows-1252
// characters) -> proper text; mode 0: the reverse. PhoneType 4 unchanged;
// other modes "". Cut at the first NUL.
QString ConvertName(const QString& text, int mode);
QString TextForPhone(const QString& text, int flag);
QString DigitsOnly(const QString& text);

QString NameForNumber(const QString& number, QString& tooltip);
// The same name, without a tooltip made.
QString NameForNumber(const QString& number);
QString NameForNumberEx(const QString& number, int flag, QString& tooltip);
void ShowInPhonebook(const QString& number);
void LookupNumber(const QString& number, bool force);
// The filter and queue step of LookupNumber (true when queued).
bool QueueLookup(const QString& number);

// Last-used numbers: at most 20, newest first, no repeats.
bool LastUsedAdd(const QString& number);
void LastUsedPut(const QString& number);
void LastUsedRemove(const QString& number);
void LastUsedClear();
const QStringList& LastUsedList();

// A list view the main window fills (implemented over its widget).
class NumberListView {
public:
    virtual ~NumberListView() = default;
    virtual void clear() = 0;
    virtual void addRow(const QString& text, const QString& number) = 0;
};
void LastUsedFill(NumberListView& view);

// One entry of the telephone's phonebook listing: into phonebook 1 (a
// refusal counted in RefusedEntries) and the telephone's mirror, or, while a
// load collects its listing (PhoneEntryCollector), into the collection.
void PhoneEntryAdd(const QString& number, const QString& name, const QString& address, const QString& postcode,
                   const QString& place, const QString& description);
// The books' part of PhoneEntryAdd, for a collected entry.
void PhoneEntryStore(const mirla::PhoneEntry& e);
// Where a running phonebook load collects the listing (null: none), so that
// a load that does not end whole leaves the books as they were.
std::vector<mirla::PhoneEntry>*& PhoneEntryCollector();
// Telephone phonebook entries book 1 refused during the current load.
std::int16_t& RefusedEntries();

bool TransferIdle();
void Set_load_stat(double percent);

constexpr int kLastUsedMax = 20;

} // namespace Num_module

namespace Twixapi2 {

QString MakeNumeric(const QString& text);
QString StrReplace(const QString& text, const QString& search, const QString& replacement);
QString GetField(const QString& text, int n, const QString& separator);
// numcanon's canonical form; returns the library's result as decimal text
// ("0" success).
QString GetCanonic(QString& canonical, const QString& number, const QString& countryCode, const QString& areaCode,
                   QString& description, QString& place);
bool Open();
void Close();
// Folder numcanon.so is loaded from (default: the executable's folder).
void SetLibraryFolder(const QString& folder);

} // namespace Twixapi2

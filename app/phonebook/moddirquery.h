// Owner lookups of numbers that no book knows, on a directory-CD program the
// user has installed: the program is recognised from its program file, the
// outside library dirquery.so (bound by function name on first use) is
// handed numbers, and the owner records it returns, fetched one per tick of
// the main window's 1000 ms timer, rename the entries in every book.
//
// Thread: user-interface thread (the timer tick, the caller identification,
// the options dialog and the phonebook window's translate command).
#pragma once

#include <QString>

#include <cstdint>

namespace modDirquery {

// The recognised program: 0 none (or a wrong version), 1 D-Info 3.0,
// 2 D-Info 97, 3 Klicktel 98. Set by DINFO_Init, never reset.
extern std::int32_t DInfoVersion;
// -1 while the library accepted the program, else 0.
extern std::int16_t DInfoActive;

// Recognises [Setup] "DInfoPath" and opens the library for it. A library that
// refuses shows "D-Info / Klicktel not active"; a missing library is logged
// to debug.txt. Either way DInfoActive is 0 afterwards.
void DINFO_Init();
// Closes the directory program and the library (also when the link was not
// active); DInfoActive becomes 0.
void DINFO_Exit();
// True when the library reports a directory program; false without it.
bool DINFO_Exists();
// The code of the program at path (0..3) and its description ("" when none
// of the known names is in the path), the file's date in the short date form.
std::int32_t DINFO_GetVersion(const QString& path, QString& description);
// Queues the trimmed number while the link is active; always 0.
int DINFO_AddNumber(const QString& number);
// Takes at most one waiting result and writes it into the books.
void DINFO_PollResult();
void DINFO_ProcessResult(const QString& record);
// The text after the first occurrence of tag up to the next ";" (not
// trimmed); "" without the tag or without a ";" after it.
QString DINFO_GetTaggedValue(const QString& text, const QString& tag);
std::int32_t DINFO_Callback(std::int32_t, std::int32_t);

// What a result record says.
struct Result {
    enum class Kind { Failure, Owner, Other };
    Kind kind = Kind::Other;
    QString number;
    // Owner only: surname + " " + first name, street + " " + house number.
    QString name, address, postcode, city;
};
Result ParseResult(const QString& record);

// Fills the phonebook services' hooks (DINFO_AddNumber, DInfoVersion).
void InstallHooks();
// Folder dirquery.so is loaded from (default: the executable's folder); the
// next call binds anew (tests).
void SetLibraryFolder(const QString& folder);

} // namespace modDirquery

// Text, path, file and process routines. Paths are Linux paths: "/" is the
// separator, and a path is absolute when it begins with "/" (one rule for
// every absolute-path test of the program). A folder that serves as a base
// ends with "/".
//
// Thread: user-interface thread, except MakeUniqueFileName and FileExists,
// which the telephony worker thread calls as well (both hold no state).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace basCommon {

QString StripNull(const QString& text);
// The text without its leading and trailing blanks (only ' ': tables and the
// telephone pad with blanks; other white space is content).
QString TrimBlanks(const QString& text);
// Writes the text's Windows-1252 bytes and a 0 byte into buf (size bytes);
// what does not fit is skipped.
void StringToBytes(const QString& text, char* buf, std::size_t size);
QByteArray StringToBytes(const QString& text);
// A text cut at its first NUL and then to 254 characters: the rule for texts
// read from settings files.
QString CutIniText(const QString& text);
// The value cut by CutIniText, as the program reads texts from settings
// files; the default cut the same way.
QString ReadIniString(const QString& section, const QString& key, const QString& def, const QString& file);

void AddBackslash(QString& path);
QString GetFileName(const QString& path);
QString GetDirectory(const QString& path);
// True for an existing ordinary, not hidden file (one trailing "/" removed
// first); wildcards "*" and "?" in the last part match any such file.
bool FileExists(const QString& path);
// The system folder ("/usr/lib/", ending in "/"), "" when unknown.
QString GetSystemDir();

// Starts the program without a shell (the command line is split into
// arguments like a shell would, no expansion) and waits for its end without a
// time limit. Returns at once when it cannot be started. True when it ran.
bool RunAndWait(const QString& commandLine);
// Starts program with these arguments and waits for its end, at most
// maxWaitMs (-1: without a limit). A program still running then runs on and
// is collected when it ends (without an application object it is ended).
// True when it was started. Thread: user-interface thread.
bool RunAndWait(const QString& program, const QStringList& arguments, int maxWaitMs);
// Starts program with these arguments, detached (in a session of its own,
// not waited for), without a shell; a name without "/" is looked up in PATH.
// Returns "" when it was started, else the system's description of why not.
// The program gets nothing of this one but its environment and standard
// output and error: standard input is the null device, every other
// descriptor is closed, every signal has its default action and none is
// blocked. Thread: user-interface thread.
QString StartDetached(const QString& program, const QStringList& arguments);
// In a child between fork and exec: every descriptor above standard error
// closes on exec, every signal gets its default action back and none stays
// blocked, so the program started inherits nothing else of this one. Only
// async-signal-safe calls.
void ResetChildState();
// Splits a command line into arguments: blanks separate, double quotes group,
// a backslash escapes the next character inside or outside quotes.
QStringList SplitCommandLine(const QString& commandLine);

// 0 when unknown; Linux reports the NT family (2).
int GetPlatformId();
bool IsWindowsNT();
// The system language id from the locale (LC_ALL, LC_MESSAGES, LANG):
// de 7, en 9, fi 11, fr 12, it 16, nl 19, no/nb/nn 20, else 0.
int GetSystemLanguage();
int LanguageIdFromLocale(const QString& locale);

} // namespace basCommon

namespace modPathModify {

bool IsFullPath(const QString& path);
QString MakeAbsolutePath(const QString& path, const QString& baseFolder);
QString ResolveRelativePath(const QString& path, const QString& baseFolder);
QString MakeRelativePath(const QString& path, const QString& baseFolder);
// withDate -1: base + "dd_mm_yy hh_mm_ss" + counter + extension; 0: base +
// counter + extension. Absolute against folder; the first name not taken.
// Safe on any thread; a name handed out is reserved within the process for a
// short while, so two threads asking at once never get the same name.
QString MakeUniqueFileName(const QString& baseName, const QString& extension, const QString& folder, int withDate);

} // namespace modPathModify

namespace Zadad30 {

// Creates one folder (the parent must exist); a failure, also "exists
// already", logs "Create Dir <path> ERROR!! " to debug.txt.
void CreateDirectory(const QString& path);
void StartupHook();

} // namespace Zadad30

// Exports of a Mirla language library (mirlang_de.so, mirlang_nl.so, mirlang_uk.so, ...).
//
// Every library holds one numbered table of user-visible texts in Windows-1252
// and can hand text requests on to another language's library that lies in
// its own folder. All three functions are called from the program's
// user-interface thread only; the library keeps no lock.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#if defined(MIRLANG_BUILDING)
#define MIRLANG_API __attribute__((visibility("default")))
#else
#define MIRLANG_API
#endif

// Copies text `id` into `buffer`: at most size - 1 bytes followed by a NUL.
// Returns the number of bytes copied; 0 (and an empty text) when the table has
// no such id. A null buffer or a size of 0 or less writes nothing and gives 0.
// While another library is chosen, the request is answered by that library.
MIRLANG_API int GetResString(int id, char* buffer, int size);

// Fills `size` bytes of `buffer` with NULs, then lists the language libraries
// ("mirlang_*.so") of this library's folder in sorted order, each name followed
// by "\". Names and separators stay within size - 1 bytes; the listing ends at
// the first name that does not fit. Returns the number of names written, 0 when
// none matches or the folder cannot be listed.
MIRLANG_API int GetLanguages(char* buffer, int size);

// Chooses the library whose texts answer from now on. Frees the library chosen
// before, then: the library's own file name (any letter case) -> 1, its own
// table serves; a bare file name in the library's own folder whose library
// exports GetResString -> 0, requests are handed on to it; anything else
// (cannot be loaded, no GetResString, a name holding a path separator) -> -1
// and the own table serves.
MIRLANG_API int SetLanguageDLL(const char* fileName);

#ifdef __cplusplus
}
#endif

// The signatures as the program binds them by name.
typedef int (*MirlangGetResStringFn)(int, char*, int);
typedef int (*MirlangGetLanguagesFn)(char*, int);
typedef int (*MirlangSetLanguageDllFn)(const char*);

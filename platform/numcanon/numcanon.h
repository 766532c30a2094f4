// Stand-in for the outside number-canonicalisation library: numcanon.so,
// loaded by the program with dlopen. No Qt.
//
// NUMCANON_GetCanonicEx(canonical, number, country code, area code,
// description, place): the three out buffers hold at least 200 bytes
// (Windows-1252 texts, NUL-terminated). Returns 0 on success with canonical
// = "+<country> <area> <local>"; 1 for a number without digits, 2 for
// missing country/area codes. description and place are left empty: the
// stand-in has no directory of places.
//
// Rules of the stand-in: blanks, "-", "/", "(", ")" are ignored; a number
// beginning with "+" or "00" is international (country codes 1 and 7 have
// one digit, the common European and Asian ones two, all others three); one
// beginning with "0" is national; any other is local and gets the own area
// code. The area code of a national or international number is the caller's
// own when the number begins with it, else its first three digits.
// Thread: any thread; no state.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define NUMCANON_API __attribute__((visibility("default")))

NUMCANON_API int NUMCANON_GetCanonicEx(char* canonical, const char* number, const char* countryCode,
                                       const char* areaCode, char* description, char* place);

typedef int (*NumcanonGetCanonicExFn)(char*, const char*, const char*, const char*, char*, char*);

#ifdef __cplusplus
}
#endif

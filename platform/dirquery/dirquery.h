// Stand-in for the outside directory-CD lookup library: dirquery.so, loaded by
// the program with dlopen. No Qt. It answers from a text file of result
// records instead of a directory program.
//
// Result file: $MIRLA_DIRQUERY_FILE when set, else "dirquery.txt" in the
// folder of the program path last given to DIRQUERY_StartDinfo. One record
// per line, Windows-1252, the number as first ";"-field, for example
// "0891234;NA: Muster;VN: Hans;STR: Weg;HNR: 1;PLZ: 80331;ORT: M\xFCnchen;".
//
// - DIRQUERY_Exists: 1 when $MIRLA_DIRQUERY_FILE names an existing file, else 0.
// - DIRQUERY_Init(code, callback): 0 for the codes 1..3 (the callback is kept
//   and never called), 1 otherwise.
// - DIRQUERY_StartDinfo(path): remembers the path; DIRQUERY_CloseDinfo and
//   DIRQUERY_Exit forget the queued results.
// - DIRQUERY_AddNumber(number): queues the file's record for the number, or
//   "<number>;" (no entry) when the file lacks it; numbers are trimmed.
// - DIRQUERY_GetResult(buffer, size): 0 and one queued record copied
//   (NUL-terminated, cut to size - 1) or 1 when none waits.
// Thread: any thread; calls are serialised.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DIRQUERY_API __attribute__((visibility("default")))

typedef int32_t (*DirqueryCallback)(int32_t, int32_t);

DIRQUERY_API int16_t DIRQUERY_Exists(void);
DIRQUERY_API int32_t DIRQUERY_Init(int32_t code, DirqueryCallback callback);
DIRQUERY_API int32_t DIRQUERY_CloseDinfo(void);
DIRQUERY_API int32_t DIRQUERY_Exit(void);
DIRQUERY_API int32_t DIRQUERY_StartDinfo(const char* programPath);
DIRQUERY_API int32_t DIRQUERY_AddNumber(const char* number);
DIRQUERY_API int32_t DIRQUERY_GetResult(char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

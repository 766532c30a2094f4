// The CAPI trace: one readable text file per library, shared by every
// registration and thread. Off until a handler is built with a debug level
// above 0; every operation does nothing while it is off and none fails.
// Thread: any; all writing is serialised by one lock, always the last taken.
#ifndef MIRLA_CTI_CTITRACE_H
#define MIRLA_CTI_CTITRACE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cti {

// The file name actually opened for a given name: everything before the last
// "." (the whole name when it has none), then ".txt".
std::string TraceFileName(const char* name);
// 1 when the file was opened for appending (trace on at `level`), 0 when not.
int TraceOpen(const char* name, int level);
void TraceClose();
int TraceLevel();
void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceText(const char* text);
void TraceHex(const uint8_t* bytes, std::size_t count);
// Writes the block of one message (the bytes are decoded again, within
// `available`); level 2 leaves DATA_B3 messages out.
void TraceMessage(const uint8_t* bytes, std::size_t available);

// Text of a CAPI Info or Reason value; "No additional information" for any
// value the table does not hold.
const char* InfoText(uint16_t value);

// Milliseconds since the library was loaded (the process's own clock).
long ProcessMillis();

} // namespace cti

#endif

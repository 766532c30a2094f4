// Small file class for the data path's playback and recording files, and the
// timestamped debug line. Every operation reports failure only by its result.
// Thread: an object belongs to one thread at a time.
#ifndef MIRLA_CTI_XFILE_H
#define MIRLA_CTI_XFILE_H

#include <cstdint>
#include <string>

namespace cti {

class XFile {
public:
    XFile() = default;
    ~XFile();
    XFile(const XFile&) = delete;
    XFile& operator=(const XFile&) = delete;

    // 0 opened for reading (the file must exist); -1 not. Only a regular
    // file opens, and the open never waits (a named pipe is refused).
    int OpenForRead(const char* name);
    // 0 opened for writing: a missing file is created, an existing one is
    // opened at its start without being cut; -1 not. Only a regular file, as
    // above.
    int OpenForWrite(const char* name);
    // 0 and the size; -1 when no file is open or the size is unknown.
    int GetSize(int32_t* size);
    // 0 and the bytes done; -1 when no file is open or the call failed.
    int Read(void* buffer, uint32_t count, uint32_t* done, void* overlapped = nullptr);
    int Write(const void* buffer, uint32_t count, uint32_t* done, void* overlapped = nullptr);
    // The new position from the start, or 0xFFFFFFFF on failure. Only
    // positioning from the start of the file is offered.
    uint32_t Seek(int32_t distance, int32_t* distanceHigh = nullptr, int method = 0);
    // 0; -500 when the file could not be closed; either way no file is open after.
    int Close();
    bool IsOpen() const { return fd_ >= 0; }

    // "<hh:mm:ss:cc>  text\n" with the time since the process started; target 0
    // the file, 1 the debugger output, 2 both. The debugger output is
    // standard error while a debugger is attached, else nothing: the
    // terminal the program was started from is no debugger.
    void WriteLogLine(const char* text, int target);

    // The line WriteLogLine builds, for a given time in milliseconds.
    static std::string FormatLogLine(long millis, const char* text);

private:
    int fd_ = -1;
};

// A debug line to the debugger output only (see WriteLogLine).
void DebugLine(const char* text);

} // namespace cti

#endif

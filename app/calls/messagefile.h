// The answering machine's message as a start finds it when its run ended
// during the recording (a power cut, a kill). The recording puts its sound on
// the disk about once a second and lets the header tell a size only once
// that sound is there, so the header may lag the sound by about a second, or
// still hold the sizes a recording starts with; a cut in the first second
// leaves a file with no sound at all, or none.
//
// Thread: user-interface thread.
#pragma once

#include <QString>

namespace mirla::calls {

// True when the message at `path` is a regular file that holds sound behind
// its header. A header that tells another size than the sound the file holds
// is set to that sound and put on the disk (noted in "debug.txt"); where it
// cannot be, the user is told as of a refused write, and the sound still
// counts. Only the header is read, and
// nothing that is not a regular file is waited for.
bool TakeUpMessage(const QString& path);

} // namespace mirla::calls

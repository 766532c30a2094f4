// The program's own way of making a chain of folders, for cutwriter: what it
// leaves on the disk after a power cut is what the test looks at.
#include "regularfile.h"

extern "C" int cutwriter_makeFolders(const char* path) { return mirla::files::MakeFolders(path) ? 1 : 0; }

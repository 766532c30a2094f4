// tabstore.so is the static core linked whole; this unit only gives the
// shared library a source of its own.
#include "tabstore.h"

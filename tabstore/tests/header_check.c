/* The export header must stay plain C: this unit is compiled as C11. */
#include "tabstore.h"

int tabstore_header_check(void);

int tabstore_header_check(void)
{
    PHB_RECORD p;
    EZG_RECORD e;
    int32_t (*open)(int32_t*, const char*, int32_t) = PDB_Open;
    (void)open;
    p.INDEX = 0;
    e.INDEX = 0;
    return (int)(sizeof p + sizeof e + (size_t)p.INDEX + (size_t)e.INDEX);
}

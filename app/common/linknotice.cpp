/*
 * Scopes form a stack through their outer pointers: each constructor pushes and each destructor
 * pops, so scopes must end in reverse order of opening.
 */
#include "common/linknotice.h"

namespace mirla {

namespace {
ClosedLinkNoticeScope* g_innermost = nullptr;
} // namespace

ClosedLinkNoticeScope::ClosedLinkNoticeScope(bool& shown) : shown_(shown), outer_(g_innermost) { g_innermost = this; }

ClosedLinkNoticeScope::~ClosedLinkNoticeScope() { g_innermost = outer_; }

bool closedLinkNoticeMayShow()
{
    if (!g_innermost)
        return true;
    if (g_innermost->shown_)
        return false;
    g_innermost->shown_ = true;
    return true;
}

} // namespace mirla

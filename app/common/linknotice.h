// The telephone link's "cannot reach the telephone" notice (language text
// 2000) inside a scope that a caller repeating an operation opens, so the
// notice is not shown again and again: within the scope the notice is shown
// only while the caller's flag is unset (and the flag is then set); once it
// is set the notice goes to "debug.txt" instead. Scopes nest; the innermost
// one decides. Without a scope the notice is always shown.
//
// Thread: user-interface thread.
#pragma once

namespace mirla {

class ClosedLinkNoticeScope {
public:
    // shown: the caller's flag, read and set while the scope is open.
    explicit ClosedLinkNoticeScope(bool& shown);
    ~ClosedLinkNoticeScope();
    ClosedLinkNoticeScope(const ClosedLinkNoticeScope&) = delete;
    ClosedLinkNoticeScope& operator=(const ClosedLinkNoticeScope&) = delete;

private:
    bool& shown_;
    ClosedLinkNoticeScope* outer_;
    friend bool closedLinkNoticeMayShow();
};

// Asked by the link each time it would show the notice: true to show it
// (the innermost scope's flag is set then), false when it is to be logged.
bool closedLinkNoticeMayShow();

} // namespace mirla

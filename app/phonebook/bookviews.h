// The phonebooks' side of the views the call engine reads
// (common/bookviews.h): read from the books as they are now, and published
// again after every change of the books.
//
// Thread: user-interface thread.
#pragma once

#include "common/bookviews.h"

#include <functional>

namespace Phonebook {

// The carriers of the book "MACRO" as they are now (none without it).
mirla::bookviews::CarrierList CarrierListNow();
// The announcements the books name as they are now.
mirla::bookviews::AnnouncementMap AnnouncementMapNow();

// Publishes both views now. The books' positions are kept: a publish that
// runs while a walk of a book is under way leaves the walk where it was.
void PublishBookViews();
// A book or the list of books changed: both views are published again once
// the user-interface thread is back in its event loop, so a run of writes
// (an import, a paste) reads the books once.
void BooksChanged();

// Another program's change of a book's table (written over in place,
// replaced by mv, an entry added) reaches whatever was derived from the
// books through one look: every view and list keeps the stamps of the
// tables it was read from (common/bookviews.h). The engine compares them
// before it uses the announcements; here they are compared once a second
// (and on FollowBooksNow), and a change publishes both views again and runs
// every follower, so the windows fill their lists again. The look starts
// with the first publish.
int FollowBooks(std::function<void()> follower);
void StopFollowing(int id);
// The look, now: true when a table had changed.
bool FollowBooksNow();

} // namespace Phonebook

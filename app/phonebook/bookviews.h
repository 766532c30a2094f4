// The phonebooks' side of the views the call engine reads
// (common/bookviews.h): read from the books as they are now, and published
// again after every change of the books.
//
// Thread: user-interface thread.
#pragma once

#include "common/bookviews.h"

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

// The tables of the open books, as derivers follow them
// (common/tablefollow.h): both views follow them from the first publish.
QStringList BookTables();

} // namespace Phonebook

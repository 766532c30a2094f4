// What the call engine needs of the phonebooks, as immutable views the
// phonebook module publishes on the user-interface thread where a change is
// whole (the books loaded, a write done), so that the engine never reads a
// book nor waits for a window:
// - the carriers of the book "MACRO" in the book's order, to split a leading
//   carrier prefix off a number the way the carrier selector does;
// - the callers' own announcements, keyed the way the announcement lookup
//   across the books matches a number.
//
// Thread: any (publishing on the user-interface thread).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>

namespace mirla::bookviews {

// One entry of the carrier book: its dial prefix (the entry's number) and
// its carrier text (the prefix, two blanks and the carrier's name).
struct Carrier {
    QString prefix;
    QString text;
};

struct CarrierList {
    QVector<Carrier> carriers;
};

// The number without the first carrier (in list order) whose prefix starts
// it; carrier is set to that carrier's text, or cleared when none does.
QString SplitCarrier(const CarrierList& list, const QString& number, QString& carrier);

void PublishCarriers(CarrierList list);
// The list last published; an empty one before the first.
std::shared_ptr<const CarrierList> Carriers();
// Whether carrier prefixes are split off at all (the carrier list was read
// at start and not yet given up at the end).
void SetCarriersActive(bool active);
bool CarriersActive();
// The split the call engine makes: the number as it is while carriers are
// not active (carrier untouched), else SplitCarrier over the published list.
QString StripCarrier(const QString& number, QString& carrier);

// The announcement the books name for each number they know, where it is
// not empty. Only where every book the lookup asks matches a number by its
// digits (the kind of table the books are loaded as) does the map answer
// as the lookup would; a book of another kind (one imported in this run)
// leaves it incomplete.
struct AnnouncementMap {
    bool complete = true;
    QHash<QByteArray, QString> byDigits;
};
// The digits a lookup of number compares: the ASCII digits among the first
// 34 characters of the number as given, trimmed.
QByteArray AnnouncementKey(const QString& number);
// The caller's announcement ("" when the books name none), or nothing when
// no complete map is published.
std::optional<QString> AnnouncementFor(const QString& number);

void PublishAnnouncements(AnnouncementMap map);
// The map last published; none before the first.
std::shared_ptr<const AnnouncementMap> Announcements();

} // namespace mirla::bookviews

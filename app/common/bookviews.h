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
#include <QStringList>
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

// The announcement the books name for each number they know, book by book
// in the order the lookup asks them; the first book that knows a number
// answers, with an empty announcement too. A book loaded as a number list
// knows a number by its digits; a book of the plain kind (the telephone's
// book, one imported in this run) by the text its first, second or third
// number begins with, compared as the table store compares it. A book of
// another kind leaves the map incomplete.
struct AnnouncementBook {
    enum class Match { Digits, Text };
    Match match = Match::Digits;
    // Each key the book knows, with the announcement of the entry its
    // lookup finds ("" for none).
    QHash<QByteArray, QString> known;
};
// Which file a table is and how it stands (its size and times), as the
// file system gives it: a table another program changed (written over in
// place, replaced by mv, an entry added) stands otherwise.
struct TableStamp {
    QByteArray path;
    bool present = false;
    quint64 dev = 0, ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0, ctimeNs = 0;
    bool operator==(const TableStamp&) const = default;
};
using TableStamps = QVector<TableStamp>;
TableStamps StampTables(const QStringList& files);
// Whether any of the tables stands otherwise now than when stamped.
bool TablesChanged(const TableStamps& stamps);

struct AnnouncementMap {
    bool complete = true;
    QVector<AnnouncementBook> books;
    // The books' tables, stamped before they were read: a map whose tables
    // changed since answers nothing.
    TableStamps tables;
};
// The digits a lookup of number compares in a number list: the ASCII digits
// among the first 34 characters of the number as given, trimmed.
QByteArray AnnouncementKey(const QString& number);
// The text a lookup of number compares in a plain book: the first 34
// characters of the number as given, trimmed, as Windows-1252 bytes padded
// with blanks and lower-cased; empty when they are all blank (a lookup finds
// nothing then).
QByteArray AnnouncementTextKey(const QString& number);
// The same for a number field as the table holds it (its first 34 bytes).
QByteArray AnnouncementFieldKey(const QByteArray& field);
// The caller's announcement ("" when the books name none), or nothing when
// no complete map is published or a book's table changed since it was
// (then the books are asked, as they are now).
std::optional<QString> AnnouncementFor(const QString& number);

void PublishAnnouncements(AnnouncementMap map);
// The map last published; none before the first.
std::shared_ptr<const AnnouncementMap> Announcements();

} // namespace mirla::bookviews

/*
 * Keeps two views of the phonebooks for the call engine: a carrier list and an announcement map.
 * Each is published whole as a shared pointer to a const object, and a later publish replaces it.
 * SplitCarrier takes the first carrier, in list order, whose prefix starts the number.
 * AnnouncementFor answers only from a complete map whose tables, stamped through stat, still stand
 * as when they were read. It then asks the books in order, using a digit key or a lowered
 * Windows-1252 text key.
 */
#include "common/bookviews.h"

#include "common/codec.h"
#include "common/published.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <utility>

namespace mirla::bookviews {
namespace {
Published<CarrierList> g_carriers;
std::atomic<bool> g_carriersActive{false};
Published<AnnouncementMap> g_announcements;
// The width of a number as the books compare it.
constexpr int kNumberWidth = 34;

// Windows-1252 lower-casing, as the table store compares text.
char lowered(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // ASCII capitals, and 0xC0 to 0xDE except the multiplication sign 0xD7, move up 32; for
    // example, 0xC9 becomes 0xE9.
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
        return static_cast<char>(u + 32);
    switch (u) {
    // These capitals sit 0x10 below their small forms, so 0x8A gives 0x9A; 0x9F has its small form
    // at 0xFF.
    case 0x8A:
    case 0x8C:
    case 0x8E:
        return static_cast<char>(u + 0x10);
    case 0x9F:
        return static_cast<char>(0xFF);
    default:
        return c;
    }
}
} // namespace

QString SplitCarrier(const CarrierList& list, const QString& number, QString& carrier)
{
    carrier.clear();
    // With the padding, a prefix longer than the number can still match when its extra characters
    // are blanks.
    const QString padded = number + QString(28, QLatin1Char(' '));
    for (const Carrier& c : list.carriers) {
        if (!padded.startsWith(c.prefix, Qt::CaseSensitive))
            continue;
        carrier = c.text;
        // For example, number "010" and prefix "010 " match, and the result is empty rather than a
        // mid past the end.
        return c.prefix.size() >= number.size() ? QString() : number.mid(c.prefix.size());
    }
    return number;
}

void PublishCarriers(CarrierList list) { g_carriers.store(std::make_shared<const CarrierList>(std::move(list))); }

std::shared_ptr<const CarrierList> Carriers()
{
    if (auto list = g_carriers.load())
        return list;
    // An empty list is returned so that callers never dereference a null pointer.
    static const auto none = std::make_shared<const CarrierList>();
    return none;
}

void SetCarriersActive(bool active) { g_carriersActive.store(active); }

bool CarriersActive() { return g_carriersActive.load(); }

QString StripCarrier(const QString& number, QString& carrier)
{
    if (!CarriersActive())
        return number;
    return SplitCarrier(*Carriers(), number, carrier);
}

QByteArray AnnouncementKey(const QString& number)
{
    // The books compare the number's first characters as stored text: one
    // byte each, of which only the ASCII digits count.
    const QByteArray text = codec::toAnsi(number.trimmed().left(kNumberWidth)).left(kNumberWidth);
    QByteArray digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

QByteArray AnnouncementFieldKey(const QByteArray& field)
{
    QByteArray key = field.left(kNumberWidth);
    key.append(QByteArray(kNumberWidth - key.size(), ' '));
    // An all-blank field has no key, and AnnouncementFor skips a book for an empty key.
    if (key.count(' ') == key.size())
        return {};
    for (char& c : key)
        c = lowered(c);
    return key;
}

QByteArray AnnouncementTextKey(const QString& number)
{
    const QString first = number.trimmed().left(kNumberWidth);
    // An empty or all-blank number gives 0 == size, so the key is empty.
    if (first.count(QLatin1Char(' ')) == first.size())
        return {};
    return AnnouncementFieldKey(codec::toAnsi(first));
}

namespace {
TableStamp stampOf(QByteArray path)
{
    TableStamp t;
    t.path = std::move(path);
    struct stat st;
    // A missing file keeps present false and all fields zero, so it equals another missing stamp;
    // a file created later differs.
    if (::stat(t.path.constData(), &st) == 0) {
        t.present = true;
        t.dev = st.st_dev;
        t.ino = st.st_ino;
        t.size = st.st_size;
        t.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        t.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
    return t;
}
} // namespace

TableStamps StampTables(const QStringList& files)
{
    TableStamps stamps;
    stamps.reserve(files.size());
    for (const QString& file : files)
        stamps.append(stampOf(QFile::encodeName(file)));
    return stamps;
}

bool TablesChanged(const TableStamps& stamps)
{
    return std::any_of(stamps.cbegin(), stamps.cend(), [](const TableStamp& was) { return stampOf(was.path) != was; });
}

std::optional<QString> AnnouncementFor(const QString& number)
{
    const auto map = g_announcements.load();
    // Nothing here sends the caller to the books themselves.
    if (!map || !map->complete || TablesChanged(map->tables))
        return std::nullopt;
    std::optional<QByteArray> digits, text;
    for (const AnnouncementBook& book : map->books) {
        // Each kind of key is built at most once per lookup, and only when a book of that kind is
        // reached.
        std::optional<QByteArray>& key = book.match == AnnouncementBook::Match::Digits ? digits : text;
        if (!key)
            key = book.match == AnnouncementBook::Match::Digits ? AnnouncementKey(number) : AnnouncementTextKey(number);
        if (key->isEmpty())
            continue;
        const auto found = book.known.constFind(*key);
        if (found != book.known.cend())
            return *found;
    }
    // An empty string is an answer, no announcement, which is distinct from nullopt.
    return QString();
}

void PublishAnnouncements(AnnouncementMap map)
{
    g_announcements.store(std::make_shared<const AnnouncementMap>(std::move(map)));
}

std::shared_ptr<const AnnouncementMap> Announcements() { return g_announcements.load(); }

} // namespace mirla::bookviews

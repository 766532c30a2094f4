#include "common/bookviews.h"

#include "common/codec.h"

#include <atomic>
#include <utility>

namespace mirla::bookviews {
namespace {
std::atomic<std::shared_ptr<const CarrierList>> g_carriers;
std::atomic<bool> g_carriersActive{false};
std::atomic<std::shared_ptr<const AnnouncementMap>> g_announcements;
// The width of a number as the books compare it.
constexpr int kNumberWidth = 34;
} // namespace

QString SplitCarrier(const CarrierList& list, const QString& number, QString& carrier)
{
    carrier.clear();
    const QString padded = number + QString(28, QLatin1Char(' '));
    for (const Carrier& c : list.carriers) {
        if (!padded.startsWith(c.prefix, Qt::CaseSensitive))
            continue;
        carrier = c.text;
        return c.prefix.size() >= number.size() ? QString() : number.mid(c.prefix.size());
    }
    return number;
}

void PublishCarriers(CarrierList list) { g_carriers.store(std::make_shared<const CarrierList>(std::move(list))); }

std::shared_ptr<const CarrierList> Carriers()
{
    if (auto list = g_carriers.load())
        return list;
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

std::optional<QString> AnnouncementFor(const QString& number)
{
    const auto map = g_announcements.load();
    if (!map || !map->complete)
        return std::nullopt;
    return map->byDigits.value(AnnouncementKey(number));
}

void PublishAnnouncements(AnnouncementMap map)
{
    g_announcements.store(std::make_shared<const AnnouncementMap>(std::move(map)));
}

std::shared_ptr<const AnnouncementMap> Announcements() { return g_announcements.load(); }

} // namespace mirla::bookviews

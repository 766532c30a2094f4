#include "bookviews.h"

#include "phonebooks.h"

#include "common/pdb.h"

#include <QCoreApplication>
#include <QSet>

#include <vector>

namespace Phonebook {
namespace {

bool announcementBook(const clsPhonebook& book)
{
    return book.Key != QLatin1String("QUICK") && book.Key != QLatin1String("NEW") && book.Key != QLatin1String("MACRO");
}

// Keeps each book's position in its table while the views are read.
class KeepPositions {
public:
    KeepPositions()
    {
        if (!Phonebooks)
            return;
        for (const auto& book : *Phonebooks)
            if (book && book->lDBClassID != 0)
                kept_.push_back({book->lDBClassID, mirla::pdb::GetCurRecNo(book->lDBClassID)});
    }
    ~KeepPositions()
    {
        for (const auto& [handle, record] : kept_)
            if (record > 0)
                mirla::pdb::GetRecord(handle, record);
    }
    KeepPositions(const KeepPositions&) = delete;
    KeepPositions& operator=(const KeepPositions&) = delete;

private:
    std::vector<std::pair<std::int32_t, std::int32_t>> kept_;
};

// A publish is queued on this application object's event loop.
QCoreApplication* g_pending = nullptr;

} // namespace

mirla::bookviews::CarrierList CarrierListNow()
{
    mirla::bookviews::CarrierList list;
    const auto book = Phonebooks ? Phonebooks->Item(QStringLiteral("MACRO")) : nullptr;
    if (!book)
        return list;
    for (auto e = book->clsEintragGetFirst(); e; e = book->clsEintragGetNext())
        list.carriers.append({e->Number(), e->Number() + QStringLiteral("  ") + e->Name()});
    return list;
}

mirla::bookviews::AnnouncementMap AnnouncementMapNow()
{
    mirla::bookviews::AnnouncementMap map;
    if (!Phonebooks)
        return map;
    // The lookup asks the books in list order, and the first book that
    // knows the number answers, with an empty announcement too. A book
    // loaded as a number list matches a number by its digits alone, so the
    // answer for any number is the one for its digits; each book is asked,
    // the way the lookup asks it, for the digits of its own entries that no
    // book before it knew.
    QSet<QByteArray> decided;
    const std::vector<colPhonebook::Book> books(Phonebooks->begin(), Phonebooks->end());
    for (const auto& book : books) {
        if (!book || !announcementBook(*book))
            continue;
        if (book->dwPHBType != PDB_TYPE_PHB_LIST) {
            map.complete = false;
            map.byDigits.clear();
            return map;
        }
        try {
            QSet<QByteArray> own;
            for (auto e = book->clsEintragGetFirst(); e; e = book->clsEintragGetNext())
                for (const QString& number : {e->Number(), e->Number2(), e->Number3()}) {
                    const QByteArray digits = mirla::bookviews::AnnouncementKey(number);
                    // Longer digits than a looked-up number can hold are
                    // never asked for.
                    if (!digits.isEmpty() && !decided.contains(digits) &&
                        mirla::bookviews::AnnouncementKey(QString::fromLatin1(digits)) == digits)
                        own.insert(digits);
                }
            for (const QByteArray& digits : std::as_const(own)) {
                const auto entry = book->clsEintragByNumber(QString::fromLatin1(digits));
                if (!entry)
                    continue;
                decided.insert(digits);
                const QString file = entry->Ansage();
                if (!file.isEmpty())
                    map.byDigits.insert(digits, file);
            }
        } catch (...) { }
    }
    return map;
}

void PublishBookViews()
{
    g_pending = nullptr;
    const KeepPositions kept;
    mirla::bookviews::PublishCarriers(CarrierListNow());
    mirla::bookviews::PublishAnnouncements(AnnouncementMapNow());
}

void BooksChanged()
{
    // Without an application object nothing runs the calls either: the
    // views wait for the next PublishBookViews.
    auto* app = QCoreApplication::instance();
    if (!app || g_pending == app)
        return;
    g_pending = app;
    QMetaObject::invokeMethod(
        app,
        [] {
            if (g_pending)
                PublishBookViews();
        },
        Qt::QueuedConnection);
}

} // namespace Phonebook

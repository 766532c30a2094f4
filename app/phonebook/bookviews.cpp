#include "bookviews.h"

#include "phonebooks.h"

#include "common/pdb.h"
#include "common/tablefollow.h"

#include <QCoreApplication>
#include <QHash>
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

// The views' follower of the books' tables (common/tablefollow.h).
int g_follower = 0;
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

namespace {

using mirla::bookviews::AnnouncementBook;

// A number list, asked the way the lookup asks it for the digits of each of
// its own entries that no list before it knew: the answer for any number is
// the one for its digits.
AnnouncementBook listBook(clsPhonebook& book, QSet<QByteArray>& decided)
{
    AnnouncementBook out;
    QSet<QByteArray> own;
    // Each entry's announcement by its record, read in the one walk: the
    // lookups below only name the record (a book of 60,000 entries is
    // mapped again after every change another program makes to it).
    QHash<std::int32_t, QString> announcements;
    std::vector<QByteArray> inOrder;
    for (auto e = book.clsEintragGetFirst(); e; e = book.clsEintragGetNext()) {
        const QString announcement = e->Ansage();
        if (!announcement.isEmpty())
            announcements.insert(mirla::pdb::GetCurRecNo(book.lDBClassID), announcement);
        for (const QString& number : {e->Number(), e->Number2(), e->Number3()}) {
            if (number.isEmpty())
                continue;
            const QByteArray digits = mirla::bookviews::AnnouncementKey(number);
            // Longer digits than a looked-up number can hold are never
            // asked for.
            if (!digits.isEmpty() && !decided.contains(digits) &&
                mirla::bookviews::AnnouncementKey(QString::fromLatin1(digits)) == digits && !own.contains(digits)) {
                own.insert(digits);
                inOrder.push_back(digits);
            }
        }
    }
    // Asked in the table's order: each lookup reads its entry's record, and
    // records read in their order come from the same pages.
    for (const QByteArray& digits : inOrder) {
        const std::int32_t record = book.RecordByNumber(QString::fromLatin1(digits));
        if (record <= 0)
            continue;
        decided.insert(digits);
        out.known.insert(digits, announcements.value(record));
    }
    return out;
}

// A plain book: the lookup takes the first entry in the table whose first
// number begins with the looked-up text, else the first whose second does,
// else the first whose third does. Its numbers are read as the table holds
// them, since that is what the lookup compares.
AnnouncementBook textBook(clsPhonebook& book, QSet<QByteArray>& decided)
{
    AnnouncementBook out;
    out.match = AnnouncementBook::Match::Text;
    struct Row {
        QByteArray keys[3];
        QString announcement;
    };
    std::vector<Row> rows;
    for (auto e = book.clsEintragGetFirst(); e; e = book.clsEintragGetNext()) {
        PHB_RECORD raw{};
        if (mirla::pdb::GetRecordPHB(book.lDBClassID, &raw) != 0)
            continue;
        auto key = [](const char* slot, std::size_t width) {
            return mirla::bookviews::AnnouncementFieldKey(QByteArray(slot, static_cast<qsizetype>(width)));
        };
        rows.push_back({{key(raw.NUMMER1, sizeof raw.NUMMER1), key(raw.NUMMER2, sizeof raw.NUMMER2),
                         key(raw.NUMMER3, sizeof raw.NUMMER3)},
                        e->Ansage()});
    }
    for (int field = 0; field < 3; ++field)
        for (const Row& row : rows) {
            const QByteArray& k = row.keys[field];
            if (k.isEmpty() || decided.contains(k))
                continue;
            decided.insert(k);
            out.known.insert(k, row.announcement);
        }
    return out;
}

} // namespace

mirla::bookviews::AnnouncementMap AnnouncementMapNow()
{
    mirla::bookviews::AnnouncementMap map;
    if (!Phonebooks)
        return map;
    map.tables = mirla::tables::StampForRead(BookTables());
    // The lookup asks the books in list order, and the first book that
    // knows the number answers, with an empty announcement too; a key an
    // earlier book of the same kind knows is never asked of a later one.
    QSet<QByteArray> decidedDigits, decidedText;
    const std::vector<colPhonebook::Book> books(Phonebooks->begin(), Phonebooks->end());
    for (const auto& book : books) {
        if (!book || !announcementBook(*book))
            continue;
        if (book->dwPHBType != PDB_TYPE_PHB_LIST && book->dwPHBType != PDB_TYPE_PHB) {
            map.complete = false;
            map.books.clear();
            return map;
        }
        try {
            map.books.append(book->dwPHBType == PDB_TYPE_PHB_LIST ? listBook(*book, decidedDigits)
                                                                  : textBook(*book, decidedText));
        } catch (...) { }
    }
    return map;
}

QStringList BookTables()
{
    QStringList files;
    if (Phonebooks)
        for (const auto& book : *Phonebooks)
            if (book && book->lDBClassID != 0)
                files << book->TablePath();
    return files;
}

void PublishBookViews()
{
    g_pending = nullptr;
    // Stamped before they are read: a change during the read is the next
    // look's.
    if (g_follower == 0)
        g_follower = mirla::tables::Follow(BookTables, PublishBookViews);
    else
        mirla::tables::Derived(g_follower);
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

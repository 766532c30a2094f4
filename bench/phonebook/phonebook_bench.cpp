// Caller identification (colPhonebook::TranslateNumber without adding to
// a book) over ten number-list books, measured beside SQLite holding the same
// entries (book order, entry order, digits of each number) with an index on
// the digits. Both must name the same entry for every probe.
//
// Then a book of 60,000 entries written over by a copy (as cp writes it:
// the same file, truncated and written anew) while it is open: the time from
// the copy's end to the first lookup that names the caller from the new
// file, and to the calls' announcement map that gives the new file's
// announcement.
//
// Last, entries added to a book one at a time, without and with the data
// sync that an entry the program adds on its own gets.
//
// Usage: phonebook_bench [entries per book, default 10000]
#include "bookviews.h"
#include "common/bookviews.h"
#include "common/pdb.h"
#include "phonebooks.h"

#include "common/libload.h"
#include "common/numbers.h"
#include "common/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBooks = 10;

struct Entry {
    QString name, address, postcode, city, description;
    QStringList numbers;
};

// Book b (0-based), entry i: one to three numbers, unique except the shared
// number that books 3, 5 and 8 hold at entry 100.
Entry makeEntry(int b, int i, int perBook)
{
    Entry e;
    e.name = QStringLiteral("Name %1-%2").arg(b).arg(i);
    e.address = QStringLiteral("Street %1").arg(i);
    e.postcode = QString::number(10000 + i);
    e.city = QStringLiteral("City %1").arg(b);
    e.description = QStringLiteral("entry %1").arg(i);
    const int count = 1 + (i % 3);
    for (int k = 0; k < count; ++k)
        e.numbers << QStringLiteral("0%1%2").arg(300 + b * 10 + k).arg(1000000 + i);
    if (i == 100 && (b == 2 || b == 4 || b == 7))
        e.numbers[0] = QStringLiteral("0899999999");
    (void)perBook;
    return e;
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Probe {
    const char* what;
    QString number;
};

struct Answer {
    QString name, tooltip;
    bool operator==(const Answer&) const = default;
};

bool check(int rc, sqlite3* db, const char* what)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const int perBook = argc > 1 ? std::max(101, std::atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QDir::setCurrent(dir.path());
    Settings().ProgramFolder = dir.path() + QLatin1Char('/');
    Settings().SettingsFile = dir.path() + QStringLiteral("/Mirla.ini");
    Settings().PhoneType = 3;
    Settings().IgnoreNumbers = 1;
    Settings().IgnoreDigits = 1;
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    Phonebook::DataPath = dir.path() + QStringLiteral("/Data/");
    // Benchmarks live beside the build's library folder.
    if (!QFile::exists(mirla::ExecutableFolder() + QStringLiteral("tabstore.so")))
        mirla::pdb::SetLibraryFolder(mirla::ExecutableFolder() + QStringLiteral("../bin/"));
    try {
        mirla::pdb::Init();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tabstore.so: %s\n", e.what());
        return 1;
    }

    // Book 1 closed, as after a normal start; then ten user books.
    Phonebook::Phonebooks = std::make_shared<colPhonebook>();
    auto first = Phonebook::Phonebooks->Add(QStringLiteral("Telephone"), QStringLiteral("PhbZadad.dbf"), {});
    first->IsZadadPhb = 1;

    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE entries(book INTEGER, pos INTEGER, name TEXT, address TEXT, postcode TEXT,"
                 " city TEXT, description TEXT, announcement TEXT, PRIMARY KEY(book, pos));"
                 "CREATE TABLE numbers(digits TEXT, book INTEGER, pos INTEGER);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insEntry = nullptr;
    sqlite3_stmt* insNumber = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO entries VALUES(?,?,?,?,?,?,?,?)", -1, &insEntry, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO numbers VALUES(?,?,?)", -1, &insNumber, nullptr);

    const auto fillStart = Clock::now();
    std::vector<std::shared_ptr<clsPhonebook>> books;
    for (int b = 0; b < kBooks; ++b) {
        const QString file = QStringLiteral("Phb%1.dbf").arg(b + 1);
        auto book = Phonebook::Phonebooks->Add(QStringLiteral("Book %1").arg(b + 1), file, {});
        book->dwPHBType = PDB_TYPE_PHB_LIST;
        if (book->DBOpen(-1) != 0)
            return 1;
        books.push_back(book);
        for (int i = 0; i < perBook; ++i) {
            const Entry e = makeEntry(b, i, perBook);
            const QString n2 = e.numbers.value(1), n3 = e.numbers.value(2);
            book->EintragAdd(e.name, e.address, e.postcode, e.city, e.description, e.numbers.value(0), n2, n3, {});
            const std::string strs[] = {e.name.toStdString(), e.address.toStdString(), e.postcode.toStdString(),
                                        e.city.toStdString(), e.description.toStdString()};
            sqlite3_bind_int(insEntry, 1, b);
            sqlite3_bind_int(insEntry, 2, i);
            for (int k = 0; k < 5; ++k)
                sqlite3_bind_text(insEntry, 3 + k, strs[k].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insEntry, 8, "", -1, SQLITE_STATIC);
            sqlite3_step(insEntry);
            sqlite3_reset(insEntry);
            for (const QString& n : e.numbers) {
                const std::string d = Twixapi2::MakeNumeric(n).toStdString();
                sqlite3_bind_text(insNumber, 1, d.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(insNumber, 2, b);
                sqlite3_bind_int(insNumber, 3, i);
                sqlite3_step(insNumber);
                sqlite3_reset(insNumber);
            }
        }
    }
    sqlite3_exec(db, "COMMIT; CREATE INDEX numbers_digits ON numbers(digits, book, pos);", nullptr, nullptr, nullptr);
    std::printf("filled %d books of %d entries in %.1f s\n", kBooks, perBook, secondsSince(fillStart));

    // For information: opening the ten books with and without the number lists.
    for (bool withList : {true, false}) {
        for (auto& b : books)
            b->DBClose();
        if (!withList)
            for (auto& b : books)
                QFile::remove(b->BasePath() + QStringLiteral("i1.nde"));
        const auto t = Clock::now();
        for (auto& b : books)
            b->DBOpen(-1);
        std::printf("open ten books %s \"i1.nde\": %.1f ms\n", withList ? "with" : "without", secondsSince(t) * 1000);
    }

    sqlite3_stmt* query = nullptr;
    check(sqlite3_prepare_v2(db,
                             "SELECT e.name, e.address, e.postcode, e.city, e.description, e.announcement"
                             " FROM numbers n JOIN entries e ON e.book = n.book AND e.pos = n.pos"
                             " WHERE n.digits = ? ORDER BY n.book, n.pos LIMIT 1",
                             -1, &query, nullptr),
          db, "prepare");

    auto sqliteLookup = [&](const QString& number) {
        const std::string d = Twixapi2::MakeNumeric(number.trimmed()).toStdString();
        sqlite3_bind_text(query, 1, d.c_str(), -1, SQLITE_TRANSIENT);
        Answer a;
        if (sqlite3_step(query) == SQLITE_ROW) {
            auto col = [&](int c) {
                return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, c)));
            };
            a.name = col(0);
            a.tooltip =
                col(1) + QStringLiteral(" ") + col(2) + QStringLiteral(" ") + col(3) + QStringLiteral(" - ") + col(4);
        } else {
            a.name = number.trimmed();
            a.tooltip = a.name;
        }
        sqlite3_reset(query);
        return a;
    };
    auto phonebookLookup = [&](const QString& number) {
        Answer a;
        QString announcement;
        a.name = Phonebook::Phonebooks->TranslateNumber(number, 0, 0, a.tooltip, announcement);
        return a;
    };

    const Probe probes[] = {
        {"hit in the first user book", makeEntry(0, perBook / 2, perBook).numbers.value(0)},
        {"hit in the last entry of the tenth", makeEntry(kBooks - 1, perBook - 1, perBook).numbers.value(0)},
        {"number several books hold", QStringLiteral("0899999999")},
        {"miss asked of every book", QStringLiteral("0777123456")},
    };

    int failures = 0;
    std::printf("%-38s %14s %14s %8s\n", "probe", "phonebook/s", "sqlite/s", "ratio");
    for (const Probe& p : probes) {
        const Answer a = phonebookLookup(p.number);
        const Answer s = sqliteLookup(p.number);
        if (!(a == s)) {
            ++failures;
            std::printf("MISMATCH %s: phonebook \"%s\" / sqlite \"%s\"\n", p.what, qPrintable(a.name),
                        qPrintable(s.name));
        }
        auto rate = [](const std::function<void()>& f) {
            int n = 0;
            const auto t = Clock::now();
            double elapsed = 0;
            do {
                for (int k = 0; k < 200; ++k)
                    f();
                n += 200;
                elapsed = secondsSince(t);
            } while (elapsed < 0.5);
            return n / elapsed;
        };
        const double pr = rate([&] { phonebookLookup(p.number); });
        const double sr = rate([&] { sqliteLookup(p.number); });
        std::printf("%-38s %14.0f %14.0f %7.2fx\n", p.what, pr, sr, sr / pr);
    }
    std::printf("ratio = SQLite rate / phonebook rate (goal: at most 2)\n");
    std::printf("carrier split: not measured (no carrier selection installed)\n");

    // A book of 60,000 entries, and a copy of it whose caller has another
    // name and announcement, written over the open book as cp writes it.
    {
        constexpr int kCopied = 60000;
        const QString probe = QStringLiteral("0301234567");
        auto big = Phonebook::Phonebooks->Add(QStringLiteral("Big"), QStringLiteral("Big.dbf"), {});
        big->dwPHBType = PDB_TYPE_PHB_LIST;
        auto copy = std::make_shared<clsPhonebook>();
        copy->FileName(QStringLiteral("BigCopy.dbf"));
        copy->dwPHBType = PDB_TYPE_PHB_LIST;
        if (big->DBOpen(-1) != 0 || copy->DBOpen(-1) != 0)
            return 1;
        for (int i = 0; i < kCopied; ++i) {
            const QString n = i == kCopied / 2 ? probe : QStringLiteral("0%1").arg(400000000 + i);
            const QString name = QStringLiteral("Entry %1").arg(i);
            big->EintragAdd(i == kCopied / 2 ? QStringLiteral("Before") : name, {}, {}, {}, {}, n, {}, {}, {});
            copy->EintragAdd(i == kCopied / 2 ? QStringLiteral("After") : name, {}, {}, {}, {}, n, {}, {},
                             i == kCopied / 2 ? QStringLiteral("after.wav") : QString());
        }
        copy->DBClose();
        Phonebook::PublishBookViews();
        QString tip, announcement;
        const bool before =
            Phonebook::Phonebooks->TranslateNumber(probe, 0, 0, tip, announcement) == QLatin1String("Before");
        QFile from(copy->TablePath());
        QFile to(big->TablePath());
        if (!before || !from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        const QByteArray bytes = from.readAll();
        to.write(bytes);
        to.close();
        // From the copy's end (the file closed) to the end of the first
        // lookup that names the caller as the new file does: the lookups
        // before it answered from the old state, and count.
        const auto copied = Clock::now();
        int asked = 0;
        bool answered = false;
        do {
            ++asked;
            answered = Phonebook::Phonebooks->TranslateNumber(probe, 0, 0, tip, announcement) == QLatin1String("After");
        } while (!answered && secondsSince(copied) < 10);
        const double lookup = secondsSince(copied);
        Phonebook::PublishBookViews();
        const double map = secondsSince(copied);
        // The map answers as the lookup on the new file does.
        const auto published = mirla::bookviews::AnnouncementFor(probe);
        const bool same = answered && published && *published == announcement;
        std::printf("copy of %d entries over the open book: first lookup from the new file %.1f ms (lookup %d), "
                    "announcement map %.1f ms%s\n",
                    kCopied, lookup * 1000, asked, map * 1000,
                    !answered  ? " NEVER ANSWERED FROM THE NEW FILE"
                        : same ? ""
                               : " MISMATCH");
        if (!same)
            ++failures;
    }

    // Entries added to a book one at a time: as the user enters them, and as
    // the program adds an unknown caller on its own, which it puts on the
    // disk before it goes on (one data sync per entry).
    {
        constexpr int kAdded = 1000;
        auto added = Phonebook::Phonebooks->Add(QStringLiteral("Added"), QStringLiteral("Added.dbf"), {});
        added->dwPHBType = PDB_TYPE_PHB_LIST;
        if (added->DBOpen(-1) != 0)
            return 1;
        // Built only where the book has the sync an unknown caller's entry
        // gets (so the same source measures an older tree as well).
        const auto putOnDisk = [](auto& book) {
            if constexpr (requires { book.PutOnDisk(QString()); })
                return book.PutOnDisk(QStringLiteral("EintragAdd"));
            else
                return false;
        };
        for (const bool synced : {false, true}) {
            const auto t = Clock::now();
            bool ok = true;
            for (int i = 0; i < kAdded; ++i) {
                const QString n = QStringLiteral("0%1").arg((synced ? 500000000 : 600000000) + i);
                ok = added->EintragAdd(QStringLiteral("Added %1").arg(i), {}, {}, {}, {}, n, {}, {}, {}) == -1 && ok;
                if (synced)
                    ok = putOnDisk(*added) && ok;
            }
            const double each = secondsSince(t) / kAdded;
            if (synced && !ok) {
                std::printf("append of an unknown caller's entry with its data sync: not in this tree\n");
                continue;
            }
            std::printf("append of %d entries to a book %s: %.3f ms each%s\n", kAdded,
                        synced ? "each put on the disk (an unknown caller's)" : "as entered", each * 1000,
                        ok ? "" : " FAILED");
            if (!ok)
                ++failures;
        }
    }

    sqlite3_finalize(query);
    sqlite3_finalize(insEntry);
    sqlite3_finalize(insNumber);
    sqlite3_close(db);
    Phonebook::Phonebooks.reset();
    mirla::pdb::Exit();
    return failures == 0 ? 0 : 2;
}

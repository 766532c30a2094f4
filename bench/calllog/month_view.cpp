// The call log window's month view: the last 30 days of a call log filled
// into the in-memory list (modEZGDB.SEZGDisplayInList, flags 22, and 30 with
// phonebook names), beside SQLite answering the same question (every column
// of the range in DT order, both totals; the names an indexed join), and the
// window itself (offscreen) from its month command until list and totals
// are shown (flags 30: filter and phonebook names on, as at first opening).
//
// The log holds N calls over 1,000 days, about 3,000 of them in the last 30,
// written through SEZGDBSave_EZG_Eintrag; SQLite holds the same rows with an
// index on DT. Both are reopened before they are measured.
//
// Usage: calllog_month_view [calls ...]   (default: 100000 10000)
#include "calllist.h"
#include "ezgdb.h"
#include "ezgtable.h"
#include "common/formatservice.h"
#include "frmezg.h"

#include "common/pdb.h"
#include "phonebooks.h"

#include "common/libload.h"
#include "common/log.h"
#include "common/services.h"
#include "common/settings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

// Calls placed in the last 30 days. Below that count every call is recent (makeCalls takes min(n,
// kRecent)), so N = 10000 gives 3000 recent and 7000 older calls.
constexpr int kRecent = 3000;
// Span of the generated log in days: older calls fall between 30 and 999 days before today, plus a
// time of day.
constexpr int kDays = 1000;
// Count of distinct partner numbers. The phonebook gets every even one, so about half the calls
// can be given a name.
constexpr int kPartners = 2000;

// Installed in main through mirla::setClock. The program's "now" stays at one instant at noon on
// every run, so the log and the month window are generated alike.
class FixedClock final : public mirla::Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 14), QTime(12, 0)); }
};

// One generated call: dt is a day number with the time of day as its fraction, direction is 1 or
// 2, dur is 0..3599 seconds and tax is 0.00..9.99. It also carries the partner number, the MSN and
// an optional file name.
struct Call {
    double dt;
    int direction, dur, state;
    double tax;
    std::string number, msn, file;
};

// State of a xorshift64 generator with shifts 13, 7 and 17. runSize resets it, so every size draws
// the same sequence.
std::uint64_t g_seed = 88172645463325252ull;
std::uint64_t rnd()
{
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 7;
    g_seed ^= g_seed << 17;
    return g_seed;
}

// Partner number k as digits, e.g. k = 42 gives "0305000042".
std::string partner(int k) { return "030" + std::to_string(5000000 + k); }

std::vector<Call> makeCalls(int n, double today)
{
    std::vector<Call> calls;
    calls.reserve(n);
    const int recent = std::min(n, kRecent);
    for (int i = 0; i < n; ++i) {
        Call c;
        // Time of day as a fraction of a day: rnd() % 86400 seconds, e.g. 43200 gives 0.5.
        const double frac = static_cast<double>(rnd() % 86400) / 86400.0;
        // The first min(n, 3000) calls land 0 to 29 days before today; the rest land 30 to 999
        // days before. Either way the fraction is added on top.
        if (i < recent)
            c.dt = today - static_cast<double>(rnd() % 30) + frac;
        else
            c.dt = today - 30 - static_cast<double>(rnd() % (kDays - 30)) + frac;
        c.direction = 1 + static_cast<int>(rnd() % 2);
        c.dur = static_cast<int>(rnd() % 3600);
        // Direction 1 gets state 144 in three cases out of four (rnd() % 4 nonzero) and 134
        // otherwise. Direction 2 always gets 16.
        c.state = c.direction == 1 ? (rnd() % 4 ? 144 : 134) : 16;
        c.tax = static_cast<double>(rnd() % 1000) / 100.0;
        c.number = partner(static_cast<int>(rnd() % kPartners));
        c.msn = rnd() % 2 ? "4711" : "4712";
        // Only direction-1 calls can carry a file, one in five, named by index, e.g. "msg17.wav".
        // Because of the short-circuit, rnd() is drawn here only for direction 1.
        c.file = c.direction == 1 && rnd() % 5 == 0 ? "msg" + std::to_string(i) + ".wav" : "";
        calls.push_back(std::move(c));
    }
    // Calls reach the log in the order they end.
    std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.dt < b.dt; });
    return calls;
}

// Runs fn the given number of times and returns the shortest wall time in seconds, so a run slowed
// by other load does not count. With runs = 0 it returns 1e30.
double bestOf(int runs, const std::function<void()>& fn)
{
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto t = Steady::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(Steady::now() - t).count());
    }
    return best;
}

// What the SQLite side found: the row count and the summed duration (seconds) and tax over the
// range. These are compared with the list's row count and the filter totals.
struct SqliteResult {
    int rows = 0;
    double dur = 0, tax = 0;
};

// Reads every row with dt in [from, to] in dt order (BETWEEN is inclusive at both ends). With
// names set, each row is joined to the phonebook and takes the number when no name exists. A
// second query then sums dur and tax over the same bounds.
SqliteResult sqliteMonth(sqlite3* db, double from, double to, bool names)
{
    static const char* plain =
        "SELECT c.dt, c.date, c.time, c.nbst, c.amt, c.provider, c.rufnummer, c.msn, c.dur, c.tax, c.saving,"
        " c.file, c.new, c.orginat, c.state FROM calls c WHERE c.dt BETWEEN ?1 AND ?2 ORDER BY c.dt";
    static const char* joined =
        "SELECT c.dt, c.date, c.time, c.nbst, c.amt, c.provider, c.rufnummer, c.msn, c.dur, c.tax, c.saving,"
        " c.file, c.new, c.orginat, c.state, coalesce(p.name, c.rufnummer) FROM calls c"
        " LEFT JOIN phonebook p ON p.number = c.rufnummer WHERE c.dt BETWEEN ?1 AND ?2 ORDER BY c.dt";
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, names ? joined : plain, -1, &q, nullptr);
    sqlite3_bind_double(q, 1, from);
    sqlite3_bind_double(q, 2, to);
    SqliteResult r;
    // Every column read in its own type, texts copied out.
    std::string sink;
    double sum = 0;
    // 15 columns in the plain query; the coalesce name makes 16.
    const int cols = names ? 16 : 15;
    while (sqlite3_step(q) == SQLITE_ROW) {
        ++r.rows;
        for (int c = 0; c < cols; ++c) {
            // Text columns are copied into sink and all other columns are read as double into sum,
            // so every value is actually fetched.
            if (sqlite3_column_type(q, c) == SQLITE_TEXT)
                sink.assign(reinterpret_cast<const char*>(sqlite3_column_text(q, c)));
            else
                sum += sqlite3_column_double(q, c);
        }
    }
    // Gives the reads an observable effect. It prints only if the sum is negative.
    if (sum < 0)
        std::printf("%s", sink.c_str());
    sqlite3_finalize(q);
    // The totals come from their own aggregate query. A sum over no rows is NULL, which
    // sqlite3_column_double reads as 0.0.
    sqlite3_prepare_v2(db, "SELECT sum(dur), sum(tax) FROM calls WHERE dt BETWEEN ?1 AND ?2", -1, &q, nullptr);
    sqlite3_bind_double(q, 1, from);
    sqlite3_bind_double(q, 2, to);
    if (sqlite3_step(q) == SQLITE_ROW) {
        r.dur = sqlite3_column_double(q, 0);
        r.tax = sqlite3_column_double(q, 1);
    }
    sqlite3_finalize(q);
    return r;
}

// One full measurement for n calls in a fresh temporary folder. It generates the calls, writes
// them to the call log and SQLite, builds the phonebook in both, reopens every store, then times
// the two month queries and the window. It returns false when a store does not open.
bool runSize(int n)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    // The working folder and the program folder both point at the temporary folder, so files
    // written relative to them are removed along with dir.
    QDir::setCurrent(dir.path());
    Settings().ProgramFolder = dir.path() + QLatin1Char('/');
    Settings().SettingsFile = dir.path() + QStringLiteral("/Mirla.ini");
    Settings().PhoneType = 3;
    Settings().IgnoreNumbers = 1;
    Settings().IgnoreDigits = 1;
    Settings().LogEnable = 1;
    Log_Modul::SetEnabled(false);

    const double today = modEZGDB::Today();
    // Reset before generating, so every size draws the same calls.
    g_seed = 88172645463325252ull;
    const std::vector<Call> calls = makeCalls(n, today);

    modEZGDB::SEZGDB_Open();
    if (!modEZGDB::IsOpen()) {
        std::fprintf(stderr, "the call log table does not open\n");
        return false;
    }
    sqlite3* db = nullptr;
    const std::string dbPath = (dir.path() + QStringLiteral("/calls.sqlite")).toStdString();
    sqlite3_open(dbPath.c_str(), &db);
    // The whole SQLite fill runs in the transaction begun here. It is committed only after the
    // phonebook rows, and the dt index is built after all data is in.
    sqlite3_exec(db,
                 "CREATE TABLE calls(idx INTEGER PRIMARY KEY, dt REAL, date INTEGER, time TEXT, nbst REAL, amt REAL,"
                 " provider TEXT, rufnummer TEXT, msn TEXT, dur REAL, tax REAL, saving REAL, file TEXT, new REAL,"
                 " orginat REAL, state REAL);"
                 "CREATE TABLE phonebook(number TEXT PRIMARY KEY, name TEXT);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    // The placeholders take dt, date, time, number, msn, dur, tax, file, orginat and state. nbst,
    // amt and saving are 0, provider is empty and new is 1.
    sqlite3_prepare_v2(db, "INSERT INTO calls VALUES(NULL,?,?,?,0,0,'',?,?,?,?,0,?,1,?,?)", -1, &ins, nullptr);

    const auto fillStart = Steady::now();
    for (const Call& c : calls) {
        EZG_RECORD r;
        // Zeroing first means strncpy with size - 1 always leaves a terminating zero, even when
        // the text fills the field.
        std::memset(&r, 0, sizeof r);
        std::strncpy(r.RUFNUMMER, c.number.c_str(), sizeof r.RUFNUMMER - 1);
        std::strncpy(r.MSN, c.msn.c_str(), sizeof r.MSN - 1);
        std::strncpy(r.FILE, c.file.c_str(), sizeof r.FILE - 1);
        r.ORGINAT = c.direction;
        r.DUR = c.dur;
        r.TAX = c.tax;
        r.STATE = c.state;
        r.NEW = 1;
        // Records are written in ascending dt, the order makeCalls sorted them into.
        modEZGDB::SEZGDBSave_EZG_Eintrag(c.dt, r);
    }
    const double tabFill = std::chrono::duration<double>(Steady::now() - fillStart).count();
    const auto sqlFillStart = Steady::now();
    for (const Call& c : calls) {
        const std::string time =
            mirla::DateTimeFromDays(c.dt).time().toString(QStringLiteral("HH:mm:ss")).toStdString();
        sqlite3_bind_double(ins, 1, c.dt);
        // date is the whole-day part of dt, e.g. 1234.75 gives 1234.
        sqlite3_bind_int(ins, 2, static_cast<int>(c.dt));
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because time is destroyed
        // at the end of each iteration.
        sqlite3_bind_text(ins, 3, time.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, c.number.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 5, c.msn.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 6, c.dur);
        sqlite3_bind_double(ins, 7, c.tax);
        sqlite3_bind_text(ins, 8, c.file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 9, c.direction);
        sqlite3_bind_double(ins, 10, c.state);
        sqlite3_step(ins);
        // Reset lets the one prepared statement be reused for the next row.
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);

    // Half the partners have a phonebook entry.
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    Phonebook::DataPath = dir.path() + QStringLiteral("/Data/");
    Phonebook::Phonebooks = std::make_shared<colPhonebook>();
    auto book = Phonebook::Phonebooks->Add(QStringLiteral("Private"), QStringLiteral("Privat.dbf"), {});
    book->dwPHBType = PDB_TYPE_PHB_LIST;
    // A nonzero result from DBOpen ends the run for this size.
    if (book->DBOpen(-1) != 0) {
        std::fprintf(stderr, "the phonebook does not open\n");
        return false;
    }
    sqlite3_prepare_v2(db, "INSERT INTO phonebook VALUES(?,?)", -1, &ins, nullptr);
    // Even k only (0, 2, ..., 1998) gives 1000 entries. Each goes into the program's phonebook and
    // the SQLite table under the same name "Name k".
    for (int k = 0; k < kPartners; k += 2) {
        const std::string number = partner(k), name = "Name " + std::to_string(k);
        book->EintragAdd(QString::fromStdString(name), {}, {}, {}, {}, QString::fromStdString(number), {}, {}, {});
        sqlite3_bind_text(ins, 1, number.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    // COMMIT closes the transaction opened with the schema. sqlFill therefore also covers the
    // phonebook writes to both stores and the index build.
    sqlite3_exec(db, "COMMIT; CREATE INDEX calls_dt ON calls(dt);", nullptr, nullptr, nullptr);
    const double sqlFill = std::chrono::duration<double>(Steady::now() - sqlFillStart).count();

    // Reopen both.
    modEZGDB::SEZGDB_Exit();
    modEZGDB::SEZGDB_Open();
    sqlite3_close(db);
    sqlite3_open(dbPath.c_str(), &db);
    book->DBClose();
    book->DBOpen(-1);
    mirla::Services().phonebooks = &Phonebook::ServiceImpl();

    // Today's calls have dt up to today + 1 because of the time fraction, so SQLite is given to +
    // 1 as its upper bound.
    const double from = today - 30, to = today;
    std::printf("\n%d calls (%.2f s to write through the call log, %.2f s into SQLite)\n", n, tabFill, sqlFill);
    // 22 and 30 differ only in the bit of value 8, and that bit selects the phonebook join on the
    // SQLite side.
    for (const int flags : {22, 30}) {
        const bool names = flags & 8;
        SqliteResult sr;
        // The list and filter are shared by all nine runs, and the check reads them as the last
        // run left them.
        mirla::calllog::MemoryCallList list;
        mirla::calllog::EZGListFilter filter;
        const double a = bestOf(9, [&] { sr = sqliteMonth(db, from, to + 1, names); });
        const double b =
            bestOf(9, [&] { modEZGDB::SEZGDisplayInList(from, to, static_cast<std::uint8_t>(flags), filter, list); });
        // The results agree when the row counts match, the durations match within half a second
        // and the amounts within half a cent. TotalDuration is compared in days times 86400, e.g.
        // 0.5 gives 43200 s.
        const bool same = list.rowCount() == sr.rows && std::abs(filter.TotalDuration * 86400 - sr.dur) < 0.5 &&
            std::abs(filter.TotalAmount - sr.tax) < 0.005;
        std::printf("  flags %2d: %5d rows  (a) SQLite %7.2f ms  (b) call log list %7.2f ms  ratio b/a %5.2f%s\n",
                    flags, list.rowCount(), a * 1000, b * 1000, b / a, same ? "" : "  (RESULTS DIFFER)");
    }

    // (c) The window, filter and names on as at its first opening. Its month
    // is the last 30 days, today included.
    {
        // The SQLite range [today - 29, today + 1] covers 30 day numbers, today included, the same
        // span as the window's month.
        const double first = today - 29;
        SqliteResult sr;
        mirla::calllog::frmEZG* w = mirla::calllog::frmEZG::ShowWindow();
        // The month action and the total-duration label are looked up by object name.
        QAction* month = w->findChild<QAction*>(QStringLiteral("mnuViewMonat"));
        QLabel* total = w->findChild<QLabel*>(QStringLiteral("GESDAUER"));
        // Lets the window finish showing before anything is timed.
        QApplication::processEvents();
        const double a = bestOf(9, [&] { sr = sqliteMonth(db, first, to + 1, true); });
        // Each run triggers the month command, repaints at once and drains the event queue, so the
        // time includes filling the list and painting it.
        const double c = bestOf(9, [&] {
            month->trigger();
            w->repaint();
            QApplication::processEvents();
        });
        // Rounded to whole seconds before being formatted like the label text, e.g. 12345.6 s
        // gives 12346.
        const long long seconds = std::llround(sr.dur);
        const bool same = w->list().rowCount() == sr.rows && total->text() == mirla::DurationText(seconds);
        std::printf("  window:   %5d rows  (a) SQLite %7.2f ms  (c) window month %7.2f ms  ratio c/a %5.2f%s\n",
                    w->list().rowCount(), a * 1000, c * 1000, c / a, same ? "" : "  (RESULTS DIFFER)");
        w->close();
        delete w;
    }
    // The phonebook service is cleared before the book it points to is closed and released.
    mirla::Services().phonebooks = nullptr;
    book->DBClose();
    Phonebook::Phonebooks.reset();
    sqlite3_close(db);
    modEZGDB::SEZGDB_Exit();
    // Leaves the temporary folder, so it is no longer the working folder when dir removes it on
    // return.
    QDir::setCurrent(QDir::rootPath());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs offscreen unless a platform is already set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Static, so the clock outlives every use of it during the run.
    static FixedClock clock;
    mirla::setClock(&clock);
    // Benchmarks live beside the build's library folder.
    if (!QFile::exists(mirla::ExecutableFolder() + QStringLiteral("tabstore.so"))) {
        mirla::calllog::table::SetLibraryFolder(mirla::ExecutableFolder() + QStringLiteral("../bin/"));
        mirla::pdb::SetLibraryFolder(mirla::ExecutableFolder() + QStringLiteral("../bin/"));
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {100000, 10000};
    std::printf("month view: the last 30 days, goal (b) within 5x of (a) at every size, (c) within 10x of (a)\n"
                "and the same at every size with the same last month\n");
    // Stops at the first size that fails, with exit code 1.
    for (int n : sizes)
        if (!runSize(n))
            return 1;
    return 0;
}

// Builds a phonebook (types 3 and 4) and a call log of N rows each (default
// 100,000) with the table store and the same data in SQLite, and prints the
// rates side by side with their ratio (table store time / SQLite time; below
// 1 means the table store is faster). Then a phonebook is opened, asked for
// a number and closed again, as the program does with a book it does not
// keep open (with and without an append), against SQLite opening its file,
// asking and closing; for the large book also with its side files changed
// before every open, so that each open reads them (SQLite: its file touched).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tabstore.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time from a to b in seconds; steady_clock does not jump when the system time is set, so
// such a change during a run does not distort a measurement.
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One generated entry; main leaves n3 empty for every row and sets n2 only on every third, so each
// row carries one or two numbers.
struct Row {
    std::string name, n1, n2, n3;
};

// One line of the final table: ours and theirs are the tabstore and SQLite seconds, ops the
// operations they cover; "ops/s" rows turn them into rates, while "s" and "ms" rows pass 1 and
// print the seconds themselves.
struct Result {
    const char* what;
    const char* unit; // "ops/s", "s" or "ms" (per operation)
    double ours;      // seconds taken
    double theirs;
    long ops;
};

// Filled by report in the order of the calls in main and printed once after every measurement has
// run.
std::vector<Result> results;

void report(const char* what, const char* unit, double ours, double theirs, long ops)
{
    results.push_back({what, unit, ours, theirs, ops});
}

// Any failed step ends the run with status 1 before the table is printed, so no figure comes from
// a run that did only part of its work.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark step failed: %s\n", what);
        std::exit(1);
    }
}

// For statements without result rows; an error prints the statement with SQLite's message, or "?"
// when it gave none, and ends the run as check does.
void sql(sqlite3* db, const char* text)
{
    char* err = nullptr;
    if (sqlite3_exec(db, text, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", text, err ? err : "?");
        std::exit(1);
    }
}

// Keeps only ASCII digits, the form the SQLite numbers tables store and are searched by: "031
// 1007919" becomes "0311007919", "+49 171 2000003" becomes "491712000003".
std::string digits(const std::string& s)
{
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9')
            d.push_back(c);
    return d;
}

// Zeroes the whole slot, then copies at most width bytes, so a longer string is cut and one of
// exactly width bytes ends without a zero byte: width 4 and "abcdef" leave "abcd".
void fill(char* slot, size_t width, const std::string& s)
{
    std::memset(slot, 0, width);
    std::memcpy(slot, s.data(), std::min(width, s.size()));
}

// The row as a phonebook record: name and the first two numbers.
PHB_RECORD phbRecord(const Row& r)
{
    // Zeroing first leaves every field not filled below, NUMMER3 and CHANGED among them, at zero;
    // the row's n3 is not copied.
    PHB_RECORD p;
    std::memset(&p, 0, sizeof p);
    fill(p.NAME, sizeof p.NAME, r.name);
    fill(p.NUMMER1, sizeof p.NUMMER1, r.n1);
    fill(p.NUMMER2, sizeof p.NUMMER2, r.n2);
    return p;
}

// Binds id, name and the three numbers to parameters 1 to 5.
void bindBookRow(sqlite3_stmt* s, int64_t id, const Row& r)
{
    // The order must match each INSERT's column list (id, name, nummer1, nummer2, nummer3);
    // SQLITE_TRANSIENT makes SQLite copy the strings, so the copies outlive the c_str pointers.
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_text(s, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, r.n1.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 4, r.n2.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 5, r.n3.c_str(), -1, SQLITE_TRANSIENT);
}

// Runs `cycle` until at least `minCycles` ran and half a second passed;
// the seconds per cycle.
template <typename F> double perCycle(long minCycles, F&& cycle)
{
    // cycle gets the running count 0, 1, 2, …, which callers use to pick a probe or row, and the
    // clock read after each cycle is part of the average; both limits must be met, so at 1 ms a
    // cycle and minCycles 200 the loop stops after about 500 cycles, at 5 ms after 200.
    long done = 0;
    const auto t0 = Clock::now();
    double elapsed = 0;
    do {
        cycle(done++);
        elapsed = seconds(t0, Clock::now());
    } while (done < minCycles || elapsed < 0.5);
    return elapsed / double(done);
}

} // namespace

int main(int argc, char** argv)
{
    // At least 1000, since the small books are built from rows 0 to 999; an argument that is no
    // number makes atol return 0 and so also gives 1000.
    const long n = argc > 1 ? std::max(1000L, std::atol(argv[1])) : 100000L;
    const long lookups = 200000;
    namespace fs = std::filesystem;
    // The process id keeps concurrent runs apart; the directory is removed at the end of main.
    const fs::path dir = fs::temp_directory_path() / ("tabstore-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A fixed seed gives the same probes and call times on every run, and both engines use the
    // same ones.
    std::mt19937_64 rng(12345);

    std::vector<Row> rows(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        Row& r = rows[size_t(i)];
        r.name = "Name " + std::to_string(i);
        // Example: i = 1 gives "031 1007919". 7919 shares no factor with 9,000,000, so n1 differs
        // for every i below 9,000,000; the digit after the leading 0 is always 3 to 9, which the
        // SQLite miss check depends on.
        r.n1 = "0" + std::to_string(30 + i % 900) + " " + std::to_string(1000000 + (i * 7919) % 9000000);
        // Example: i = 3 gives "+49 171 2000003"; the other rows leave n2 empty.
        r.n2 = i % 3 == 0 ? "+49 171 " + std::to_string(2000000 + i) : "";
        r.n3 = "";
    }
    // Row indexes in [0, n); a lookup asks for row i's n1, a key lookup for i + 2.
    std::vector<long> probe(static_cast<size_t>(lookups));
    for (auto& p : probe)
        p = long(rng() % uint64_t(n));

    PDB_Init();
    std::printf("tabstore benchmark, %ld phonebook entries, %ld calls, %ld lookups\n\n", n, n, lookups);

    // ---- Phonebook, type 4 -------------------------------------------------
    const std::string book = (dir / "book.dbf").string();
    int32_t h = 0;
    check(PDB_Create(book.c_str(), 1, PDB_TYPE_PHB_LIST) == 0, "create book");
    check(PDB_Open(&h, book.c_str(), PDB_TYPE_PHB_LIST) == 0, "open book");
    // Only the appends and the close are timed: the clock starts after PDB_Open and stops after
    // PDB_Close.
    auto t0 = Clock::now();
    for (const Row& r : rows) {
        PHB_RECORD p = phbRecord(r);
        // The SQLite book table writes the same 'T' into its changed column.
        fill(p.CHANGED, sizeof p.CHANGED, "T");
        check(PDB_PutRecordPHB(h, &p) == 0, "append book");
    }
    PDB_Close(h);
    auto t1 = Clock::now();
    const double oursAppend4 = seconds(t0, t1);

    check(PDB_Open(&h, book.c_str(), PDB_TYPE_PHB_LIST) == 0, "reopen book");
    t0 = Clock::now();
    long hits = 0;
    for (long i : probe) {
        // A hit counts only when the find returns 0 and the record read then has a name starting
        // with 'N', as every generated name does.
        if (PDB_FindNumberPHB(h, rows[size_t(i)].n1.c_str()) == 0) {
            PHB_RECORD p;
            PDB_GetRecordPHB(h, &p);
            hits += p.NAME[0] == 'N';
        }
    }
    t1 = Clock::now();
    check(hits == lookups, "number lookups all hit");
    const double oursNumber = seconds(t0, t1);
    t0 = Clock::now();
    long misses = 0;
    // A return of 114 counts as a miss; building the probe string lies inside the timing, as
    // to_string and digits do on the SQLite side.
    for (long i = 0; i < lookups; ++i)
        misses += PDB_FindNumberPHB(h, ("0000 " + std::to_string(i)).c_str()) == 114;
    t1 = Clock::now();
    check(misses == lookups, "unknown numbers miss");
    const double oursMiss = seconds(t0, t1);
    t0 = Clock::now();
    // Row i has key i + 2, the id the SQLite book gives it, so both look up the same rows; neither
    // reads the record it finds.
    for (long i : probe)
        check(PDB_FindIndexPHB(h, double(i + 2)) == 0, "key lookup");
    t1 = Clock::now();
    const double oursKey = seconds(t0, t1);
    PDB_Close(h);

    // ---- Phonebook, type 3 (four indexes) ---------------------------------
    const std::string book3 = (dir / "book3.dbf").string();
    // Type 3 appends leave CHANGED zero; book3 in SQLite has no changed column.
    check(PDB_Create(book3.c_str(), 1, PDB_TYPE_PHB_NDX) == 0, "create book3");
    check(PDB_Open(&h, book3.c_str(), PDB_TYPE_PHB_NDX) == 0, "open book3");
    t0 = Clock::now();
    for (const Row& r : rows) {
        PHB_RECORD p = phbRecord(r);
        check(PDB_PutRecordPHB(h, &p) == 0, "append book3");
    }
    PDB_Close(h);
    t1 = Clock::now();
    const double oursAppend3 = seconds(t0, t1);
    // Type 3 confirms its hits by NUMMERI1, which callers write themselves.
    auto padded = [](const std::string& v) {
        std::string p = v;
        // Spaces up to 34 characters, and a longer value would be cut: "031 1007919" gets 23
        // spaces.
        p.resize(34, ' ');
        return p;
    };
    check(PDB_Open(&h, book3.c_str(), PDB_TYPE_PHB_NDX) == 0, "open book3");
    // Untimed; the loop takes record i + 1 as the one appended from row i.
    for (long i = 0; i < n; ++i) {
        check(PDB_GetRecord(h, int32_t(i + 1)) == 0, "book3 record");
        check(PDB_PutField(h, PDB_PHB_NUMMERI1, padded(rows[size_t(i)].n1).c_str()) == 0, "book3 field");
        check(PDB_PutRecord(h, int32_t(i + 1)) == 0, "book3 write");
    }
    PDB_Close(h);
    check(PDB_Open(&h, book3.c_str(), PDB_TYPE_PHB_NDX) == 0, "reopen book3");
    // Built before the clock starts, so the padding is not measured.
    std::vector<std::string> probe3;
    for (long i : probe)
        probe3.push_back(padded(rows[size_t(i)].n1));
    // Whatever the first lookup after the open does falls outside the timed loop.
    check(PDB_FindNumberPHB(h, probe3[0].c_str()) == 0, "type 3 warm-up");
    t0 = Clock::now();
    for (const std::string& p : probe3)
        check(PDB_FindNumberPHB(h, p.c_str()) == 0, "type 3 lookup");
    t1 = Clock::now();
    const double oursNumber3 = seconds(t0, t1);
    PDB_Close(h);

    // ---- Call log -----------------------------------------------------------
    const std::string log = (dir / "log.dbf").string();
    check(PDB_Create(log.c_str(), 1, PDB_TYPE_EZG) == 0, "create log");
    check(PDB_Open(&h, log.c_str(), PDB_TYPE_EZG) == 0, "open log");
    const double firstDay = 45000; // calls spread over a year
    std::vector<double> dts(static_cast<size_t>(n));
    // Days spread evenly over 365 plus up to 0.00999 of jitter; with n = 100,000 neighbours lie
    // 0.00365 apart, so a later row's time can fall before an earlier one's.
    for (long i = 0; i < n; ++i)
        dts[size_t(i)] = firstDay + 365.0 * double(i) / double(n) + double(rng() % 1000) / 100000.0;
    t0 = Clock::now();
    for (long i = 0; i < n; ++i) {
        EZG_RECORD e;
        std::memset(&e, 0, sizeof e);
        e.DT = dts[size_t(i)];
        // The SQLite date column gets the same truncation of the same value.
        e.DATE = int32_t(e.DT);
        fill(e.TIME, sizeof e.TIME, "12:00:00");
        fill(e.RUFNUMMER, sizeof e.RUFNUMMER, rows[size_t(i)].n1);
        fill(e.MSN, sizeof e.MSN, "4711");
        e.DUR = double(i % 600);
        e.NEW = 1;
        check(PDB_PutRecordEZG(h, &e) == 0, "append log");
    }
    PDB_Close(h);
    t1 = Clock::now();
    const double oursAppendLog = seconds(t0, t1);

    check(PDB_Open(&h, log.c_str(), PDB_TYPE_EZG) == 0, "reopen log");
    // With n = 100,000 about 30/365 of the rows, some 8,200, fall in this range per walk.
    const double from = firstDay + 100, to = firstDay + 130;
    const int walks = 20;
    long walked = 0;
    t0 = Clock::now();
    // Each walk starts anew with FindDate and follows FindNextDate until it returns anything but
    // 0; walked sums all 20 walks and serves as the ops count, so the rate is rows read per
    // second.
    for (int w = 0; w < walks; ++w) {
        for (int32_t rc = PDB_FindDateEZG(h, from, to); rc == 0; rc = PDB_FindNextDateEZG(h, from, to)) {
            EZG_RECORD e;
            PDB_GetRecordEZG(h, &e);
            ++walked;
        }
    }
    t1 = Clock::now();
    const double oursWalk = seconds(t0, t1);
    const long perWalk = walked / walks;
    // Delete every tenth call for the pack.
    for (long i = 1; i <= n; i += 10) {
        // Records 1, 11, 21, … are rows 0, 10, 20, …, the same rows the SQLite DELETE of ids 2,
        // 12, 22, … removes; untimed, return values unchecked.
        PDB_GetRecord(h, int32_t(i));
        PDB_DeleteRecord(h);
    }
    PDB_Close(h);
    // The pack is given the file name after the handle is closed and is timed alone.
    t0 = Clock::now();
    check(PDB_PackDatabase(log.c_str()) == 0, "pack");
    t1 = Clock::now();
    const double oursPack = seconds(t0, t1);
    // With logi0.ndx removed the timed open is the rebuild set against SQLite's CREATE INDEX of
    // calls_dt.
    fs::remove(dir / "logi0.ndx");
    t0 = Clock::now();
    check(PDB_Open(&h, log.c_str(), PDB_TYPE_EZG) == 0, "open with rebuild");
    t1 = Clock::now();
    const double oursRebuild = seconds(t0, t1);
    PDB_Close(h);
    // Likewise for the type 4 book's two side files; the SQLite counterpart rebuilds
    // numbers_digits.
    fs::remove(dir / "booki0.ndx");
    fs::remove(dir / "booki1.nde");
    t0 = Clock::now();
    check(PDB_Open(&h, book.c_str(), PDB_TYPE_PHB_LIST) == 0, "open book with rebuild");
    t1 = Clock::now();
    const double oursRebuildBook = seconds(t0, t1);
    PDB_Close(h);

    // ---- Open, first lookup, close ------------------------------------------
    // A small book (as most are) and the large one: each cycle opens the
    // table, asks for one number and closes it; the second also appends an
    // entry before the close (its first write after the open marks the side
    // files on disk, the close saves them).
    const long smallRows = 1000;
    const std::string small = (dir / "small.dbf").string();
    check(PDB_Create(small.c_str(), 1, PDB_TYPE_PHB_LIST) == 0, "create small book");
    check(PDB_Open(&h, small.c_str(), PDB_TYPE_PHB_LIST) == 0, "open small book");
    // Rows 0 to 999, untimed, without CHANGED.
    for (long i = 0; i < smallRows; ++i) {
        PHB_RECORD p = phbRecord(rows[size_t(i)]);
        check(PDB_PutRecordPHB(h, &p) == 0, "append small book");
    }
    PDB_Close(h);
    // Each cycle opens its own handle and asks for the number of row probe % rangeOf, so the small
    // book is asked only for numbers it holds: probe 54321 gives row 321.
    auto openLookupClose = [&](const std::string& file, long rangeOf) {
        return perCycle(200, [&](long i) {
            int32_t k = 0;
            check(PDB_Open(&k, file.c_str(), PDB_TYPE_PHB_LIST) == 0, "cycle open");
            check(PDB_FindNumberPHB(k, rows[size_t(probe[size_t(i) % probe.size()] % rangeOf)].n1.c_str()) == 0,
                  "cycle lookup");
            PDB_Close(k);
        });
    };
    const double oursCycleSmall = openLookupClose(small, smallRows);
    const double oursCycleLarge = openLookupClose(book, n);
    // The same with the side files read and parsed at every open, as after
    // another program's change: each is touched (a new change time) before
    // the open.
    const double oursCycleLargeRead = perCycle(50, [&](long i) {
        for (const char* side : {"booki0.ndx", "booki1.nde"})
            check(::utimensat(AT_FDCWD, (dir / side).c_str(), nullptr, 0) == 0, "touch side file");
        int32_t k = 0;
        check(PDB_Open(&k, book.c_str(), PDB_TYPE_PHB_LIST) == 0, "cycle open");
        check(PDB_FindNumberPHB(k, rows[size_t(probe[size_t(i) % probe.size()] % n)].n1.c_str()) == 0, "cycle lookup");
        PDB_Close(k);
    });
    // Each cycle appends a copy of row i % n, so the small book grows by at least 200 entries;
    // lookups still pick from rows 0 to 999, which stay in it.
    const double oursCycleAppend = perCycle(200, [&](long i) {
        int32_t k = 0;
        check(PDB_Open(&k, small.c_str(), PDB_TYPE_PHB_LIST) == 0, "cycle open");
        check(PDB_FindNumberPHB(k, rows[size_t(probe[size_t(i) % probe.size()] % smallRows)].n1.c_str()) == 0,
              "cycle lookup");
        PHB_RECORD p = phbRecord(rows[size_t(i) % rows.size()]);
        check(PDB_PutRecordPHB(k, &p) == 0, "cycle append");
        PDB_Close(k);
    });

    // ---- SQLite on the same data -------------------------------------------
    sqlite3* db = nullptr;
    // One file for every SQLite table of the run; the cycles below reopen it by path while db
    // stays open.
    check(sqlite3_open((dir / "ref.sqlite").string().c_str(), &db) == SQLITE_OK, "sqlite open");
    sql(db,
        "CREATE TABLE book(id INTEGER PRIMARY KEY, name TEXT, nummer1 TEXT, nummer2 TEXT, nummer3 TEXT, changed TEXT)");
    // Each non-empty number of a row gets its own row with its digits and the book id; for n =
    // 100,000 that is 133,334 rows.
    sql(db, "CREATE TABLE numbers(digits TEXT, rec INTEGER)");
    sql(db, "CREATE INDEX numbers_digits ON numbers(digits)");
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* insNum = nullptr;
    // Prepared once; each row rebinds every parameter and sqlite3_reset readies the statement
    // again.
    sqlite3_prepare_v2(db, "INSERT INTO book(id, name, nummer1, nummer2, nummer3, changed) VALUES(?,?,?,?,?,'T')", -1,
                       &ins, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO numbers(digits, rec) VALUES(?,?)", -1, &insNum, nullptr);
    t0 = Clock::now();
    // One transaction for all rows: outside one, each INSERT would be a transaction of its own.
    // The COMMIT is inside the timing.
    sql(db, "BEGIN");
    for (long i = 0; i < n; ++i) {
        const Row& r = rows[size_t(i)];
        bindBookRow(ins, i + 2, r);
        check(sqlite3_step(ins) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(ins);
        for (const std::string* num : {&r.n1, &r.n2, &r.n3}) {
            const std::string d = digits(*num);
            if (d.empty())
                continue;
            sqlite3_bind_text(insNum, 1, d.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insNum, 2, i + 2);
            check(sqlite3_step(insNum) == SQLITE_DONE, "sqlite insert number");
            sqlite3_reset(insNum);
        }
    }
    sql(db, "COMMIT");
    t1 = Clock::now();
    const double sqlAppendBook = seconds(t0, t1);

    // The type-3 shape: the numbers as columns, each with an index.
    sql(db, "CREATE TABLE book3(id INTEGER PRIMARY KEY, name TEXT, nummer1 TEXT, nummer2 TEXT, nummer3 TEXT)");
    // book3 keeps the numbers as given, not reduced to digits, with one index per number column;
    // it is only written, never queried.
    sql(db, "CREATE INDEX book3_n1 ON book3(nummer1)");
    sql(db, "CREATE INDEX book3_n2 ON book3(nummer2)");
    sql(db, "CREATE INDEX book3_n3 ON book3(nummer3)");
    sqlite3_stmt* ins3 = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO book3(id, name, nummer1, nummer2, nummer3) VALUES(?,?,?,?,?)", -1, &ins3,
                       nullptr);
    t0 = Clock::now();
    sql(db, "BEGIN");
    for (long i = 0; i < n; ++i) {
        bindBookRow(ins3, i + 2, rows[size_t(i)]);
        check(sqlite3_step(ins3) == SQLITE_DONE, "sqlite insert book3");
        sqlite3_reset(ins3);
    }
    sql(db, "COMMIT");
    t1 = Clock::now();
    const double sqlAppendBook3 = seconds(t0, t1);
    sqlite3_finalize(ins3);

    sqlite3_stmt* byNum = nullptr;
    // ORDER BY n.rowid with LIMIT 1 returns the earliest inserted entry when several share the
    // digits.
    sqlite3_prepare_v2(db,
                       "SELECT b.name, b.nummer1 FROM numbers n JOIN book b ON b.id = n.rec "
                       "WHERE n.digits = ? ORDER BY n.rowid LIMIT 1",
                       -1, &byNum, nullptr);
    t0 = Clock::now();
    long sqlHits = 0;
    for (long i : probe) {
        // digits runs inside the timing, while the tabstore side passes n1 as it is.
        const std::string d = digits(rows[size_t(i)].n1);
        sqlite3_bind_text(byNum, 1, d.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(byNum) == SQLITE_ROW)
            sqlHits += sqlite3_column_text(byNum, 0)[0] == 'N';
        sqlite3_reset(byNum);
    }
    t1 = Clock::now();
    check(sqlHits == lookups, "sqlite lookups all hit");
    const double sqlNumber = seconds(t0, t1);
    t0 = Clock::now();
    for (long i = 0; i < lookups; ++i) {
        // i = 42 asks for "000042"; every stored number's digits start with 0 and then 3 to 9, or
        // with 49, so none matches and the step must give SQLITE_DONE.
        const std::string d = digits("0000 " + std::to_string(i));
        sqlite3_bind_text(byNum, 1, d.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(byNum) == SQLITE_DONE, "sqlite miss");
        sqlite3_reset(byNum);
    }
    t1 = Clock::now();
    const double sqlMiss = seconds(t0, t1);
    sqlite3_stmt* byKey = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, nummer1 FROM book WHERE id = ?", -1, &byKey, nullptr);
    t0 = Clock::now();
    for (long i : probe) {
        sqlite3_bind_int64(byKey, 1, i + 2);
        check(sqlite3_step(byKey) == SQLITE_ROW, "sqlite key");
        sqlite3_reset(byKey);
    }
    t1 = Clock::now();
    const double sqlKey = seconds(t0, t1);

    sql(db,
        "CREATE TABLE calls(id INTEGER PRIMARY KEY, dt REAL, date INTEGER, time TEXT, rufnummer TEXT, msn TEXT, "
        "dur REAL, tax REAL, file TEXT, new REAL, state REAL)");
    sql(db, "CREATE INDEX calls_dt ON calls(dt)");
    sqlite3_stmt* insCall = nullptr;
    // The literals match the tabstore loop: the same time, MSN, new of 1, and zero or empty for
    // what its memset left.
    sqlite3_prepare_v2(db,
                       "INSERT INTO calls(id, dt, date, time, rufnummer, msn, dur, tax, file, new, state) "
                       "VALUES(?,?,?,'12:00:00',?,'4711',?,0,'',1,0)",
                       -1, &insCall, nullptr);
    t0 = Clock::now();
    sql(db, "BEGIN");
    for (long i = 0; i < n; ++i) {
        sqlite3_bind_int64(insCall, 1, i + 2);
        sqlite3_bind_double(insCall, 2, dts[size_t(i)]);
        sqlite3_bind_int64(insCall, 3, int64_t(dts[size_t(i)]));
        sqlite3_bind_text(insCall, 4, rows[size_t(i)].n1.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insCall, 5, double(i % 600));
        check(sqlite3_step(insCall) == SQLITE_DONE, "sqlite insert call");
        sqlite3_reset(insCall);
    }
    sql(db, "COMMIT");
    t1 = Clock::now();
    const double sqlAppendLog = seconds(t0, t1);

    sqlite3_stmt* range = nullptr;
    // BETWEEN includes both ends; the check after the walks requires the same total as the
    // tabstore walks.
    sqlite3_prepare_v2(db, "SELECT * FROM calls WHERE dt BETWEEN ? AND ? ORDER BY dt", -1, &range, nullptr);
    long sqlWalked = 0;
    t0 = Clock::now();
    for (int w = 0; w < walks; ++w) {
        sqlite3_bind_double(range, 1, from);
        sqlite3_bind_double(range, 2, to);
        while (sqlite3_step(range) == SQLITE_ROW) {
            // Every column is fetched as text, so each row is read whole, as PDB_GetRecordEZG
            // reads a whole record.
            for (int c = 0; c < sqlite3_column_count(range); ++c)
                (void)sqlite3_column_text(range, c);
            ++sqlWalked;
        }
        sqlite3_reset(range);
    }
    t1 = Clock::now();
    const double sqlWalk = seconds(t0, t1);
    check(sqlWalked == walked, "same rows in the month");

    // Open, query, close (and insert) as above: the book of the first
    // smallRows rows in a file of its own, and the large book's file.
    const std::string smallDb = (dir / "small.sqlite").string();
    {
        sqlite3* s = nullptr;
        // Built untimed; its numbers table holds only n1, and its book has no changed column, so
        // the five-value INSERT fits bindBookRow.
        check(sqlite3_open(smallDb.c_str(), &s) == SQLITE_OK, "sqlite small open");
        sql(s, "CREATE TABLE book(id INTEGER PRIMARY KEY, name TEXT, nummer1 TEXT, nummer2 TEXT, nummer3 TEXT)");
        sql(s, "CREATE TABLE numbers(digits TEXT, rec INTEGER)");
        sql(s, "CREATE INDEX numbers_digits ON numbers(digits)");
        sql(s, "BEGIN");
        sqlite3_stmt* a = nullptr;
        sqlite3_stmt* b = nullptr;
        sqlite3_prepare_v2(s, "INSERT INTO book VALUES(?,?,?,?,?)", -1, &a, nullptr);
        sqlite3_prepare_v2(s, "INSERT INTO numbers VALUES(?,?)", -1, &b, nullptr);
        for (long i = 0; i < smallRows; ++i) {
            bindBookRow(a, i + 2, rows[size_t(i)]);
            check(sqlite3_step(a) == SQLITE_DONE, "sqlite small insert");
            sqlite3_reset(a);
            const std::string d = digits(rows[size_t(i)].n1);
            sqlite3_bind_text(b, 1, d.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(b, 2, i + 2);
            check(sqlite3_step(b) == SQLITE_DONE, "sqlite small number");
            sqlite3_reset(b);
        }
        sql(s, "COMMIT");
        sqlite3_finalize(a);
        sqlite3_finalize(b);
        sqlite3_close(s);
    }
    // Statements end with their connection, so each cycle opens, prepares the query anew,
    // finalizes and closes; the append leaves id out, so INTEGER PRIMARY KEY assigns the next one.
    auto sqlCycle = [&](const std::string& file, long rangeOf, long i, bool append) {
        sqlite3* s = nullptr;
        check(sqlite3_open(file.c_str(), &s) == SQLITE_OK, "sqlite cycle open");
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(s,
                           "SELECT b.name, b.nummer1 FROM numbers n JOIN book b ON b.id = n.rec "
                           "WHERE n.digits = ? ORDER BY n.rowid LIMIT 1",
                           -1, &q, nullptr);
        const std::string d = digits(rows[size_t(probe[size_t(i) % probe.size()] % rangeOf)].n1);
        sqlite3_bind_text(q, 1, d.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(q) == SQLITE_ROW, "sqlite cycle query");
        sqlite3_finalize(q);
        if (append) {
            // One entry and its number, in one transaction as the table
            // store writes them before it answers.
            sqlite3_stmt* a = nullptr;
            sqlite3_stmt* b = nullptr;
            sql(s, "BEGIN");
            sqlite3_prepare_v2(s, "INSERT INTO book(name, nummer1, nummer2, nummer3) VALUES(?,?,?,?)", -1, &a, nullptr);
            const Row& r = rows[size_t(i) % rows.size()];
            sqlite3_bind_text(a, 1, r.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(a, 2, r.n1.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(a, 3, r.n2.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(a, 4, r.n3.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(a) == SQLITE_DONE, "sqlite cycle insert");
            // last_insert_rowid() is the id just given to the book row on this connection.
            sqlite3_prepare_v2(s, "INSERT INTO numbers VALUES(?, last_insert_rowid())", -1, &b, nullptr);
            const std::string dn = digits(r.n1);
            sqlite3_bind_text(b, 1, dn.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(b) == SQLITE_DONE, "sqlite cycle number");
            sqlite3_finalize(a);
            sqlite3_finalize(b);
            sql(s, "COMMIT");
        }
        sqlite3_close(s);
    };
    const std::string refDb = (dir / "ref.sqlite").string();
    const double sqlCycleSmall = perCycle(200, [&](long i) { sqlCycle(smallDb, smallRows, i, false); });
    const double sqlCycleLarge = perCycle(200, [&](long i) { sqlCycle(refDb, n, i, false); });
    const double sqlCycleLargeRead = perCycle(50, [&](long i) {
        check(::utimensat(AT_FDCWD, refDb.c_str(), nullptr, 0) == 0, "touch sqlite file");
        sqlCycle(refDb, n, i, false);
    });
    // Each cycle adds one book row and one numbers row to small.sqlite in a transaction of its
    // own.
    const double sqlCycleAppend = perCycle(200, [&](long i) { sqlCycle(smallDb, smallRows, i, true); });

    // Untimed; ids 2, 12, 22, … are the rows the tabstore loop deleted.
    sql(db, "DELETE FROM calls WHERE (id - 2) % 10 = 0");
    t0 = Clock::now();
    // VACUUM rebuilds the whole database file, all four tables, while PDB_PackDatabase is given
    // only the log file.
    sql(db, "VACUUM");
    t1 = Clock::now();
    const double sqlPack = seconds(t0, t1);
    sql(db, "DROP INDEX calls_dt");
    t0 = Clock::now();
    sql(db, "CREATE INDEX calls_dt ON calls(dt)");
    t1 = Clock::now();
    const double sqlRebuild = seconds(t0, t1);
    sql(db, "DROP INDEX numbers_digits");
    t0 = Clock::now();
    sql(db, "CREATE INDEX numbers_digits ON numbers(digits)");
    t1 = Clock::now();
    const double sqlRebuildBook = seconds(t0, t1);
    for (sqlite3_stmt* s : {ins, insNum, byNum, byKey, insCall, range})
        sqlite3_finalize(s);
    sqlite3_close(db);

    // Print order follows these calls; type 3 lookups are set against the same numbers-table query
    // as type 4.
    report("phonebook append, type 4 (incl. close)", "ops/s", oursAppend4, sqlAppendBook, n);
    report("phonebook append, type 3 (incl. close)", "ops/s", oursAppend3, sqlAppendBook3, n);
    report("number lookup, known (FindNumberPHB+Get)", "ops/s", oursNumber, sqlNumber, lookups);
    report("number lookup, unknown number", "ops/s", oursMiss, sqlMiss, lookups);
    report("number lookup, type 3 indexes", "ops/s", oursNumber3, sqlNumber, lookups);
    report("key lookup (FindIndexPHB)", "ops/s", oursKey, sqlKey, lookups);
    report("call log append (incl. close)", "ops/s", oursAppendLog, sqlAppendLog, n);
    report("one-month date walk (rows read)", "ops/s", oursWalk, sqlWalk, walked);
    report("pack 10% deleted calls (VACUUM)", "s", oursPack, sqlPack, 1);
    report("call log index rebuild (CREATE INDEX)", "s", oursRebuild, sqlRebuild, 1);
    report("phonebook index+list rebuild", "s", oursRebuildBook, sqlRebuildBook, 1);
    report("open, first lookup, close (1,000 entries)", "ms", oursCycleSmall, sqlCycleSmall, 1);
    report("open, first lookup, close (all entries)", "ms", oursCycleLarge, sqlCycleLarge, 1);
    report("the same, side files changed before each", "ms", oursCycleLargeRead, sqlCycleLargeRead, 1);
    report("open, lookup, append, close (1,000+)", "ms", oursCycleAppend, sqlCycleAppend, 1);

    std::printf("%-44s %16s %16s %8s\n", "operation", "tabstore", "sqlite", "ratio");
    for (const Result& r : results) {
        char a[32], b[32];
        if (std::strcmp(r.unit, "ms") == 0) {
            // perCycle gave seconds per cycle, shown times 1000.
            std::snprintf(a, sizeof a, "%.3f ms", r.ours * 1000);
            std::snprintf(b, sizeof b, "%.3f ms", r.theirs * 1000);
        } else if (std::strcmp(r.unit, "s") == 0) {
            std::snprintf(a, sizeof a, "%.3f s", r.ours);
            std::snprintf(b, sizeof b, "%.3f s", r.theirs);
        } else {
            // ops over seconds: 200,000 lookups in 0.5 s print as 400000/s.
            std::snprintf(a, sizeof a, "%.0f/s", double(r.ops) / r.ours);
            std::snprintf(b, sizeof b, "%.0f/s", double(r.ops) / r.theirs);
        }
        // Time over time for every unit: 0.5 s against 1.0 s prints 0.50x, the tabstore twice as
        // fast.
        std::printf("%-44s %16s %16s %7.2fx\n", r.what, a, b, r.ours / r.theirs);
    }
    std::printf("\nratio = tabstore time / sqlite time (below 1: tabstore faster); month walk: %ld rows\n", perWalk);
    PDB_Exit();
    // Removes the temporary directory with every file both engines made.
    fs::remove_all(dir);
    return 0;
}

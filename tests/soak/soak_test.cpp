// The soak: the whole program (build/bin/mirla against the exchange
// simulator, in folders of its own) through a seeded random sequence of a
// user's world: callers of every kind on rows that only ring and rows of the
// answering machine, other programs writing its tables in every way they
// do, DDE clients, and its ends (SIGTERM, kill -9, a power cut), each
// followed by a start. The driver keeps a model of what it caused, never of
// what the program answers, and checks the program's promise against it
// after every step and at every end: each call alerted at once, each
// machine call ended in time with the caller's speech kept, each call in the
// call log once (or waiting in the call journal, which drains at a start
// with no other writer), each unknown caller in "New entries" once, DDE
// answering, no thread spinning, no crash, and no failure told in the
// program's debug log that no injected fault excuses.
//
// A failure prints the seed, the events up to it and what was broken, and
// keeps the program folder; the same seed plays the same events again.
//
// Options (the command line of scripts/soak.sh, or the environment):
//   --minutes N   (MIRLA_SOAK_MINUTES) minutes of events, default 3
//   --seed S      (MIRLA_SOAK_SEED) default 1
//   --without K,… (MIRLA_SOAK_WITHOUT) kinds never drawn
//   --without-file F (MIRLA_SOAK_WITHOUT_FILE) more such kinds, one a line,
//                 each followed by its reason after '#'
//   --weights K=N,… (MIRLA_SOAK_WEIGHTS) other weights for kinds
//   --list        prints the kinds and their weights
#include "../hungsound.h"
#include "../programfixture.h"
#include "soak_peers.h"
#include "soakplan.h"

#include "app/common/testing/dbftable.h"
#include "app/common/testing/needtool.h"
#include "app/common/testing/wavfile.h"
#include "app/common/testing/xvfbserver.h"
#include "tabstore.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace mirla::testing {
namespace {

using soak::Caller;
using soak::Event;
using soak::Kind;
using soak::Table;
using soak::Write;
using Clock = std::chrono::steady_clock;

std::string option(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

// The names of a comma-separated list, and of a file's lines (text after
// '#' is the reason, blank lines are skipped).
std::set<std::string> leftOutKinds()
{
    std::set<std::string> names;
    std::stringstream list(option("MIRLA_SOAK_WITHOUT", ""));
    for (std::string n; std::getline(list, n, ',');)
        if (!n.empty())
            names.insert(n);
    const std::string file = option("MIRLA_SOAK_WITHOUT_FILE", "");
    if (!file.empty()) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            line = line.substr(0, line.find('#'));
            std::stringstream words(line);
            std::string n;
            if (words >> n)
                names.insert(n);
        }
    }
    return names;
}

// Kinds' weights given as "KIND=N,...".
std::map<std::string, int> kindWeights()
{
    std::map<std::string, int> weights;
    std::stringstream list(option("MIRLA_SOAK_WEIGHTS", ""));
    for (std::string item; std::getline(list, item, ',');) {
        const auto eq = item.find('=');
        if (eq != std::string::npos)
            weights[item.substr(0, eq)] = std::max(0, std::atoi(item.c_str() + eq + 1));
    }
    return weights;
}

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// What the exchange tells of a call: its state and how long its offer took
// to be alerted (-1: not yet).
struct CallInfo {
    std::string state;
    long long offerUs = -1;
};

CallInfo parseInfo(const std::string& info)
{
    CallInfo c;
    const auto value = [&info](const std::string& key) {
        const auto at = info.find(" " + key + "=");
        if (at == std::string::npos)
            return std::string();
        const auto from = at + key.size() + 2;
        return info.substr(from, info.find(' ', from) - from);
    };
    if (info.rfind("OK ", 0) != 0)
        return c;
    c.state = value("state");
    const std::string us = value("offer_us");
    c.offerUs = us.empty() ? -1 : std::atoll(us.c_str());
    return c;
}

// The machine's rows: MSN 5550 + r answers after r rings (r 0-5); 5559 only
// rings. The announcement and the recording time are short, so that many
// calls fit in a minute.
constexpr int kMachineRows = 6;
// Rows 1-3 are the scheduled switches' (a switch carries the MSNs of rows
// 1-5 only); these rows come after them.
constexpr int kFirstRow = 4;
constexpr const char* kPlainMsn = "5559";
constexpr int kRingMs = 1728;
constexpr int kAnnouncementMs = 1000;
constexpr int kRecordUnits = 2;
constexpr int kUnitMs = 864;
// How long after a call's end the program may still hold the line.
constexpr long long kLineFreedMs = 1000;

// Callers of the book, and the number spaces of callers no book knows and
// of the records other programs' copies bring.
const std::vector<std::string> kKnown = {"0301000001", "0301000002", "0301000003",
                                         "0301000004", "0301000005", "0301000006"};
constexpr const char* kForeignNew = "0208";
constexpr const char* kForeignLog = "0209";
// The numbers DDE clients dial, and the remote query's PIN.
constexpr const char* kDialled = "0207";
// The callers the user takes at the PC, each a number of its own.
constexpr const char* kAtThePc = "0206";
constexpr const char* kPin = "4711";

struct ActiveCall {
    int seq = 0;    // the event that offered it
    std::string id; // the exchange's
    std::string number;
    bool fresh = false; // no book knew the caller at its offer
    // Offered while the program held another call: it takes one call at a
    // time and ignores this one (another device may take it), unlogged.
    bool second = false;
    int rings = -1;  // the machine's rings; -1 on the row that only rings
    std::string msn; // the MSN rung, where it is not the one of its rings
    Caller caller = Caller::HangsUpRinging;
    int holdMs = 0; // how long the caller lets it ring before hanging up
    Clock::time_point offered;
    Clock::time_point b3{};
    Clock::time_point hungUp{};
    size_t offeredIndex = 0; // in the driver's list of offered calls
    int phase = 0;           // 0 offered, 1 alerted, 2 connected, 3 hung up / waiting for the end
    bool alertChecked = false;
    bool spoke = false;
    Clock::time_point lastPoll{};
    int followGapMs = -1; // a call to offer this long after this one cleared
    Event follow;
    bool outgoing = false; // placed by the program (a DDE dial)
    int remote = 0;        // a remote query: 1 with the right PIN, 2 with a wrong one
    bool keyed = false;    // the remote query asked for the last message
    bool expectSpeech = false;
    std::string heard;    // what the caller heard, written by the exchange at the end
    std::string keys;     // the PIN the caller types
    std::string voice;    // what the caller speaks, when not "voice.wav"
    bool atThePc = false; // the user takes it at the PC (hotkey 1)
    bool pressed = false;
};

// What the driver knows of every call it offered.
struct OfferedCall {
    std::string number;
    bool fresh = false;
    bool spoke = false;
    Clock::time_point offered;
    bool second = false; // ignored by design: owed no row nor entry
    bool answeredAtThePc = false;
};

class Soak : public ProgramFixture {
protected:
    void SetUp() override
    {
        minutes = std::atof(option("MIRLA_SOAK_MINUTES", "3").c_str());
        seed = std::strtoull(option("MIRLA_SOAK_SEED", "1").c_str(), nullptr, 10);
        without = leftOutKinds();
        weights = kindWeights();
        ProgramFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The exchange keeps its files beside the program folder, which a
        // power cut puts back to what its disk holds.
        sim.Stop();
        simDir = dir + ".sim";
        std::filesystem::create_directories(simDir);
        ASSERT_TRUE(sim.Start(simDir, simArgs));
        std::ofstream(dir + "/.capi20rc") << "REMOTE rcapi 127.0.0.1 " << sim.port() << "\n";
        std::set<std::string> known;
        for (const soak::KindEntry& k : soak::allKinds())
            known.insert(k.name);
        for (const std::string& n : without)
            ASSERT_TRUE(known.count(n)) << "no event kind is named " << n;
        for (const auto& w : weights)
            ASSERT_TRUE(known.count(w.first)) << "no event kind is named " << w.first;
        powerCuts = !without.count("end.powercut");
        setUpPeers();
        QDir().mkpath(path("outside"));
        QDir().mkpath(path("sound"));
        ASSERT_TRUE(WriteWav(path("ansage.wav"), TonePcm(16000, 350, kAnnouncementMs * 16)));
        ASSERT_TRUE(WriteWav(path("voice.wav"), TonePcm(16000, 700, 16000 * 8)));
        setUpWorld();
        writeRows();
        shadow = dir + ".shadow";
    }

    void TearDown() override
    {
        if (display)
            display->hold(false);
        stopProbes();
        closeHeld(true);
        for (auto& [table, writer] : slowWriters) {
            writer->waitForFinished(10000);
            delete writer;
        }
        slowWriters.clear();
        if (HasFailure()) {
            // Kept for the replay: the program's folder, its log and its tables.
            stop();
            sim.Stop();
            std::printf("soak: the program folder is kept: %s\n", dir.c_str());
            return;
        }
        ProgramFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(shadow, ec);
        std::filesystem::remove_all(simDir, ec);
    }

    void writeRows() const
    {
        QByteArray konf = "[MSN]\r\n" + switchedRows(switchedState);
        for (int r = 0; r < kMachineRows; ++r) {
            const QByteArray n = QByteArray::number(r + kFirstRow);
            konf += "strMSN" + n + "=555" + QByteArray::number(r) + "\r\nexMSN" + n + "=-1\r\nintCAPIABOn" + n +
                "=1\r\nintCAPIABRufanzahl" + n + "=" + QByteArray::number(r) + "\r\nintCAPIABAufnahmezeit" + n + "=" +
                QByteArray::number(kRecordUnits) + "\r\nstrCAPIABFile" + n + "=" + path("ansage.wav").toUtf8() + "\r\n";
            konf += soundOfRow(r, n);
        }
        const QByteArray plain = QByteArray::number(kMachineRows + kFirstRow);
        konf += "strMSN" + plain + "=" + kPlainMsn + "\r\nexMSN" + plain + "=-1\r\n";
        if (remoteQueries)
            konf += QByteArray("strCAPIPIN=") + kPin + "\r\n";
        QFile f(path("KonfMirla"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(konf);
    }

    // ---- failures -------------------------------------------------------

    // The first broken invariant ends the run: told with the seed and the
    // events up to it (all of them in "soak-events.txt" in the kept folder).
    void broken(const std::string& invariant)
    {
        if (failed)
            return;
        failed = true;
        std::ofstream all(dir + "/soak-events.txt");
        std::ostringstream last;
        for (size_t i = 0; i < played.size(); ++i) {
            all << played[i] << "\n";
            if (i + 40 >= played.size())
                last << "  " << played[i] << "\n";
        }
        const double at = static_cast<double>(msSince(begun)) / 60000.0;
        ADD_FAILURE() << "soak: invariant broken at minute " << at << " (seed " << seed << "): " << invariant
                      << "\nreplay: scripts/soak.sh --seed " << seed << " --minutes " << minutes
                      << (withoutText().empty() ? "" : " --without " + withoutText())
                      << (option("MIRLA_SOAK_WEIGHTS", "").empty() ? ""
                                                                   : " --weights " + option("MIRLA_SOAK_WEIGHTS", ""))
                      << "\nlast events:\n"
                      << last.str() << "all events: " << dir << "/soak-events.txt";
    }
    std::string withoutText() const
    {
        std::string s;
        for (const std::string& n : without)
            s += (s.empty() ? "" : ",") + n;
        return s;
    }
    void note(const std::string& line) { played.push_back(line); }

    // What the probe threads saw; taken over by the driver's thread.
    void takeProbeFindings()
    {
        std::lock_guard<std::mutex> l(probeMutex);
        if (!probeFinding.empty())
            broken(probeFinding);
    }

    // ---- the program's life -------------------------------------------

    bool startProgram()
    {
        if (powerCuts) {
            std::error_code ec;
            std::filesystem::remove_all(shadow, ec);
            std::filesystem::create_directories(shadow, ec);
            programEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTS_DIR "/cutshim.so"));
            programEnvironment.insert(QStringLiteral("MIRLA_CUT_ROOT"), QString::fromStdString(dir));
            programEnvironment.insert(QStringLiteral("MIRLA_CUT_SHADOW"), QString::fromStdString(shadow));
        }
        displayBeforeStart();
        // While the display is stopped the windows' start-up waits for it:
        // the start counts once DDE answers and the program registered.
        windowsLogged = !displayStopped;
        const bool started = start(xDisplay());
        windowsLogged = true;
        if (!started) {
            broken("the program did not start (DDE, registration and windows within their bounds)");
            return false;
        }
        pid = static_cast<pid_t>(program.processId());
        running.store(pid);
        return true;
    }

    // The program ends as `how` says; false once an invariant broke.
    bool endProgram(Kind how)
    {
        running.store(0);
        {
            std::lock_guard<std::mutex> l(probeMutex);
            ++generation;
        }
        // A message cut by the end holds what came before it, if anything:
        // only calls that ran to their end are judged by their speech.
        for (const ActiveCall& c : calls)
            offered[c.offeredIndex].spoke = false;
        if (how == Kind::EndTerm) {
            QElapsedTimer t;
            t.start();
            ::kill(pid, SIGTERM);
            const bool ended = program.waitForFinished(10000);
            if (!ended) {
                program.kill();
                program.waitForFinished(5000);
                broken("SIGTERM did not end the program within 10 s");
                return false;
            }
            if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
                broken("the program ended by SIGTERM with exit code " + std::to_string(program.exitCode()) +
                       (program.exitStatus() == QProcess::NormalExit ? "" : " (crashed)"));
                return false;
            }
        } else {
            ::kill(pid, SIGKILL);
            program.waitForFinished(10000);
            if (how == Kind::EndPowerCut) {
                QProcess cut;
                cut.setProcessChannelMode(QProcess::MergedChannels);
                cut.start(QStringLiteral(FAULTS_DIR "/cutpower"),
                          {QString::fromStdString(dir), QString::fromStdString(shadow)});
                if (!cut.waitForFinished(30000) || cut.exitCode() != 0) {
                    broken("the power cut could not be made: " + cut.readAll().toStdString());
                    return false;
                }
            }
        }
        // Whoever rang hangs up: the program is gone.
        for (ActiveCall& c : calls)
            sim.Command("hangup " + c.id);
        forgetAtTheEnd();
        calls.clear();
        return true;
    }

    // ---- the probes ---------------------------------------------------

    void startProbes()
    {
        probesRun = true;
        ddeProbe = std::thread([this] { probeDde(); });
        cpuProbe = std::thread([this] { probeCpu(); });
    }
    void stopProbes()
    {
        probesRun = false;
        if (ddeProbe.joinable())
            ddeProbe.join();
        if (cpuProbe.joinable())
            cpuProbe.join();
    }
    void found(unsigned gen, const std::string& what)
    {
        std::lock_guard<std::mutex> l(probeMutex);
        if (gen == generation && running.load() != 0 && probeFinding.empty())
            probeFinding = what;
    }

    // DDE answers an empty command (acknowledged, does nothing) each half
    // second within 2 s while the program runs.
    void probeDde()
    {
        while (probesRun) {
            const auto t = Clock::now();
            unsigned gen;
            {
                std::lock_guard<std::mutex> l(probeMutex);
                gen = generation;
            }
            if (running.load() != 0) {
                const int fd = ddeSend("");
                const std::string answer = fd >= 0 ? ddeAnswer(fd, 2000) : std::string();
                if (fd >= 0)
                    ::close(fd);
                {
                    std::lock_guard<std::mutex> l(probeMutex);
                    slowestProbeMs = std::max(slowestProbeMs, msSince(t));
                }
                if (answer != "OK")
                    found(gen,
                          "DDE did not answer a probe within 2 s (" +
                              (fd < 0 ? std::string("no connection") : "answer '" + answer + "'") + ")");
            }
            std::this_thread::sleep_until(t + std::chrono::milliseconds(500));
        }
    }

    // No thread of the program runs all the time for more than 5 s: its
    // CPU time, read each second, grows by at least 95 % of the time passed
    // over more than 5.5 s.
    void probeCpu()
    {
        const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
        std::map<std::string, std::deque<std::pair<Clock::time_point, long long>>> seen;
        pid_t watched = 0;
        while (probesRun) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            unsigned gen;
            {
                std::lock_guard<std::mutex> l(probeMutex);
                gen = generation;
            }
            const pid_t p = running.load();
            if (p != watched) {
                seen.clear();
                watched = p;
            }
            if (p == 0)
                continue;
            const auto now = Clock::now();
            const QString tasks = QStringLiteral("/proc/%1/task").arg(p);
            for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QByteArray stat = readFileBytes(tasks + "/" + tid + "/stat");
                const qsizetype close = stat.lastIndexOf(')');
                if (close < 0)
                    continue;
                const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
                if (fields.size() < 13)
                    continue;
                const long long ticks = fields[11].toLongLong() + fields[12].toLongLong();
                auto& history = seen[tid.toStdString()];
                history.emplace_back(now, ticks);
                while (history.size() > 2 && std::chrono::duration<double>(now - history[1].first).count() > 5.5)
                    history.pop_front();
                const double span = std::chrono::duration<double>(now - history.front().first).count();
                const double busy = static_cast<double>(ticks - history.front().second) / ticksPerSecond;
                if (span > 5.5 && busy >= 0.95 * span) {
                    const QByteArray comm = readFileBytes(tasks + "/" + tid + "/comm").trimmed();
                    found(gen,
                          "thread " + tid.toStdString() + " (" + comm.toStdString() + ") ran " + std::to_string(busy) +
                              " s of the last " + std::to_string(span) + " s");
                }
            }
        }
    }

    // ---- helpers for outside programs ---------------------------------

    static bool run(const QString& program, const QStringList& args, int ms = 15000)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished(2000);
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString tablePath(Table t) const
    {
        switch (t) {
        case Table::Book:
            return path("Data/Phb1.dbf");
        case Table::New:
            return path("Data/PhbNew.dbf");
        case Table::Log:
            return path("Log/MirlaLog.dbf");
        }
        return {};
    }

    // The record count a table's header gives; 0 without a header.
    static int headerCount(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray h = f.read(8);
        if (h.size() < 8)
            return 0;
        const auto* b = reinterpret_cast<const unsigned char*>(h.constData());
        const long long n = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<long long>(b[7]) << 24);
        return static_cast<int>(std::min<long long>(n, 1000));
    }

    // A table as another program writes it, of `count` records: the book's
    // callers (then others), or numbers in the other programs' own spaces;
    // `key` writes a record's key over afterwards (the top of the field, or
    // the first record's key into the second).
    QString makeTable(Table t, int count, std::uint64_t variant, Write key)
    {
        const QString file = path("outside/t") + QString::number(++made) + QStringLiteral(".dbf");
        const QByteArray f = QFile::encodeName(file);
        PDB_Init();
        int32_t h = 0;
        const int32_t type = t == Table::Log ? PDB_TYPE_EZG : PDB_TYPE_PHB_LIST;
        if (PDB_Create(f.constData(), 1, type) != 0 || PDB_Open(&h, f.constData(), type) != 0) {
            PDB_Exit();
            return {};
        }
        for (int i = 0; i < count; ++i) {
            char number[24];
            if (t == Table::Book && i < static_cast<int>(kKnown.size()))
                std::snprintf(number, sizeof number, "%s", kKnown[static_cast<size_t>(i)].c_str());
            else
                std::snprintf(number, sizeof number, "%s%06d", t == Table::Log ? kForeignLog : kForeignNew,
                              static_cast<int>((variant + static_cast<std::uint64_t>(i)) % 1000000));
            if (t == Table::Log) {
                EZG_RECORD r = {};
                r.DT = 46000.5 + i;
                r.DATE = 46000 + i;
                r.ORGINAT = 1;
                r.STATE = 16;
                std::snprintf(r.RUFNUMMER, sizeof r.RUFNUMMER, "%s", number);
                PDB_PutRecordEZG(h, &r);
            } else {
                PHB_RECORD r = {};
                std::snprintf(r.NAME, sizeof r.NAME, "Name %llu-%d", static_cast<unsigned long long>(variant % 997), i);
                std::snprintf(r.NUMMER1, sizeof r.NUMMER1, "%s", number);
                PDB_PutRecordPHB(h, &r);
            }
        }
        if (key == Write::TopKey && count > 0) {
            PDB_GetRecord(h, count);
            PDB_PutField(h, PDB_PHB_INDEX, "999999999");
            PDB_PutRecord(h, count);
        } else if (key == Write::TwoKeys && count > 1) {
            PDB_GetRecord(h, 2);
            PDB_PutField(h, PDB_PHB_INDEX, "2");
            PDB_PutRecord(h, 2);
            PDB_GetRecord(h, 1);
            PDB_PutField(h, PDB_PHB_INDEX, "2");
            PDB_PutRecord(h, 1);
        }
        PDB_Exit();
        return file;
    }

    // ---- tables changed in place -------------------------------------

    // A table's layout as its header gives it: where the records begin, how
    // long each is, and the character fields the model does not read a
    // caller from (the names, texts), as offsets within a record.
    struct Layout {
        qint64 header = 0;
        qint64 record = 0;
        qint64 records = 0;                     // whole records the file holds past its header
        std::vector<std::pair<int, int>> texts; // offset, length
    };
    static Layout layoutOf(const QByteArray& bytes)
    {
        Layout l;
        if (bytes.size() < 32)
            return l;
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
        l.header = b[8] | (b[9] << 8);
        l.record = b[10] | (b[11] << 8);
        if (l.header < 33 || l.record < 2 || l.header > bytes.size())
            return Layout{};
        l.records = (bytes.size() - l.header) / l.record;
        int offset = 1; // the deletion flag
        for (qint64 at = 32; at + 32 <= l.header && b[at] != 0x0D; at += 32) {
            const std::string name(reinterpret_cast<const char*>(b + at),
                                   strnlen(reinterpret_cast<const char*>(b + at), 11));
            const int length = b[at + 16];
            if (b[at + 11] == 'C' && name != "RUFNUMMER" && name != "NUMMER1" && name != "FILE")
                l.texts.emplace_back(offset, length);
            offset += length;
        }
        return l;
    }

    // Whether event `e` changes only what the model does not read: records
    // swapped, or a byte of a text field; a damaged header starts the
    // table's contents anew, as any other outside write.
    static bool keepsRows(const Event& e)
    {
        return e.kind.write == Write::Swapped || (e.kind.write == Write::Damaged && e.r[0] % 2 == 0);
    }

    // Another program changes table `t` in place: for Damaged one byte of a
    // record's text field (a NUL, an end-of-file mark, a line end, a
    // delete, a letter) or of the header's record count or version; for
    // Swapped two records exchanged. Only the bytes changed are written.
    std::string writeInPlace(Table t, Write how, const Event& e)
    {
        QFile f(tablePath(t));
        if (!QFileInfo(tablePath(t)).isFile() || !f.open(QIODevice::ReadWrite))
            return "nothing there to change";
        const QByteArray bytes = f.read(8 << 20);
        const Layout l = layoutOf(bytes);
        qint64 at = -1;
        QByteArray put;
        std::string what;
        if (how == Write::Damaged && e.r[0] % 2 == 1) {
            static const int header[] = {0, 4, 5, 6, 7};
            at = header[e.r[1] % 5];
            put = QByteArray(1, static_cast<char>(e.r[2] % 256));
            what = "header byte " + std::to_string(at);
        } else if (how == Write::Damaged) {
            if (l.records < 1 || l.texts.empty())
                return "no record with a text to damage";
            const auto& field = l.texts[e.r[1] % l.texts.size()];
            const qint64 record = static_cast<qint64>(e.r[2] % static_cast<std::uint64_t>(l.records));
            at = l.header + record * l.record + field.first + static_cast<qint64>(e.r[3] % field.second);
            static const char values[] = {'\0', '\x1a', '\r', '\x7f', 'Q'};
            put = QByteArray(1, values[e.r[4] % 5]);
            what =
                "record " + std::to_string(record + 1) + " byte " + std::to_string(at - l.header - record * l.record);
        } else {
            if (l.records < 2)
                return "fewer than two records to swap";
            const qint64 a = static_cast<qint64>(e.r[1] % static_cast<std::uint64_t>(l.records));
            const qint64 b =
                (a + 1 + static_cast<qint64>(e.r[2] % static_cast<std::uint64_t>(l.records - 1))) % l.records;
            const QByteArray ra = bytes.mid(l.header + a * l.record, l.record);
            const QByteArray rb = bytes.mid(l.header + b * l.record, l.record);
            const bool ok = f.seek(l.header + a * l.record) && f.write(rb) == l.record &&
                f.seek(l.header + b * l.record) && f.write(ra) == l.record;
            return std::string(ok ? "" : "FAILED ") + "records " + std::to_string(a + 1) + " and " +
                std::to_string(b + 1) + " swapped";
        }
        const bool ok = at < bytes.size() && f.seek(at) && f.write(put) == 1;
        return std::string(ok ? "" : "FAILED ") + what + " = " + std::to_string(static_cast<unsigned char>(put[0]));
    }

    // ---- end of tables changed in place -------------------------------

    // Another program writes table `t` as `how` says; what it did, for the
    // events' list.
    std::string writeTable(Table t, Write how, const Event& e)
    {
        if (how == Write::Damaged || how == Write::Swapped)
            return writeInPlace(t, how, e);
        const QString target = tablePath(t);
        const int now = headerCount(target);
        int count = now;
        switch (how) {
        case Write::CpShorter:
        case Write::NotruncShorter:
            count = std::max(0, now - 1 - static_cast<int>(e.r[0] % 3));
            break;
        case Write::CpLonger:
        case Write::NotruncLonger:
            count = now + 1 + static_cast<int>(e.r[0] % 3);
            break;
        case Write::TopKey:
        case Write::TwoKeys:
            count = std::max(2, now);
            break;
        default:
            break;
        }
        const Write key = how == Write::TopKey || how == Write::TwoKeys ? how : Write::CpSame;
        QString from;
        if (how == Write::CpSame) {
            from = path("outside/same.dbf");
            QFile::remove(from);
            if (!QFile::copy(target, from))
                return "nothing there to copy";
        } else if (how != Write::Emptied && how != Write::Removed) {
            from = makeTable(t, count, e.r[1], key);
            if (from.isEmpty())
                return "no table could be made";
        }
        const QString cp = QStringLiteral("/bin/cp");
        bool ok = true;
        switch (how) {
        case Write::Mv:
            ok = run(QStringLiteral("/bin/mv"), {from, target});
            break;
        case Write::Symlink:
            ok = run(QStringLiteral("/bin/ln"), {QStringLiteral("-sfn"), from, target});
            break;
        case Write::NotruncShorter:
        case Write::NotruncLonger:
            ok = run(QStringLiteral("/bin/dd"),
                     {QStringLiteral("if=") + from, QStringLiteral("of=") + target, QStringLiteral("conv=notrunc"),
                      QStringLiteral("status=none")});
            break;
        case Write::Slow: {
            // Emptied, then written in four pieces 0.8 s apart.
            auto* p = new QProcess;
            p->start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("n=$(stat -c %s \"$2\"); c=$(( (n + 3) / 4 )); : > \"$1\"; "
                                     "for i in 0 1 2 3; do sleep 0.8; dd if=\"$2\" of=\"$1\" bs=$c skip=$i seek=$i "
                                     "count=1 conv=notrunc status=none; done"),
                      QStringLiteral("slow"), target, from});
            slowWriters[t] = p;
            break;
        }
        case Write::Emptied:
            ok = run(QStringLiteral("/usr/bin/truncate"), {QStringLiteral("-s"), QStringLiteral("0"), target});
            break;
        case Write::Removed:
            ok = QFile::remove(target) || !QFileInfo::exists(target);
            break;
        default:
            ok = run(cp, {from, target});
            break;
        }
        return std::string(ok ? "" : "FAILED ") + std::to_string(now) + " -> " + std::to_string(count) + " records";
    }

    // A slow writer still writing table `t`; those done are reaped.
    bool writing(Table t)
    {
        auto it = slowWriters.find(t);
        if (it == slowWriters.end())
            return false;
        if (it->second->state() != QProcess::NotRunning && !it->second->waitForFinished(0))
            return true;
        delete it->second;
        slowWriters.erase(it);
        return false;
    }
    bool anyWriting()
    {
        bool any = false;
        for (Table t : {Table::Book, Table::New, Table::Log})
            any = writing(t) || any;
        return any;
    }

    // ---- calls --------------------------------------------------------

    std::string freshNumber() { return "049" + std::to_string(1000000 + (++fresh)); }

    // A call as event `e` draws it: known or not, which row, how the
    // caller behaves.
    ActiveCall drawCall(const Event& e, bool machine, bool known, int part = 0)
    {
        ActiveCall c;
        c.seq = e.seq;
        c.fresh = !known;
        c.number = known ? kKnown[e.r[part] % kKnown.size()] : freshNumber();
        const std::uint64_t r = e.r[(part + 2) % 5];
        if (machine) {
            c.rings = static_cast<int>(r % kMachineRows);
            c.caller = static_cast<Caller>((r / 8) % 5);
            // Hanging up while it rings needs a ring to hang up in.
            if (c.caller == Caller::HangsUpRinging && c.rings == 0)
                c.caller = Caller::Silent;
            c.holdMs = c.caller == Caller::HangsUpRinging
                ? 300 + static_cast<int>((r / 64) % static_cast<std::uint64_t>(c.rings * kRingMs - 600))
                : 0;
        } else {
            c.holdMs = 300 + static_cast<int>((r / 64) % 3700);
        }
        return c;
    }

    bool offer(ActiveCall c)
    {
        const std::string msn = !c.msn.empty() ? c.msn
            : c.rings < 0                      ? std::string(kPlainMsn)
                                               : "555" + std::to_string(c.rings);
        const std::string answer = sim.Command("call " + c.number + " " + msn);
        // The program has one line: while it holds a call it listens for no
        // other, and the exchange offers a second caller to nobody.
        // Nor does it listen until it has heard the exchange's end of the
        // call it held: a caller right after that end finds the line busy.
        if (answer.find("nobody listens") != std::string::npos &&
            (!calls.empty() || msSince(lastCleared) < kLineFreedMs)) {
            note("  " + c.number + " to " + msn + " offered to nobody: the line is taken");
            return true;
        }
        if (answer.rfind("OK ", 0) != 0) {
            broken("the exchange could not offer a call to the running program: " + answer);
            return false;
        }
        c.id = answer.substr(3);
        c.offered = Clock::now();
        note("  call " + c.id + " from " + c.number + " to " + msn +
             (c.rings < 0 ? std::string(" (rings only)") : " (machine, " + std::to_string(c.rings) + " rings)") +
             " caller " + std::to_string(static_cast<int>(c.caller)) + " hold " + std::to_string(c.holdMs));
        c.offeredIndex = offered.size();
        offered.push_back({c.number, c.fresh, false, c.offered, c.second});
        c.lastPoll = c.offered;
        calls.push_back(c);
        return true;
    }

    // The longest a machine call may last from its offer: the rings, the
    // announcement and the recording, and 10 s beyond.
    static long long machineBound(const ActiveCall& c)
    {
        return static_cast<long long>(c.rings) * kRingMs + kAnnouncementMs + kRecordUnits * kUnitMs + 10000;
    }

    void hangUp(ActiveCall& c)
    {
        sim.Command("hangup " + c.id);
        c.phase = 3;
        c.hungUp = Clock::now();
    }

    // One step of a call; true once it is over.
    bool step(ActiveCall& c)
    {
        if (msSince(c.lastPoll) < 50)
            return false;
        c.lastPoll = Clock::now();
        const CallInfo info = parseInfo(sim.Command("info " + c.id));
        if (c.outgoing)
            return stepOutgoing(c, info);
        const long long age = msSince(c.offered);
        if (!c.alertChecked && info.state != "offered" && !info.state.empty()) {
            c.alertChecked = true;
            slowestAlertMs = std::max(slowestAlertMs, info.offerUs / 1000);
            if (info.offerUs < 0 || info.offerUs > alertLimitMs * 1000) {
                broken("call " + c.id + " from " + c.number + " was alerted after " +
                       std::to_string(info.offerUs / 1000) + " ms (bound " + std::to_string(alertLimitMs) + " ms)");
                return true;
            }
            c.phase = std::max(c.phase, 1);
            expectRing(c, info);
        }
        if (!c.alertChecked) {
            if (age > 5000 || info.state == "cleared") {
                broken("call " + c.id + " from " + c.number + " was never alerted (state " + info.state + ")");
                return true;
            }
            return false;
        }
        if (info.state == "cleared")
            return true;
        if (c.rings >= 0 && age > machineBound(c)) {
            broken("the machine's call " + c.id + " from " + c.number + " (" + std::to_string(c.rings) +
                   " rings) did not end within its maximum + 10 s (state " + info.state + ")");
            return true;
        }
        if (c.phase == 3) {
            if (msSince(c.hungUp) > 20000) {
                broken("call " + c.id + " was not cleared after its caller hung up");
                return true;
            }
            return false;
        }
        if (c.atThePc)
            return stepAtThePc(c, info);
        if (c.rings < 0 || c.caller == Caller::HangsUpRinging) {
            if (age >= c.holdMs)
                hangUp(c);
            return false;
        }
        if (c.phase < 2) {
            if (info.state == "b3") {
                c.phase = 2;
                c.b3 = Clock::now();
                if (c.remote)
                    startRemote(c);
                else if (c.caller == Caller::Speaks || c.caller == Caller::HangsUpRecording) {
                    sim.Command("play " + c.id + " " + (c.voice.empty() ? path("voice.wav").toStdString() : c.voice));
                    c.spoke = c.caller == Caller::Speaks;
                    offered[c.offeredIndex].spoke = c.spoke;
                }
            }
            return false;
        }
        const long long talked = msSince(c.b3);
        if (c.remote)
            stepRemote(c, talked);
        else if (c.caller == Caller::HangsUpAnnouncement && talked >= kAnnouncementMs / 3)
            hangUp(c);
        else if (c.caller == Caller::HangsUpRecording && talked >= kAnnouncementMs + kUnitMs)
            hangUp(c);
        return false;
    }

    // Steps every call; a call whose caller cleared and that asked for one
    // right after it offers that one.
    void stepCalls()
    {
        for (size_t i = 0; i < calls.size() && !failed;) {
            if (!step(calls[i])) {
                ++i;
                continue;
            }
            const ActiveCall done = calls[i];
            calls.erase(calls.begin() + static_cast<long>(i));
            lastCleared = Clock::now();
            callEnded(done);
            if (done.followGapMs >= 0 && !failed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(done.followGapMs));
                const bool machine = done.follow.r[4] % 2 == 0;
                offer(drawCall(done.follow, machine, done.follow.r[3] % 2 == 0, 1));
            }
        }
    }

    // ---- DDE commands, event actions, the remote query ---------------

    // A DDE command sent, with the answer it must get within its bound.
    struct DdeAsk {
        int fd = -1;
        Clock::time_point sent;
        std::string command;
        std::string expect;
        long long boundMs = 2000;
        std::string dialled; // the number a DIAL places
        int holdMs = 0;      // how long its far end keeps the call
        std::string buffer;
    };
    // A dial answered "OK": its call must reach the exchange.
    struct Dialled {
        std::string number;
        Clock::time_point sent;
        Clock::time_point answered;
        int holdMs = 0;
    };
    // What the driver knows of the machine's last new message.
    enum class Message { Unknown, Speech };

    bool drawable(const char* kind) const
    {
        const auto w = weights.find(kind);
        return !without.count(kind) && (w == weights.end() || w->second > 0);
    }

    // The event actions (when their kinds are played): a ring starts a
    // program that notes the caller and then ends, or hangs, as the soak
    // switched it, and sends two commands to another program; the idle
    // line sends it two more. The program runs at once whatever the other
    // program does. The machine's rows get a PIN when remote queries are
    // played.
    void setUpPeers()
    {
        actions = drawable("action.program.answers") || drawable("action.program.hangs") ||
            drawable("action.peer.answers") || drawable("action.peer.hangs");
        remoteQueries = drawable("remote.right-pin") || drawable("remote.wrong-pin");
        // Calls taken at the PC need a display for the program's hotkey,
        // and the ring's program, which runs once the window has the ring.
        if (drawable("call.pc")) {
            if (!HaveTool("xdotool"))
                MIRLA_NEED_TOOL_OR_SKIP("xdotool missing (scripts/deps.sh installs it)");
            if (!display) {
                display = std::make_unique<XvfbServer>();
                if (display->start().isEmpty())
                    MIRLA_NEED_TOOL_OR_SKIP("no X server available (scripts/deps.sh installs Xvfb)");
            }
            actions = true;
            // Hotkey 1 on Ctrl+Shift+F9.
            std::ofstream(dir + "/Mirla.ini", std::ios::app)
                << "HotkeyVkey=120\r\nHotkeyUseCtrl=1\r\nHotkeyUseShift=1\r\n";
        }
        if (!actions)
            return;
        peer = std::make_unique<soak::Peer>(dir, "Soak.Peer");
        ASSERT_TRUE(peer->ok());
        // Beside the program folder, which a power cut puts back.
        rangFile = simDir + "/rang.txt";
        programHangs = simDir + "/ring-hangs";
        std::ofstream(simDir + "/ring.sh")
            << "echo \"$1\" >> '" << rangFile << "'\n[ -e '" << programHangs << "' ] && exec sleep 30\nexit 0\n";
        std::ofstream(dir + "/Mirla.ini", std::ios::app)
            << "[Actions]\r\nAnzahl=5\r\n"
            << "Action1 Status=3\r\nAction1 Typ=0\r\nAction1 Command=/bin/sh " << simDir << "/ring.sh %N\r\n"
            << "Action2 Status=3\r\nAction2 Typ=4\r\nAction2 Command=Soak|Peer\r\nAction2 Command2=[Ring %N]\r\n"
            << "Action3 Status=3\r\nAction3 Typ=3\r\nAction3 Command=Soak|Peer\r\nAction3 Command2=Caller\r\n"
            << "Action3 Command3=%N\r\n"
            << "Action4 Status=0\r\nAction4 Typ=4\r\nAction4 Command=Soak|Peer\r\nAction4 Command2=[Idle1]\r\n"
            << "Action5 Status=0\r\nAction5 Typ=4\r\nAction5 Command=Soak|Peer\r\nAction5 Command2=[Idle2]\r\n";
    }

    void playAction(const Event& e)
    {
        note(e.text());
        switch (e.kind.kind) {
        case Kind::ActionProgramAnswers:
            std::filesystem::remove(programHangs);
            break;
        case Kind::ActionProgramHangs:
            std::ofstream(programHangs) << "\n";
            break;
        case Kind::ActionPeerAnswers:
            peer->hang(false);
            break;
        default:
            peer->hang(true);
            break;
        }
    }

    // How many times the ring program noted each caller.
    std::map<std::string, int> rangCounts() const
    {
        std::map<std::string, int> counts;
        std::ifstream in(rangFile);
        for (std::string line; std::getline(in, line);)
            ++counts[line];
        return counts;
    }

    // A call that rang (not one the machine took at once) starts its
    // program within 3 s of its alert, whatever the other program does; the
    // second of two at once is ignored by design and starts none.
    void expectRing(const ActiveCall& c, const CallInfo& info)
    {
        if (!actions || c.rings == 0 || c.second || info.offerUs < 0)
            return;
        ringChecks.push_back({c.number, ++ringsJudged[c.number], c.id,
                              c.offered + std::chrono::microseconds(info.offerUs) + std::chrono::milliseconds(3000)});
    }
    void checkRings()
    {
        if (ringChecks.empty() || failed)
            return;
        const std::map<std::string, int> counts = rangCounts();
        for (size_t i = 0; i < ringChecks.size();) {
            const RingCheck& r = ringChecks[i];
            const auto n = counts.find(r.number);
            if (n != counts.end() && n->second >= r.count) {
                ++told.rings;
                ringChecks.erase(ringChecks.begin() + static_cast<long>(i));
                continue;
            }
            if (Clock::now() > r.deadline) {
                broken("the ring of call " + r.id + " from " + r.number +
                       " did not start its event action's program within 3 s of its alert (the other program " +
                       (peer->hangs() ? "hangs" : "answers") + ")");
                return;
            }
            ++i;
        }
    }

    bool dialPending() const
    {
        return dialling.has_value() ||
            std::any_of(asks.begin(), asks.end(), [](const DdeAsk& a) { return !a.dialled.empty(); });
    }

    // A DDE client's command: "AT…" with no telephone linked is refused
    // ("ERROR command failed") within the link's bound and 2 s, "SHOW" done
    // within 2 s, "DIAL" on a free line placed (answered "OK" within 4 s:
    // the carrier's bound and more) and then logged as an outgoing call.
    bool playDde(const Event& e, bool busyLine)
    {
        DdeAsk a;
        if (e.kind.kind == Kind::DdeDial) {
            // The line is free once the program heard the end of the last call.
            if (busyLine || msSince(lastCleared) < kLineFreedMs + 500)
                return false;
            static const char* const modes[] = {"answer", "busy", "reject", "noanswer"};
            const char* mode = modes[e.r[0] % 4];
            a.dialled = kDialled + std::to_string(100000 + ++dialledCount);
            sim.Command("outgoing " + a.dialled + " " + mode);
            a.command = "DIAL" + a.dialled;
            a.expect = "OK";
            a.boundMs = 4000;
            a.holdMs = 1000 + static_cast<int>(e.r[1] % 4000);
            note(e.text() + " " + a.dialled + " (far end: " + mode + ")");
        } else if (e.kind.kind == Kind::DdeAt) {
            static const char* const commands[] = {"AT", "ATTU", "ATS0=135"};
            a.command = commands[e.r[0] % 3];
            a.expect = "ERROR command failed";
            a.boundMs = 5000;
            note(e.text() + " " + a.command);
        } else {
            a.command = "SHOW";
            a.expect = "OK";
            note(e.text());
        }
        a.sent = Clock::now();
        a.fd = ddeSend(a.command);
        if (a.fd < 0) {
            broken("DDE took no connection for " + a.command);
            return true;
        }
        asks.push_back(a);
        return true;
    }

    void stepAsks()
    {
        for (size_t i = 0; i < asks.size() && !failed;) {
            DdeAsk& a = asks[i];
            pollfd p{a.fd, POLLIN, 0};
            bool closed = false;
            if (::poll(&p, 1, 0) > 0) {
                char buf[256];
                const ssize_t n = ::read(a.fd, buf, sizeof buf);
                if (n > 0)
                    a.buffer.append(buf, static_cast<size_t>(n));
                else
                    closed = true;
            }
            const auto nl = a.buffer.find('\n');
            if (nl == std::string::npos && !closed && msSince(a.sent) <= a.boundMs) {
                ++i;
                continue;
            }
            const std::string answer = a.buffer.substr(0, nl);
            if (nl == std::string::npos)
                broken("DDE did not answer " + a.command + " within " + std::to_string(a.boundMs) + " ms" +
                       (closed ? " (it closed the connection)" : ""));
            else if (answer != a.expect)
                broken("DDE answered " + a.command + " with '" + answer + "', not '" + a.expect + "'");
            else {
                ++told.answered;
                if (!a.dialled.empty())
                    dialling = Dialled{a.dialled, a.sent, Clock::now(), a.holdMs};
            }
            ::close(a.fd);
            asks.erase(asks.begin() + static_cast<long>(i));
        }
        if (!dialling || failed)
            return;
        const std::string info = sim.Command("info last");
        if (info.find(" to=" + dialling->number + " ") != std::string::npos) {
            ActiveCall c;
            c.outgoing = true;
            c.id = info.substr(3, info.find(' ', 3) - 3);
            c.number = dialling->number;
            c.offered = dialling->sent;
            c.holdMs = dialling->holdMs;
            c.alertChecked = true;
            c.offeredIndex = offered.size();
            offered.push_back({c.number, false, false, c.offered});
            note("  dialled call " + c.id + " to " + c.number + " hold " + std::to_string(c.holdMs));
            calls.push_back(c);
            ++told.dialled;
            dialling.reset();
        } else if (msSince(dialling->answered) > 5000) {
            broken("DIAL" + dialling->number + " was answered OK, but no call to it reached the exchange within 5 s");
        }
    }

    // A row of a number only DDE clients dial is an outgoing call's; a row
    // of a call the user took at the PC is an answered call's: neither
    // missed (134) nor the machine's (135).
    void checkPlacedAndTaken(const DbfTable& log, int i)
    {
        const std::string number = log.field(i, "RUFNUMMER").trimmed().toStdString();
        const QString state = log.field(i, "STATE").trimmed();
        if (failed)
            return;
        if (number.rfind(kDialled, 0) == 0 && log.field(i, "ORGINAT").trimmed() != QLatin1String("2"))
            broken("the call log holds the dialled call to " + number + " as ORGINAT " +
                   log.field(i, "ORGINAT").trimmed().toStdString() + ", not as outgoing (2)");
        const bool taken = std::any_of(offered.begin(), offered.end(),
                                       [&](const OfferedCall& o) { return o.number == number && o.answeredAtThePc; });
        if (taken && (state == QLatin1String("134") || state == QLatin1String("135")))
            broken("the call log holds the call from " + number + ", taken at the PC, as STATE " + state.toStdString() +
                   " (missed or the machine's)");
    }

    // A call the program placed: its far end hangs up after its time.
    bool stepOutgoing(ActiveCall& c, const CallInfo& info)
    {
        if (info.state == "cleared")
            return true;
        if (c.phase < 3 && msSince(c.offered) >= c.holdMs)
            hangUp(c);
        if (c.phase == 3 && msSince(c.hungUp) > 20000) {
            broken("the dialled call " + c.id + " was not cleared after its far end hung up");
            return true;
        }
        return false;
    }

    // The remote query: a machine row is called and the caller types a PIN
    // and "6" (the last new message). The last message holds speech: a
    // caller who spoke leaves one first, unless the driver knows of one.
    // With the right PIN the caller hears it; with a wrong one he hears no
    // message. Either call is logged as every call is.
    bool playRemote(const Event& e, bool busyLine)
    {
        if (busyLine || msSince(lastCleared) < kLineFreedMs + 500)
            return false;
        if (lastMessage != Message::Speech && remotePrepared != e.seq) {
            remotePrepared = e.seq;
            note(e.text() + " (a caller leaves a message first)");
            ActiveCall c = drawCall(e, true, true);
            c.rings = static_cast<int>(e.r[2] % 2);
            c.caller = Caller::Speaks;
            c.holdMs = 0;
            c.voice = speechFile();
            offer(c);
            return false;
        }
        note(e.text() + (lastMessage == Message::Speech ? " (the last message holds speech)" : ""));
        ActiveCall c = drawCall(e, true, e.r[3] % 2 == 0, 1);
        c.rings = static_cast<int>(e.r[4] % 3);
        c.caller = Caller::Silent;
        c.holdMs = 0;
        c.remote = e.kind.kind == Kind::RemoteRightPin ? 1 : 2;
        c.keys = c.remote == 1 ? std::string(kPin) : std::to_string(1000 + e.r[1] % 9000);
        if (c.remote == 2 && c.keys == kPin)
            c.keys = "0000";
        c.expectSpeech = lastMessage == Message::Speech;
        c.heard = simDir + "/heard-" + std::to_string(e.seq) + ".wav";
        offer(c);
        return true;
    }
    // Eight seconds of a steady tone: it outlasts the announcement, so the
    // message holds it.
    std::string speechFile()
    {
        const QString file = QString::fromStdString(simDir + "/speech.wav");
        if (!QFileInfo::exists(file) && !WriteWav(file, TonePcm(64000, 700, 9000)))
            broken("the caller's speech could not be written");
        return file.toStdString();
    }
    void startRemote(ActiveCall& c)
    {
        sim.Command("record " + c.id + " " + c.heard);
        sim.Command("dtmf " + c.id + " " + c.keys + "#");
    }
    void stepRemote(ActiveCall& c, long long talked)
    {
        if (!c.keyed && talked >= 2500) {
            sim.Command("dtmf " + c.id + " 6");
            c.keyed = true;
        }
        if (talked >= 7000)
            hangUp(c);
    }

    // A call has ended on its own (not by the program's end).
    void callEnded(const ActiveCall& c)
    {
        if (c.outgoing)
            return;
        if (c.remote) {
            judgeRemote(c);
            lastMessage = Message::Unknown;
            return;
        }
        // A caller who hung up while it rang left no message; one who spoke
        // the steady tone to its end left one of speech; the others leave
        // the last message unknown (their words may end before the
        // recording begins).
        if (c.rings >= 0 && c.caller != Caller::HangsUpRinging)
            lastMessage =
                c.caller == Caller::Speaks && c.spoke && !c.voice.empty() ? Message::Speech : Message::Unknown;
    }
    void judgeRemote(const ActiveCall& c)
    {
        // The exchange writes what the caller heard as the call ends.
        const QString heard = QString::fromStdString(c.heard);
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(heard) && t.elapsed() < 3000)
            QThread::msleep(50);
        const int tenths = soak::toneTenths(heard, 700);
        note("  call " + c.id + " heard " + std::to_string(tenths) + " tenths of a second of speech");
        ++(c.remote == 1 ? (tenths >= 3 ? told.heard : told.unheard) : told.refused);
        // Another program's write of the call log during the call may have
        // taken the message's row away.
        if (c.remote == 1 && c.expectSpeech && lastWriteStart[Table::Log] < c.offered && tenths < 3)
            broken("the remote query " + c.id +
                   " with the right PIN did not play the last message, which holds speech");
        else if (c.remote == 2 && tenths >= 3)
            broken("a wrong PIN gave call " + c.id + " the remote query: its caller heard a message");
        if (!failed)
            QFile::remove(heard);
    }

    // The program ended: its DDE answers, its dial and its rings' programs
    // are owed no more; what the machine's last message holds is not known.
    void forgetAtTheEnd()
    {
        for (const DdeAsk& a : asks)
            ::close(a.fd);
        asks.clear();
        dialling.reset();
        ringChecks.clear();
        if (actions)
            ringsJudged = rangCounts();
        lastMessage = Message::Unknown;
    }

    struct RingCheck {
        std::string number;
        int count = 0; // of the ring program's notes of the number by then
        std::string id;
        Clock::time_point deadline;
    };
    bool actions = false;
    bool remoteQueries = false;
    std::unique_ptr<soak::Peer> peer;
    std::string rangFile;
    std::string programHangs;
    std::map<std::string, int> ringsJudged;
    std::vector<RingCheck> ringChecks;
    std::vector<DdeAsk> asks;
    std::optional<Dialled> dialling;
    int dialledCount = 0;
    Message lastMessage = Message::Unknown;
    int remotePrepared = -1;
    // What these kinds saw, told at the end of the run.
    struct {
        int answered = 0; // DDE commands answered as they must be
        int dialled = 0;  // dials that reached the exchange
        int rings = 0;    // rings whose program was started in time
        int heard = 0;    // remote queries whose caller heard the last message
        int unheard = 0;  // remote queries with the right PIN not judged (no message known)
        int refused = 0;  // remote queries with a wrong PIN
        int taken = 0;    // calls taken at the PC
    } told;
    std::string toldText() const
    {
        return std::to_string(told.answered) + " DDE commands answered, " + std::to_string(told.dialled) +
            " dialled calls, " + std::to_string(told.rings) +
            " rings' programs started, remote queries: " + std::to_string(told.heard) + " heard the last message, " +
            std::to_string(told.unheard) + " not judged, " + std::to_string(told.refused) + " refused a wrong PIN, " +
            std::to_string(told.taken) + " calls taken at the PC";
    }

    // The user takes a call at the PC, by the hotkey that answers, once the
    // window has the ring (its event action's program ran), on the row that
    // only rings or on a row of the machine before its rings are over: the
    // call is connected within 10 s and logged as answered, not as the
    // machine's; the caller hangs up after talking a while.
    QByteArray xDisplay() const { return display ? display->display() : QByteArray(); }
    bool playAtThePc(const Event& e, bool busyLine)
    {
        if (busyLine)
            return false;
        note(e.text());
        // On the row that only rings, or before the machine's rings are over.
        ActiveCall c = drawCall(e, false, true);
        if (e.r[2] % 2 == 1) {
            c.rings = 3 + static_cast<int>(e.r[3] % 3);
            c.caller = Caller::Silent;
        }
        c.number = kAtThePc + std::to_string(100000 + ++atThePcCount);
        c.fresh = true;
        c.atThePc = true;
        c.holdMs = 1000 + static_cast<int>(e.r[1] % 4000);
        offer(c);
        return true;
    }
    bool stepAtThePc(ActiveCall& c, const CallInfo& info)
    {
        if (!c.pressed) {
            const std::map<std::string, int> counts = rangCounts();
            const auto n = counts.find(c.number);
            if (n == counts.end() || n->second < ringsJudged[c.number])
                return false;
            QProcess key;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(xDisplay()));
            key.setProcessEnvironment(env);
            key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+F9")});
            if (!key.waitForFinished(10000) || key.exitCode() != 0) {
                broken("xdotool could not press the hotkey");
                return true;
            }
            c.pressed = true;
            c.b3 = Clock::now();
            return false;
        }
        if (c.phase < 2) {
            if (info.state == "connected" || info.state == "b3") {
                c.phase = 2;
                c.b3 = Clock::now();
                offered[c.offeredIndex].answeredAtThePc = true;
                ++told.taken;
            } else if (msSince(c.b3) > 10000) {
                broken("call " + c.id + " from " + c.number +
                       " was not connected within 10 s of the key that answers (state " + info.state + ")");
                return true;
            }
            return false;
        }
        if (msSince(c.b3) >= c.holdMs)
            hangUp(c);
        return false;
    }

    std::unique_ptr<XvfbServer> display;
    int atThePcCount = 0;

    // ---- end of DDE commands, event actions, the remote query --------

    // ---- the tables against the model ---------------------------------

    // A table as an independent reader sees it; none (no records) where it
    // is not: a table another program removed is made again only when the
    // program next writes it.
    // A table of no bytes holds no records where the driver's own last
    // write of it emptied it (cut to nothing, or a slow write's first step)
    // and nothing came after; one the program itself left empty is read as
    // it is, and told as unreadable.
    DbfTable tableOrNone(Table t) const
    {
        const QFileInfo info(tablePath(t));
        if (!info.exists())
            return DbfTable();
        if (info.size() == 0 && emptiedLast.count(t))
            return DbfTable();
        return readDbfTable(tablePath(t));
    }

    // The calls waiting in the call journal ("Log/MirlaLog.jrn", the call
    // cut by the last end, and "Log/MirlaLog.<n>.jrn", calls the call log
    // did not take): each is on its way into the call log, and counts as
    // logged. Their numbers and message files, one pair a call.
    std::vector<std::pair<std::string, QString>> journalCalls() const
    {
        std::vector<std::pair<std::string, QString>> found;
        for (const QString& name : QDir(path("Log")).entryList({QStringLiteral("MirlaLog*.jrn")}, QDir::Files)) {
            QFile f(path("Log/") + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            std::string number;
            QString file;
            for (const QByteArray& line : f.read(1 << 16).split('\n')) {
                const QByteArray value = QByteArray::fromPercentEncoding(line.mid(line.indexOf('=') + 1));
                if (line.startsWith("Number="))
                    number = value.toStdString();
                else if (line.startsWith("File="))
                    file = QString::fromUtf8(value);
            }
            found.emplace_back(number, file);
        }
        return found;
    }

    // The unknown callers noted for "New entries" and not in it yet
    // ("Log/MirlaNew.<id>.jrn", a number a note; the next start adds them
    // where the windows did not): each is on his way into "New entries".
    // A note whose write an end cut short ("<name>.new") never counts.
    std::vector<std::string> noteCallers() const
    {
        std::vector<std::string> found;
        for (const QString& name : QDir(path("Log")).entryList({QStringLiteral("MirlaNew.*.jrn")}, QDir::Files)) {
            QFile f(path("Log/") + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.read(1 << 16).split('\n'))
                if (line.startsWith("Number="))
                    found.push_back(QByteArray::fromPercentEncoding(line.mid(7)).trimmed().toStdString());
        }
        return found;
    }

    // The entries of "New entries" by their number.
    static std::map<std::string, int> entriesByNumber(const DbfTable& book)
    {
        std::map<std::string, int> entries;
        for (int i = 0; i < book.records.size(); ++i)
            ++entries[book.field(i, "NUMMER1").trimmed().toStdString()];
        return entries;
    }

    // At an end of the program by SIGTERM (and the run's last): every call
    // offered since the last outside write of the call log is in it once
    // (no call more than once, nothing but offered calls and copies' rows),
    // with its message when the caller spoke; every message file is linked
    // by a row unless it was there at an outside write of the call log; every caller no book
    // knew, since the last outside write of "New entries", is in it once.
    void checkTables()
    {
        const DbfTable log = tableOrNone(Table::Log);
        if (!log.error.isEmpty()) {
            broken("the call log cannot be read: " + log.error.toStdString());
            return;
        }
        std::map<std::string, int> rows;
        std::map<std::string, std::vector<QString>> files;
        std::set<QString> linked;
        const auto row = [&](const std::string& number, const QString& file) {
            ++rows[number];
            files[number].push_back(file);
            if (!file.isEmpty())
                linked.insert(file);
        };
        for (int i = 0; i < log.records.size(); ++i)
            row(log.field(i, "RUFNUMMER").trimmed().toStdString(), log.field(i, "FILE").trimmed());
        for (const auto& [number, file] : journalCalls())
            row(number, file);
        std::map<std::string, int> offers, required;
        for (const OfferedCall& o : offered) {
            ++offers[o.number];
            if (o.offered > lastWriteStart[Table::Log] && !o.second)
                ++required[o.number];
        }
        for (const auto& [number, n] : rows) {
            if (number.rfind(kForeignLog, 0) == 0)
                continue;
            if (!offers.count(number)) {
                broken("the call log holds " + std::to_string(n) + " row(s) of " + number + ", which never called");
                return;
            }
            if (n > offers[number]) {
                broken("the call log holds " + std::to_string(n) + " rows of " + number + ", who called " +
                       std::to_string(offers[number]) + " time(s)");
                return;
            }
        }
        for (const auto& [number, n] : required)
            if (rows[number] < n) {
                broken("the call log holds " + std::to_string(rows[number]) + " row(s) of " + number + ", who called " +
                       std::to_string(n) + " time(s) since the last outside write of it");
                return;
            }
        for (const OfferedCall& o : offered) {
            if (!o.spoke || o.second || o.offered <= lastWriteStart[Table::Log])
                continue;
            bool heard = false;
            for (const QString& f : files[o.number])
                heard = heard || (!f.isEmpty() && QFileInfo(path("sound/") + f).size() >= 46 + 8000);
            if (!heard) {
                broken("no row of " + o.number + ", who spoke to the machine, links a message of speech");
                return;
            }
        }
        for (const QFileInfo& f :
             QDir(path("sound")).entryInfoList({QStringLiteral("Msg*.wav")}, QDir::Files, QDir::Name))
            if (!linked.count(f.fileName()) && !messagesAtLogWrite.count(f.fileName())) {
                broken("the message " + f.fileName().toStdString() + " has no row in the call log");
                return;
            }

        const DbfTable book = tableOrNone(Table::New);
        if (!book.error.isEmpty()) {
            broken("\"New entries\" cannot be read: " + book.error.toStdString());
            return;
        }
        std::map<std::string, int> entries = entriesByNumber(book), noted;
        for (const std::string& number : noteCallers())
            ++noted[number];
        for (const OfferedCall& o : offered) {
            if (!o.fresh)
                continue;
            const int n = entries[o.number];
            // A note beside his entry is one whose removal the disk did not
            // see: the next start finds him held and adds nothing.
            if (n > 1) {
                broken("\"New entries\" holds " + std::to_string(n) + " entries of " + o.number +
                       ", whom no book knew when he called");
                return;
            }
            if (n == 0 && noted[o.number] == 0 && o.offered > lastWriteStart[Table::New] && !o.second) {
                broken("\"New entries\" holds no entry of " + o.number +
                       ", whom no book knew when he called, and no note of him waits");
                return;
            }
        }
        for (int i = 0; i < log.records.size(); ++i)
            checkPlacedAndTaken(log, i);
    }

    // ---- failures told where no fault was injected ---------------------

    // What a line of the program's debug log ("debug.txt", where it logs
    // every failure it tells, the message window's among them) is about:
    // one of the tables, or anything else.
    static std::string areaOf(const QString& line)
    {
        if (line.contains(QLatin1String("PhbNew")))
            return "new";
        if (line.contains(QLatin1String("MirlaLog")) || line.contains(QLatin1String("SEZG")) ||
            line.contains(QLatin1String("Call journal")) || line.contains(QLatin1String("call log")))
            return "log";
        if (line.contains(QLatin1String("Phb")) || line.contains(QLatin1String("phonebook"), Qt::CaseInsensitive))
            return "book";
        return "other";
    }

    // A line that tells a failure: something failed, could not be done, was
    // refused, lost, damaged, cut short or kept aside, or did not answer in
    // time. "Create Dir <folder> ERROR!!" is also written for a folder that
    // exists already, which is no failure.
    static bool tellsFailure(const QString& line)
    {
        static const QRegularExpression failure(
            QStringLiteral("fail|cannot|could not|not readable|unreadable|refuse|lost|damaged|kept aside|error|err:|"
                           "not open|does not answer|did not|in time|not put on the disk|cut short|not written"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression createDir(QStringLiteral("Create Dir (.*) ERROR!!"));
        if (const QRegularExpressionMatch m = createDir.match(line); m.hasMatch() && QFileInfo(m.captured(1)).isDir())
            return false;
        return failure.match(line).hasMatch();
    }

    // Event `e` was played: the faults it injected excuse what the program
    // tells of them. Another program's write of a table, for the rest of the
    // run (it is told when the program next reads or writes the table); a
    // kill or a power cut, everything for the 30 s after the start that
    // follows; calls, DDE clients and SIGTERM inject nothing; a kind this
    // list does not know excuses everything but the tables for the run.
    void injected(const Event& e)
    {
        const auto always = Clock::time_point::max();
        switch (e.kind.kind) {
        case Kind::CallPlainKnown:
        case Kind::CallPlainUnknown:
        case Kind::CallMachineKnown:
        case Kind::CallMachineUnknown:
        case Kind::CallAfterClear:
        case Kind::CallTwo:
        case Kind::DdeIdle:
        case Kind::DdeLeak:
        case Kind::EndTerm:
            return;
        case Kind::OutsideWrite:
            // The books are looked up together: a write of one excuses
            // what is told of the books.
            excused[soak::tableName(e.kind.table)] = always;
            if (e.kind.table == Table::New)
                excused["book"] = always;
            return;
        case Kind::EndKill:
        case Kind::EndPowerCut:
            for (const char* area : {"book", "new", "log", "other"})
                excused[area] = std::max(excused[area], Clock::now() + std::chrono::seconds(30));
            return;
        default:
            excused["other"] = always;
            return;
        }
    }

    // The debug log's lines since the last look: a failure told about what
    // no injected fault excuses breaks the promise.
    void checkToldFailures()
    {
        QFile f(path("debug.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return;
        if (f.size() < toldOffset)
            toldOffset = 0; // a power cut put the log back
        if (!f.seek(toldOffset))
            return;
        const QByteArray bytes = f.read(4 << 20);
        const qsizetype end = bytes.lastIndexOf('\n');
        if (end < 0)
            return;
        toldOffset += end + 1;
        // An entry is its time-stamped line and the lines of its text that
        // follow without one (a box's text naming a file below it).
        QStringList entries;
        for (const QByteArray& raw : bytes.left(end).split('\n')) {
            const QString line = QString::fromLatin1(raw).trimmed();
            if (raw.contains('\t') || entries.isEmpty())
                entries << line;
            else
                entries.last() += QLatin1Char(' ') + line;
        }
        for (const QString& line : std::as_const(entries)) {
            if (line.isEmpty() || !tellsFailure(line))
                continue;
            const auto it = excused.find(areaOf(line));
            if (it == excused.end() || Clock::now() > it->second) {
                broken("a failure was told where no fault was injected (" + areaOf(line) + "): " + line.toStdString());
                return;
            }
        }
    }

    // ---- end of failures told ------------------------------------------

    // Calls still waiting in the call journal at the last end go into the
    // call log at the next start, now that no other program writes it:
    // within the journal's minute of retry, each once. Unknown callers
    // whose notes wait go into "New entries" at that start: every note is
    // taken up, and each of its callers is in "New entries" once.
    void drainJournals()
    {
        const size_t waiting = journalCalls().size();
        const std::vector<std::string> notedBefore = noteCallers();
        if (waiting == 0 && notedBefore.empty())
            return;
        note("the call journal holds " + std::to_string(waiting) + " call(s) and " +
             std::to_string(notedBefore.size()) + " note(s) of unknown callers: a start with no outside writer");
        if (!startProgram())
            return;
        const auto began = Clock::now();
        while (!failed && (!journalCalls().empty() || !noteCallers().empty()) && msSince(began) < 75000) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (failed)
            return;
        const size_t left = journalCalls().size();
        if (left > 0) {
            broken("the call journal still holds " + std::to_string(left) + " of " + std::to_string(waiting) +
                   " call(s) 75 s after a start with no outside writer");
            return;
        }
        const size_t notesLeft = noteCallers().size();
        if (notesLeft > 0) {
            broken(std::to_string(notesLeft) + " of " + std::to_string(notedBefore.size()) +
                   " note(s) of unknown callers still wait 75 s after a start with no outside writer");
            return;
        }
        if (!endProgram(Kind::EndTerm))
            return;
        checkTables();
        if (failed)
            return;
        std::map<std::string, int> entries = entriesByNumber(tableOrNone(Table::New));
        for (const std::string& number : notedBefore)
            if (entries[number] != 1) {
                broken("\"New entries\" holds " + std::to_string(entries[number]) + " entries of " + number +
                       ", whose note the last start took up");
                return;
            }
    }

    // ---- the events ----------------------------------------------------

    // Plays event `e`; false while it must wait (a free line, a writer's
    // end).
    bool play(const Event& e)
    {
        // One call at a time but for the kinds that offer two.
        const bool busyLine = !calls.empty() || dialPending();
        if (worldHolds(e.kind.kind))
            return false;
        switch (e.kind.kind) {
        case Kind::CallPlainKnown:
        case Kind::CallPlainUnknown:
        case Kind::CallMachineKnown:
        case Kind::CallMachineUnknown: {
            if (busyLine)
                return false;
            note(e.text());
            const bool machine = e.kind.kind == Kind::CallMachineKnown || e.kind.kind == Kind::CallMachineUnknown;
            offer(drawCall(e, machine, e.kind.kind == Kind::CallPlainKnown || e.kind.kind == Kind::CallMachineKnown));
            return true;
        }
        case Kind::CallAfterClear: {
            if (busyLine)
                return false;
            note(e.text());
            ActiveCall first = drawCall(e, false, e.r[0] % 2 == 0);
            first.holdMs = 300 + static_cast<int>(e.r[1] % 700);
            first.followGapMs = static_cast<int>(e.r[2] % 51);
            first.follow = e;
            offer(first);
            return true;
        }
        case Kind::CallTwo: {
            if (busyLine)
                return false;
            note(e.text());
            for (int part = 0; part < 2 && !failed; ++part) {
                ActiveCall c = drawCall(e, e.r[part + 3] % 2 == 0, e.r[part] % 3 == 0, part);
                c.second = part == 1;
                offer(c);
            }
            return true;
        }
        case Kind::OutsideWrite: {
            if (writing(e.kind.table))
                return false;
            if (!keepsRows(e)) {
                lastWriteStart[e.kind.table] = Clock::now();
                if (e.kind.table == Table::Log) {
                    lastMessage = Message::Unknown;
                    for (const QString& m : QDir(path("sound")).entryList({QStringLiteral("Msg*.wav")}, QDir::Files))
                        messagesAtLogWrite.insert(m);
                }
                if (e.kind.write == Write::Emptied || e.kind.write == Write::Slow)
                    emptiedLast.insert(e.kind.table);
                else
                    emptiedLast.erase(e.kind.table);
            }
            const std::string what = writeTable(e.kind.table, e.kind.write, e);
            note(e.text() + " " + what);
            ++writes;
            return true;
        }
        case Kind::DdeIdle:
        case Kind::DdeLeak: {
            note(e.text());
            const int n = e.kind.kind == Kind::DdeIdle ? 1 : 2 + static_cast<int>(e.r[0] % 6);
            for (int i = 0; i < n; ++i) {
                const int fd = e.kind.kind == Kind::DdeIdle ? ddeConnect() : ddeSend("");
                if (fd >= 0)
                    held.emplace_back(fd, Clock::now() + std::chrono::milliseconds(2000 + e.r[1] % 8000));
            }
            return true;
        }
        case Kind::EndTerm:
        case Kind::EndKill:
        case Kind::EndPowerCut: {
            // The tables are judged at an end: other programs' writes are
            // over by then.
            if (anyWriting())
                return false;
            note(e.text() + (calls.empty() ? "" : " during " + std::to_string(calls.size()) + " call(s)"));
            if (!endProgram(e.kind.kind))
                return true;
            if (e.kind.kind == Kind::EndTerm)
                checkTables();
            if (!failed)
                startProgram();
            return true;
        }
        case Kind::DdeAt:
        case Kind::DdeDial:
        case Kind::DdeShow:
            return playDde(e, busyLine);
        case Kind::ActionProgramAnswers:
        case Kind::ActionProgramHangs:
        case Kind::ActionPeerAnswers:
        case Kind::ActionPeerHangs:
            playAction(e);
            return true;
        case Kind::RemoteRightPin:
        case Kind::RemoteWrongPin:
            return playRemote(e, busyLine);
        case Kind::CallAtThePc:
            return playAtThePc(e, busyLine);
        case Kind::SwitchAway:
        case Kind::SwitchAdd:
        case Kind::SwitchChange:
            return playSwitch(e);
        case Kind::SoundFile:
        case Kind::SoundFifo:
        case Kind::SoundStalling:
        case Kind::SoundSilentServer:
        case Kind::SoundOneOpen:
            return playSound(e);
        case Kind::DisplayStop:
        case Kind::DisplayStopAtStart:
            return playDisplay(e);
        }
        return true;
    }

    void closeHeld(bool all)
    {
        for (size_t i = 0; i < held.size();) {
            if (all || Clock::now() >= held[i].second) {
                ::close(held[i].first);
                held.erase(held.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }

    // One pass of the driver's loop: the calls stepped, held connections
    // let go, the program's own end and the probes' findings looked at.
    void tick()
    {
        stepCalls();
        stepAsks();
        checkRings();
        stepWorld();
        closeHeld(false);
        anyWriting();
        if (running.load() != 0 && program.waitForFinished(0)) {
            broken(std::string("the program ended by itself: ") +
                   (program.exitStatus() == QProcess::CrashExit ? "crashed"
                                                                : "exit code " + std::to_string(program.exitCode())));
            running.store(0);
        }
        takeProbeFindings();
        checkToldFailures();
    }

    // ---- scheduled switches, the sound device and the display ---------

    // The switched MSN 5558, rung only by the switch events, and the rows a
    // switch moves it between. A switch carries the MSNs of rows 1-5 (and
    // their ring sounds), never the machine's settings of a row: rows 1-3
    // keep theirs (the machine after 4 rings, after 3, and a row that only
    // rings), and the state says which of them holds the MSN (none: it is
    // away, the rows hold MSNs nobody calls).
    enum SwitchedState { RowAway, RowMachine4, RowMachine3, RowPlain, kSwitchedStates };
    static constexpr const char* kSwitchedMsn = "5558";
    static int switchedRings(int state) { return state == RowMachine4 ? 4 : state == RowMachine3 ? 3 : -1; }
    static const char* switchedName(int state)
    {
        static const char* const names[] = {"away", "machine after 4 rings", "machine after 3 rings", "rings only"};
        return names[state];
    }
    QByteArray switchedRows(int state) const
    {
        QByteArray rows;
        for (int row = RowMachine4; row <= RowPlain; ++row) {
            const QByteArray n = QByteArray::number(row);
            rows += "strMSN" + n + "=" + (state == row ? QByteArray(kSwitchedMsn) : "777" + n) + "\r\nexMSN" + n +
                "=-1\r\n";
            if (switchedRings(row) >= 0)
                rows += "intCAPIABOn" + n + "=1\r\nintCAPIABRufanzahl" + n + "=" +
                    QByteArray::number(switchedRings(row)) + "\r\nintCAPIABAufnahmezeit" + n + "=" +
                    QByteArray::number(kRecordUnits) + "\r\nstrCAPIABFile" + n + "=" + path("ansage.wav").toUtf8() +
                    "\r\n";
        }
        return rows;
    }

    // The machine's rows that open the sound device: a ring sound on rows
    // of one and three rings, listen-in on those of two and four.
    QByteArray soundOfRow(int rings, const QByteArray& n) const
    {
        if (rings == 1 || rings == 3)
            return "strMSNRufartFile" + n + "=" + path("ring.wav").toUtf8() + "\r\n";
        if (rings == 2 || rings == 4)
            return "intCAPIABMith\xf6ren" + n + "=1\r\n"; // the file is Windows-1252
        return {};
    }

    void setUpWorld()
    {
        ASSERT_TRUE(WriteWav(path("ring.wav"), TonePcm(16000, 500, 8000)));
        fileDevice = readFileBytes(path(".asoundrc"));
        // The program runs on an X server of its own where the display is
        // stopped; offscreen otherwise.
        bool displayed = false;
        for (const soak::KindEntry& k : soak::allKinds())
            if ((k.kind == Kind::DisplayStop || k.kind == Kind::DisplayStopAtStart) && !without.count(k.name) &&
                (weights.count(k.name) ? weights.at(k.name) : k.weight) > 0)
                displayed = true;
        if (displayed && !display) {
            display = std::make_unique<XvfbServer>();
            ASSERT_FALSE(display->start().isEmpty()) << "no X server could be started";
        }
    }

    // While a switch is due, no call but its own is offered and the
    // program is neither ended nor its display stopped: the switch's calls
    // are judged by the rows the model gives them.
    bool worldHolds(Kind k) const
    {
        if (!switchDue.active)
            return false;
        const bool call = k == Kind::CallPlainKnown || k == Kind::CallPlainUnknown || k == Kind::CallMachineKnown ||
            k == Kind::CallMachineUnknown || k == Kind::CallAfterClear || k == Kind::CallTwo;
        const bool quiet = k == Kind::OutsideWrite || k == Kind::DdeIdle || k == Kind::DdeLeak;
        return !quiet && (!call || Clock::now() >= switchDue.at - std::chrono::seconds(15));
    }

    // The program ends by SIGTERM and is judged as at end.term; `between`
    // runs while it is not running; then it starts again. False once an
    // invariant broke.
    template <typename Between> bool restart(Between between)
    {
        if (!endProgram(Kind::EndTerm))
            return false;
        checkTables();
        if (failed)
            return false;
        between();
        return !failed && startProgram();
    }

    // The settings file with configuration 2 and one time-control entry
    // for `minute` of the day switching to it; the file's other sections
    // are kept.
    void scheduleSwitch(int minute)
    {
        QByteArray kept;
        bool skip = false;
        for (const QByteArray& line : readFileBytes(path("Mirla.ini")).split('\n')) {
            const QByteArray t = line.trimmed();
            if (t.startsWith('['))
                skip = t == "[Konfig]" || t == "[Zeitsteuerung]";
            if (!skip && !t.isEmpty())
                kept += t + "\r\n";
        }
        kept += "[Konfig]\r\nAnzahl=2\r\nKonfig2=Soak\r\nKonfigName2=KonfigSoak.txt\r\n[Zeitsteuerung]\r\nAnzahl=1\r\n"
                "1Aktiv=1\r\n1Typ=1\r\n1Tag=1\r\n1Zeit=" +
            QByteArray::number(minute * 10000 / 1440 + 1) + "\r\n1TagNacht=2\r\n1LastFired=1916\r\n";
        QFile f(path("Mirla.ini"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(kept) != kept.size())
            broken("the settings file could not be written");
    }

    // A switch to configuration 2, which holds the switched MSN in another
    // of rows 1-3 (or in none), due in the first minute that begins at least
    // 15 s from now. A call rings on the switched row across the switch
    // (offered before it, answered after it) and is ruled by the row it was
    // offered on; a call after the switch takes the new row.
    bool playSwitch(const Event& e)
    {
        if (!calls.empty() || anyWriting() || switchDue.active)
            return false;
        int to = e.kind.kind == Kind::SwitchAway ? RowAway
            : e.kind.kind == Kind::SwitchAdd     ? (e.r[0] % 2 == 0 ? RowMachine4 : RowMachine3)
                                                 : static_cast<int>(1 + e.r[0] % 3);
        if (to == switchedState)
            to = (to + 1) % kSwitchedStates;
        const QDateTime now = QDateTime::currentDateTime();
        QDateTime due(now.date(), QTime(now.time().hour(), now.time().minute()));
        due = due.addSecs(60);
        if (now.msecsTo(due) < 15000)
            due = due.addSecs(60);
        note(e.text() + " the switched row from " + switchedName(switchedState) + " to " + switchedName(to) + " at " +
             due.time().toString(QStringLiteral("HH:mm")).toStdString());
        const int from = switchedState;
        restart([&] {
            writeRows();
            QByteArray switched = readFileBytes(path("KonfMirla"));
            switched.replace(switchedRows(from), switchedRows(to));
            QFile f(path("KonfigSoak.txt"));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(switched) != switched.size())
                broken("the switched configuration could not be written");
            scheduleSwitch(due.time().hour() * 60 + due.time().minute());
        });
        if (failed)
            return true;
        switchDue = {};
        switchDue.active = true;
        switchDue.from = from;
        switchDue.to = to;
        switchDue.seq = e.seq;
        switchDue.known = e.r[1] % 2 == 0;
        switchDue.at = Clock::now() + std::chrono::milliseconds(QDateTime::currentDateTime().msecsTo(due));
        switchedState = to;
        return true;
    }

    // A call of the switch on the switched row in `state`; the caller
    // speaks to the machine, or lets a row that only rings ring for 6 s.
    void offerSwitched(int state, bool known)
    {
        ActiveCall c;
        c.seq = switchDue.seq;
        c.fresh = !known;
        c.number = known ? kKnown[static_cast<size_t>(switchDue.seq) % kKnown.size()] : freshNumber();
        c.msn = kSwitchedMsn;
        c.rings = switchedRings(state);
        c.caller = c.rings < 0 ? Caller::HangsUpRinging : Caller::Speaks;
        c.holdMs = c.rings < 0 ? 6000 : 0;
        const size_t before = calls.size();
        offer(c);
        if (calls.size() > before && c.rings < 0)
            switchDue.ringsOnly.push_back(calls.back().id);
    }

    void stepSwitch()
    {
        if (!switchDue.active || failed)
            return;
        const auto now = Clock::now();
        // A call on a row that only rings is never answered.
        for (const std::string& id : switchDue.ringsOnly) {
            const CallInfo info = parseInfo(sim.Command("info " + id));
            if (info.state == "b3" || info.state == "connected") {
                broken("call " + id + " on the switched row, which only rang at its offer, was answered");
                return;
            }
        }
        if (switchDue.phase == 0) {
            const int rings = switchedRings(switchDue.from);
            // Offered so that the machine answers 2-3 s after the switch.
            const auto offerAt = switchDue.at - std::chrono::milliseconds(rings == 4 ? 4000 : 3000);
            if (now < offerAt)
                return;
            if (switchDue.from == RowAway || now > offerAt + std::chrono::milliseconds(500) || !calls.empty())
                note("  no call rings across the switch" +
                     std::string(switchDue.from == RowAway ? " (the row is away)" : " (too late or the line taken)"));
            else
                offerSwitched(switchDue.from, switchDue.known);
            switchDue.phase = 1;
        } else if (switchDue.phase == 1) {
            if (now < switchDue.at + std::chrono::seconds(3) || !calls.empty())
                return;
            switchDue.ringsOnly.clear();
            if (switchDue.to != RowAway)
                offerSwitched(switchDue.to, !switchDue.known);
            switchDue.phase = 2;
        } else if (calls.empty()) {
            switchDue.active = false;
        }
    }

    // The sound device becomes another: its ALSA configuration in the
    // program's HOME, which the program reads at its start.
    bool playSound(const Event& e)
    {
        if (!calls.empty() || anyWriting())
            return false;
        note(e.text());
        restart([&] {
            QByteArray text = fileDevice;
            if (e.kind.kind != Kind::SoundFile) {
                const HungDevice kind = e.kind.kind == Kind::SoundFifo ? HungDevice::Fifo
                    : e.kind.kind == Kind::SoundStalling               ? HungDevice::StallingReader
                    : e.kind.kind == Kind::SoundSilentServer           ? HungDevice::SilentServer
                                                                       : HungDevice::OneOpen;
                devices.push_back(
                    std::make_unique<HungSound>(kind, dir + "/device" + std::to_string(devices.size() + 1)));
                if (!devices.back()->ok()) {
                    broken(std::string("the sound device ") + HungDeviceName(kind) + " could not be made");
                    return;
                }
                text = QByteArray::fromStdString(devices.back()->AsoundrcText());
            }
            QFile f(path(".asoundrc"));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
                broken("the sound device's configuration could not be written");
        });
        return true;
    }

    // The display stops for 2-10 s; or the program ends by SIGTERM and
    // starts while its display is stopped, which goes on 3-12 s later: the
    // calls do not wait for the windows (DDE, served by the call engine's
    // thread, neither).
    bool playDisplay(const Event& e)
    {
        if (displayStopped)
            return false;
        if (e.kind.kind == Kind::DisplayStop) {
            note(e.text());
            displayStopped = display->hold(true);
            displayUntil = Clock::now() + std::chrono::milliseconds(2000 + e.r[0] % 8000);
            return true;
        }
        if (!calls.empty() || anyWriting())
            return false;
        note(e.text());
        restart([&] {
            displayStopped = display->hold(true);
            stoppedForStart = displayStopped;
            displayUntil = Clock::now() + std::chrono::milliseconds(3000 + e.r[0] % 9000);
        });
        stoppedForStart = false;
        return true;
    }

    // A start while the display is stopped: the X server, once it goes on,
    // refuses a client that connected while it was stopped after another
    // client (the program that ended) died in it, and the program ends with
    // a display that refuses it. So a display stopped when the program
    // ended goes on before the next start; one stopped for the start stays.
    void displayBeforeStart()
    {
        if (displayStopped && !stoppedForStart) {
            display->hold(false);
            displayStopped = false;
            note("  the display goes on for the start");
        }
    }

    void stepWorld()
    {
        stepSwitch();
        if (displayStopped && Clock::now() >= displayUntil) {
            display->hold(false);
            displayStopped = false;
        }
    }

    struct SwitchDue {
        bool active = false;
        int from = 0, to = 0;
        int seq = 0;
        bool known = false;
        int phase = 0;                      // 0 before the call across, 1 before the call after, 2 until it ends
        Clock::time_point at;               // the switch's minute begins
        std::vector<std::string> ringsOnly; // calls on a row that only rings
    } switchDue;
    int switchedState = RowMachine4;
    QByteArray fileDevice;
    std::vector<std::unique_ptr<HungSound>> devices;
    bool displayStopped = false;
    bool stoppedForStart = false;
    Clock::time_point displayUntil;

    // ---- end of scheduled switches, the sound device and the display ---

    double minutes = 3;
    std::uint64_t seed = 1;
    std::set<std::string> without;
    std::map<std::string, int> weights;
    bool powerCuts = false;
    std::string shadow;
    std::string simDir;
    bool failed = false;
    Clock::time_point begun;
    std::vector<std::string> played;

    pid_t pid = 0;
    std::atomic<pid_t> running{0};
    std::atomic<bool> probesRun{false};
    std::mutex probeMutex;
    unsigned generation = 0;
    std::string probeFinding;
    long long slowestProbeMs = 0;
    long long slowestAlertMs = 0;
    std::thread ddeProbe, cpuProbe;
    long long alertLimitMs = 1000;

    std::vector<ActiveCall> calls;
    Clock::time_point lastCleared{};
    std::vector<OfferedCall> offered;
    std::map<Table, Clock::time_point> lastWriteStart;
    // Messages there at an outside write of the call log: their rows may
    // be gone with it. (Their times say nothing: a power cut puts files
    // back with new ones.)
    std::set<QString> messagesAtLogWrite;
    std::map<Table, QProcess*> slowWriters;
    std::set<Table> emptiedLast;                      // tables the driver's last write of emptied
    std::map<std::string, Clock::time_point> excused; // areas' failures excused until then
    qint64 toldOffset = 0;                            // of the debug log read so far
    std::vector<std::pair<int, Clock::time_point>> held;
    int fresh = 0;
    int made = 0;
    int writes = 0;
};

// A failure is replayed by its seed: the same seed draws the same events,
// another seed others, and a kind left out is never drawn while the others
// still are.
TEST(SoakPlan, ASeedDrawsTheSameEventsAndLeftOutKindsNever)
{
    const auto draw = [](std::uint64_t seed, const std::set<std::string>& without) {
        soak::Plan plan(seed, without);
        std::vector<std::string> events;
        for (int i = 0; i < 2000; ++i)
            events.push_back(plan.next().text());
        return events;
    };
    EXPECT_EQ(draw(7, {}), draw(7, {}));
    EXPECT_NE(draw(7, {}), draw(8, {}));
    std::set<std::string> kinds;
    for (const std::string& e : draw(7, {"call.two", "end.kill"}))
        kinds.insert(e.substr(e.find(' ') + 1, e.find(' ', e.find(' ') + 1) - e.find(' ') - 1));
    EXPECT_FALSE(kinds.count("call.two"));
    EXPECT_FALSE(kinds.count("end.kill"));
    EXPECT_EQ(kinds.size(), soak::allKinds().size() - 2);
}

TEST_F(Soak, PlaysAUsersWorldAndKeepsThePromise)
{
    soak::Plan plan(seed, without, weights);
    ASSERT_FALSE(plan.empty()) << "every kind is left out";
    std::printf("soak: seed %llu, %.1f minutes, without %s, folder %s\n", static_cast<unsigned long long>(seed),
                minutes, withoutText().empty() ? "nothing" : withoutText().c_str(), dir.c_str());
    // A first start makes the tables; the book then holds the known callers.
    ASSERT_TRUE(start(xDisplay()));
    ASSERT_EQ(stop(), 0);
    const QString book = makeTable(Table::Book, static_cast<int>(kKnown.size()), 0, Write::CpSame);
    ASSERT_TRUE(run(QStringLiteral("/bin/cp"), {book, tablePath(Table::Book)}));
    for (Table t : {Table::Book, Table::New, Table::Log}) {
        lastWriteStart[t] = Clock::now();
    }
    ASSERT_TRUE(startProgram());
    startProbes();

    begun = Clock::now();
    const auto end = begun + std::chrono::milliseconds(static_cast<long long>(minutes * 60000));
    auto nextAt = Clock::now();
    bool pending = false;
    Event e;
    int events = 0;
    while (!failed && Clock::now() < end) {
        tick();
        if (!failed && Clock::now() >= nextAt) {
            if (!pending) {
                e = plan.next();
                pending = true;
            }
            if (play(e)) {
                injected(e);
                pending = false;
                ++events;
                nextAt = Clock::now() + std::chrono::milliseconds(e.gapMs);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The calls still going end as their callers said (each within its own
    // bound), the writers finish; then the program ends and is judged.
    const auto drained = Clock::now();
    while (!failed && (!calls.empty() || anyWriting()) && msSince(drained) < 60000) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double playedMinutes = static_cast<double>(msSince(begun)) / 60000.0;
    closeHeld(true);
    if (!failed && endProgram(Kind::EndTerm))
        checkTables();
    if (!failed)
        drainJournals();
    if (!failed)
        checkToldFailures();
    stopProbes();
    // What the exchange counted as breaks of the protocol is told, not
    // judged: the run ends and kills the program at any moment of a call,
    // and an offer still owed an answer then is counted among them.
    const std::string violations = sim.Command("violations");
    if (violations != "OK 0")
        std::printf("soak: the exchange saw: %s\n", violations.c_str());
    std::printf("soak: %d events in %.1f minutes: %.1f calls and %.1f outside writes a minute\n", events, playedMinutes,
                static_cast<double>(offered.size()) / playedMinutes, static_cast<double>(writes) / playedMinutes);
    std::printf("soak: slowest alert %lld ms, slowest DDE answer %lld ms\n", slowestAlertMs, slowestProbeMs);
    std::printf("soak: %s\n", toldText().c_str());
}

} // namespace
} // namespace mirla::testing

// The options of the command line become the environment the test reads.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](const char* name) {
            if (i + 1 < argc)
                ::setenv(name, argv[++i], 1);
        };
        if (a == "--minutes")
            value("MIRLA_SOAK_MINUTES");
        else if (a == "--seed")
            value("MIRLA_SOAK_SEED");
        else if (a == "--without")
            value("MIRLA_SOAK_WITHOUT");
        else if (a == "--without-file")
            value("MIRLA_SOAK_WITHOUT_FILE");
        else if (a == "--weights")
            value("MIRLA_SOAK_WEIGHTS");
        else if (a == "--list") {
            for (const mirla::soak::KindEntry& k : mirla::soak::allKinds())
                std::printf("%-24s %d\n", k.name.c_str(), k.weight);
            return 0;
        } else {
            std::fprintf(stderr, "soak: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}

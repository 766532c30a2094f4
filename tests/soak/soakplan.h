// The soak's plan: one table of event kinds, each with a weight, and the
// seeded sequence of events drawn from it. The draw uses a generator and a
// bounded draw of its own, so that a seed gives the same events on every
// library and machine; every event takes the same number of draws whatever
// its kind, so a seed's sequence depends only on the seed and the kinds
// left out.
// Thread: the driver's thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mirla::soak {

// SplitMix64: small, and the same on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) { }
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound) for bound > 0, by rejection (no modulo bias).
    std::uint64_t below(std::uint64_t bound)
    {
        const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % bound);
        std::uint64_t v;
        do
            v = next();
        while (v >= limit);
        return v % bound;
    }

private:
    std::uint64_t state_;
};

// The tables other programs write, and how they write them.
enum class Table { Book, New, Log };
enum class Write {
    CpSame,         // cp of the file as it stands now
    CpChanged,      // cp of a table of as many other records
    CpShorter,      // cp of a table of fewer records
    CpLonger,       // cp of a table of more records
    Mv,             // a new table renamed over it
    Symlink,        // a symbolic link to a new table put in its place
    NotruncShorter, // dd conv=notrunc of a table of fewer records
    NotruncLonger,  // dd conv=notrunc of a table of more records
    Slow,           // emptied, then a table written over seconds
    Emptied,        // cut to nothing
    Removed,        // deleted
    TopKey,         // a record whose key is the top of the key field
    TwoKeys,        // two records with one key
    Damaged,        // one byte of the header or of a record changed in place
    Swapped,        // two records exchanged in place
};

enum class Kind {
    CallPlainKnown,   // a caller from the book rings a row that only rings
    CallPlainUnknown, // a caller no book knows rings a row that only rings
    CallMachineKnown, // a caller from the book rings a row of the machine
    CallMachineUnknown,
    CallAfterClear, // a call offered 0-50 ms after the one before cleared
    CallTwo,        // two calls offered at once
    OutsideWrite,   // another program writes a table (table and way in the event)
    DdeIdle,        // a DDE client connects and says nothing for seconds
    DdeLeak,        // a DDE client opens connections it closes only later
    EndTerm,        // SIGTERM, then a start
    EndKill,        // kill -9, then a start
    EndPowerCut,    // a power cut, then a start
    // DDE commands, event actions, the remote query
    DdeAt,                // a DDE client sends a telephone command (no telephone is linked)
    DdeDial,              // a DDE client dials a number (its far end as the event draws)
    DdeShow,              // a DDE client shows the window
    ActionProgramAnswers, // the program a ring starts ends at once from now on
    ActionProgramHangs,   // the program a ring starts never ends from now on
    ActionPeerAnswers,    // the program the actions send commands to answers from now on
    ActionPeerHangs,      // that program takes the commands and never answers from now on
    RemoteRightPin,       // the owner calls the machine, types the PIN and plays the last message
    RemoteWrongPin,       // a caller types a wrong PIN and asks for the last message
    CallAtThePc,          // the user takes a ringing call at the PC
    // Scheduled switches, the sound device and the display.
    SwitchAway,         // a switch in the coming minute takes the switched MSN away
    SwitchAdd,          // a switch in the coming minute gives the MSN a row of the machine
    SwitchChange,       // a switch in the coming minute moves the MSN to another row (machine on or off, its rings)
    SoundFile,          // the sound device becomes a file (at a start of the program)
    SoundFifo,          // the sound device becomes a FIFO nobody reads
    SoundStalling,      // the sound device becomes a FIFO whose reader stops reading
    SoundSilentServer,  // the sound device becomes a server that never answers
    SoundOneOpen,       // the sound device becomes one that admits one open at a time
    DisplayStop,        // the X server stops for seconds, then goes on
    DisplayStopAtStart, // the program starts while the X server is stopped
};

// How a caller behaves once the call is offered.
enum class Caller {
    HangsUpRinging,      // hangs up while it rings (before any answer)
    HangsUpAnnouncement, // hangs up while the announcement plays
    HangsUpRecording,    // speaks, and hangs up while the machine records
    Silent,              // stays silent past the recording's end
    Speaks,              // speaks past the recording's end
};

struct KindEntry {
    std::string name;
    Kind kind;
    Table table = Table::Book;
    Write write = Write::CpSame;
    int weight;
};

inline const char* tableName(Table t)
{
    switch (t) {
    case Table::Book:
        return "book";
    case Table::New:
        return "new";
    case Table::Log:
        return "log";
    }
    return "?";
}

inline const char* writeName(Write w)
{
    static const char* const names[] = {"cp-same", "cp-changed",      "cp-shorter",     "cp-longer", "mv",
                                        "symlink", "notrunc-shorter", "notrunc-longer", "slow",      "emptied",
                                        "removed", "top-key",         "two-keys",       "damaged",   "swapped"};
    return names[static_cast<int>(w)];
}

// Every kind the soak knows, with its weight: calls make about half of the
// events, writes of the tables most of the rest.
inline std::vector<KindEntry> allKinds()
{
    std::vector<KindEntry> k = {
        {"call.plain.known", Kind::CallPlainKnown, Table::Book, Write::CpSame, 10},
        {"call.plain.unknown", Kind::CallPlainUnknown, Table::Book, Write::CpSame, 10},
        {"call.machine.known", Kind::CallMachineKnown, Table::Book, Write::CpSame, 12},
        {"call.machine.unknown", Kind::CallMachineUnknown, Table::Book, Write::CpSame, 12},
        {"call.after-clear", Kind::CallAfterClear, Table::Book, Write::CpSame, 6},
        {"call.two", Kind::CallTwo, Table::Book, Write::CpSame, 6},
    };
    for (Table t : {Table::Book, Table::New, Table::Log})
        for (int w = 0; w <= static_cast<int>(Write::TwoKeys); ++w) {
            const Write write = static_cast<Write>(w);
            // Keys are the books' own: the call log has no unique key.
            if (t == Table::Log && (write == Write::TopKey || write == Write::TwoKeys))
                continue;
            k.push_back({std::string(tableName(t)) + "." + writeName(write), Kind::OutsideWrite, t, write, 2});
        }
    k.push_back({"dde.idle", Kind::DdeIdle, Table::Book, Write::CpSame, 2});
    k.push_back({"dde.leak", Kind::DdeLeak, Table::Book, Write::CpSame, 2});
    k.push_back({"end.term", Kind::EndTerm, Table::Book, Write::CpSame, 2});
    k.push_back({"end.kill", Kind::EndKill, Table::Book, Write::CpSame, 2});
    k.push_back({"end.powercut", Kind::EndPowerCut, Table::Book, Write::CpSame, 2});
    // Tables changed in place by another program: a damaged byte, two
    // records swapped.
    for (Table t : {Table::Book, Table::New, Table::Log})
        for (Write write : {Write::Damaged, Write::Swapped})
            k.push_back({std::string(tableName(t)) + "." + writeName(write), Kind::OutsideWrite, t, write, 2});
    // DDE commands, event actions, the remote query
    k.push_back({"dde.at", Kind::DdeAt, Table::Book, Write::CpSame, 2});
    k.push_back({"dde.dial", Kind::DdeDial, Table::Book, Write::CpSame, 3});
    k.push_back({"dde.show", Kind::DdeShow, Table::Book, Write::CpSame, 2});
    k.push_back({"action.program.answers", Kind::ActionProgramAnswers, Table::Book, Write::CpSame, 1});
    k.push_back({"action.program.hangs", Kind::ActionProgramHangs, Table::Book, Write::CpSame, 1});
    k.push_back({"action.peer.answers", Kind::ActionPeerAnswers, Table::Book, Write::CpSame, 1});
    k.push_back({"action.peer.hangs", Kind::ActionPeerHangs, Table::Book, Write::CpSame, 1});
    k.push_back({"remote.right-pin", Kind::RemoteRightPin, Table::Book, Write::CpSame, 2});
    k.push_back({"remote.wrong-pin", Kind::RemoteWrongPin, Table::Book, Write::CpSame, 2});
    k.push_back({"call.pc", Kind::CallAtThePc, Table::Book, Write::CpSame, 4});
    // Scheduled switches, the sound device and the display.
    k.push_back({"switch.away", Kind::SwitchAway, Table::Book, Write::CpSame, 1});
    k.push_back({"switch.add", Kind::SwitchAdd, Table::Book, Write::CpSame, 1});
    k.push_back({"switch.change", Kind::SwitchChange, Table::Book, Write::CpSame, 1});
    k.push_back({"sound.file", Kind::SoundFile, Table::Book, Write::CpSame, 1});
    k.push_back({"sound.fifo", Kind::SoundFifo, Table::Book, Write::CpSame, 1});
    k.push_back({"sound.stalling", Kind::SoundStalling, Table::Book, Write::CpSame, 1});
    k.push_back({"sound.silent-server", Kind::SoundSilentServer, Table::Book, Write::CpSame, 1});
    k.push_back({"sound.oneopen", Kind::SoundOneOpen, Table::Book, Write::CpSame, 1});
    k.push_back({"display.stop", Kind::DisplayStop, Table::Book, Write::CpSame, 2});
    k.push_back({"display.stop-at-start", Kind::DisplayStopAtStart, Table::Book, Write::CpSame, 1});
    return k;
}

// One drawn event: its kind and the draws its kind reads.
struct Event {
    int seq = 0;
    KindEntry kind;
    std::uint64_t r[5] = {}; // parameters, each below 2^32
    int gapMs = 0;           // the pause before the next event

    std::string text() const
    {
        std::ostringstream s;
        s << "#" << seq << " " << kind.name << " r=" << r[0] << "," << r[1] << "," << r[2] << "," << r[3] << "," << r[4]
          << " gap=" << gapMs;
        return s.str();
    }
};

class Plan {
public:
    // The kinds named in `without` are never drawn.
    // `weights` gives kinds other weights than their own (a hunt for one
    // fault plays its kind more often).
    Plan(std::uint64_t seed, const std::set<std::string>& without, const std::map<std::string, int>& weights = {})
        : rng_(seed)
    {
        for (KindEntry k : allKinds()) {
            if (const auto w = weights.find(k.name); w != weights.end())
                k.weight = w->second;
            if (!without.count(k.name) && k.weight > 0) {
                kinds_.push_back(k);
                total_ += k.weight;
            }
        }
    }

    bool empty() const { return kinds_.empty(); }

    Event next()
    {
        Event e;
        e.seq = ++seq_;
        std::uint64_t pick = rng_.below(static_cast<std::uint64_t>(total_));
        for (const KindEntry& k : kinds_) {
            if (pick < static_cast<std::uint64_t>(k.weight)) {
                e.kind = k;
                break;
            }
            pick -= static_cast<std::uint64_t>(k.weight);
        }
        for (std::uint64_t& r : e.r)
            r = rng_.below(std::uint64_t{1} << 32);
        e.gapMs = 100 + static_cast<int>(rng_.below(900));
        return e;
    }

private:
    Rng rng_;
    std::vector<KindEntry> kinds_;
    int total_ = 0;
    int seq_ = 0;
};

} // namespace mirla::soak

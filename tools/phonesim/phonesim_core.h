// The simulated telephone's protocol: what a Vadoz Zadad telephone of a
// model (0 Zadad 30 below firmware 1.2, 1 Zadad 30, 2 Zadad 40, 3 Zadad 20,
// 4 Zadad 22) answers to the bytes it receives. Plain C++, no I/O: the
// program around it (or a fake TAPI provider) moves the bytes.
//
// - Commands end with CR; LF and NUL between commands are skipped.
// - Echo of every received byte until "ATE0".
// - "AT", "ATTU", "ATE0", "ATR": "OK". Call reporting "ATS0=135"/"ATS0=0"
//   (Zadad 22: "ATQ0"/"ATQ1"). Call-event lines only while reporting is on.
// - Configuration: "ATPG" (models 0-3) or "ATSP?" (model 4) answers with the
//   stored values as reply lines, ending the way each model does; writes
//   ("ATPS..." and "ATSP<n>=", "ATSU=<user>") are stored and acknowledged.
//   Call waiting is written as "SCW__ON" and reported as "CW__ON".
// - Phonebook (texts are kept as the bytes received, OEM on models 0-3):
//   "ATNG" (models 0-3) lists "ATNS" lines, name and number joined by ","
//   on models 0 and 3 and by ";" on model 1, all six fields joined by ";"
//   on model 2, and sends nothing after them; "ATSN?" (model 4) lists
//   "ATSN=%name%number" lines, then "OK". Clear: "ATNC" (models 0-2, no
//   reply) or "AT&FN" (model 4, "OK"). Add: "ATNS" + fields (models 0-2;
//   the first "," or ";" ends the name on models 0 and 1, ";" separates
//   every field on model 2), "ATSN=%name%number" (model 4, an entry of that
//   name takes the number). Change: "ATNU" + fields (model 2). Delete:
//   "ATNC" + name (model 2), "ATSN=%name" (model 4); a change or delete of
//   a name the book lacks is answered "ERROR". The Zadad 20 (model 3) is
//   read-only: every write is answered "ERROR".
// - Anything else: "ERROR".
//
// Thread: not thread-safe; one owner.
#ifndef MIRLA_PHONESIM_CORE_H
#define MIRLA_PHONESIM_CORE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace phonesim {

class Core {
public:
    explicit Core(int model);

    int model() const { return model_; }
    // Bytes from the PC. Returns what the telephone sends back, as whole
    // reply lines (each ending in CR LF) in order, and the echo first.
    struct Output {
        std::string echo;
        std::vector<std::string> lines;
    };
    Output feed(const std::string& bytes);

    // A call-event line as the telephone reports it: nothing while call
    // reporting is off.
    std::vector<std::string> event(const std::string& line) const;

    // The stored values. Models 0-3: by reply key ("MSNNBA", "ZIEL_7",
    // "CW__ON"); model 4: "SP<n>" for the common parameters and
    // "U<user>SP<n>" (user 1..3) for the per-user ones.
    std::map<std::string, std::string> values;
    // Every command received (without its CR), in order.
    std::vector<std::string> commands;
    // Commands number errorFrom .. errorFrom + errorCount - 1 (counted from 1
    // over all commands received) are answered "ERROR".
    int errorFrom = 0;
    int errorCount = 0;

    // The phonebook, in the order entries were stored.
    struct BookEntry {
        std::string name, number, address, postcode, city, description;
    };
    std::vector<BookEntry> book;
    // Adds (deletes) number refuseAddFrom (refuseDeleteFrom) and later,
    // counted from 1 over all adds (deletes) received, are answered "ERROR"
    // and change nothing; 0: none.
    int refuseAddFrom = 0;
    int refuseDeleteFrom = 0;
    int adds = 0;
    int deletes = 0;
    // A listing stops after this many entries (nothing follows them, not
    // even the Zadad 22's "OK"); negative: the whole book.
    int listLimit = -1;
    bool echo = true;
    bool reporting = false;

private:
    std::vector<std::string> handle(const std::string& command);
    std::vector<std::string> configReply() const;
    std::vector<std::string> bookCommand(const std::string& command, bool& handled);
    std::vector<std::string> listing() const;
    BookEntry* findByName(const std::string& name);
    // Removes the first entry of that name; false when there is none.
    bool eraseByName(const std::string& name);

    int model_;
    std::string pending_;
    int user_ = 1; // Zadad 22 user being written
};

// The defaults a telephone of the model starts with.
std::map<std::string, std::string> DefaultValues(int model);

// An entry as the control commands "book" and "bookadd" carry it: its six
// fields joined by tabs (fields missing at the end are empty, extra ones are
// dropped).
Core::BookEntry BookEntryOfRecord(const std::string& record);

} // namespace phonesim

#endif

/*
 * Emulates a telephone's AT command set for models 0 to 4. feed cuts the PC's bytes into commands
 * at each CR. Each command either falls in the errorFrom/errorCount window and gets ERROR, or goes
 * through handle, which tries bookCommand first and then the model's configuration and reporting
 * commands. Model 4 uses an ATSP/ATSU/ATSN dialect with per-user parameters for three users; the
 * other models use ATPS/ATPG and ATNS/ATNU/ATNC. The configuration map, phonebook and counters are
 * members that main's control commands also read and change between feeds, and feed and event add
 * CR LF to every reply line.
 */
#include "phonesim_core.h"

#include <algorithm>

namespace phonesim {

namespace {

const char* const kCrLf = "\r\n";

// rfind starting at position 0 can only match at the very start of the string.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Keys of the common Zadad 22 parameters and of the per-user ones.
bool PerUser(int p) { return p >= 23 && p <= 33; }

} // namespace

// Builds a fresh configuration. Model 4 gets shared SP0..SP22 and per-user U1SP..U3SP keys, where
// parameters 25 and 30 are absent at first. Model 3 gets a short set. All other models get MSN
// groups A..E plus ZIEL destination keys, 20 on model 2 and 12 otherwise. On models other than 4,
// ATPS can only change keys created here.
std::map<std::string, std::string> DefaultValues(int model)
{
    std::map<std::string, std::string> v;
    if (model == 4) {
        for (int p = 0; p <= 8; ++p)
            v["SP" + std::to_string(p)] = p == 8 ? "12" : "0";
        v["SP9"] = "EUR";
        v["SP10"] = "0";
        for (int k = 11; k <= 22; ++k)
            v["SP" + std::to_string(k)] = "";
        for (int u = 1; u <= 3; ++u) {
            const std::string pre = "U" + std::to_string(u) + "SP";
            for (int p : {23, 24, 26, 27, 29})
                v[pre + std::to_string(p)] = "0";
            v[pre + "28"] = "1";
            v[pre + "31"] = "";
            v[pre + "32"] = "";
            v[pre + "33"] = "";
        }
        return v;
    }
    if (model == 3) {
        for (char r : {'A', 'B', 'C'})
            v[std::string("MSNNB") + r] = "";
        v["MELODY"] = "1";
        v["VOLUME"] = "3";
        v["AMT_NB"] = "0";
        v["PARKID"] = "";
        v["UNITSW"] = "12";
        for (int k = 0; k <= 9; ++k)
            v["KURZW" + std::to_string(k)] = "";
        return v;
    }
    for (char r : {'A', 'B', 'C', 'D', 'E'}) {
        v[std::string("MSNNB") + r] = "";
        v[std::string("MSNTX") + r] = "";
        v[std::string("MELOD") + r] = "1";
        v[std::string("VOLUM") + r] = "3";
        v[std::string("MSNRT") + r] = "0";
        v[std::string("ANNOU") + r] = "255";
    }
    v["SPRACH"] = "0";
    v["AMT_NB"] = "0";
    v["PARKID"] = "";
    v["UNITSW"] = "12";
    const int keys = model == 2 ? 20 : 12;
    for (int k = 1; k <= keys; ++k)
        v["ZIEL" + (k < 10 ? "_" + std::to_string(k) : std::to_string(k))] = "";
    for (const char* k : {"AMT_IN", "COLPON", "CW__ON", "CDIVKP", "HEADSE", "ECT_OH", "MAILON", "CLIRON", "BEEPON",
                          "TAB_ON", "TABLST", "TABSAV"})
        v[k] = "0";
    v["TABPIN"] = "0000";
    v["TABNBR"] = "5";
    v["TABDUR"] = "60";
    if (model == 2)
        v["TABSUP"] = "0";
    return v;
}

Core::Core(int model) : values(DefaultValues(model)), model_(model) { }

// A command ends at CR. LF and NUL are dropped, so both CR LF and a bare CR end a line, and text
// without a CR waits in pending_ for the next feed. A CR with nothing before it gets no reply.
// pending_ stops growing at 4096 characters.
Core::Output Core::feed(const std::string& bytes)
{
    Output out;
    // The echo repeats the bytes exactly as received, LF included, before any reply.
    if (echo)
        out.echo = bytes;
    for (char c : bytes) {
        if (c == '\r') {
            std::string command = pending_;
            pending_.clear();
            if (command.empty())
                continue;
            commands.push_back(command);
            std::vector<std::string> reply;
            // nr is 1-based over every command ever received, and errorFrom is compared against
            // it. With errorFrom 3 and errorCount 1, only the third command gets ERROR.
            const int nr = static_cast<int>(commands.size());
            if (errorCount > 0 && nr >= errorFrom && nr < errorFrom + errorCount)
                reply.push_back("ERROR");
            else
                reply = handle(command);
            for (auto& l : reply)
                out.lines.push_back(l + kCrLf);
        } else if (c != '\n' && c != '\0' && pending_.size() < 4096) {
            pending_ += c;
        }
    }
    return out;
}

std::vector<std::string> Core::event(const std::string& line) const
{
    if (!reporting)
        return {};
    return {line + kCrLf};
}

// AT, ATTU and ATR answer OK on every model, and phonebook commands are tried before configuration
// commands. ATE0 can turn echo off, but nothing here turns it back on. Anything unrecognised gets
// ERROR.
std::vector<std::string> Core::handle(const std::string& command)
{
    if (command == "AT" || command == "ATTU" || command == "ATR")
        return {"OK"};
    bool handled = false;
    std::vector<std::string> bookReply = bookCommand(command, handled);
    if (handled)
        return bookReply;
    if (command == "ATE0") {
        echo = false;
        return {"OK"};
    }
    if (model_ == 4) {
        if (command == "ATQ0" || command == "ATQ1") {
            reporting = command == "ATQ0";
            return {"OK"};
        }
        if (command == "ATSP?")
            return configReply();
        // ATSU=A..C selects user 1..3 for later per-user ATSP writes and for nothing else.
        if (StartsWith(command, "ATSU=") && command.size() == 6 && command[5] >= 'A' && command[5] <= 'C') {
            user_ = command[5] - 'A' + 1;
            return {"OK"};
        }
        // ATSPn=value takes one or two digits up to 33, for example ATSP9=EUR. With user 2
        // selected, ATSP25=7 stores U2SP25. Unlike ATPS, any parameter in range is stored, whether
        // or not it already exists.
        if (StartsWith(command, "ATSP")) {
            const auto eq = command.find('=');
            if (eq == std::string::npos || eq == 4)
                return {"ERROR"};
            const std::string digits = command.substr(4, eq - 4);
            if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                digits.size() > 2)
                return {"ERROR"};
            const int p = std::stoi(digits);
            if (p > 33)
                return {"ERROR"};
            const std::string value = command.substr(eq + 1);
            if (PerUser(p))
                values["U" + std::to_string(user_) + "SP" + std::to_string(p)] = value;
            else
                values["SP" + std::to_string(p)] = value;
            return {"OK"};
        }
        return {"ERROR"};
    }
    // These are the only two values that switch call reporting on the other models; any other ATS0
    // gets ERROR.
    if (command == "ATS0=135" || command == "ATS0=0") {
        reporting = command == "ATS0=135";
        return {"OK"};
    }
    if (command == "ATPG")
        return configReply();
    // The key is the six characters after ATPS, and the value starts after one separator character
    // that is never checked. So ATPSAMT_NB,0 gives key AMT_NB and value 0. The seven-character
    // form SCW__ON writes CW__ON.
    if (StartsWith(command, "ATPS")) {
        const std::string body = command.substr(4);
        std::string key;
        std::string value;
        if (StartsWith(body, "SCW__ON")) {
            if (body.size() < 8)
                return {"ERROR"};
            key = "CW__ON";
            value = body.substr(8);
        } else {
            if (body.size() < 7)
                return {"ERROR"};
            key = body.substr(0, 6);
            value = body.substr(7);
        }
        if (key == "CW__ON" && !StartsWith(body, "SCW__ON"))
            return {"ERROR"}; // the telephone takes call waiting only by its write key
        // Only keys that are already in the map can be set.
        if (values.count(key)) {
            values[key] = value;
            return {"OK"};
        }
        return {"ERROR"};
    }
    return {"ERROR"};
}

namespace {

// Always returns at least one field. Consecutive or trailing separators give empty fields, so
// "a;;b;" splits into a, "", b and "".
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == separator)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::string At(const std::vector<std::string>& fields, std::size_t i) { return i < fields.size() ? fields[i] : ""; }

} // namespace

// Returns the first entry with that exact name, or nullptr.
Core::BookEntry* Core::findByName(const std::string& name)
{
    for (auto& e : book)
        if (e.name == name)
            return &e;
    return nullptr;
}

// Removes only the first entry with that name and reports whether there was one.
bool Core::eraseByName(const std::string& name)
{
    for (auto it = book.begin(); it != book.end(); ++it)
        if (it->name == name) {
            book.erase(it);
            return true;
        }
    return false;
}

// Lists entries in book order, in each model's line format: models 0 and 3 join name and number
// with a comma, model 1 with a semicolon. Model 4 ends with OK, the others end with no terminator.
// Hitting listLimit returns early, which also drops model 4's OK, so a limit of 2 on five entries
// gives just two lines.
std::vector<std::string> Core::listing() const
{
    std::vector<std::string> out;
    std::size_t n = 0;
    for (const auto& e : book) {
        if (listLimit >= 0 && n >= static_cast<std::size_t>(listLimit))
            return out;
        ++n;
        if (model_ == 4)
            out.push_back("ATSN=%" + e.name + "%" + e.number);
        else if (model_ == 2)
            out.push_back("ATNS" + e.name + ";" + e.number + ";" + e.address + ";" + e.postcode + ";" + e.city + ";" +
                          e.description);
        else
            out.push_back("ATNS" + e.name + (model_ == 1 ? ";" : ",") + e.number);
    }
    if (model_ == 4)
        out.push_back("OK");
    return out;
}

// Sets handled to false for anything that is not a phonebook command, so that handle can go on.
// The refused lambdas count every attempt that reaches them, refused or not.
std::vector<std::string> Core::bookCommand(const std::string& command, bool& handled)
{
    handled = true;
    auto refusedAdd = [&] {
        ++adds;
        return refuseAddFrom > 0 && adds >= refuseAddFrom;
    };
    auto refusedDelete = [&] {
        ++deletes;
        return refuseDeleteFrom > 0 && deletes >= refuseDeleteFrom;
    };
    if (model_ == 4) {
        if (command == "ATSN?")
            return listing();
        if (command == "AT&FN") {
            book.clear();
            return {"OK"};
        }
        if (StartsWith(command, "ATSN=%")) {
            const std::vector<std::string> f = Split(command.substr(6), '%');
            // A single field means ATSN=%NAME deletes that name. More fields add an entry, or
            // replace the number when the name exists, so ATSN=%NAME%0301 stores 0301 for NAME.
            // Fields after the second are ignored.
            if (f.size() == 1) {
                if (refusedDelete())
                    return {"ERROR"};
                return {eraseByName(f[0]) ? "OK" : "ERROR"};
            }
            if (refusedAdd())
                return {"ERROR"};
            if (BookEntry* e = findByName(f[0]))
                e->number = f[1];
            else
                book.push_back({f[0], f[1], "", "", "", ""});
            return {"OK"};
        }
        handled = false;
        return {};
    }
    if (command == "ATNG")
        return listing();
    const bool add = StartsWith(command, "ATNS");
    const bool change = StartsWith(command, "ATNU");
    const bool remove = StartsWith(command, "ATNC");
    if (!add && !change && !remove) {
        handled = false;
        return {};
    }
    // Model 3 has no phonebook writes and refuses all three commands.
    if (model_ == 3)
        return {"ERROR"};
    const std::string body = command.substr(4);
    // ATNC with nothing after it empties the whole book and returns no line at all, not even OK.
    if (remove && body.empty()) {
        book.clear();
        return {};
    }
    // On models other than 2, only adds are accepted.
    if (model_ != 2 && !add)
        return {"ERROR"};
    if (remove) {
        if (refusedDelete())
            return {"ERROR"};
        return {eraseByName(body) ? "OK" : "ERROR"};
    }
    BookEntry e;
    // Model 2 takes six semicolon-separated fields, with missing ones left empty. The other models
    // cut at the first comma or semicolon, so "ATNSNAME;0301" gives name NAME and number 0301.
    if (model_ == 2) {
        const std::vector<std::string> f = Split(body, ';');
        e = {At(f, 0), At(f, 1), At(f, 2), At(f, 3), At(f, 4), At(f, 5)};
    } else {
        const std::size_t cut = body.find_first_of(",;");
        e.name = body.substr(0, cut);
        e.number = cut == std::string::npos ? "" : body.substr(cut + 1);
    }
    // ATNU replaces the whole entry named by its first field and does not count as an add. An
    // unknown name gets ERROR.
    if (change) {
        BookEntry* old = findByName(e.name);
        if (!old)
            return {"ERROR"};
        *old = e;
        return {"OK"};
    }
    // An add always appends, even when the name already exists, so duplicates are possible.
    if (refusedAdd())
        return {"ERROR"};
    book.push_back(e);
    return {"OK"};
}

// Model 4 lists SP0..SP22, then for each user an ATSU line and that user's parameters, skipping
// absent keys, and ends with OK. The other models give one ATPS line per key with the model's
// separator, in map order, then the ZIEL keys, then TABSUP, then OK.
std::vector<std::string> Core::configReply() const
{
    std::vector<std::string> out;
    if (model_ == 4) {
        for (int p = 0; p <= 22; ++p) {
            auto it = values.find("SP" + std::to_string(p));
            if (it != values.end())
                out.push_back("ATSP" + std::to_string(p) + "=" + it->second);
        }
        for (int u = 1; u <= 3; ++u) {
            out.push_back(std::string("ATSU=") + static_cast<char>('A' + u - 1));
            for (int p = 23; p <= 33; ++p) {
                auto it = values.find("U" + std::to_string(u) + "SP" + std::to_string(p));
                if (it != values.end())
                    out.push_back("ATSP" + std::to_string(p) + "=" + it->second);
            }
        }
        out.push_back("OK");
        return out;
    }
    const char sep = model_ == 2 ? ';' : ',';
    auto line = [&](const std::string& key, const std::string& value) { return "ATPS" + key + sep + value; };
    // Destination keys come last on the Zadad 30 (key 12 ends its reply),
    // "TABSUP" last on the Zadad 40.
    std::vector<std::string> keys;
    // Map order is alphabetical, which would put ZIEL10 before ZIEL_1 because '1' sorts below '_'.
    // So ZIEL keys and TABSUP are held back here.
    for (const auto& [k, v] : values) {
        if (StartsWith(k.c_str(), "ZIEL") || k == "TABSUP")
            continue;
        out.push_back(line(k, v));
    }
    for (const auto& [k, v] : values)
        if (StartsWith(k.c_str(), "ZIEL"))
            keys.push_back(k);
    // Sorts by the number left after removing underscores, giving ZIEL_1, ZIEL_2 … ZIEL_9, ZIEL10
    // and so on.
    std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        auto n = [](const std::string& s) {
            std::string d = s.substr(4);
            d.erase(std::remove(d.begin(), d.end(), '_'), d.end());
            return std::stoi(d);
        };
        return n(a) < n(b);
    });
    for (const auto& k : keys)
        out.push_back(line(k, values.at(k)));
    if (auto it = values.find("TABSUP"); it != values.end())
        out.push_back(line("TABSUP", it->second));
    out.push_back("OK");
    return out;
}

// Splits on TAB and pads or cuts the result to six fields, so a short record gets empty fields and
// any extra fields are dropped.
Core::BookEntry BookEntryOfRecord(const std::string& record)
{
    std::vector<std::string> f = Split(record, '\t');
    f.resize(6);
    return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

} // namespace phonesim

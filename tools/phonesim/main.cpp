// phonesim: a simulated Vadoz Zadad telephone on a pseudo-terminal, for the
// tests of the telephone link. Not shipped.
//
//   phonesim --model N --path-file FILE --control SOCKET
//   phonesim --control SOCKET COMMAND...     send one command, print the answer
//
// It writes the terminal's device path to FILE once it is ready. The control
// socket takes one command per line and answers one line "OK ..." or
// "ERR ..." (see Help()).
#include "phonesim_core.h"

#include "../isdnsim/controlclient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the text for both uses: --help prints it as it is, and the "help" control command turns
// its newlines into semicolons so the answer stays on one line.
const char* Help()
{
    return "commands (one per line, answered by one line \"OK ...\" or \"ERR ...\"):\n"
           "  delay MS              reply this long after a command\n"
           "  gap MS                pause between two reply lines\n"
           "  mute on|off           answer nothing at all\n"
           "  error N [COUNT]       answer COUNT commands (default 1) from the N-th next one with ERROR; 0: none\n"
           "  raw HEX               send these bytes as they are\n"
           "  event TEXT            a call-event line (only while reporting is on)\n"
           "  set KEY VALUE         store a configuration value\n"
           "  get KEY               a stored value\n"
           "  book                  the phonebook: COUNT, then per entry the hex of its fields joined by TAB\n"
           "  bookadd HEX           store an entry (hex of name, number, address, postcode, city, description\n"
           "                        joined by TAB, as the telephone holds them)\n"
           "  bookclear             empty the phonebook\n"
           "  bookrefuse add|delete N  from the N-th next add (delete) on, answer ERROR; 0: none\n"
           "  booklimit N           a listing stops after N entries; -1: the whole book\n"
           "  state                 echo and reporting\n"
           "  received              the commands received: MS/HEX,... and the line settings\n"
           "  clear                 forget the commands received\n"
           "  quit                  end the simulator\n";
}

// Writes two lowercase hex digits per byte, high nibble first, so "\tA" gives "0941". The book and
// received answers use it so that tabs, CR or other control bytes inside a field can never split
// the one-line answer.
std::string Hex(const std::string& s)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Reverses Hex. An odd length fails, and so does any pair that strtol does not consume whole, such
// as "g1". On failure, out holds whatever was decoded before the bad pair.
bool FromHex(const std::string& h, std::string& out)
{
    if (h.size() % 2)
        return false;
    out.clear();
    for (std::size_t i = 0; i < h.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = h.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0')
            return false;
        out += static_cast<char>(v);
    }
    return true;
}

// Describes the settings the PC side last put on the terminal as "baud,parity,bits,stop", so 9600
// 8N1 gives "9600,n,8,1". A speed outside the switch shows as 0, and a failing tcgetattr gives
// "?".
std::string Termios(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return "?";
    const speed_t s = cfgetospeed(&t);
    int baud = 0;
    switch (s) {
    case B1200:
        baud = 1200;
        break;
    case B2400:
        baud = 2400;
        break;
    case B4800:
        baud = 4800;
        break;
    case B9600:
        baud = 9600;
        break;
    case B19200:
        baud = 19200;
        break;
    case B38400:
        baud = 38400;
        break;
    default:
        baud = 0;
        break;
    }
    const int bits = (t.c_cflag & CSIZE) == CS8 ? 8
        : (t.c_cflag & CSIZE) == CS7            ? 7
        : (t.c_cflag & CSIZE) == CS6            ? 6
                                                : 5;
    const char parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'o' : 'e') : 'n';
    const int stop = (t.c_cflag & CSTOPB) ? 2 : 1;
    return std::to_string(baud) + "," + parity + "," + std::to_string(bits) + "," + std::to_string(stop);
}

// One chunk of output and the earliest time it may be written to the master.
struct Pending {
    Clock::time_point due;
    std::string bytes;
};

// Connects the protocol core to the terminal. FromPc feeds what the PC wrote and schedules the
// replies, Control applies control-socket commands, and main's loop writes out entries as they
// fall due.
struct Sim {
    phonesim::Core core;
    // master is the side this process reads and writes; slave is only held open and queried for
    // the PC's line settings.
    int master = -1, slave = -1;
    int delayMs = 0, gapMs = 0;
    bool mute = false, quit = false;
    // Replies waiting for their due time. Queue keeps them sorted by due time, so main's loop
    // needs to look only at the front.
    std::deque<Pending> out;
    struct Got {
        long ms;
        std::string command;
        std::string line;
    };
    // Every command the core parsed, with its arrival in ms since start and the line settings at
    // that moment. Only the "clear" command empties it.
    std::vector<Got> got;
    Clock::time_point start = Clock::now();

    explicit Sim(int model) : core(model) { }

    // afterMs from now, or (chained) after the bytes queued last.
    void Queue(const std::string& bytes, int afterMs, bool chained = false)
    {
        // A chained entry counts from the due time of the entry before it, so gap spaces the lines
        // of one reply from each other rather than from now.
        const Clock::time_point base = chained && !out.empty() ? out.back().due : Clock::now();
        Clock::time_point t = base + std::chrono::milliseconds(afterMs);
        // No entry is ever due before the last queued one, which keeps the deque sorted. For
        // example, a raw at 0 ms queued behind a reply due in 500 ms waits until then.
        if (!out.empty() && out.back().due > t)
            t = out.back().due;
        out.push_back({t, bytes});
    }

    void FromPc(const std::string& bytes)
    {
        // Commands the core appends during this feed start at this index, and each one is
        // recorded.
        const std::size_t before = core.commands.size();
        phonesim::Core::Output o = core.feed(bytes);
        for (std::size_t i = before; i < core.commands.size(); ++i)
            got.push_back(
                {static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()),
                 core.commands[i], Termios(slave)});
        // When muted, commands are still recorded above, but neither echo nor replies are queued.
        if (mute)
            return;
        // Echo is queued at once, ahead of any delayed reply lines.
        if (!o.echo.empty())
            Queue(o.echo, 0);
        bool first = true;
        // The first line waits delayMs from now and each further line waits gapMs after the one
        // before. With delay 100, gap 50 and three lines, they are due at 100, 150 and 200 ms.
        for (const auto& l : o.lines) {
            Queue(l, first ? delayMs : gapMs, !first);
            first = false;
        }
    }

    std::string Control(const std::string& line)
    {
        // Splits off the first word and keeps the rest with one leading space removed. Every
        // branch returns a single answer line starting with OK or ERR.
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        // errorFrom counts on from the commands already received, in feed's 1-based numbering.
        // With 10 received, "error 2 3" makes commands 12, 13 and 14 answer ERROR. An n of 0 turns
        // this off, and a missing n stays -1 and is refused.
        if (cmd == "error") {
            std::istringstream args(rest);
            long n = -1, count = 1;
            args >> n;
            if (!(args >> count))
                count = 1;
            if (n < 0 || count < 0)
                return "ERR number expected";
            core.errorFrom = static_cast<int>(core.commands.size() + static_cast<std::size_t>(n));
            core.errorCount = n == 0 ? 0 : static_cast<int>(count);
            return "OK";
        }
        // strtol must consume the whole non-empty argument, and negative values are refused. The
        // chosen variable then takes the value.
        if (cmd == "delay" || cmd == "gap") {
            char* end = nullptr;
            const long v = std::strtol(rest.c_str(), &end, 10);
            if (rest.empty() || *end != '\0' || v < 0)
                return "ERR number expected";
            (cmd == "delay" ? delayMs : gapMs) = static_cast<int>(v);
            return "OK";
        }
        if (cmd == "mute") {
            if (rest != "on" && rest != "off")
                return "ERR on or off";
            mute = rest == "on";
            return "OK";
        }
        // The bytes are due now but still go out behind anything queued before them.
        if (cmd == "raw") {
            std::string bytes;
            if (!FromHex(rest, bytes))
                return "ERR hex expected";
            Queue(bytes, 0);
            return "OK";
        }
        // The core gives no lines while reporting is off, and that case becomes the ERR answer.
        if (cmd == "event") {
            const auto lines = core.event(rest);
            if (lines.empty())
                return "ERR reporting off";
            for (const auto& l : lines)
                Queue(l, 0);
            return "OK";
        }
        // Splits at the first space. A key without a value stores an empty string, and any key is
        // stored, even one that is not in the model's defaults.
        if (cmd == "set") {
            const auto sp = rest.find(' ');
            const std::string key = rest.substr(0, sp);
            core.values[key] = sp == std::string::npos ? "" : rest.substr(sp + 1);
            return "OK";
        }
        if (cmd == "get") {
            auto it = core.values.find(rest);
            if (it == core.values.end())
                return "ERR no such key";
            return "OK " + it->second;
        }
        // The count comes first, then one hex word per entry, each holding its six fields joined
        // by TAB. This is the same layout that bookadd takes.
        if (cmd == "book") {
            std::string a = "OK " + std::to_string(core.book.size());
            for (const auto& e : core.book)
                a += " " +
                    Hex(e.name + "\t" + e.number + "\t" + e.address + "\t" + e.postcode + "\t" + e.city + "\t" +
                        e.description);
            return a;
        }
        if (cmd == "bookadd") {
            std::string bytes;
            if (!FromHex(rest, bytes))
                return "ERR hex expected";
            // Appends even when an entry of that name already exists. BookEntryOfRecord fills
            // missing fields with empty strings.
            core.book.push_back(phonesim::BookEntryOfRecord(bytes));
            return "OK";
        }
        if (cmd == "bookclear") {
            core.book.clear();
            return "OK";
        }
        if (cmd == "bookrefuse") {
            std::istringstream args(rest);
            std::string what;
            long n = -1;
            args >> what >> n;
            if ((what != "add" && what != "delete") || n < 0)
                return "ERR add|delete and a number expected";
            // Like error, this counts on from the adds or deletes already made, and refused ones
            // also count. With 2 adds made, "bookrefuse add 1" refuses the third add and every
            // later one. 0 turns it off.
            if (what == "add")
                core.refuseAddFrom = n == 0 ? 0 : core.adds + static_cast<int>(n);
            else
                core.refuseDeleteFrom = n == 0 ? 0 : core.deletes + static_cast<int>(n);
            return "OK";
        }
        if (cmd == "booklimit") {
            char* end = nullptr;
            const long v = std::strtol(rest.c_str(), &end, 10);
            if (rest.empty() || *end != '\0')
                return "ERR number expected";
            // Any integer is accepted, and listing treats a negative one as no limit.
            core.listLimit = static_cast<int>(v);
            return "OK";
        }
        if (cmd == "state")
            return std::string("OK echo=") + (core.echo ? "1" : "0") + " reporting=" + (core.reporting ? "1" : "0");
        if (cmd == "received") {
            std::string a = "OK";
            for (const auto& g : got)
                a += " " + std::to_string(g.ms) + "/" + Hex(g.command) + "/" + g.line;
            return a;
        }
        if (cmd == "clear") {
            got.clear();
            return "OK";
        }
        if (cmd == "quit") {
            // Only stops main's loop; this answer and any later lines already received on this
            // pass are still answered.
            quit = true;
            return "OK";
        }
        if (cmd == "help") {
            std::string h = Help();
            for (auto& c : h)
                if (c == '\n')
                    c = ';';
            return "OK " + h;
        }
        return "ERR unknown command";
    }
};

// Binds a Unix stream socket at path, unlinking whatever file is there first. The path must fit
// sun_path together with its terminating zero. Returns -1 on any failure.
int Listen(const std::string& path)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path)
        return -1;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 8) != 0)
        return -1;
    return fd;
}

// One-shot client mode. Exits 2 when the command cannot be delivered; otherwise prints the answer
// and exits 0 for an OK answer and 1 for anything else.
int Client(const std::string& control, const std::string& command)
{
    std::string answer;
    switch (isdnsim::ControlCommand(control, command, answer)) {
    case isdnsim::ControlResult::PathTooLong:
        std::fprintf(stderr, "phonesim: control path too long\n");
        return 2;
    case isdnsim::ControlResult::Unreachable:
        std::fprintf(stderr, "phonesim: %s: %s\n", control.c_str(), std::strerror(errno));
        return 2;
    case isdnsim::ControlResult::WriteFailed:
        std::fprintf(stderr, "phonesim: cannot send the command\n");
        return 2;
    case isdnsim::ControlResult::Answered:
        break;
    }
    std::printf("%s\n", answer.c_str());
    return answer.rfind("OK", 0) == 0 ? 0 : 1;
}

} // namespace

// Parses the arguments, then either sends one control command as a client or sets up the terminal
// and control socket and runs a single-threaded poll loop until quit.
int main(int argc, char** argv)
{
    int model = 1;
    std::string pathFile, control;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument as the option's value. An option given last leaves its
        // value unchanged, so "--model" alone keeps model 1.
        auto value = [&](std::string& v) {
            if (i + 1 < argc)
                v = argv[++i];
        };
        if (a == "--model") {
            std::string m;
            value(m);
            model = std::atoi(m.c_str());
        } else if (a == "--path-file") {
            value(pathFile);
        } else if (a == "--control") {
            value(control);
        } else if (a == "--help") {
            std::printf("usage: phonesim --model N --path-file FILE --control SOCKET\n"
                        "       phonesim --control SOCKET COMMAND...\n\n%s",
                        Help());
            return 0;
        } else {
            // Any other word becomes part of a client command.
            command.push_back(a);
        }
    }
    // Words are joined by single spaces into one control line, so "set SP9 EUR" is sent as one
    // command. Client mode without --control exits 2.
    if (!command.empty()) {
        std::string line;
        for (const auto& c : command)
            line += (line.empty() ? "" : " ") + c;
        return control.empty() ? 2 : Client(control, line);
    }
    // std::atoi gives 0 for text that is not a number, and 0 passes this range check.
    if (model < 0 || model > 4 || pathFile.empty() || control.empty()) {
        std::fprintf(stderr, "phonesim: --model 0..4, --path-file and --control are needed\n");
        return 2;
    }

    Sim sim(model);
    // The master is opened without becoming the controlling terminal. grantpt and unlockpt must
    // succeed before the slave path can be opened.
    sim.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (sim.master < 0 || grantpt(sim.master) != 0 || unlockpt(sim.master) != 0) {
        std::perror("phonesim: pseudo-terminal");
        return 1;
    }
    const char* name = ptsname(sim.master);
    if (!name) {
        std::perror("phonesim: ptsname");
        return 1;
    }
    const std::string slavePath = name;
    // One slave descriptor stays open, so the master never reads EIO between
    // two opens of the port; the line is raw from the start.
    sim.slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (sim.slave < 0) {
        std::perror("phonesim: slave");
        return 1;
    }
    // cfmakeraw turns off canonical mode, echo and output processing, so the PC's bytes reach the
    // master unchanged.
    termios t{};
    tcgetattr(sim.slave, &t);
    cfmakeraw(&t);
    tcsetattr(sim.slave, TCSANOW, &t);
    // A non-blocking master makes a full terminal return EAGAIN in the write loop instead of
    // blocking the control socket too.
    fcntl(sim.master, F_SETFL, fcntl(sim.master, F_GETFL) | O_NONBLOCK);

    const int listener = Listen(control);
    if (listener < 0) {
        std::perror("phonesim: control socket");
        return 1;
    }
    {
        // The path file is written under a temporary name and then renamed, so anyone waiting for
        // it never reads a half-written path.
        const std::string tmp = pathFile + ".tmp";
        std::ofstream(tmp) << slavePath << "\n";
        std::rename(tmp.c_str(), pathFile.c_str());
    }

    // A control connection and the bytes received on it that no newline has ended yet.
    struct Conn {
        int fd;
        std::string in;
    };
    std::vector<Conn> conns;
    // Set when the last write met EAGAIN. The next poll then also waits for POLLOUT on the
    // terminal.
    bool full = false;
    while (!sim.quit) {
        std::vector<pollfd> fds;
        // fds[0] is the terminal, fds[1] the listener, and fds[2 + i] connection i. The drop
        // branch below keeps this pairing.
        fds.push_back({sim.master, POLLIN, 0});
        fds.push_back({listener, POLLIN, 0});
        for (auto& c : conns)
            fds.push_back({c.fd, POLLIN, 0});
        // Wakes at least every 200 ms, and sooner when the front reply falls due. A due time
        // already past gives a timeout of 0.
        int timeout = 200;
        if (full) {
            // What is due waits for room in the terminal.
            fds[0].events |= POLLOUT;
        } else if (!sim.out.empty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(sim.out.front().due - Clock::now());
            timeout = std::max<int>(0, static_cast<int>(wait.count()));
        }
        poll(fds.data(), fds.size(), timeout);

        if (fds[0].revents & POLLIN) {
            char buf[4096];
            const ssize_t n = read(sim.master, buf, sizeof buf);
            if (n > 0)
                sim.FromPc(std::string(buf, static_cast<std::size_t>(n)));
        }
        // A full terminal takes part of a reply or nothing: the rest stays
        // first in line and goes out, in order, once the other end has read.
        full = false;
        // Writes every chunk that is due, in order, and stops at the first one that is not yet
        // due.
        while (!sim.out.empty() && sim.out.front().due <= Clock::now()) {
            std::string& b = sim.out.front().bytes;
            // An empty chunk writes nothing and is simply popped.
            const ssize_t w = b.empty() ? 0 : write(sim.master, b.data(), b.size());
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                full = true;
                break;
            }
            // After a partial write, the unwritten tail stays at the front and the loop tries
            // again at once. The next try either writes more or meets EAGAIN and sets full.
            if (w > 0 && static_cast<std::size_t>(w) < b.size()) {
                b.erase(0, static_cast<std::size_t>(w));
                continue;
            }
            // Written whole, or a terminal that takes nothing at all any more.
            sim.out.pop_front();
        }
        if (fds[1].revents & POLLIN) {
            const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                conns.push_back({c, {}});
        }
        for (std::size_t i = 0; i < conns.size();) {
            const pollfd& p = fds[2 + i];
            bool drop = false;
            // Hangup and error also lead to a read, and a result of 0 or -1 drops the connection.
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[1024];
                const ssize_t n = read(conns[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    drop = true;
                } else {
                    conns[i].in.append(buf, static_cast<std::size_t>(n));
                    std::size_t nl;
                    // Each complete line gets its own answer, in order. A trailing partial line
                    // waits in in for the rest.
                    while ((nl = conns[i].in.find('\n')) != std::string::npos) {
                        const std::string answer = sim.Control(conns[i].in.substr(0, nl)) + "\n";
                        conns[i].in.erase(0, nl + 1);
                        if (write(conns[i].fd, answer.data(), answer.size()) < 0)
                            drop = true;
                    }
                }
            }
            // Erasing the pollfd together with the connection keeps fds[2 + i] matched to conns[i]
            // for the rest of this pass.
            if (drop) {
                close(conns[i].fd);
                conns.erase(conns.begin() + static_cast<long>(i));
                fds.erase(fds.begin() + static_cast<long>(2 + i));
            } else {
                ++i;
            }
        }
    }
    // After quit, open connections are closed and the socket file is removed.
    for (auto& c : conns)
        close(c.fd);
    close(listener);
    unlink(control.c_str());
    return 0;
}

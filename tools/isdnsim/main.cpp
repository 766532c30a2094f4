// isdnsim: an ISDN exchange on loopback for libcapi20's remote-CAPI module, so
// that Mirla and its tests run without an ISDN card.
//
//   isdnsim --listen 127.0.0.1 --port 0 --port-file FILE --control SOCKET [--verbose]
//   isdnsim --control SOCKET COMMAND...      send one command, print the answer
//   isdnsim --control SOCKET --help          list the commands
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "controlclient.h"
#include "exchange.h"

namespace {

// Prints both the server and the client forms, then the exchange's own command list. main calls it
// for --help (exit 0) and when there are neither server options nor command words (exit 2).
void Usage()
{
    std::puts(
        "usage: isdnsim --listen ADDRESS --port PORT [--port-file FILE] [--control SOCKET] [--alert-time SECONDS]\n"
        "               [--verbose] [--stamp]\n"
        "       isdnsim --control SOCKET COMMAND...\n"
        "       isdnsim --control SOCKET --help\n\n"
        "Runs a simulated ISDN exchange for libcapi20's remote module (\"REMOTE rcapi ADDRESS PORT\" in\n"
        "~/.capi20rc). PORT 0 picks a free port, written to FILE. The control socket takes one command\n"
        "per line.\n"
        "An incoming call must be alerted or answered within 4 s (else the exchange clears it with \"no user\n"
        "responding\"); once alerted its caller waits SECONDS (default 180) for the answer, then clears it with\n"
        "\"no answer from user (user alerted)\".\n");
    std::puts(isdnsim::Exchange::Help().c_str());
}

// Sends one command line over the control socket and turns the outcome into an exit status: 2 when
// the socket can't be used, 1 when the answer doesn't begin with "OK", and 0 when it does.
int Client(const std::string& path, const std::string& command)
{
    std::string answer;
    switch (isdnsim::ControlCommand(path, command, answer)) {
    case isdnsim::ControlResult::PathTooLong:
        std::fprintf(stderr, "isdnsim: control path too long\n");
        return 2;
    case isdnsim::ControlResult::Unreachable:
        std::fprintf(stderr, "isdnsim: cannot reach %s: %s\n", path.c_str(), std::strerror(errno));
        return 2;
    // A failed write prints nothing here but still exits with 2.
    case isdnsim::ControlResult::WriteFailed:
        return 2;
    case isdnsim::ControlResult::Answered:
        break;
    }
    std::puts(answer.c_str());
    // rfind at position 0 only tests the prefix, so "OK 3" gives 0 and "ERR unknown" gives 1.
    return answer.rfind("OK", 0) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string address, portFile, control;
    int port = -1;
    bool verbose = false, help = false, stamp = false;
    double alertSeconds = 180;
    std::vector<std::string> rest;
    // Options may come in any order. Every word not recognised, including a command's words, goes
    // to rest, so "--control S status" and "status --control S" send the same command.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the following argument. An option that ends argv exits with 2 instead of
        // reading past the end.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "isdnsim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            out = argv[++i];
        };
        if (a == "--listen")
            value(address);
        else if (a == "--port") {
            std::string p;
            value(p);
            // atoi yields 0 for text that isn't a number, so "--port x" asks for a free port.
            port = std::atoi(p.c_str());
        } else if (a == "--port-file")
            value(portFile);
        else if (a == "--control")
            value(control);
        else if (a == "--alert-time") {
            std::string t;
            value(t);
            char* end = nullptr;
            alertSeconds = std::strtod(t.c_str(), &end);
            // Rejects empty text, trailing characters, zero, negatives, NaN (which fails the > 0
            // test) and anything above one day. For example, "1.5" passes and "2s" fails.
            if (end == t.c_str() || *end != '\0' || !(alertSeconds > 0) || alertSeconds > 86400) {
                std::fprintf(stderr, "isdnsim: --alert-time needs seconds above 0, up to 86400\n");
                return 2;
            }
        } else if (a == "--verbose")
            verbose = true;
        else if (a == "--stamp")
            stamp = true;
        else if (a == "--help" || a == "-h")
            help = true;
        else
            rest.push_back(a);
    }
    // Either --listen or a --port of 0 or more makes this the server. Otherwise the leftover words
    // form a client command.
    bool server = !address.empty() || port >= 0;
    if (help || (!server && rest.empty())) {
        Usage();
        return help ? 0 : 2;
    }
    if (!server) {
        if (control.empty()) {
            std::fprintf(stderr, "isdnsim: --control SOCKET is needed to send a command\n");
            return 2;
        }
        // File names are the client's: make them absolute before the simulator,
        // which may run in another folder, sees them.
        if (rest.size() >= 3 && (rest[0] == "play" || rest[0] == "record") && !rest[2].empty() && rest[2][0] != '/') {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd))
                rest[2] = std::string(cwd) + "/" + rest[2];
        }
        std::string command;
        for (auto& r : rest)
            command += (command.empty() ? "" : " ") + r;
        return Client(control, command);
    }
    if (address.empty())
        address = "127.0.0.1";
    if (port < 0)
        port = 0;
    isdnsim::Exchange ex;
    ex.SetVerbose(verbose);
    ex.SetStamp(stamp);
    // Converts seconds to milliseconds and truncates, so 0.0015 becomes 1 ms.
    ex.SetAlertTime(std::chrono::milliseconds(static_cast<long long>(alertSeconds * 1000)));
    std::string error;
    if (!ex.Listen(address, port, error)) {
        std::fprintf(stderr, "isdnsim: %s\n", error.c_str());
        return 2;
    }
    if (!control.empty() && !ex.ListenControl(control, error)) {
        std::fprintf(stderr, "isdnsim: %s\n", error.c_str());
        return 2;
    }
    if (!portFile.empty()) {
        // The port is written to a .tmp file and renamed over FILE, so a reader polling FILE sees
        // either no file or the whole number. The inner block closes the stream before the rename.
        std::string tmp = portFile + ".tmp";
        {
            std::ofstream f(tmp);
            f << ex.Port() << "\n";
        }
        std::rename(tmp.c_str(), portFile.c_str());
    }
    if (verbose)
        std::fprintf(stderr, "isdnsim: listening on %s:%d\n", address.c_str(), ex.Port());
    // A nonzero count of protocol violations makes the exit status 1, so a test run fails on them.
    return ex.Run() == 0 ? 0 : 1;
}

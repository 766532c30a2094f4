// Encode/decode rate of the library's message layer against libcapi20's own
// coder (capi_cmsg2message / capi_message2cmsg) on the same messages.
#include <capiutils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "icamessage.h"

using namespace cti;
using Clock = std::chrono::steady_clock;

namespace {

// Each timed closure adds a result here, which gives its encode or decode work an observable
// effect so that the work is not optimised away.
std::atomic<unsigned> g_sink{0};

// Best of ten rounds, ours and libcapi20's taking turns, so that other load on
// the machine weighs on both alike.
std::pair<double, double> NsPerPair(const std::function<void()>& a, const std::function<void()>& b, int n)
{
    // Untimed warm-up of n/10 pairs: with the default n of 1,000,000 that is 100,000 calls of each
    // closure before any round is measured.
    for (int i = 0; i < n / 10; ++i) {
        a();
        b();
    }
    double bestA = 1e30, bestB = 1e30;
    // This is at least 1, so an n below 10 still times one call per round, and the divisions below
    // are never by zero.
    int per = std::max(1, n / 10);
    for (int round = 0; round < 10; ++round) {
        auto t0 = Clock::now();
        for (int i = 0; i < per; ++i)
            a();
        auto t1 = Clock::now();
        for (int i = 0; i < per; ++i)
            b();
        auto t2 = Clock::now();
        // Nanoseconds per call, keeping the lowest over the ten rounds: 100,000 calls in 25 ms
        // give 250 ns.
        bestA = std::min(bestA, std::chrono::duration<double, std::nano>(t1 - t0).count() / per);
        bestB = std::min(bestB, std::chrono::duration<double, std::nano>(t2 - t1).count() / per);
    }
    return {bestA, bestB};
}

} // namespace

namespace {

const unsigned char kCalled[] = {8, 0x81, '0', '4', '0', '1', '2', '3', '4'};
const unsigned char kCalling[] = {6, 0x01, 0x80, '5', '5', '5', '1'};

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument makes atoi return 0, which skips the warm-up and times one call per
    // round.
    int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    struct Row {
        const char* name;
        double ours, theirs;
    };
    std::vector<Row> rows;
    uint8_t buf[kMessageBufferSize];
    // This receives libcapi20's CONNECT_REQ encoding, and its address is the data pointer of both
    // DATA_B3_REQ encodings.
    uint8_t lbuf[2048];

    // CONNECT_REQ
    {
        auto [ours, theirs] = NsPerPair(
            [&] {
                IcaOutMessage m(buf);
                m.SetHeader(1, CMD_CONNECT, SUB_REQ, 7, 1);
                m.CIPValue = 4;
                m.CalledPartyNumber = kCalled;
                m.CallingPartyNumber = kCalling;
                m.B1protocol = 1;
                m.B2protocol = 1;
                m.TrlMsg();
                g_sink += m.Length();
            },
            [&] {
                _cmsg c;
                // The same header as ours, given as CAPI's raw command and subcommand codes.
                capi_cmsg_header(&c, 1, 0x02, 0x80, 7, 1);
                c.CIPValue = 4;
                c.CalledPartyNumber = const_cast<unsigned char*>(kCalled);
                c.CallingPartyNumber = const_cast<unsigned char*>(kCalling);
                // CAPI_COMPOSE has libcapi20 build the B protocol and additional info structs from
                // their separate fields, as ours encodes them.
                c.BProtocol = CAPI_COMPOSE;
                c.B1protocol = 1;
                c.B2protocol = 1;
                c.AdditionalInfo = CAPI_COMPOSE;
                capi_cmsg2message(&c, lbuf);
                g_sink += lbuf[0];
            },
            n);
        rows.push_back({"encode CONNECT_REQ", ours, theirs});
    }
    // DATA_B3_REQ
    {
        auto [ours, theirs] = NsPerPair(
            [&] {
                IcaOutMessage m(buf);
                m.SetHeader(1, CMD_DATA_B3, SUB_REQ, 9, 0x10101);
                m.Data64 = reinterpret_cast<uintptr_t>(lbuf);
                m.DataLength = 256;
                m.DataHandle = 3;
                m.TrlMsg();
                g_sink += m.Length();
            },
            [&] {
                _cmsg c;
                capi_cmsg_header(&c, 1, 0x86, 0x80, 9, 0x10101);
                c.Data = lbuf;
                c.DataLength = 256;
                c.DataHandle = 3;
                c.Flags = 0;
                // libcapi20 writes its DATA_B3_REQ into buf here, because lbuf serves as the data
                // the message points at.
                capi_cmsg2message(&c, buf);
                g_sink += buf[0];
            },
            n);
        rows.push_back({"encode DATA_B3_REQ", ours, theirs});
    }
    // Messages to decode, encoded once by libcapi20.
    auto build = [&](std::function<void(_cmsg&)> fill) {
        _cmsg c;
        // The memset leaves every field that fill does not set at zero or null before encoding.
        std::memset(&c, 0, sizeof c);
        fill(c);
        std::vector<uint8_t> out(2048);
        capi_cmsg2message(&c, out.data());
        // The first two bytes are the message length, low byte first: 0x1A and 0x00 give 26. The
        // vector is trimmed to that length, so msg.size() passes the real length to IcaInMessage.
        out.resize(out[0] | (out[1] << 8));
        return out;
    };
    auto connectInd = build([](_cmsg& c) {
        capi_cmsg_header(&c, 1, 0x02, 0x82, 5, 0x101);
        c.CIPValue = 16;
        c.CalledPartyNumber = const_cast<unsigned char*>(kCalled);
        c.CallingPartyNumber = const_cast<unsigned char*>(kCalling);
        // CAPI_DEFAULT leaves the additional info struct empty in the encoded indication.
        c.AdditionalInfo = CAPI_DEFAULT;
    });
    auto dataInd = build([](_cmsg& c) {
        capi_cmsg_header(&c, 1, 0x86, 0x82, 5, 0x10101);
        c.DataLength = 256;
        c.DataHandle = 3;
    });
    auto discInd = build([](_cmsg& c) {
        capi_cmsg_header(&c, 1, 0x04, 0x82, 5, 0x101);
        c.Reason = 0x3490;
    });
    struct D {
        const char* name;
        std::vector<uint8_t>* msg;
    } decodes[] = {
        {"decode CONNECT_IND", &connectInd}, {"decode DATA_B3_IND", &dataInd}, {"decode DISCONNECT_IND", &discInd}};
    for (auto& d : decodes) {
        std::vector<uint8_t>& msg = *d.msg;
        auto [ours, theirs] = NsPerPair(
            [&] {
                IcaInMessage m(msg.data(), msg.size());
                m.TrlMsg();
                g_sink += m.Position + m.CIPValue;
            },
            [&] {
                _cmsg c;
                capi_message2cmsg(&c, msg.data());
                // c.l and c.CIPValue take the place of Position and CIPValue so that both decoders
                // feed the sink alike.
                g_sink += c.l + c.CIPValue;
            },
            n);
        rows.push_back({d.name, ours, theirs});
    }
    std::printf("%-24s %14s %14s %8s\n", "message", "cti ns/msg", "libcapi20 ns", "ratio");
    for (auto& r : rows)
        std::printf("%-24s %14.1f %14.1f %8.2f\n", r.name, r.ours, r.theirs, r.ours / r.theirs);
    return 0;
}

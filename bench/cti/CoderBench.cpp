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

#include "IcaMessage.h"

using namespace cti;
using Clock = std::chrono::steady_clock;

namespace {

// Every timed lambda adds a length or field into this atomic, so the encoding and decoding work
// has an observable result.
std::atomic<unsigned> g_sink{0};

// Best of five rounds, so that other load on the machine counts less.
double NsPer(const std::function<void()>& fn, int n) {
  // Warm-up of n / 10 untimed calls, then five rounds of n / 5 calls each; the lowest average per
  // call in ns is kept. With n = 1000000 that is 100000 warm-up calls and rounds of 200000.
  for (int i = 0; i < n / 10; ++i) fn();
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    auto t0 = Clock::now();
    for (int i = 0; i < n / 5; ++i) fn();
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / (n / 5));
  }
  return best;
}

// The first byte of each array equals the count of bytes after it: 8 and 6.
const unsigned char kCalled[] = {8, 0x81, '0', '4', '0', '1', '2', '3', '4'};
const unsigned char kCalling[] = {6, 0x01, 0x80, '5', '5', '5', '1'};

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  struct Row {
    const char* name;
    double ours, theirs;
  };
  std::vector<Row> rows;
  // buf receives the library's encodings. lbuf receives libcapi20's output and also serves as the
  // payload pointer in the data messages.
  uint8_t buf[kMessageBufferSize];
  uint8_t lbuf[2048];

  // CONNECT_REQ
  {
    // A new IcaOutMessage is built and encoded on every call, header included.
    double ours = NsPer([&] {
      IcaOutMessage m(buf);
      m.SetHeader(1, CMD_CONNECT, SUB_REQ, 7, 1);
      m.CIPValue = 4;
      m.CalledPartyNumber = kCalled;
      m.CallingPartyNumber = kCalling;
      m.B1protocol = 1;
      m.B2protocol = 1;
      m.TrlMsg();
      g_sink += m.Length();
    }, n);
    // The same fields are set in a _cmsg and encoded by capi_cmsg2message. The first byte of the
    // result feeds the sink.
    double theirs = NsPer([&] {
      _cmsg c;
      capi_cmsg_header(&c, 1, 0x02, 0x80, 7, 1);
      c.CIPValue = 4;
      c.CalledPartyNumber = const_cast<unsigned char*>(kCalled);
      c.CallingPartyNumber = const_cast<unsigned char*>(kCalling);
      c.BProtocol = CAPI_COMPOSE;
      c.B1protocol = 1;
      c.B2protocol = 1;
      c.AdditionalInfo = CAPI_COMPOSE;
      capi_cmsg2message(&c, lbuf);
      g_sink += lbuf[0];
    }, n);
    rows.push_back({"encode CONNECT_REQ", ours, theirs});
  }
  // DATA_B3_REQ
  {
    double ours = NsPer([&] {
      IcaOutMessage m(buf);
      m.SetHeader(1, CMD_DATA_B3, SUB_REQ, 9, 0x10101);
      // The payload address is passed as an integer in Data64.
      m.Data64 = reinterpret_cast<uintptr_t>(lbuf);
      m.DataLength = 256;
      m.DataHandle = 3;
      m.TrlMsg();
      g_sink += m.Length();
    }, n);
    double theirs = NsPer([&] {
      _cmsg c;
      capi_cmsg_header(&c, 1, 0x86, 0x80, 9, 0x10101);
      c.Data = lbuf;
      c.DataLength = 256;
      c.DataHandle = 3;
      c.Flags = 0;
      capi_cmsg2message(&c, buf);
      g_sink += buf[0];
    }, n);
    rows.push_back({"encode DATA_B3_REQ", ours, theirs});
  }
  // Messages to decode, encoded once by libcapi20.
  auto build = [&](std::function<void(_cmsg&)> fill) {
    _cmsg c;
    std::memset(&c, 0, sizeof c);
    fill(c);
    std::vector<uint8_t> out(2048);
    capi_cmsg2message(&c, out.data());
    out.resize(out[0] | (out[1] << 8));
    return out;
  };
  auto connectInd = build([](_cmsg& c) {
    capi_cmsg_header(&c, 1, 0x02, 0x82, 5, 0x101);
    c.CIPValue = 16;
    c.CalledPartyNumber = const_cast<unsigned char*>(kCalled);
    c.CallingPartyNumber = const_cast<unsigned char*>(kCalling);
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
  } decodes[] = {{"decode CONNECT_IND", &connectInd}, {"decode DATA_B3_IND", &dataInd}, {"decode DISCONNECT_IND", &discInd}};
  for (auto& d : decodes) {
    std::vector<uint8_t>& msg = *d.msg;
    // Both decoders read the same bytes. The library's decoder is given the buffer and its size,
    // libcapi20's only the buffer.
    double ours = NsPer([&] {
      IcaInMessage m(msg.data(), msg.size());
      m.TrlMsg();
      g_sink += m.Position + m.CIPValue;
    }, n);
    double theirs = NsPer([&] {
      _cmsg c;
      capi_message2cmsg(&c, msg.data());
      g_sink += c.l + c.CIPValue;
    }, n);
    rows.push_back({d.name, ours, theirs});
  }
  std::printf("%-24s %14s %14s %8s\n", "message", "cti ns/msg", "libcapi20 ns", "ratio");
  // A ratio above 1 means the library took longer per message than libcapi20.
  for (auto& r : rows) std::printf("%-24s %14.1f %14.1f %8.2f\n", r.name, r.ours, r.theirs, r.ours / r.theirs);
  return 0;
}

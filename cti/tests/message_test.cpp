// The CAPI message layer, the trace's texts and the support routines.
#include <gtest/gtest.h>

#include <capiutils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <sstream>
#include <vector>

#include "ctitrace.h"
#include "icamessage.h"
#include "xfile.h"

using namespace cti;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs TrlMsg to serialise the message's fields into `buf` and copies the first Length() bytes out
// of `buf`, not out of the message. The message must therefore have been built on this same `buf`,
// or the copy holds stale bytes.
Bytes Encode(IcaOutMessage& m, uint8_t* buf)
{
    m.TrlMsg();
    return Bytes(buf, buf + m.Length());
}

// Lays out the 8-byte message header in little-endian order: total length word, application word,
// command byte, subcommand byte, message number word. For example, Header(12, 7, 0x04, 0x83,
// 0x1234) gives 0C 00 07 00 04 83 34 12.
Bytes Header(uint16_t len, uint16_t appl, uint8_t cmd, uint8_t sub, uint16_t num)
{
    return {uint8_t(len), uint8_t(len >> 8), uint8_t(appl),    uint8_t(appl >> 8), cmd,
            sub,          uint8_t(num),      uint8_t(num >> 8)};
}

// Joins the byte pieces in the given order, so an expected message reads as header followed by one
// piece per parameter.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes r;
    for (auto& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

TEST(MessageEncode, FixedExamples)
{
    uint8_t buf[kMessageBufferSize];
    {
        IcaOutMessage m(buf);
        m.SetHeader(7, CMD_DISCONNECT, SUB_RESP, 0x1234, 0x0201);
        // A DISCONNECT_RESP carries only its address dword: 8 + 4 = 12 bytes. The address 0x0201
        // goes out little-endian as 01 02 00 00.
        EXPECT_EQ(Encode(m, buf), Cat({Header(12, 7, 0x04, 0x83, 0x1234), {0x01, 0x02, 0, 0}}));
    }
    {
        IcaOutMessage m(buf);
        m.SetHeader(7, CMD_ALERT, SUB_REQ, 0, 0x0101);
        // After the address comes a composite of four empty members: its length byte 4 and four
        // zero bytes. That gives 8 + 4 + 5 = 17.
        EXPECT_EQ(Encode(m, buf), Cat({Header(17, 7, 0x01, 0x80, 0), {0x01, 0x01, 0, 0}, {0x04, 0, 0, 0, 0}}));
    }
    {
        IcaOutMessage m(buf);
        m.SetHeader(3, CMD_CONNECT, SUB_REQ, 1, 1);
        m.CIPValue = 4;
        m.SetCalledNumber("123", 0x80);
        m.SetCallingNumber("", 0x00, 0x80);
        m.B1protocol = 1;
        m.B2protocol = 1;
        m.B3protocol = 0;
        // Controller dword 1, CIP word 4, and the called number (length 4: octet 0x80 plus "123").
        // The calling number has length 2: its two octets and no digits. Then come two empty
        // structures and the BProtocol composite of length 9, holding three protocol words and
        // three empty configurations. Three more empty structures follow, then the four-member
        // AdditionalInfo composite: 34 bytes in all.
        Bytes body = {1, 0, 0, 0, 4, 0, 4, 0x80, '1', '2', '3', 2, 0, 0x80, 0, 0, 9,
                      1, 0, 1, 0, 0, 0, 0, 0,    0,   0,   0,   0, 4, 0,    0, 0, 0};
        // The header's length counts the header itself: 8 + 34 = 42 here.
        EXPECT_EQ(Encode(m, buf), Cat({Header(static_cast<uint16_t>(8 + body.size()), 3, 0x02, 0x80, 1), body}));
    }
}

TEST(MessageEncode, LongStructuresAndComposites)
{
    uint8_t buf[kMessageBufferSize];
    // Content longer than 254 bytes takes the 0xFF escape and a little-endian word. 0x012C is 300
    // content bytes, so the structure is 3 + 300 = 303 bytes.
    Bytes big = {0xFF, 0x2C, 0x01};
    big.resize(303, 'x');
    IcaOutMessage m(buf);
    // CONNECT_B3_REQ carries its address dword and then NCPI. The structure therefore starts at
    // offset 8 + 4 = 12, which the checks below rely on.
    m.SetHeader(1, CMD_CONNECT_B3, SUB_REQ, 0, 0x10101);
    m.NCPI = big.data();
    Bytes out = Encode(m, buf);
    ASSERT_EQ(out.size(), 12u + 303u);
    EXPECT_EQ(Bytes(out.begin() + 12, out.end()), big);

    // A composite whose content reaches 255 bytes gets the three-byte head.
    Bytes user = {250};
    // 250 content bytes plus their length byte make a 251-byte user-user data structure.
    user.resize(251, 'u');
    IcaOutMessage a(buf);
    a.SetHeader(1, CMD_ALERT, SUB_REQ, 0, 0x101);
    a.Useruserdata = user.data();
    Bytes alert = Encode(a, buf);
    // content: empty B channel info + empty keypad + 251 + empty facility = 254 -> one byte head
    EXPECT_EQ(alert[12], 254);
    // One content byte more raises the composite's content from 254 to 255. That no longer fits a
    // one-byte head.
    Bytes user2 = {251};
    user2.resize(252, 'u');
    IcaOutMessage b(buf);
    b.SetHeader(1, CMD_ALERT, SUB_REQ, 0, 0x101);
    b.Useruserdata = user2.data();
    Bytes alert2 = Encode(b, buf);
    // 12 bytes of header and address, the 3-byte escaped head (0xFF, then the word 255), then 255
    // bytes of content.
    ASSERT_EQ(alert2.size(), 12u + 3u + 255u);
    EXPECT_EQ(alert2[12], 0xFF);
    EXPECT_EQ(alert2[13] | (alert2[14] << 8), 255);
    // Offset 17 is 12 + 3 head bytes + the two empty structures before it. It holds the user-user
    // data's own length byte.
    EXPECT_EQ(alert2[17], 251);
}

TEST(MessageEncode, NeverWritesPastTheBuffer)
{
    // Bytes past kMessageBufferSize are preset to 0xA5. Any byte the encoder writes beyond its
    // buffer changes one of them and fails the loop below.
    std::vector<uint8_t> guard(kMessageBufferSize + 64, 0xA5);
    Bytes big = {0xFF, 0x00, 0x09}; // 2304 bytes of content
    big.resize(3 + 2304, 'y');
    IcaOutMessage m(guard.data());
    m.SetHeader(1, CMD_CONNECT_B3, SUB_REQ, 0, 1);
    m.NCPI = big.data();
    m.TrlMsg();
    // The encoder stops and reports Overflow rather than writing on when the message does not fit.
    EXPECT_TRUE(m.Overflow());
    for (std::size_t i = kMessageBufferSize; i < guard.size(); ++i)
        ASSERT_EQ(guard[i], 0xA5);
}

// libcapi20's own decoder reads what ours encodes.
TEST(MessageEncode, ReadBackByLibcapi20)
{
    uint8_t buf[kMessageBufferSize];
    IcaOutMessage m(buf);
    m.SetHeader(5, CMD_CONNECT, SUB_REQ, 0x42, 1);
    m.CIPValue = 16;
    m.SetCalledNumber("0401234", 0x81);
    m.SetCallingNumber("5551", 0x01, 0x80);
    m.B1protocol = 1;
    m.B2protocol = 1;
    m.TrlMsg();
    _cmsg c;
    // The struct is zeroed first, so any member libcapi20 leaves unset compares as zero or null.
    std::memset(&c, 0, sizeof c);
    capi_message2cmsg(&c, buf);
    EXPECT_EQ(c.Command, 0x02);
    EXPECT_EQ(c.Subcommand, 0x80);
    EXPECT_EQ(c.Messagenumber, 0x42);
    EXPECT_EQ(c.adr.adrController, 1u);
    EXPECT_EQ(c.CIPValue, 16);
    ASSERT_NE(c.CalledPartyNumber, nullptr);
    // libcapi20 points at the whole structure: length byte, type octet, then digits. The digits
    // therefore start at +2 and number length − 1, which is 8 − 1 = 7 here.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.CalledPartyNumber) + 2, c.CalledPartyNumber[0] - 1), "0401234");
    EXPECT_EQ(c.B1protocol, 1);
    EXPECT_EQ(c.B2protocol, 1);
}

TEST(MessageDecode, ConnectIndicationNumbersAndComposite)
{
    // Address 0x0101, CIP 16, called number of length 5 (octet 0x81 plus "5551") and calling
    // number of length 6 (octets 0x01 0x80 plus "0301"). Six empty structures follow.
    Bytes body = {0x01, 0x01, 0,   0,   16,  0,   5, 0x81, '5', '5', '5', '1', 6,
                  0x01, 0x80, '0', '3', '0', '1', 0, 0,    0,   0,   0,   0};
    Bytes msg = Cat({Header(static_cast<uint16_t>(8 + body.size()), 2, 0x02, 0x82, 9), body});
    IcaInMessage m(msg.data(), msg.size());
    m.TrlMsg();
    EXPECT_FALSE(m.Malformed());
    EXPECT_EQ(m.Address, 0x101u);
    EXPECT_EQ(m.CIPValue, 16);
    EXPECT_EQ(m.CalledDigits(), "5551");
    EXPECT_EQ(m.CallingDigits(), "0301");
    EXPECT_EQ(m.CalledOctet(), 0x81);
    EXPECT_EQ(m.CallingOctet1(), 0x01);
    EXPECT_EQ(m.CallingOctet2(), 0x80);
    EXPECT_EQ(m.AdditionalInfo, 1); // a single 0 byte: empty composite
    // An empty composite leaves its members' pointers null.
    EXPECT_EQ(m.BChannelinformation, nullptr);
    // Position ending at the message size shows every byte was consumed, no more.
    EXPECT_EQ(m.Position, static_cast<int32_t>(msg.size()));
}

TEST(MessageDecode, NumberEdgeCases)
{
    struct Case {
        Bytes called, calling;
        std::string calledDigits, callingDigits;
        uint8_t calledOctet, o1, o2;
    };
    // Cases: an empty called structure gives no digits and octet 0; a calling structure holding
    // one octet reads its second octet as 0; and a called number with 23 digits is expected back
    // with only its first 19.
    std::vector<Case> cases = {
        {{0}, {2, 0x01, 0x80}, "", "", 0, 0x01, 0x80},
        {{1, 0x81}, {1, 0x21}, "", "", 0x81, 0x21, 0},
        {{24,  0x80, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1',
          '2', '3',  '4', '5', '6', '7', '8', '9', '0', '1', '2', '3'},
         {3, 0, 0x80, '7'},
         "1234567890123456789",
         "7",
         0x80,
         0,
         0x80},
    };
    for (auto& c : cases) {
        // Address 0x0101 and CIP 4, then the case's two number structures, then six empty
        // structures.
        Bytes body = Cat({{1, 1, 0, 0, 4, 0}, c.called, c.calling, {0, 0, 0, 0, 0, 0}});
        Bytes msg = Cat({Header(static_cast<uint16_t>(8 + body.size()), 2, 0x02, 0x82, 9), body});
        IcaInMessage m(msg.data(), msg.size());
        m.TrlMsg();
        EXPECT_EQ(m.CalledDigits(), c.calledDigits);
        EXPECT_EQ(m.CallingDigits(), c.callingDigits);
        EXPECT_EQ(m.CalledOctet(), c.calledOctet);
        EXPECT_EQ(m.CallingOctet1(), c.o1);
        EXPECT_EQ(m.CallingOctet2(), c.o2);
    }
}

TEST(MessageDecode, ManufacturerIndicationIsHeaderOnly)
{
    // The header claims 20 bytes and 12 follow, yet the decoder reads no parameters for command
    // 0xFF. ParameterList stays null and Address and ManuID stay 0.
    Bytes msg = Cat({Header(20, 2, 0xFF, 0x82, 3), {1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}});
    IcaInMessage m(msg.data(), msg.size());
    m.TrlMsg();
    EXPECT_EQ(m.Command, 0xFF);
    EXPECT_EQ(m.ParameterList, nullptr);
    EXPECT_EQ(m.Address, 0u);
    EXPECT_EQ(m.ManuID, 0u);
    EXPECT_STREQ(MessageName(MessageIndex(0xFF, 0x82)), "");
}

TEST(MessageDecode, TruncatedAndLyingMessagesStayInBounds)
{
    // A CONNECT_IND whose called number claims 200 bytes and whose header
    // claims more than there is.
    Bytes body = {1, 1, 0, 0, 4, 0, 200, 0x81, '1'};
    // The header claims 400 bytes and the called number claims 200, but only 17 bytes exist in
    // all.
    Bytes msg = Cat({Header(400, 2, 0x02, 0x82, 9), body});
    IcaInMessage m(msg.data(), msg.size());
    m.TrlMsg();
    EXPECT_TRUE(m.Malformed());
    // The decoder leaves the pointer null rather than aiming it at a structure that runs past the
    // buffer.
    EXPECT_EQ(m.CalledPartyNumber, nullptr);
    EXPECT_EQ(m.CalledDigits(), "");
    EXPECT_LE(m.Position, static_cast<int32_t>(msg.size()));

    // Every prefix from 0 to 11 bytes is shorter than header plus address. Position must still
    // never pass the bytes given.
    for (std::size_t cut = 0; cut < 12; ++cut) {
        Bytes part(msg.begin(), msg.begin() + static_cast<long>(cut));
        IcaInMessage p(part.data(), part.size());
        p.TrlMsg();
        EXPECT_LE(p.Position, static_cast<int32_t>(part.size()));
    }
}

TEST(MessageDecode, CutFixedSizeParametersReadAsZero)
{
    // A DISCONNECT_IND (address, reason) whose reason word has one byte only,
    // then one whose address dword is cut: the cut member reads as zero, the
    // message counts as malformed, and what came before stays decoded.
    Bytes msg = Cat({Header(14, 1, 0x04, 0x82, 3), {0x01, 0x02, 0x00, 0x00}, {0x34}});
    IcaInMessage m(msg.data(), msg.size());
    // The preset value shows whether the decoder zeroes a cut member or merely leaves it
    // untouched.
    m.Reason = 0x5555;
    m.TrlMsg();
    EXPECT_TRUE(m.Malformed());
    EXPECT_EQ(m.Address, 0x0201u);
    EXPECT_EQ(m.Reason, 0);
    EXPECT_LE(m.Position, static_cast<int32_t>(msg.size()));

    Bytes cut = Cat({Header(14, 1, 0x04, 0x82, 3), {0x01, 0x02, 0x03}});
    IcaInMessage c(cut.data(), cut.size());
    c.Address = 0x55555555;
    c.TrlMsg();
    EXPECT_TRUE(c.Malformed());
    EXPECT_EQ(c.Address, 0u);

    // With both reason bytes present, 0x34 0x12 reads as 0x1234 and the message is no longer
    // malformed.
    Bytes whole = Cat({Header(14, 1, 0x04, 0x82, 3), {0x01, 0x02, 0x00, 0x00}, {0x34, 0x12}});
    IcaInMessage w(whole.data(), whole.size());
    w.TrlMsg();
    EXPECT_FALSE(w.Malformed());
    EXPECT_EQ(w.Address, 0x0201u);
    EXPECT_EQ(w.Reason, 0x1234);
}

TEST(MessageDecode, DataAddressFromTheWideField)
{
    // DATA_B3_IND of length 30: NCCI, a zero 32-bit data pointer, data length 0x0100 = 256, handle
    // 7, flags 0, and a 64-bit pointer sent little-endian.
    Bytes msg = Cat({Header(30, 1, 0x86, 0x82, 4),
                     {1, 1, 1, 0},
                     {0, 0, 0, 0},
                     {0x00, 0x01},
                     {7, 0},
                     {0, 0},
                     {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}});
    IcaInMessage m(msg.data(), msg.size());
    m.TrlMsg();
    EXPECT_EQ(m.DataLength, 256);
    EXPECT_EQ(m.DataHandle, 7);
    EXPECT_EQ(m.Data64, 0x1122334455667788ull);
}

// Which frames libcapi20's remote module can take, by their head as a peek
// sees it: the edges of its stack buffer and of the receive buffer a short
// DATA_B3_IND's block is moved into.
TEST(FrameHead, FitsTheModulesBuffers)
{
    // A frame of `frame` bytes holding a message of `command`/`sub` whose own
    // length is `length` and whose data length is `data`.
    auto head = [](std::size_t frame, uint8_t command, uint8_t sub, uint16_t length, uint16_t data) {
        // Frame head: two big-endian bytes give the frame length, counting themselves. The message
        // follows from offset 2: its length word at 2–3, command at 2+4, subcommand at 2+5, and
        // the data length word at 2+16.
        Bytes h(kFrameHeadBytes, 0);
        h[0] = uint8_t(frame >> 8);
        h[1] = uint8_t(frame);
        h[2] = uint8_t(length);
        h[3] = uint8_t(length >> 8);
        h[6] = command;
        h[7] = sub;
        h[2 + 16] = uint8_t(data);
        h[2 + 17] = uint8_t(data >> 8);
        return h;
    };
    // Several cases below are set relative to this size.
    const std::size_t buffer = ReceiveBufferSize(2048);
    const struct {
        const char* name;
        Bytes head;
        std::size_t peeked; // 0: min(frame, kFrameHeadBytes)
        bool fits;
    } cases[] = {
        {"CONNECT_IND", head(40, 0x02, 0x82, 38, 0), 0, true},
        {"largest frame", head(2 + kModuleFrameBytes, 0x02, 0x82, 38, 0), 0, true},
        {"one byte more", head(2 + kModuleFrameBytes + 1, 0x02, 0x82, 38, 0), 0, false},
        {"largest length", head(0xFFFF, 0x02, 0x82, 38, 0), 0, false},
        {"length zero", head(0, 0x02, 0x82, 38, 0), 2, false},
        {"no message header", head(2 + 7, 0x02, 0x82, 7, 0), 0, false},
        {"head not all there", head(40, 0x02, 0x82, 38, 0), 5, false},
        {"DATA_B3_IND 64-bit form", head(2 + 30 + 2048, 0x86, 0x82, 30, 60000), 0, true},
        {"short DATA_B3_IND, block fits", head(2 + 22 + 100, 0x86, 0x82, 22, uint16_t(buffer - 30)), 0, true},
        {"short DATA_B3_IND, block one over", head(2 + 22 + 100, 0x86, 0x82, 22, uint16_t(buffer - 29)), 0, false},
        {"DATA_B3_IND without its DataHandle", head(2 + 18, 0x86, 0x82, 18, 0), 0, false},
        {"DATA_B3_CONF with a large word there", head(2 + 14, 0x86, 0x81, 14, 60000), 0, true},
    };
    for (const auto& c : cases) {
        // The frame length is read back big-endian, as the head stores it.
        const std::size_t frame = (std::size_t{c.head[0]} << 8) | c.head[1];
        // Most cases peek min(frame, kFrameHeadBytes) bytes. The zero-length frame and the "head
        // not all there" case override this to imitate a short peek.
        const std::size_t n = c.peeked ? c.peeked : std::min(frame, kFrameHeadBytes);
        EXPECT_EQ(FrameHeadFits(c.head.data(), n, buffer), c.fits) << c.name;
    }
}

TEST(MessageTables, NamesAndIndex)
{
    // A command/subcommand pair maps to a single table index; the name lookup goes through it.
    EXPECT_EQ(MessageIndex(0x86, 0x82), 51);
    EXPECT_STREQ(MessageName(MessageIndex(0x86, 0x82)), "DATA_B3_IND");
    EXPECT_STREQ(MessageName(MessageIndex(0x41, 0x80)), "SELECT_B_PROTOCOL_REQ");
    EXPECT_STREQ(MessageName(24), "MANUFACTURER_REQ");
    // Unknown codes yield a fixed error text, never null.
    EXPECT_STREQ(Decode_Command(0x99), "Error: Command undefined in function Decode_Command");
    EXPECT_STREQ(Decode_Sub(0x84), "Error: Subcommand undefined in function Decode_Sub");
    EXPECT_STREQ(InfoText(0x2002), "Illegal Controller / PLCI / NCCI");
    EXPECT_STREQ(InfoText(0x110A), "Controller does not support external equipment");
    EXPECT_STREQ(InfoText(0), "No additional information");
    // 0x3480 gets the same text as 0.
    EXPECT_STREQ(InfoText(0x3480), "No additional information");
}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named by process id, so concurrent test processes do not share trace
        // files.
        dir = std::filesystem::temp_directory_path() / ("mirla-trace-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        // Trace state belongs to the process. Closing it here keeps a test that failed mid-way
        // from leaving a trace open for the next test.
        TraceClose();
        std::filesystem::remove_all(dir);
    }
    std::string Read(const std::string& name)
    {
        std::ifstream f(dir / name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::filesystem::path dir;
};

TEST_F(TraceTest, FileNameTakesTheLastDot)
{
    EXPECT_EQ(TraceFileName("/a/Ctilog.txt"), "/a/Ctilog.txt");
    // Everything after the last dot is replaced with ".txt", even when that dot sits in a folder
    // name; a name with no dot gets ".txt" appended.
    EXPECT_EQ(TraceFileName("/a/prog.dir/log"), "/a/prog.txt");
    EXPECT_EQ(TraceFileName("/a/log"), "/a/log.txt");
    // An open that fails returns 0 and leaves the level at 0.
    EXPECT_EQ(TraceOpen((dir / "nodir" / "x.txt").c_str(), 1), 0);
    EXPECT_EQ(TraceLevel(), 0);
}

// A trace file that is a FIFO (with or without a reader) or a device is not
// opened, and the open returns at once: the trace stays off.
TEST_F(TraceTest, TraceThatIsNoRegularFileStaysOff)
{
    const std::string fifo = (dir / "Ctilog.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = (dir / "Device.txt").string();
    // A link to /dev/null gives a path that resolves to a device rather than a regular file.
    ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "FIFO with a reader" : "FIFO");
        // A non-blocking read end gives the FIFO a reader without blocking this thread.
        const int in = reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        // TraceOpen runs on another thread so that an open that blocks is detected. Opening a
        // reader below releases it, and the test can then finish.
        auto opened = std::async(std::launch::async, [&] { return TraceOpen(fifo.c_str(), 1); });
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits for a reader";
            const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            opened.wait();
            ::close(release);
        }
        EXPECT_EQ(opened.get(), 0);
        EXPECT_EQ(TraceLevel(), 0);
        TraceClose();
        if (in >= 0) {
            char buf[64];
            // A result of 0 or −1 means the reader received nothing: the trace wrote no bytes.
            EXPECT_LE(::read(in, buf, sizeof buf), 0);
            ::close(in);
        }
    }
    EXPECT_EQ(TraceOpen(device.c_str(), 1), 0);
    // A regular file in the same folder opens, and TraceOpen returns 1.
    EXPECT_EQ(TraceOpen((dir / "Trace.txt").c_str(), 1), 1);
}

TEST_F(TraceTest, MessageBlocksAndLevelTwo)
{
    ASSERT_EQ(TraceOpen((dir / "Ctilog.txt").c_str(), 2), 1);
    uint8_t buf[kMessageBufferSize];
    IcaOutMessage d(buf);
    d.SetHeader(1, CMD_DATA_B3, SUB_RESP, 5, 0x10101);
    d.DataHandle = 3;
    d.TrlMsg();
    TraceMessage(buf, d.Length());
    Bytes disc = Cat({Header(14, 1, 0x04, 0x82, 6), {1, 1, 0, 0}, {0x90, 0x34}});
    TraceMessage(disc.data(), disc.size());
    Bytes conf = Cat({Header(14, 1, 0x02, 0x81, 7), {1, 0, 0, 0}, {0x02, 0x20}});
    TraceMessage(conf.data(), conf.size());
    Bytes listen = Cat({Header(14, 1, 0x05, 0x81, 8), {1, 0, 0, 0}, {0, 0}});
    TraceMessage(listen.data(), listen.size());
    TraceClose();
    std::string t = Read("Ctilog.txt");
    // At level 2 the trace leaves DATA_B3_RESP out entirely.
    EXPECT_EQ(t.find("DATA_B3_RESP"), std::string::npos);
    EXPECT_NE(t.find("\nDISCONNECT_IND             ID=001 #0x0006 LEN=0014 <"), std::string::npos) << t;
    // The reason bytes 0x90 0x34 are read little-endian as 0x3490 and followed by their text line.
    EXPECT_NE(t.find("  Controller/PLCI/NCCI            = 0x101\n  Reason                          = 0x3490\n"
                     "Reason 0x3490: Normal call clearing\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("Info 0x2002: Illegal Controller / PLCI / NCCI\n"), std::string::npos);
    std::size_t l = t.find("LISTEN_CONF");
    ASSERT_NE(l, std::string::npos);
    // LISTEN_CONF carries info 0, and no "Info" line follows its header.
    EXPECT_EQ(t.find("Info 0x", l), std::string::npos);
}

TEST_F(TraceTest, StructureContentAndComposites)
{
    ASSERT_EQ(TraceOpen((dir / "Ctilog.txt").c_str(), 1), 1);
    uint8_t buf[kMessageBufferSize];
    IcaOutMessage m(buf);
    m.SetHeader(1, CMD_CONNECT, SUB_REQ, 1, 1);
    m.SetCalledNumber("123", 0x81);
    m.SetCallingNumber("", 0x00, 0x80);
    m.TrlMsg();
    TraceMessage(buf, m.Length());
    TraceClose();
    std::string t = Read("Ctilog.txt");
    // A structure prints its octets in hex inside angle brackets, then its digits as text.
    EXPECT_NE(t.find("  CalledPartyNumber               = <81>123\n"), std::string::npos) << t;
    EXPECT_NE(t.find("  CallingPartyNumber              = <00 80>\n"), std::string::npos);
    EXPECT_NE(t.find("  CalledPartySubaddress           = default\n"), std::string::npos);
    // A composite's name stands alone; its members are indented one more and
    // their " = " stays in the same column.
    char expect[256];
    // Names are indented 2 and padded to 31, members indented 3 and padded to 30. Both therefore
    // place " = " at column 33.
    std::snprintf(expect, sizeof expect, "  %-31s\n   %-30s = 0x0\n", "BProtocol", "B1protocol");
    EXPECT_NE(t.find(expect), std::string::npos) << t;
    std::snprintf(expect, sizeof expect, "  %-31s\n   %-30s = default\n", "AdditionalInfo", "BChannelinformation");
    EXPECT_NE(t.find(expect), std::string::npos);
}

// The debugger output reaches no terminal: without a debugger attached
// (as here) standard error gets nothing, whichever target asks for it;
// the file gets its line.
TEST(XFileTest, DebuggerLinesStayOffTheTerminal)
{
    char errName[] = "/tmp/xfile-stderr-XXXXXX";
    const int err = ::mkstemp(errName);
    ASSERT_GE(err, 0);
    char logName[] = "/tmp/xfile-log-XXXXXX";
    const int logFd = ::mkstemp(logName);
    ASSERT_GE(logFd, 0);
    ::close(logFd);
    std::fflush(stderr);
    const int saved = ::dup(2);
    // Standard error is redirected into a temporary file, so any byte written to it shows as a
    // nonzero size.
    ASSERT_EQ(::dup2(err, 2), 2);
    DebugLine("Now Connected\n");
    {
        XFile f;
        ASSERT_EQ(f.OpenForWrite(logName), 0);
        f.WriteLogLine("both", 2);
        // Level 1 goes to the debugger only, so it must reach neither the file nor standard error;
        // level 2 must reach the file.
        f.WriteLogLine("debugger", 1);
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    struct stat st { };
    EXPECT_EQ(::fstat(err, &st), 0);
    EXPECT_EQ(st.st_size, 0) << "written to standard error";
    ::close(err);
    ::unlink(errName);
    std::ifstream log(logName);
    const std::string written((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("both"), std::string::npos);
    EXPECT_EQ(written.find("debugger"), std::string::npos);
    ::unlink(logName);
}

TEST(XFileTest, LogLineAndFileErrors)
{
    // 3723456 ms is 1 h, 2 min, 3 s and 456 ms. Hundredths are truncated to 45. Hours are not
    // limited to two digits, as the 100-hour line shows.
    EXPECT_EQ(XFile::FormatLogLine(3723456, "x"), "<01:02:03:45>  x\n");
    EXPECT_EQ(XFile::FormatLogLine(100L * 3600000, "y"), "<100:00:00:00>  y\n");
    XFile f;
    int32_t size = 0;
    // On a file never opened, GetSize and Read return −1, Read sets `done` to 0, and Close returns
    // 0.
    EXPECT_EQ(f.GetSize(&size), -1);
    uint32_t done = 1;
    char c;
    EXPECT_EQ(f.Read(&c, 1, &done), -1);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.OpenForRead("/nonexistent/file"), -1);
}

} // namespace

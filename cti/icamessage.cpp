/*
 * Translates CAPI 2.0 messages between their byte form and the CapiParams members of IcaMessage,
 * driven by tables. kParamTable gives each parameter's name, wire type and member offset.
 * kMessages maps a message's index from MessageIndex to the list of parameters it carries; in that
 * list a composite entry is followed by its own members and an end entry. IcaInMessage::TrlMsg
 * reads the 8-byte header and walks that list with DecodeList, keeping pointers into the input for
 * structures and marking the message malformed instead of reading past its bytes.
 * IcaOutMessage::TrlMsg walks the same list with EncodeList and writes the header, with the total
 * length, last. The free functions check received frames and buffer sizes.
 */
#include "icamessage.h"

#include <algorithm>
#include <cstring>

#include "ctitrace.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the coder copies little-endian members as they are");

namespace cti {
namespace {

// Byte offset of a CapiParams member; the coder reads and writes each parameter at this offset
// from the CapiParams part of the message.
#define M(member) static_cast<int16_t>(offsetof(CapiParams, member))

} // namespace

// Indexed by parameter number: name, wire type (fixed width, length-prefixed struct, composite or
// end) and member offset. The kEnd entries with offset -1 carry no member; a list byte that
// selects one of them closes a list or a composite.
const ParamInfo kParamTable[P_Count + 1] = {
    {"", kEnd, -1},
    {"", kEnd, -1},
    {"", kEnd, -1},
    {"Controller/PLCI/NCCI", kDword, M(Address)},
    {"AdditionalInfo", kComposite, M(AdditionalInfo)},
    {"B1configuration", kStruct, M(B1configuration)},
    {"B1protocol", kWord, M(B1protocol)},
    {"B2configuration", kStruct, M(B2configuration)},
    {"B2protocol", kWord, M(B2protocol)},
    {"B3configuration", kStruct, M(B3configuration)},
    {"B3protocol", kWord, M(B3protocol)},
    {"BC", kStruct, M(BC)},
    {"BChannelinformation", kStruct, M(BChannelinformation)},
    {"BProtocol", kComposite, M(BProtocol)},
    {"CalledPartyNumber", kStruct, M(CalledPartyNumber)},
    {"CalledPartySubaddress", kStruct, M(CalledPartySubaddress)},
    {"CallingPartyNumber", kStruct, M(CallingPartyNumber)},
    {"CallingPartySubaddress", kStruct, M(CallingPartySubaddress)},
    {"CIPmask", kDword, M(CIPmask)},
    {"CIPmask2", kDword, M(CIPmask2)},
    {"CIPValue", kWord, M(CIPValue)},
    {"Class", kDword, M(Class)},
    {"ConnectedNumber", kStruct, M(ConnectedNumber)},
    {"ConnectedSubaddress", kStruct, M(ConnectedSubaddress)},
    {"Data", kDword, M(Data)},
    {"DataHandle", kWord, M(DataHandle)},
    {"DataLength", kWord, M(DataLength)},
    {"FacilityConfirmationParameter", kStruct, M(FacilityConfirmationParameter)},
    {"Facilitydataarray", kStruct, M(Facilitydataarray)},
    {"FacilityIndicationParameter", kStruct, M(FacilityIndicationParameter)},
    {"FacilityRequestParameter", kStruct, M(FacilityRequestParameter)},
    {"FacilitySelector", kWord, M(FacilitySelector)},
    {"Flags", kWord, M(Flags)},
    {"Function", kDword, M(Function)},
    {"HLC", kStruct, M(HLC)},
    {"Info", kWord, M(Info)},
    {"InfoElement", kStruct, M(InfoElement)},
    {"InfoMask", kDword, M(InfoMask)},
    {"InfoNumber", kWord, M(InfoNumber)},
    {"Keypadfacility", kStruct, M(Keypadfacility)},
    {"LLC", kStruct, M(LLC)},
    {"ManuData", kStruct, M(ManuData)},
    {"ManuID", kDword, M(ManuID)},
    {"NCPI", kStruct, M(NCPI)},
    {"Reason", kWord, M(Reason)},
    {"Reason_B3", kWord, M(Reason_B3)},
    {"Reject", kWord, M(Reject)},
    {"Useruserdata", kStruct, M(Useruserdata)},
    {"", kEnd, -1},
};
#undef M

namespace {

// An additional-info composite as it sits inside a message list: the composite entry, its four
// members, then an end entry closing the composite, so the enclosing list still needs its own end
// after it.
#define ADDINFO P_AdditionalInfo, P_BChannelinformation, P_Keypadfacility, P_Useruserdata, P_Facilitydataarray, P_END0
// The B protocol composite in the same form: the composite entry, three protocol words and three
// configuration structs, then the end that closes it.
#define BPROT                                                                                                          \
    P_BProtocol, P_B1protocol, P_B2protocol, P_B3protocol, P_B1configuration, P_B2configuration, P_B3configuration,    \
        P_END0

const uint8_t kAlertReq[] = {P_Address, ADDINFO, P_END0};
// Members are read and written in list order, so each list must follow the order of its message's
// parameters on the wire.
const uint8_t kConnectReq[] = {P_Address,
                               P_CIPValue,
                               P_CalledPartyNumber,
                               P_CallingPartyNumber,
                               P_CalledPartySubaddress,
                               P_CallingPartySubaddress,
                               BPROT,
                               P_BC,
                               P_LLC,
                               P_HLC,
                               ADDINFO,
                               P_END0};
const uint8_t kDisconnectReq[] = {P_Address, ADDINFO, P_END0};
const uint8_t kListenReq[] = {
    P_Address, P_InfoMask, P_CIPmask, P_CIPmask2, P_CallingPartyNumber, P_CallingPartySubaddress, P_END0};
const uint8_t kInfoReq[] = {P_Address, P_CalledPartyNumber, ADDINFO, P_END0};
const uint8_t kFacilityReq[] = {P_Address, P_FacilitySelector, P_FacilityRequestParameter, P_END0};
const uint8_t kSelectBReq[] = {P_Address, BPROT, P_END0};
const uint8_t kNcpiOnly[] = {P_Address, P_NCPI, P_END0};
const uint8_t kDataB3[] = {P_Address, P_Data, P_DataLength, P_DataHandle, P_Flags, P_END0};
const uint8_t kInfoConf[] = {P_Address, P_Info, P_END0};
const uint8_t kFacilityConf[] = {P_Address, P_Info, P_FacilitySelector, P_FacilityConfirmationParameter, P_END0};
const uint8_t kDataB3Conf[] = {P_Address, P_DataHandle, P_Info, P_END0};
const uint8_t kConnectInd[] = {P_Address,
                               P_CIPValue,
                               P_CalledPartyNumber,
                               P_CallingPartyNumber,
                               P_CalledPartySubaddress,
                               P_CallingPartySubaddress,
                               P_BC,
                               P_LLC,
                               P_HLC,
                               ADDINFO,
                               P_END0};
const uint8_t kConnectActiveInd[] = {P_Address, P_ConnectedNumber, P_ConnectedSubaddress, P_LLC, P_END0};
const uint8_t kDisconnectInd[] = {P_Address, P_Reason, P_END0};
const uint8_t kInfoInd[] = {P_Address, P_InfoNumber, P_InfoElement, P_END0};
const uint8_t kFacilityInd[] = {P_Address, P_FacilitySelector, P_FacilityIndicationParameter, P_END0};
const uint8_t kDisconnectB3Ind[] = {P_Address, P_Reason_B3, P_NCPI, P_END0};
const uint8_t kConnectResp[] = {P_Address, P_Reject, BPROT, P_ConnectedNumber, P_ConnectedSubaddress,
                                P_LLC,     ADDINFO,  P_END0};
const uint8_t kAddressOnly[] = {P_Address, P_END0};
const uint8_t kFacilityResp[] = {P_Address, P_FacilitySelector, P_END0};
const uint8_t kConnectB3Resp[] = {P_Address, P_Reject, P_NCPI, P_END0};
const uint8_t kDataB3Resp[] = {P_Address, P_DataHandle, P_END0};
const uint8_t kManufacturer[] = {P_Address, P_ManuID, P_Class, P_Function, P_ManuData, P_END0};

// List and name of one message; both stay null for a slot no message uses.
struct MessageEntry {
    const uint8_t* List;
    const char* Name;
};

// Indexed as MessageIndex numbers messages: DATA_B3 (0x86) with IND (0x82) gives c = 9 + 6 = 15,
// and 15 + 18 * 2 = 51, the DATA_B3_IND entry. Unset slots stay null, so MessageParams gives null
// and MessageName gives "" for them.
struct MessageTable {
    MessageEntry e[80] = {};
    MessageTable()
    {
        auto set = [this](int i, const uint8_t* l, const char* n) { e[i] = {l, n}; };
        set(1, kAlertReq, "ALERT_REQ");
        set(2, kConnectReq, "CONNECT_REQ");
        set(4, kDisconnectReq, "DISCONNECT_REQ");
        set(5, kListenReq, "LISTEN_REQ");
        set(8, kInfoReq, "INFO_REQ");
        set(9, kFacilityReq, "FACILITY_REQ");
        set(10, kSelectBReq, "SELECT_B_PROTOCOL_REQ");
        set(11, kNcpiOnly, "CONNECT_B3_REQ");
        set(13, kNcpiOnly, "DISCONNECT_B3_REQ");
        set(16, kNcpiOnly, "RESET_B3_REQ");
        set(15, kDataB3, "DATA_B3_REQ");
        set(19, kInfoConf, "ALERT_CONF");
        set(20, kInfoConf, "CONNECT_CONF");
        set(22, kInfoConf, "DISCONNECT_CONF");
        set(23, kInfoConf, "LISTEN_CONF");
        set(26, kInfoConf, "INFO_CONF");
        set(28, kInfoConf, "SELECT_B_PROTOCOL_CONF");
        set(29, kInfoConf, "CONNECT_B3_CONF");
        set(31, kInfoConf, "DISCONNECT_B3_CONF");
        set(34, kInfoConf, "RESET_B3_CONF");
        set(27, kFacilityConf, "FACILITY_CONF");
        set(33, kDataB3Conf, "DATA_B3_CONF");
        set(38, kConnectInd, "CONNECT_IND");
        set(39, kConnectActiveInd, "CONNECT_ACTIVE_IND");
        set(40, kDisconnectInd, "DISCONNECT_IND");
        set(44, kInfoInd, "INFO_IND");
        set(45, kFacilityInd, "FACILITY_IND");
        set(47, kNcpiOnly, "CONNECT_B3_IND");
        set(48, kNcpiOnly, "CONNECT_B3_ACTIVE_IND");
        set(52, kNcpiOnly, "RESET_B3_IND");
        set(53, kNcpiOnly, "CONNECT_B3_T90_ACTIVE_IND");
        set(49, kDisconnectB3Ind, "DISCONNECT_B3_IND");
        set(51, kDataB3, "DATA_B3_IND");
        set(56, kConnectResp, "CONNECT_RESP");
        set(57, kAddressOnly, "CONNECT_ACTIVE_RESP");
        set(58, kAddressOnly, "DISCONNECT_RESP");
        set(62, kAddressOnly, "INFO_RESP");
        set(66, kAddressOnly, "CONNECT_B3_ACTIVE_RESP");
        set(67, kAddressOnly, "DISCONNECT_B3_RESP");
        set(70, kAddressOnly, "RESET_B3_RESP");
        set(71, kAddressOnly, "CONNECT_B3_T90_ACTIVE_RESP");
        set(63, kFacilityResp, "FACILITY_RESP");
        set(65, kConnectB3Resp, "CONNECT_B3_RESP");
        set(69, kDataB3Resp, "DATA_B3_RESP");
        set(24, kManufacturer, "MANUFACTURER_REQ");
        set(42, kManufacturer, "MANUFACTURER_CONF");
        set(60, kManufacturer, "MANUFACTURER_IND");
        set(78, kManufacturer, "MANUFACTURER_RESP");
    }
};
const MessageTable kMessages;

} // namespace

// Moves `list` past the rest of a composite's members without touching any member. Each nested
// composite raises the depth and each end entry lowers it, so it stops just after the end entry
// that closes the composite being skipped. Call it with `list` just past the composite's own
// entry.
void SkipMembers(const uint8_t*& list)
{
    int depth = 1;
    while (depth > 0) {
        const ParamInfo& p = Param(*list);
        if (p.Type == kComposite)
            ++depth;
        if (p.Type == kEnd)
            --depth;
        ++list;
    }
}

// Receive buffer for a block size: 128 bytes more than the block, never under 2048. A block size
// of 2048 gives 2176; 1000 gives 2048.
std::size_t ReceiveBufferSize(unsigned blockSize)
{
    const unsigned size = blockSize + 128u;
    return size < 2048u ? 2048u : size;
}

// Length of a received message as it claims it, capped to the buffer it lies in. A null message,
// or a buffer too small to hold the length field, gives 0. A message claiming 3000 bytes in a
// 2048-byte buffer counts as 2048.
std::size_t ReceivedLength(const uint8_t* message, std::size_t bufferSize)
{
    if (!message || bufferSize < 2)
        return 0;
    return std::min<std::size_t>(ReadLe(message, 2), bufferSize);
}

// Whether a frame can be taken, judged from the first `n` bytes at `head`. Those bytes begin with
// the frame's own two-byte length, then the message. The frame must hold at least that length and
// an 8-byte message header.
bool FrameHeadFits(const uint8_t* head, std::size_t n, std::size_t receiveBuffer)
{
    if (!head || n < 2)
        return false;
    const std::size_t frame = FrameLength(head);
    // Below 2 the module's count of bytes still to read goes negative.
    if (frame < 2 + 8 || frame - 2 > kModuleFrameBytes)
        return false;
    // Too few bytes at hand to judge the head: false.
    if (n < std::min(frame, kFrameHeadBytes))
        return false;
    const uint8_t* m = head + 2;
    // Only DATA_B3_IND (command 0x86, subcommand 0x82) can need more room than its frame; every
    // other frame of sound size fits.
    if (m[4] != 0x86 || m[5] != 0x82)
        return true;
    // DATA_B3_IND: the module reads the DataHandle (up to offset 20) and, when
    // the message is shorter than its 64-bit form, moves the block behind
    // offset 30.
    if (frame - 2 < 20)
        return false;
    // `length` is the message's own length; `data` is its DataLength at offset 16, after the
    // header, Address and 32-bit Data. A 22-byte message with DataLength 2000 fits a 2048-byte
    // receive buffer (30 + 2000 = 2030); with DataLength 2100 it does not.
    const std::size_t length = ReadLe(m, 2), data = ReadLe(m + 16, 2);
    return length >= 30 || 30 + data <= receiveBuffer;
}

// Folds command and subcommand into an index of kMessages. 0xFF gives 0, 0x41 gives 10, commands
// with the high bit give 9 plus their low nibble, others their own value; then 18 is added per
// value of the subcommand's low two bits. CONNECT (0x02) CONF (0x81) gives 2 + 18 = 20. An
// unexpected command can give 80 or more, which MessageParams and MessageName treat as unknown.
int MessageIndex(uint8_t command, uint8_t subcommand)
{
    int c;
    if (command == 0xFF)
        c = 0;
    else if (command == 0x41)
        c = 10;
    else if (command & 0x80)
        c = 9 + (command & 0x0F);
    else
        c = command;
    return c + 18 * (subcommand & 3);
}

// Null for an index out of range or with no entry; both coders then handle only the header.
const uint8_t* MessageParams(int index) { return index >= 0 && index < 80 ? kMessages.e[index].List : nullptr; }

const char* MessageName(int index)
{
    const char* n = index >= 0 && index < 80 ? kMessages.e[index].Name : nullptr;
    return n ? n : "";
}

// Name of a command; an unknown value gives an error text, so the result is never null.
const char* Decode_Command(uint8_t command)
{
    switch (command) {
    case 0x01:
        return "ALERT";
    case 0x02:
        return "CONNECT";
    case 0x03:
        return "CONNECT_ACTIVE";
    case 0x04:
        return "DISCONNECT";
    case 0x05:
        return "LISTEN";
    case 0x08:
        return "INFO";
    case 0x41:
        return "SELECT_B_PROTOCOL";
    case 0x80:
        return "FACILITY";
    case 0x82:
        return "CONNECT_B3";
    case 0x83:
        return "CONNECT_B3_ACTIVE";
    case 0x84:
        return "DISCONNECT_B3";
    case 0x86:
        return "DATA_B3";
    case 0x87:
        return "RESET_B3";
    case 0x88:
        return "CONNECT_B3_T90_ACTIVE";
    case 0xFF:
        return "MANUFACTURER";
    default:
        return "Error: Command undefined in function Decode_Command";
    }
}

const char* Decode_Sub(uint8_t subcommand)
{
    switch (subcommand) {
    case 0x80:
        return "REQ";
    case 0x81:
        return "CONF";
    case 0x82:
        return "IND";
    case 0x83:
        return "RESP";
    default:
        return "Error: Subcommand undefined in function Decode_Sub";
    }
}

IcaMessage::IcaMessage() = default;

// The base has no list to walk and only traces an error; the decoder and coder below do the real
// translation.
int IcaMessage::TrlMsg()
{
    TraceText("Error : Called IcaMessage::TrlMsg()");
    return 0;
}

void IcaMessage::SetHeader(uint16_t applId, uint8_t command, uint8_t subcommand, uint16_t messageNumber,
                           uint32_t address)
{
    ApplId = applId;
    Command = command;
    Subcommand = subcommand;
    MessageNumber = messageNumber;
    Address = address;
}

// Builds the called-number structure in this object's own buffer: a length byte (digits + 1), the
// type octet, then the digits, cut to fit the buffer. "123" gives {4, typeOctet, '1', '2', '3'};
// null digits give {1, typeOctet}. CalledPartyNumber then points into this object, so it is valid
// only while the object lives.
void IcaMessage::SetCalledNumber(const char* digits, uint8_t typeOctet)
{
    std::size_t n = digits ? std::min<std::size_t>(std::strlen(digits), sizeof CalledStruct_ - 2) : 0;
    CalledStruct_[0] = static_cast<uint8_t>(n + 1);
    CalledStruct_[1] = typeOctet;
    if (n)
        std::memcpy(CalledStruct_ + 2, digits, n);
    CalledPartyNumber = CalledStruct_;
}

// Same for the calling number, with two octets ahead of the digits: "123" gives {5, octet1,
// octet2, '1', '2', '3'}.
void IcaMessage::SetCallingNumber(const char* digits, uint8_t octet1, uint8_t octet2)
{
    std::size_t n = digits ? std::min<std::size_t>(std::strlen(digits), sizeof CallingStruct_ - 3) : 0;
    CallingStruct_[0] = static_cast<uint8_t>(n + 2);
    CallingStruct_[1] = octet1;
    CallingStruct_[2] = octet2;
    if (n)
        std::memcpy(CallingStruct_ + 3, digits, n);
    CallingPartyNumber = CallingStruct_;
}

namespace {
// Digits of a number structure: its length less `skip` characters after its
// length byte and `skip` octets, at most 19. A decoded structure never reaches
// past the message (the decoder saw to that).
std::string Digits(const uint8_t* s, int skip)
{
    // A long-form structure (first byte 0xFF) gives no digits.
    if (!s || s[0] == 0xFF)
        return {};
    // The calling structure {5, o1, o2, '1', '2', '3'} with skip 2 gives n = 3 and "123". A
    // structure holding only its octets gives "".
    int n = static_cast<int>(s[0]) - skip;
    if (n <= 0)
        return {};
    n = std::min(n, 19);
    std::string r(reinterpret_cast<const char*>(s + 1 + skip), static_cast<std::size_t>(n));
    // A NUL inside the digits ends the text, as it would in the record.
    r.resize(std::strlen(r.c_str()));
    return r;
}
// Byte i of a structure; 0 when the structure is absent, in long form, or too short to have it. A
// calling structure of length 1 gives 0 for octet 2.
uint8_t Octet(const uint8_t* s, int i)
{
    if (!s || s[0] == 0xFF || s[0] < i)
        return 0;
    return s[i];
}
} // namespace

std::string IcaMessage::CalledDigits() const { return Digits(CalledPartyNumber, 1); }
std::string IcaMessage::CallingDigits() const { return Digits(CallingPartyNumber, 2); }
uint8_t IcaMessage::CalledOctet() const { return Octet(CalledPartyNumber, 1); }
uint8_t IcaMessage::CallingOctet1() const { return Octet(CallingPartyNumber, 1); }
uint8_t IcaMessage::CallingOctet2() const { return Octet(CallingPartyNumber, 2); }

// ---- decoding ----

IcaInMessage::IcaInMessage(const uint8_t* bytes, std::size_t available) : in_(bytes), limit_(available)
{
    Buffer = const_cast<uint8_t*>(bytes);
}

// Decodes the header and parameters of the bytes given at construction. The message is marked
// malformed when under 8 bytes are available, when its length field is under 8, or when it claims
// more than is available. In each case decoding goes on within what is there, and 0 is returned:
// trouble shows only in malformed_.
int IcaInMessage::TrlMsg()
{
    Position = 8;
    ParameterIndex = 0;
    if (!in_ || limit_ < 8) {
        malformed_ = true;
        Position = 0;
        return 0;
    }
    uint16_t len16;
    std::memcpy(&len16, in_, 2);
    std::size_t total = len16;
    if (total < 8)
        malformed_ = true;
    // The message's own length counts only within what is really there.
    std::size_t end = std::min(limit_, std::max<std::size_t>(total, 8));
    if (total > limit_)
        malformed_ = true;
    std::memcpy(&ApplId, in_ + 2, 2);
    Command = in_[4];
    Subcommand = in_[5];
    std::memcpy(&MessageNumber, in_ + 6, 2);
    // An unknown command/subcommand leaves the parameters undecoded without marking the message
    // malformed.
    ParameterList = MessageParams(MessageIndex(Command, Subcommand));
    if (ParameterList) {
        const uint8_t* list = ParameterList;
        DecodeList(list, end, 1);
        // The 64-bit data address follows the standard parameters.
        if (Command == CMD_DATA_B3 && (Subcommand == SUB_REQ || Subcommand == SUB_IND)) {
            // A message of 30 bytes or more carries the 64-bit address at offset 22. A shorter one
            // has only the 32-bit Data, which is then taken as the address.
            if (end >= 30) {
                uint64_t v = 0;
                std::memcpy(&v, in_ + 22, 8);
                Data64 = v;
            } else {
                Data64 = Data;
            }
        }
    }
    Position = static_cast<int32_t>(std::min(total, limit_));
    return 0;
}

// Decodes the members named by `list`, from Position up to `end`, leaving `list` just past the end
// entry that closes it and Position where reading stopped. A member cut short by `end` is zeroed
// or nulled, the message is marked malformed, and pos jumps to `end`, so every later member of the
// list is missing too.
void IcaInMessage::DecodeList(const uint8_t*& list, std::size_t end, int depth)
{
    auto* base = reinterpret_cast<uint8_t*>(static_cast<CapiParams*>(this));
    std::size_t pos = static_cast<std::size_t>(Position);
    while (true) {
        const ParamInfo& p = Param(*list++);
        ++ParameterIndex;
        if (p.Type == kEnd)
            break;
        uint8_t* member = base + p.Offset;
        switch (p.Type) {
        // Wire and members are both little-endian: fixed-size copies.
        case kByte:
        case kWord:
        case kDword: {
            const std::size_t width = ParamWidth(p.Type);
            if (pos + width <= end) {
                std::memcpy(member, in_ + pos, width);
                pos += width;
            } else {
                std::memset(member, 0, width);
                malformed_ = true;
                pos = end;
            }
            break;
        }
        case kStruct: {
            const uint8_t* ref = nullptr;
            if (pos < end) {
                // A structure keeps a pointer to its own first byte in the input, not a copy, so
                // it is valid only while the input bytes are. An empty one is stored as null.
                std::size_t len = in_[pos];
                std::size_t head = 1;
                // Long form: 0xFF, then a two-byte length, so the head is 3 bytes.
                if (len == 0xFF) {
                    if (pos + 3 <= end)
                        len = ReadLe(in_ + pos + 1, 2);
                    else
                        len = end; // forces the bound below
                    head = 3;
                }
                if (pos + head + len <= end) {
                    if (len > 0)
                        ref = in_ + pos;
                    pos += head + len;
                } else {
                    malformed_ = true;
                    pos = end;
                }
            } else {
                malformed_ = true;
            }
            std::memcpy(member, &ref, sizeof ref);
            break;
        }
        case kComposite: {
            // A composite missing altogether is taken as empty: member 1, and its members are
            // skipped undecoded.
            if (pos >= end) {
                malformed_ = true;
                *member = 1;
                SkipMembers(list);
                break;
            }
            std::size_t len = in_[pos];
            std::size_t head = 1;
            // A zero length byte is an empty composite; member value 1 marks it empty for the
            // encoder as well.
            if (len == 0) {
                *member = 1;
                pos += 1;
                SkipMembers(list);
                break;
            }
            if (len == 0xFF) {
                len = pos + 3 <= end ? ReadLe(in_ + pos + 1, 2) : 0;
                head = 3;
            }
            *member = 0;
            // Members are decoded only up to the composite's own end, and reading resumes there
            // whatever they used, so bytes the list does not name are skipped. A composite
            // claiming more than is left is cut to `end` and marked malformed.
            std::size_t inner = pos + head + len;
            if (inner > end) {
                malformed_ = true;
                inner = end;
            }
            // The nested call starts from Position, so Position is set to the composite's first
            // content byte.
            Position = static_cast<int32_t>(std::min(pos + head, inner));
            DecodeList(list, inner, depth + 1);
            pos = inner;
            break;
        }
        case kEnd:
            break;
        }
    }
    Position = static_cast<int32_t>(pos);
}

// ---- encoding ----

IcaOutMessage::IcaOutMessage(uint8_t* buffer2048) { Buffer = buffer2048; }

// Appends n bytes at Position. A write that would pass kMessageBufferSize writes nothing and sets
// overflow_.
void IcaOutMessage::Put(const uint8_t* bytes, std::size_t n)
{
    if (static_cast<std::size_t>(Position) + n > kMessageBufferSize) {
        overflow_ = true;
        return;
    }
    uint8_t* d = Buffer + Position;
    if (n <= 16) {
        for (std::size_t i = 0; i < n; ++i)
            d[i] = bytes[i];
    } else {
        std::memcpy(d, bytes, n);
    }
    Position += static_cast<int32_t>(n);
}

// Encodes the parameters from offset 8, then writes the header last, since its length is Position
// once all parameters are in. An unknown message gives an 8-byte header only. After an overflow
// the header still carries the length reached, and only overflow_ shows that the message is
// incomplete.
int IcaOutMessage::TrlMsg()
{
    Position = 8;
    ParameterIndex = 0;
    ParameterList = MessageParams(MessageIndex(Command, Subcommand));
    if (ParameterList) {
        const uint8_t* list = ParameterList;
        EncodeList(list);
        if (Command == CMD_DATA_B3 && (Subcommand == SUB_REQ || Subcommand == SUB_IND)) {
            // The data address's 64-bit field, which libcapi20 reads on 64-bit hosts.
            uint8_t d[8];
            std::memcpy(d, &Data64, 8);
            Put(d, 8);
        }
    }
    Buffer[0] = static_cast<uint8_t>(Position);
    Buffer[1] = static_cast<uint8_t>(Position >> 8);
    Buffer[2] = static_cast<uint8_t>(ApplId);
    Buffer[3] = static_cast<uint8_t>(ApplId >> 8);
    Buffer[4] = Command;
    Buffer[5] = Subcommand;
    Buffer[6] = static_cast<uint8_t>(MessageNumber);
    Buffer[7] = static_cast<uint8_t>(MessageNumber >> 8);
    return 0;
}

// Writes the members named by `list` at Position, leaving `list` past the closing end entry. Each
// structure member points to a complete structure, length head included, which is copied as it
// stands.
void IcaOutMessage::EncodeList(const uint8_t*& list)
{
    auto* base = reinterpret_cast<uint8_t*>(static_cast<CapiParams*>(this));
    while (true) {
        const ParamInfo& p = Param(*list++);
        ++ParameterIndex;
        if (p.Type == kEnd)
            break;
        const uint8_t* member = base + p.Offset;
        switch (p.Type) {
        // Members and wire are both little-endian: fixed-size copies.
        case kByte:
        case kWord:
        case kDword: {
            const int width = ParamWidth(p.Type);
            if (Position + width > static_cast<int32_t>(kMessageBufferSize)) {
                overflow_ = true;
                break;
            }
            std::memcpy(Buffer + Position, member, static_cast<std::size_t>(width));
            Position += width;
            break;
        }
        case kStruct: {
            const uint8_t* s;
            std::memcpy(&s, member, sizeof s);
            // A null structure is written as one zero length byte, an empty structure.
            if (!s)
                PutZero();
            else if (s[0] == 0xFF)
                Put(s, 3 + ReadLe(s + 1, 2));
            else
                Put(s, 1 + static_cast<std::size_t>(s[0]));
            break;
        }
        case kComposite: {
            // Member 1 marks an empty composite: one zero length byte, with its members skipped.
            if (*member == 1) {
                PutZero();
                SkipMembers(list);
                break;
            }
            // The length byte is reserved first and filled in once the members' size is known.
            int start = Position;
            PutZero();
            EncodeList(list);
            if (overflow_)
                break;
            int content = Position - start - 1;
            // Under 255 bytes of content the length fits its byte. From 255 up, the content is
            // moved two bytes on to make room for 0xFF and a two-byte length: 300 bytes of content
            // become FF 2C 01 followed by the content.
            if (content < 255) {
                Buffer[start] = static_cast<uint8_t>(content);
            } else if (Position + 2 <= static_cast<int>(kMessageBufferSize)) {
                std::memmove(Buffer + start + 3, Buffer + start + 1, static_cast<std::size_t>(content));
                Buffer[start] = 0xFF;
                Buffer[start + 1] = static_cast<uint8_t>(content);
                Buffer[start + 2] = static_cast<uint8_t>(content >> 8);
                Position += 2;
            } else {
                overflow_ = true;
            }
            break;
        }
        case kEnd:
            break;
        }
    }
}

} // namespace cti

// CAPI 2.0 messages as objects with one member per parameter, and back.
//
// The layer is table-driven: one table lists each message's parameters in wire
// order, another gives every parameter's type and member. Decoding works in
// place over the received bytes (structures point into them) and never reads
// past the message's length or the bytes the caller says are there; encoding
// writes into the sender's 2048-byte buffer and never past it. Nothing is
// allocated per message. Thread: any; an object belongs to one thread.
#ifndef MIRLA_CTI_ICAMESSAGE_H
#define MIRLA_CTI_ICAMESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cti {

constexpr std::size_t kMessageBufferSize = 2048;

// Parameter types of the table.
enum ParamType : uint8_t { kByte = 1, kWord = 2, kDword = 3, kStruct = 4, kComposite = 5, kEnd = 6 };

// Parameter ids (the table's key).
enum ParamId : uint8_t {
    P_END0 = 0x00,
    P_END1 = 0x01,
    P_END2 = 0x02,
    P_Address = 0x03,
    P_AdditionalInfo,
    P_B1configuration,
    P_B1protocol,
    P_B2configuration,
    P_B2protocol,
    P_B3configuration,
    P_B3protocol,
    P_BC,
    P_BChannelinformation,
    P_BProtocol,
    P_CalledPartyNumber,
    P_CalledPartySubaddress,
    P_CallingPartyNumber,
    P_CallingPartySubaddress,
    P_CIPmask,
    P_CIPmask2,
    P_CIPValue,
    P_Class,
    P_ConnectedNumber,
    P_ConnectedSubaddress,
    P_Data,
    P_DataHandle,
    P_DataLength,
    P_FacilityConfirmationParameter,
    P_Facilitydataarray,
    P_FacilityIndicationParameter,
    P_FacilityRequestParameter,
    P_FacilitySelector,
    P_Flags,
    P_Function,
    P_HLC,
    P_Info,
    P_InfoElement,
    P_InfoMask,
    P_InfoNumber,
    P_Keypadfacility,
    P_LLC,
    P_ManuData,
    P_ManuID,
    P_NCPI,
    P_Reason,
    P_Reason_B3,
    P_Reject,
    P_Useruserdata,
    P_Count
};

// Commands and subcommands used by the library.
enum : uint8_t {
    CMD_ALERT = 0x01,
    CMD_CONNECT = 0x02,
    CMD_CONNECT_ACTIVE = 0x03,
    CMD_DISCONNECT = 0x04,
    CMD_LISTEN = 0x05,
    CMD_INFO = 0x08,
    CMD_SELECT_B_PROTOCOL = 0x41,
    CMD_FACILITY = 0x80,
    CMD_CONNECT_B3 = 0x82,
    CMD_CONNECT_B3_ACTIVE = 0x83,
    CMD_DISCONNECT_B3 = 0x84,
    CMD_DATA_B3 = 0x86,
    CMD_RESET_B3 = 0x87,
    CMD_CONNECT_B3_T90_ACTIVE = 0x88,
    CMD_MANUFACTURER = 0xFF,
    SUB_REQ = 0x80,
    SUB_CONF = 0x81,
    SUB_IND = 0x82,
    SUB_RESP = 0x83
};

// The parameters of a message, one member each (plain layout, so the
// parameter table can address members by offset).
struct CapiParams {
    uint16_t ApplId = 0;
    uint8_t Command = 0;
    uint8_t Subcommand = 0;
    uint16_t MessageNumber = 0;
    uint32_t Address = 0;
    uint8_t AdditionalInfo = 0; // composite flag: 0 compose, 1 default (empty)
    const uint8_t* B1configuration = nullptr;
    uint16_t B1protocol = 0;
    const uint8_t* B2configuration = nullptr;
    uint16_t B2protocol = 0;
    const uint8_t* B3configuration = nullptr;
    uint16_t B3protocol = 0;
    const uint8_t* BC = nullptr;
    const uint8_t* BChannelinformation = nullptr;
    uint8_t BProtocol = 0; // composite flag
    const uint8_t* CalledPartyNumber = nullptr;
    const uint8_t* CalledPartySubaddress = nullptr;
    const uint8_t* CallingPartyNumber = nullptr;
    const uint8_t* CallingPartySubaddress = nullptr;
    uint32_t CIPmask = 0;
    uint32_t CIPmask2 = 0;
    uint16_t CIPValue = 0;
    uint32_t Class = 0;
    const uint8_t* ConnectedNumber = nullptr;
    const uint8_t* ConnectedSubaddress = nullptr;
    uint32_t Data = 0;   // the data address's 32-bit field
    uint64_t Data64 = 0; // the data address (the message's 64-bit field)
    uint16_t DataHandle = 0;
    uint16_t DataLength = 0;
    const uint8_t* FacilityConfirmationParameter = nullptr;
    const uint8_t* Facilitydataarray = nullptr;
    const uint8_t* FacilityIndicationParameter = nullptr;
    const uint8_t* FacilityRequestParameter = nullptr;
    uint16_t FacilitySelector = 0;
    uint16_t Flags = 0;
    uint32_t Function = 0;
    const uint8_t* HLC = nullptr;
    uint16_t Info = 0;
    const uint8_t* InfoElement = nullptr;
    uint32_t InfoMask = 0;
    uint16_t InfoNumber = 0;
    const uint8_t* Keypadfacility = nullptr;
    const uint8_t* LLC = nullptr;
    const uint8_t* ManuData = nullptr;
    uint32_t ManuID = 0;
    const uint8_t* NCPI = nullptr;
    uint16_t Reason = 0;
    uint16_t Reason_B3 = 0;
    uint16_t Reject = 0;
    const uint8_t* Useruserdata = nullptr;
};

class IcaMessage : public CapiParams {
public:
    IcaMessage();
    virtual ~IcaMessage() = default;
    IcaMessage(const IcaMessage&) = delete;
    IcaMessage& operator=(const IcaMessage&) = delete;

    // Translates the message; the base only guards against a call on it.
    virtual int TrlMsg();

    // Header of a message to send, in one step.
    void SetHeader(uint16_t applId, uint8_t command, uint8_t subcommand, uint16_t messageNumber, uint32_t address);

    // Number structures of a message being built (owned by the object; the
    // digits are cut to what a structure of this kind can carry).
    void SetCalledNumber(const char* digits, uint8_t typeOctet);
    void SetCallingNumber(const char* digits, uint8_t octet1, uint8_t octet2);

    // Number readers of a decoded message: at most 19 digits.
    std::string CalledDigits() const;
    std::string CallingDigits() const;
    uint8_t CalledOctet() const;
    uint8_t CallingOctet1() const;
    uint8_t CallingOctet2() const;

    int32_t Position = 0; // after decoding: the message's total length
    int32_t ParameterIndex = 0;
    const uint8_t* ParameterList = nullptr;
    uint8_t* Buffer = nullptr;

protected:
    // Filled by SetCalledNumber / SetCallingNumber before anything points at them.
    uint8_t CalledStruct_[24];
    uint8_t CallingStruct_[24];
};

// A received message, decoded in place. `available` bounds every read; the
// message's own length field is honoured only within it.
class IcaInMessage : public IcaMessage {
public:
    IcaInMessage(const uint8_t* bytes, std::size_t available);
    int TrlMsg() override;
    // True when the bytes did not hold what the header and parameter list
    // promised (short header, parameter cut off, structure past the end).
    bool Malformed() const { return malformed_; }

private:
    const uint8_t* in_;
    std::size_t limit_;
    bool malformed_ = false;
    void DecodeList(const uint8_t*& list, std::size_t end, int depth);
};

// A message to send, encoded into the caller's 2048-byte buffer.
class IcaOutMessage : public IcaMessage {
public:
    explicit IcaOutMessage(uint8_t* buffer2048);
    int TrlMsg() override;
    // Total length after TrlMsg.
    uint16_t Length() const { return static_cast<uint16_t>(Position); }
    bool Overflow() const { return overflow_; }

private:
    bool overflow_ = false;
    void EncodeList(const uint8_t*& list);
    void Put(const uint8_t* bytes, std::size_t n);
    void PutZero()
    {
        if (Position < static_cast<int32_t>(kMessageBufferSize))
            Buffer[Position++] = 0;
        else
            overflow_ = true;
    }
};

// Table access (shared with the trace).
struct ParamInfo {
    const char* Name;
    ParamType Type;
    int16_t Offset; // member offset in CapiParams, -1 for end ids
};
extern const ParamInfo kParamTable[P_Count + 1]; // the last entry stands for unknown ids
inline const ParamInfo& Param(uint8_t id)
{
    return kParamTable[id < P_Count ? static_cast<int>(id) : static_cast<int>(P_Count)];
}
// Bytes of a fixed-size parameter (byte, word, dword) on the wire and in its member.
inline int ParamWidth(ParamType t) { return t == kByte ? 1 : t == kWord ? 2 : 4; }
// The little-endian value of `width` bytes.
inline uint32_t ReadLe(const uint8_t* p, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
// Bytes of libcapi20's receive buffer for a registration whose data blocks are
// at most `blockSize` bytes: 128 more than a block, at least 2048, in the same
// unsigned arithmetic libcapi20 uses. A received message, its data block
// included, lies in such a buffer whatever its own length field claims.
std::size_t ReceiveBufferSize(unsigned blockSize);
// The bytes of a received message that may be read: its own length field,
// never more than the buffer it was received into.
std::size_t ReceivedLength(const uint8_t* message, std::size_t bufferSize);
// The length a frame of libcapi20's remote module gives in its first two
// bytes (big-endian, counting themselves).
inline std::size_t FrameLength(const uint8_t* frame) { return (std::size_t{frame[0]} << 8) | frame[1]; }
// libcapi20's remote module reads every frame (after its 2-byte big-endian
// length, which counts itself) into a 4096-byte buffer on its stack, and the
// answer to each of its own requests (register, profile, manufacturer,
// version, serial number) into a 100-byte one, both without a bound of its own.
constexpr std::size_t kModuleFrameBytes = 4096;
constexpr std::size_t kModuleAnswerBytes = 100;
// The bytes of a frame's head that FrameHeadFits looks at: the length and the
// fields of a DATA_B3_IND the module rewrites before anyone sees the message.
constexpr std::size_t kFrameHeadBytes = 22;
// Whether the module can take the frame whose first `n` bytes are `head`
// (n = min(the frame's length, kFrameHeadBytes); fewer are never enough)
// without writing past its buffers: a length it can read into its stack
// buffer and a CAPI message header at least; for a DATA_B3_IND, the fields the
// module reads within the frame, and a data block it moves behind a short
// message within the receive buffer of `receiveBuffer` bytes.
bool FrameHeadFits(const uint8_t* head, std::size_t n, std::size_t receiveBuffer);
// Moves `list` past a composite's members, up to and over its matching end id.
void SkipMembers(const uint8_t*& list);
int MessageIndex(uint8_t command, uint8_t subcommand);
const uint8_t* MessageParams(int index); // nullptr when the index has no list
const char* MessageName(int index);      // "" when the index has no name
const char* Decode_Command(uint8_t command);
const char* Decode_Sub(uint8_t subcommand);

} // namespace cti

#endif

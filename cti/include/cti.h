// Records and exports of the CAPI telephony library cti.so.
//
// One header for both sides of the library border: the main program fills
// IcaConfig and SndConfig and passes them by address; the library hands a
// CtiStatus to the status callback for every event it reports. The layouts are
// part of the interface (little-endian, byte offsets checked below). On 64-bit
// Linux the status callback's address does not fit the historical 32-bit slot,
// so IcaConfig keeps every field up to Service in place, puts the pointer at
// 344 and moves every later field 8 bytes on (880 bytes in all).
#ifndef MIRLA_CTI_H
#define MIRLA_CTI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(CTI_BUILDING_LIBRARY)
#define CTI_EXPORT __attribute__((visibility("default")))
#else
#define CTI_EXPORT
#endif

struct CtiStatus;

// Called synchronously on the thread that reports the event (normally the
// registration's worker thread). The record lives only while the call runs.
typedef int32_t (*CtiStatusCallback)(struct CtiStatus* record, int32_t type);

#pragma pack(push, 1)

typedef struct IcaConfig {
    int32_t MaxNumBChan;              //   0
    int32_t MaxNumB3DataBlocks;       //   4
    int32_t MaxB3DataBlockSize;       //   8
    int32_t MsgBufSize;               //  12
    int32_t Listen;                   //  16
    int32_t CipMask;                  //  20
    int32_t Alert;                    //  24
    char ProtocolFile[255];           //  28
    char CalledPartyNumber[21];       // 283
    int32_t B1Protocol;               // 304
    int32_t B2Protocol;               // 308
    int32_t B3Protocol;               // 312
    char CallingPartyNumber[20];      // 316
    int32_t Service;                  // 336
    uint8_t Padding1[4];              // 340
    CtiStatusCallback StatusCallback; // 344
    char InFile[255];                 // 352
    char OutFile[255];                // 607
    uint8_t Padding2[2];              // 862
    int32_t DtmfRecognition;          // 864
    int32_t RejectValue;              // 868
    uint8_t CalledNumPlanId;          // 872
    uint8_t CallingNumPlanId;         // 873
    uint8_t NumScreening;             // 874
    uint8_t Padding3;                 // 875
    int32_t DebugLevel;               // 876
} IcaConfig;

typedef struct SndConfig {
    int32_t MAXNUMOFBUFFER_PLAY;
    int32_t BUFFER_SIZE_PLAY;
    int32_t MAXNUMOFBUFFER_REC;
    int32_t BUFFER_SIZE_REC;
    int32_t DevId_Play;
    int32_t DevId_Rec;
} SndConfig;

// The numbers of a status record: a number of 20 digits fills its field and
// has no zero behind it, so a reader takes at most the field's 20 bytes.
typedef struct CtiStatus {
    int32_t Type;                //    0
    int32_t B1Protocol;          //    4
    int32_t B2Protocol;          //    8
    int32_t B3Protocol;          //   12
    int32_t Controller;          //   16
    int32_t ConnectionId;        //   20
    int32_t Ncci;                //   24
    int32_t Plci;                //   28
    int32_t Redial;              //   32
    char CalledPartyNumber[20];  //   36
    char CallingPartyNumber[20]; //   56
    uint8_t CalledNumPlanId;     //   76
    uint8_t CallingNumPlanId;    //   77
    uint8_t NumScreening;        //   78
    uint8_t Padding1;            //   79
    int32_t Orgination;          //   80
    char ConnectionState[32];    //   84
    int32_t Reason;              //  116
    int32_t TotalBytes;          //  120
    int32_t FileBytes;           //  124
    int32_t DataLength;          //  128
    uint8_t Data[2048];          //  132
    uint8_t DtmfChar;            // 2180
    uint8_t Padding2[3];         // 2181
    int32_t NumWritten;          // 2184
    int32_t Volume;              // 2188
    int32_t Recording;           // 2192
    int32_t NumRead;             // 2196
    int32_t NumToReadLeft;       // 2200
    int32_t Playing;             // 2204
    int32_t ErrNum;              // 2208
    char ErrMsg[255];            // 2212
    uint8_t Padding3;            // 2467
} CtiStatus;

#pragma pack(pop)

// Status record types.
enum {
    CTI_STATUS_CONNECTION = 0,
    CTI_STATUS_DATA1 = 1,
    CTI_STATUS_DATA2 = 2,
    CTI_STATUS_RECORDING = 3,
    CTI_STATUS_PLAYBACK = 4,
    CTI_STATUS_DTMF = 5,
    CTI_STATUS_ERROR = 6
};

// Connection states; the record carries the state's name.
enum {
    CTI_STATE_DISCONNECTED = 0,
    CTI_STATE_D_CONNECT_PENDING = 1,
    CTI_STATE_D_CONNECTED = 2,
    CTI_STATE_B_CONNECT_PENDING = 3,
    CTI_STATE_CONNECTED = 4,
    CTI_STATE_B_DISCONNECT_PENDING = 5,
    CTI_STATE_D_DISCONNECT_PENDING = 6
};

#define CTI_STATE_NAME_0 "Disconnected"
#define CTI_STATE_NAME_1 "D_ConnectPending"
#define CTI_STATE_NAME_2 "D_Connected"
#define CTI_STATE_NAME_3 "B_ConnectPending"
#define CTI_STATE_NAME_4 "Connected"
#define CTI_STATE_NAME_5 "B_DisconnectPending"
#define CTI_STATE_NAME_6 "D_DisconnectPending"

#define CTI_MAX_APPLICATIONS 10

// ErrMsg of the error record (type 6) that ends a registration's receiving:
// the exchange closed the registration's connection, or CAPI_GET_MESSAGE
// failed (ErrNum: the CAPI code). The registration reports nothing further
// and its calls are gone; the application releases it and registers again.
#define CTI_ERRMSG_EXCHANGE_LOST "Connection to the exchange lost"

// ErrMsg of the error record (type 6) that tells that a PC sound device of
// the registration did not answer (ErrNum 1: the microphone, 2: the speaker)
// and was given up: the call goes on without the PC's sound there; the next
// start tries a fresh device.
#define CTI_ERRMSG_SOUND_DEVICE "PC sound device does not answer"

// What cti_SndInStart, cti_SndInStop, cti_SndOutStart and cti_SndOutStop
// return when they have asked for the work: the device is opened and started
// (or stopped and closed) on a thread of its own, never on the caller's.
#define CTI_SND_PENDING 1

// The 26 exports. Every one returns an int32: 0 or a non-negative value is
// success, failures are small negative codes, documented beside each export in
// the library's frame (ctiframe.cpp).
CTI_EXPORT int32_t cti_Init(void);
CTI_EXPORT int32_t cti_Exit(void);
CTI_EXPORT int32_t cti_Register(const IcaConfig* ica, const SndConfig* snd);
CTI_EXPORT int32_t cti_Release(int32_t id);
CTI_EXPORT int32_t cti_IcaSetConfig(int32_t id, const IcaConfig* ica);
CTI_EXPORT int32_t cti_IcaGetConfig(int32_t id, IcaConfig* ica);
CTI_EXPORT int32_t cti_SndSetConfig(int32_t id, const SndConfig* snd);
CTI_EXPORT int32_t cti_SndGetConfig(int32_t id, SndConfig* snd);
CTI_EXPORT int32_t cti_IcaSetAlert(int32_t id, int32_t alert);
CTI_EXPORT int32_t cti_Connect(int32_t id);
CTI_EXPORT int32_t cti_AnswerCall(int32_t id, int32_t plci);
CTI_EXPORT int32_t cti_Disconnect(int32_t id);
CTI_EXPORT int32_t cti_SndInStart(int32_t id);
CTI_EXPORT int32_t cti_SndInStop(int32_t id);
CTI_EXPORT int32_t cti_SndOutStart(int32_t id);
CTI_EXPORT int32_t cti_SndOutStop(int32_t id);
CTI_EXPORT int32_t cti_SndInFileStart(int32_t id, const char* fileName, int16_t format);
CTI_EXPORT int32_t cti_SndInFileStop(int32_t id);
CTI_EXPORT int32_t cti_SndOutFileStart(int32_t id, const char* fileName);
CTI_EXPORT int32_t cti_SndOutFileStop(int32_t id);
CTI_EXPORT int32_t cti_SendData(int32_t a, int32_t b, int32_t c);
CTI_EXPORT int32_t cti_SetDebugFlag(int32_t flag);
CTI_EXPORT int32_t cti_GetCapiProfile(int32_t id, int32_t controller, uint8_t* buffer64);
CTI_EXPORT int32_t cti_GetCapiManufacturer(int32_t id, int32_t unused, uint8_t* buffer64);
CTI_EXPORT int32_t cti_GetCapiSerialNumber(int32_t id, int32_t unused, uint8_t* buffer8);
CTI_EXPORT int32_t cti_GetCapiVersion(int32_t id, int32_t unused, uint8_t* buffer4);

#ifdef __cplusplus
} // extern "C"
#endif

#ifdef __cplusplus
static_assert(sizeof(IcaConfig) == 880, "IcaConfig layout");
static_assert(offsetof(IcaConfig, ProtocolFile) == 28);
static_assert(offsetof(IcaConfig, CalledPartyNumber) == 283);
static_assert(offsetof(IcaConfig, B1Protocol) == 304);
static_assert(offsetof(IcaConfig, CallingPartyNumber) == 316);
static_assert(offsetof(IcaConfig, Service) == 336);
static_assert(offsetof(IcaConfig, StatusCallback) == 344);
static_assert(offsetof(IcaConfig, InFile) == 352);
static_assert(offsetof(IcaConfig, OutFile) == 607);
static_assert(offsetof(IcaConfig, DtmfRecognition) == 864);
static_assert(offsetof(IcaConfig, RejectValue) == 868);
static_assert(offsetof(IcaConfig, CalledNumPlanId) == 872);
static_assert(offsetof(IcaConfig, NumScreening) == 874);
static_assert(offsetof(IcaConfig, DebugLevel) == 876);
static_assert(sizeof(SndConfig) == 24, "SndConfig layout");
static_assert(offsetof(SndConfig, DevId_Rec) == 20);
static_assert(sizeof(CtiStatus) == 2468, "CtiStatus layout");
static_assert(offsetof(CtiStatus, CalledPartyNumber) == 36);
static_assert(offsetof(CtiStatus, CallingPartyNumber) == 56);
static_assert(offsetof(CtiStatus, Orgination) == 80);
static_assert(offsetof(CtiStatus, ConnectionState) == 84);
static_assert(offsetof(CtiStatus, Reason) == 116);
static_assert(offsetof(CtiStatus, Data) == 132);
static_assert(offsetof(CtiStatus, DtmfChar) == 2180);
static_assert(offsetof(CtiStatus, NumWritten) == 2184);
static_assert(offsetof(CtiStatus, NumRead) == 2196);
static_assert(offsetof(CtiStatus, ErrNum) == 2208);
static_assert(offsetof(CtiStatus, ErrMsg) == 2212);
#else
_Static_assert(sizeof(IcaConfig) == 880, "IcaConfig layout");
_Static_assert(offsetof(IcaConfig, StatusCallback) == 344, "IcaConfig layout");
_Static_assert(offsetof(IcaConfig, DebugLevel) == 876, "IcaConfig layout");
_Static_assert(sizeof(SndConfig) == 24, "SndConfig layout");
_Static_assert(sizeof(CtiStatus) == 2468, "CtiStatus layout");
#endif

#endif // MIRLA_CTI_H

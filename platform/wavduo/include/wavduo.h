/* wavduo: the sound library of Mirla (local playback and recording of WAV
 * files, WAV format queries, joining WAV files, microphone volume, and the
 * conversion of WAV audio to the line's 8 kHz A-law).
 *
 * Loaded with dlopen as "wavduo.so" from the program's folder; every function
 * is a plain C export bound by name. File names are UTF-8 (the file system's
 * encoding). Results are 32-bit: 0 (or a count) on success, negative on
 * failure. Devices are ALSA PCM devices: -1 is "default", n is the n-th PCM
 * name hint that offers the direction asked for.
 *
 * Threads: every function may be called from any thread, and none waits for a
 * sound device: playback and recording run on threads of the library's own,
 * which open their device themselves (without blocking where ALSA allows) and
 * are never joined. A stop tells the thread and returns; a device that never
 * answers its open (a sound server that does not reply, a file device on a
 * pipe nobody reads) keeps only that thread, which is left behind and told
 * once as progress type 2 ("the playback device does not answer", "the
 * recording device does not answer"). The progress callback runs on those
 * threads, or on the caller of a stop for that text, and must return quickly.
 */
#ifndef MIRLA_WAVDUO_H
#define MIRLA_WAVDUO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define WAVDUO_API __attribute__((visibility("default")))
#else
#define WAVDUO_API
#endif

/* Format description that wavduo_GetWaveFormat fills (156 bytes). The caller
 * zero-fills it first. SamplesPerSec x BitsPerByte x BlockAlign / 8 is the
 * audio's bytes per second; SamplesPerSec x BlockAlign likewise. */
typedef struct Wavduo_Format {
    int32_t FormatTag;     /*   0: WAVE format tag (1 PCM, 3 float, 6 A-law, 7 mu-law ...) */
    int32_t Channels;      /*   4 */
    int32_t SamplesPerSec; /*   8 */
    int32_t BitsPerByte;   /*  12: always 8 */
    int32_t BlockAlign;    /*  16: bytes of one sample frame (all channels) */
    char Description[92];  /*  20: zero-terminated text, e.g. "PCM 8,000 kHz; 16 Bit; Mono" */
    int32_t BitsPerSample; /* 112: container bits of one sample */
    int32_t Convertible;   /* 116: 1 when wavduo_X2aLaw can convert this format */
    int32_t Reserved[7];   /* 120: the library's own (conversion state id ...) */
    int32_t DataLength;    /* 148: bytes of audio in the "data" chunk */
    int32_t DataOffset;    /* 152: file offset of the first audio byte */
} Wavduo_Format;

/* Capabilities of a wave-in device (48 bytes). */
typedef struct Wavduo_InCaps {
    uint16_t wMid; /* manufacturer id (0: none known) */
    uint16_t wPid; /* product id */
    uint32_t vDriverVersion;
    char szPname[32]; /* device name, cut to 31 characters */
    uint32_t dwFormats;
    uint16_t wChannels;
    uint16_t wReserved1;
} Wavduo_InCaps;

/* Capabilities of a wave-out device (52 bytes). */
typedef struct Wavduo_OutCaps {
    uint16_t wMid;
    uint16_t wPid;
    uint32_t vDriverVersion;
    char szPname[32];
    uint32_t dwFormats;
    uint16_t wChannels;
    uint16_t wReserved1;
    uint32_t dwSupport;
} Wavduo_OutCaps;

/* What the progress callback receives. Type 0 (playback): a = bytes still to
 * play, b = bytes played. Type 1 (recording): c = bytes recorded. Type 2: a
 * text about the device; a = 1 when it does not answer (told once until a
 * player or recorder gets it again), 0 when it cannot be opened or does not
 * take the format. Type 3: the recording ended because its file could not be
 * written whole; the text is the file's name, which still holds what it held
 * before. Type 4: a player or recorder is left waiting in a device that does
 * not answer (once for each); a = how many of its direction wait so, b = how
 * many may before starts of that direction are refused. */
typedef struct Wavduo_Progress {
    int32_t Type;
    int32_t A;
    int32_t B;
    int32_t C;
    char Text[256];
} Wavduo_Progress;

typedef int32_t (*Wavduo_ProgressCallback)(const Wavduo_Progress* record, int32_t unused);

/* Buffers, devices and callback for local playback and recording. The
 * callback is pointer-sized, so the devices follow at offsets 16 and 20. */
typedef struct Wavduo_DeviceSetup {
    int32_t BufferCount;              /* 0 */
    int32_t BufferSize;               /* 4: bytes */
    Wavduo_ProgressCallback Callback; /* 8: may be null */
    int32_t OutDevice;                /* 16 */
    int32_t InDevice;                 /* 20 */
} Wavduo_DeviceSetup;

/* Recording format codes of wavduo_WaveInStart: 1..16 PCM at 8000, 11025,
 * 22050, 44100 Hz, 8/16 bit, mono/stereo (code = 1 + 4*rate + 2*(16 bit) +
 * stereo); 17 A-law 8000 Hz mono. */
enum { WAVDUO_FORMAT_PCM16_8K = 3, WAVDUO_FORMAT_ALAW_8K = 17 };

/* Error codes. */
enum {
    WAVDUO_OK = 0,
    WAVDUO_ERR_ARG = -1,    /* missing or bad argument / unreadable file */
    WAVDUO_ERR_STATE = -2,  /* not initialised, or busy */
    WAVDUO_ERR_DEVICE = -3, /* the device cannot be opened */
    WAVDUO_ERR_FORMAT = -4, /* format not supported */
    WAVDUO_ERR_IO = -5      /* a file cannot be written */
};

WAVDUO_API int32_t wavduo_Init(void);
/* Stops playback and recording and gives them a moment to end (a recording
 * to complete its file, at most 2 s); a thread that waits for a device that
 * does not answer is given 0.2 s and left behind. */
WAVDUO_API int32_t wavduo_Exit(void);

WAVDUO_API int32_t wavduo_WaveOutInit(const Wavduo_DeviceSetup* setup);
WAVDUO_API int32_t wavduo_WaveInInit(const Wavduo_DeviceSetup* setup);
WAVDUO_API int32_t wavduo_WaveOutExit(void);
WAVDUO_API int32_t wavduo_WaveInExit(void);

/* Local playback of a WAV file of any format libsndfile reads; returns at
 * once. LoopStart plays the file `repeat` times; 0 and 1 play it once. A
 * running playback is stopped first (told to stop; the new one does not wait
 * for it). WAVDUO_ERR_DEVICE when several earlier players still wait for a
 * device that does not answer: the sound is not played until it answers. */
WAVDUO_API int32_t wavduo_WaveOutStart(const char* fileName);
WAVDUO_API int32_t wavduo_WaveOutLoopStart(const char* fileName, int32_t repeat);
WAVDUO_API int32_t wavduo_WaveOutStop(void);

/* Local recording from the wave-in device into a WAV file in the given
 * format code; returns at once. The recording goes to a new file beside the
 * one named, which takes its name when Stop completes it whole: until then a
 * file of that name keeps what it held. A write the disk refuses ends the
 * recording (progress type 3) and leaves the named file as it was. The
 * device is opened by the recording's thread; one it cannot open is told as
 * progress type 2. Stop answers 0 for a recording now whole under its name,
 * WAVDUO_ERR_IO for one that could not be written, WAVDUO_ERR_DEVICE when the
 * device did not answer (nothing recorded, the named file as it was; Stop
 * waits at most 0.3 s for that, and at most 3 s for a recording to complete
 * its file), WAVDUO_ERR_STATE when none was started. */
WAVDUO_API int32_t wavduo_WaveInStart(const char* fileName, int32_t formatCode);
WAVDUO_API int32_t wavduo_WaveInStop(void);

/* Fills `format` for a RIFF WAVE file. -1 when the file is missing, not a WAV
 * file, or its header is damaged or claims more data than the file holds. */
WAVDUO_API int32_t wavduo_GetWaveFormat(Wavduo_Format* format, const char* fileName);

/* Appends the audio of `source` to `target` (converted to the target's
 * format; audio of the same coding is appended unchanged) by extending the
 * target's "data" chunk: its other chunks are kept, those that followed
 * "data" now stand before it, and the RIFF, "data" and "fact" sizes are
 * updated. A missing target becomes a copy of the source. -1 when the source
 * cannot be read; -4 when the target is not a WAV file that
 * wavduo_GetWaveFormat accepts or its coding is not one of PCM, float, A-law
 * or mu-law (block codings such as ADPCM cannot grow sample by sample); -5
 * when it cannot be written. */
WAVDUO_API int32_t wavduo_AddToFile(const char* target, const char* source);

/* Microphone volume 0..65535 of the default capture mixer. The mixer may
 * wait for a sound server as long as that takes; call them off the windows'
 * thread. No other function waits behind them. */
WAVDUO_API int32_t wavduo_GetInVolume(void);
WAVDUO_API int32_t wavduo_SetInVolume(int32_t volume);

/* device -2: the number of devices; -1: "default"; n: the n-th device. */
WAVDUO_API int32_t wavduo_GetInDevCaps(int32_t device, Wavduo_InCaps* caps);
WAVDUO_API int32_t wavduo_GetOutDevCaps(int32_t device, Wavduo_OutCaps* caps);

/* Converts `*length` bytes of the audio described by `format` in place into
 * 8000 Hz A-law in line bit order (each byte's bits reversed) and stores the
 * number of bytes produced in `*length`; the result never exceeds the input
 * length when the input rate is at least 8000 bytes per second of audio. The
 * conversion keeps filter state per format record between calls, so a file
 * converted block by block has no seams; wavduo_GetWaveFormat starts afresh.
 * Returns 0, or a negative code (nothing produced). */
WAVDUO_API int32_t wavduo_X2aLaw(uint8_t* buffer, int32_t* length, const Wavduo_Format* format);

#ifdef __cplusplus
}
static_assert(sizeof(Wavduo_Format) == 156, "format record size");
static_assert(offsetof(Wavduo_Format, SamplesPerSec) == 8, "offset 8");
static_assert(offsetof(Wavduo_Format, BitsPerByte) == 12, "offset 12");
static_assert(offsetof(Wavduo_Format, BlockAlign) == 16, "offset 16");
static_assert(offsetof(Wavduo_Format, Description) == 20, "offset 20");
static_assert(offsetof(Wavduo_Format, DataLength) == 148, "offset 148");
static_assert(offsetof(Wavduo_Format, DataOffset) == 152, "offset 152");
static_assert(sizeof(Wavduo_InCaps) == 48, "wave-in caps size");
static_assert(sizeof(Wavduo_OutCaps) == 52, "wave-out caps size");
static_assert(offsetof(Wavduo_Progress, Text) == 16, "progress text offset");
static_assert(offsetof(Wavduo_DeviceSetup, OutDevice) == 16, "setup out device");
#endif

#endif

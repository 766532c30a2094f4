// Line audio of the exchange simulator: the line carries 8 kHz A-law with
// each byte's bit order reversed, as a CAPI card delivers transparent B-channel
// data.
#ifndef MIRLA_ISDNSIM_AUDIO_H
#define MIRLA_ISDNSIM_AUDIO_H

#include <cstdint>
#include <string>
#include <vector>

namespace isdnsim {

uint8_t LinearToALaw(int16_t sample);
int16_t ALawToLinear(uint8_t alaw);
uint8_t ReverseBits(uint8_t b);

// Line bytes (reversed A-law) of silence.
uint8_t LineSilence();

// Reads a WAV file (PCM 8/16-bit, A-law or mu-law, any rate, any channel
// count) as line bytes at 8 kHz. False with a reason when it cannot.
bool LoadWavAsLine(const std::string& path, std::vector<uint8_t>& line, std::string& error);

// Touch tones for the keys "0123456789*#ABCD" as line bytes: each key sounds
// for 100 ms followed by 100 ms of silence. Unknown keys are skipped.
std::vector<uint8_t> DtmfAsLine(const std::string& keys);

// Writes line bytes as a 16-bit PCM WAV file at 8 kHz, mono.
bool WriteLineAsWav(const std::string& path, const std::vector<uint8_t>& line);

} // namespace isdnsim

#endif

// The PC's playback volume, as the program's volume window and status bar
// know it: the ALSA simple mixer element "Master" of the default card, or
// "PCM" when the card has no "Master". Volumes are 0..65535 per channel,
// scaled onto the element's own range.
// Thread: any; each call opens and closes the mixer.
#pragma once

#include <cstdint>

namespace mirla::mixer {

// The left channel's playback volume; false when there is no such element.
bool GetWaveOutVolume(std::uint16_t& volume);
// Sets both channels; false when there is no such element (nothing set).
bool SetWaveOutVolume(std::uint16_t left, std::uint16_t right);

} // namespace mirla::mixer

// The PC's sound devices as ALSA PCM names: device -1 is "default", device n is
// the n-th PCM name hint that offers the direction asked for.
#pragma once

#include <string>
#include <vector>

namespace cti::audio {

struct PcmHint {
    std::string name;        // what snd_pcm_open takes
    std::string description; // first line of the hint's description
};

// Every PCM name hint usable for capture (or playback), in ALSA's order.
std::vector<PcmHint> ListPcmDevices(bool capture);

// The PCM name of device `device`; empty when there is no such device.
std::string PcmDeviceName(int device, bool capture);

} // namespace cti::audio

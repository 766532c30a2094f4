/*
 * Lists ALSA's PCM name hints for one direction and maps a device number to a PCM name: -1 is
 * "default", any other non-negative number indexes that list, which is fetched anew on every call.
 */
#include "alsapcmnames.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace cti::audio {

std::vector<PcmHint> ListPcmDevices(bool capture)
{
    std::vector<PcmHint> out;
    void** hints = nullptr;
    // A failed hint query gives an empty list, so then only -1 has a name.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return out;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        // A hint without IOID serves both directions.
        const bool fits = !ioid || std::string(ioid) == (capture ? "Input" : "Output");
        if (name && fits) {
            PcmHint hint{name, desc ? desc : ""};
            const auto nl = hint.description.find('\n');
            if (nl != std::string::npos)
                hint.description.resize(nl);
            out.push_back(std::move(hint));
        }
        // ALSA allocates each hint string; all three are freed whether used or not.
        std::free(name);
        std::free(desc);
        std::free(ioid);
    }
    snd_device_name_free_hint(hints);
    return out;
}

std::string PcmDeviceName(int device, bool capture)
{
    if (device == -1)
        return "default";
    if (device < 0)
        return {};
    const auto list = ListPcmDevices(capture);
    if (size_t(device) >= list.size())
        return {};
    return list[size_t(device)].name;
}

} // namespace cti::audio

#include "mixer.h"

#include <alsa/asoundlib.h>

#include <initializer_list>

namespace mirla::mixer {
namespace {

// The open mixer and its playback element; closes on destruction.
class Element {
public:
    Element()
    {
        if (snd_mixer_open(&mixer_, 0) < 0)
            return;
        if (snd_mixer_attach(mixer_, "default") < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
            snd_mixer_load(mixer_) < 0)
            return;
        for (const char* name : {"Master", "PCM"}) {
            snd_mixer_selem_id_t* id = nullptr;
            snd_mixer_selem_id_alloca(&id);
            snd_mixer_selem_id_set_index(id, 0);
            snd_mixer_selem_id_set_name(id, name);
            snd_mixer_elem_t* e = snd_mixer_find_selem(mixer_, id);
            if (e && snd_mixer_selem_has_playback_volume(e)) {
                elem_ = e;
                snd_mixer_selem_get_playback_volume_range(e, &min_, &max_);
                return;
            }
        }
    }
    ~Element()
    {
        if (mixer_)
            snd_mixer_close(mixer_);
    }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    bool ok() const { return elem_ && max_ > min_; }

    bool get(std::uint16_t& volume) const
    {
        long v = 0;
        if (snd_mixer_selem_get_playback_volume(elem_, SND_MIXER_SCHN_FRONT_LEFT, &v) < 0)
            return false;
        volume = static_cast<std::uint16_t>(((v - min_) * 65535 + (max_ - min_) / 2) / (max_ - min_));
        return true;
    }

    bool set(std::uint16_t left, std::uint16_t right) const
    {
        auto scale = [this](std::uint16_t v) { return min_ + (static_cast<long>(v) * (max_ - min_) + 32767) / 65535; };
        if (snd_mixer_selem_is_playback_mono(elem_))
            return snd_mixer_selem_set_playback_volume_all(elem_, scale(left)) >= 0;
        bool ok = snd_mixer_selem_set_playback_volume(elem_, SND_MIXER_SCHN_FRONT_LEFT, scale(left)) >= 0;
        ok = snd_mixer_selem_set_playback_volume(elem_, SND_MIXER_SCHN_FRONT_RIGHT, scale(right)) >= 0 && ok;
        return ok;
    }

private:
    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_elem_t* elem_ = nullptr;
    long min_ = 0, max_ = 0;
};

} // namespace

bool GetWaveOutVolume(std::uint16_t& volume)
{
    Element e;
    return e.ok() && e.get(volume);
}

bool SetWaveOutVolume(std::uint16_t left, std::uint16_t right)
{
    Element e;
    return e.ok() && e.set(left, right);
}

} // namespace mirla::mixer

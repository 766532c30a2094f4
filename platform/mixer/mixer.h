// The PC's playback volume, as the program's volume window and status bar
// know it: the ALSA simple mixer element "Master" of the default card, or
// "PCM" when the card has no "Master". Volumes are 0..65535 per channel,
// scaled onto the element's own range.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace mirla::mixer {

// The mixer for a window that shows and sets volumes (the left channel is
// read, both channels are set): opened once on a thread
// of its own and kept open until the session ends, so no caller ever waits for
// the sound system (a sound server that never answers holds the mixer's open
// for as long as it likes). Reads come back as an Answer the caller asks for;
// each volume set replaces one not yet applied, so a slider dragged while the
// mixer is slow applies its last place, not every step. One thread serves
// every session in turn; a session that ends while its mixer has not
// answered leaves the thread to end by itself.
// The microphone volume is not the mixer's own (the sound library has it,
// with its fallback where the card has no capture control): `input` reads
// and sets it, on the same thread; empty functions leave it out.
// Thread: made, asked and ended on one thread (the windows'); the mixer's
// work runs on the session thread.
class Session {
public:
    struct Input {
        std::function<std::int32_t()> get;     // 0..65535
        std::function<void(std::int32_t)> set; // 0..65535
    };
    struct Answer {
        bool answered = false; // the first read is done
        bool hasOut = false;   // the mixer has a playback element
        std::uint16_t out = 0;
        bool hasIn = false;
        std::int32_t in = 0;
    };

    explicit Session(Input input = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // What the mixer has answered so far.
    Answer answer() const;
    void setOut(std::uint16_t volume);
    void setIn(std::int32_t volume);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace mirla::mixer

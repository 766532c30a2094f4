#include "mixer.h"

#include <alsa/asoundlib.h>

#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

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

// The one thread that does the sessions' mixer work, started when work
// comes and ended when none is left. Made once and never destroyed: the
// thread may be held in the mixer past the program's end of static objects.
class Worker {
public:
    static Worker& one()
    {
        static Worker* const w = new Worker;
        return *w;
    }
    void post(std::function<void()> job)
    {
        std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(std::move(job));
        if (running_)
            return;
        try {
            std::thread([this] { run(); }).detach();
            running_ = true;
        } catch (const std::system_error&) {
            jobs_.clear(); // no thread: the work is not done, the window shows none
        }
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold(lock_);
        while (!jobs_.empty()) {
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            hold.unlock();
            job();
            job = nullptr;
            hold.lock();
        }
        running_ = false;
    }

    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
};

} // namespace

// What a session and its work on the mixer's thread share.
struct Session::State {
    Input input;
    std::unique_ptr<Element> element; // the mixer's thread only
    mutable std::mutex lock;          // what follows
    Answer answer;
    bool ended = false;
    std::optional<std::uint16_t> out; // set, not yet applied
    std::optional<std::int32_t> in;
};

Session::Session(Input input) : state_(std::make_shared<State>())
{
    state_->input = std::move(input);
    Worker::one().post([s = state_] {
        s->element = std::make_unique<Element>();
        Answer a;
        a.answered = true;
        a.hasOut = s->element->ok() && s->element->get(a.out);
        bool ended;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            ended = s->ended;
        }
        if (!ended && s->input.get) {
            a.in = s->input.get();
            a.hasIn = true;
        }
        std::lock_guard<std::mutex> hold(s->lock);
        s->answer = a;
    });
}

Session::~Session()
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->ended = true;
    }
    Worker::one().post([s = state_] { s->element.reset(); });
}

Session::Answer Session::answer() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->answer;
}

namespace {

// A value for the mixer's thread of which only the latest counts: a set made
// while one waits replaces it, and one job applies whatever is there when it
// runs (a slider dragged over many steps sets the mixer once or twice).
template <typename T, typename Apply>
void postLatest(const std::shared_ptr<Session::State>& state, std::optional<T> Session::State::*slot, T value,
                Apply apply)
{
    {
        std::lock_guard<std::mutex> hold(state->lock);
        const bool queued = ((*state).*slot).has_value();
        (*state).*slot = value;
        if (queued)
            return;
    }
    Worker::one().post([s = state, slot, apply] {
        std::optional<T> v;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            v.swap((*s).*slot);
        }
        if (v)
            apply(*s, *v);
    });
}

} // namespace

void Session::setOut(std::uint16_t volume)
{
    postLatest(state_, &State::out, volume, [](State& s, std::uint16_t v) {
        if (s.element && s.element->ok())
            s.element->set(v, v);
    });
}

void Session::setIn(std::int32_t volume)
{
    postLatest(state_, &State::in, volume, [](State& s, std::int32_t v) {
        if (s.input.set)
            s.input.set(v);
    });
}

} // namespace mirla::mixer

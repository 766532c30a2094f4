// How the program's end asks a wait in progress to finish.
//
// A wait that runs events until a reply, a time limit or a user's action
// (the telephone link's waits, a wizard's own loop, the hotkey's wait for a
// selection) delivers events while the code that started it is still on the
// stack; the program's end waits until it has returned. Such a wait names
// here, for as long as it runs, how it ends at once with the answer it gives
// when its time runs out or it is cancelled.
//
// Thread: user-interface thread.
#pragma once

#include <functional>

namespace mirla {

class LoopEnd {
public:
    explicit LoopEnd(std::function<void()> end);
    ~LoopEnd();
    LoopEnd(const LoopEnd&) = delete;
    LoopEnd& operator=(const LoopEnd&) = delete;

private:
    friend void EndRunningWaits();
    std::function<void()> end_;
};

// Runs the end functions of the waits in progress, innermost last. A wait
// that starts afterwards runs as usual.
void EndRunningWaits();

} // namespace mirla

#include "loopend.h"

#include <algorithm>
#include <vector>

namespace mirla {
namespace {

std::vector<LoopEnd*>& loopEnds()
{
    static std::vector<LoopEnd*> ends;
    return ends;
}

} // namespace

LoopEnd::LoopEnd(std::function<void()> end) : end_(std::move(end)) { loopEnds().push_back(this); }

LoopEnd::~LoopEnd()
{
    auto& ends = loopEnds();
    ends.erase(std::remove(ends.begin(), ends.end(), this), ends.end());
}

void EndRunningWaits()
{
    // An end function may end its own wait's LoopEnd: run copies.
    const std::vector<LoopEnd*> ends = loopEnds();
    for (LoopEnd* e : ends)
        if (std::find(loopEnds().begin(), loopEnds().end(), e) != loopEnds().end())
            e->end_();
}

} // namespace mirla

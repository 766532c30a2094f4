// A stored value as an entry dialog's control shows it. A control cannot
// give back every stored value as it was stored: a multi-line box turns a
// non-breaking space into a blank and line ends into its own, a check box
// holds two states, a list, option buttons or a slider only their own range,
// a file chooser a path relative to its folder. The control's reading right
// after it was filled is kept beside the stored value: while the control
// still reads the same, the user did not change it, and the stored value is
// what OK writes back.
//
// Thread: user-interface thread.
#pragma once

#include <utility>

namespace mirla {

template <typename T> class KeptValue {
public:
    // The stored value, and what the control reads now that it shows it.
    void fill(T stored, T reading)
    {
        stored_ = std::move(stored);
        shown_ = std::move(reading);
        filled_ = true;
    }
    // Nothing stored (a new entry): every reading is the user's.
    void clear() { filled_ = false; }
    // True when the control reads other than when it was filled.
    bool edited(const T& reading) const { return !filled_ || !(reading == shown_); }
    // What to store: the stored value while the control is unedited, else
    // its reading.
    T value(const T& reading) const { return edited(reading) ? reading : stored_; }

private:
    T stored_{};
    T shown_{};
    bool filled_ = false;
};

} // namespace mirla

// The tail rules the SC-88Pro's effects share: when a zero input is silence, how a DC blocker's
// leak reaches zero once it is, and how a stage cleared of a residue leaves it without a step.
#pragma once

#include <cstdint>

namespace gs88 {

// Zero input this long is silence rather than a zero crossing (one control tick).
constexpr int32_t kQuietInput = 256;

// Successive samples of zero input, counted up to kQuietInput.
inline int32_t countQuietInput(int32_t run, bool zero) { return zero ? (run < kQuietInput ? run + 1 : run) : 0; }
inline bool quietInput(int32_t run) { return run >= kQuietInput; }

// A leak's rounding stalls a small state (or even grows one of a few units), an offset that the
// stages after it carry and amplify: on a quiet input, a state whose next value 'next' would be
// no nearer zero goes one unit toward zero instead.
inline int32_t quietLeak(int32_t s, int32_t next)
{
    if (s != 0 && (next ^ s) >= 0 && (next < 0 ? -next : next) >= (s < 0 ? -s : s))
        return s < 0 ? s + 1 : s - 1;
    return next;
}

// A stage cleared while it still gives a residue hands its outputs over to the cleared ones
// along a line this long, so that the clearing makes no step.
constexpr int32_t kClearFade = 4096;

template <int N> class ClearFade {
public:
    bool running() const { return left_ > 0; }
    // The stage was cleared: 'before' its outputs of the sample before, 'now' its own outputs.
    // A clearing that removed nothing needs no line.
    void start(const int32_t *before, const int32_t *now)
    {
        bool removed = false;
        for (int i = 0; i < N; ++i) {
            carry_[i] = before[i] - now[i];
            removed = removed || carry_[i] != 0;
        }
        left_ = removed ? kClearFade : 0;
    }
    // Adds what is left of the step to this sample's outputs.
    void apply(int32_t *out)
    {
        if (left_ <= 0)
            return;
        for (int i = 0; i < N; ++i)
            out[i] += int32_t(int64_t(carry_[i]) * left_ / kClearFade);
        --left_;
    }
    void stop() { left_ = 0; }

private:
    int32_t carry_[N] = {};
    int32_t left_ = 0;
};

} // namespace gs88

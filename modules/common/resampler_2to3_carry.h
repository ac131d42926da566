// The output of a 2:3 resampler in calls of any size. A render makes whole groups of three
// output frames (one pair of input frames each); the frames of the last group that a call does
// not take are carried and handed out first by the next call, so calls of any sizes give the
// bytes that one call gives.
#pragma once

#include <cstdint>
#include <cstring>

namespace modules {

struct resampler_2to3_carry {
    int16_t frames[2][2] = {}; // interleaved, oldest first
    int32_t count = 0;         // 0-2
};

// 'frames' interleaved stereo frames into 'out': the carried ones, then render_groups(out, n)
// for the whole groups (n a multiple of 3), then, when frames are still wanted, one group more
// whose frames past the count are carried.
template <class RenderGroups>
void render_in_groups_of_3(resampler_2to3_carry &carry, int16_t *out, int32_t frames, RenderGroups &&render_groups)
{
    const int32_t carried = carry.count < frames ? carry.count : frames;
    std::memcpy(out, carry.frames, size_t(carried) * 2 * sizeof(int16_t));
    carry.count -= carried;
    std::memmove(carry.frames[0], carry.frames[carried], size_t(carry.count) * 2 * sizeof(int16_t));
    out += 2 * carried;
    frames -= carried;
    const int32_t whole = frames / 3 * 3, rest = frames - whole;
    if (whole > 0)
        render_groups(out, whole);
    if (rest > 0) {
        int16_t group[3][2];
        render_groups(&group[0][0], 3);
        std::memcpy(out + 2 * whole, group, size_t(rest) * 2 * sizeof(int16_t));
        carry.count = 3 - rest;
        std::memcpy(carry.frames, group[rest], size_t(carry.count) * 2 * sizeof(int16_t));
    }
}

} // namespace modules

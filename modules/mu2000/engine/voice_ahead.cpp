// The voices rendered ahead of the mix blocks: a voice render crosses the points at which
// nothing due writes or reads the wave generator, and the mix blocks take their samples from it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "modules/mu2000/engine/engine.h"

namespace zez2000 {

namespace {

// Whether the voice's filter tick writes back the cutoff the wave generator holds and changes
// nothing else there: a settled filter envelope, no filter LFO motion, no pitch refresh.
bool filter_tick_quiet(const voice_manager &m, const wave_generator &wg, int v)
{
    const voice_record &r = m.voices[v];
    if (r.feg_step != 0 || (r.lfo_step && r.lfo_depth) || (r.lfo_refresh && r.wave))
        return false;
    // A stepping LFO of no depth leaves an offset of 0.
    const int32_t offset = r.lfo_step ? 0 : r.lfo_offset;
    const uint16_t value = m.cutoff_register_of(v, m.cutoff_code(v), offset + m.controller_filter_offset(v));
    return filter_coefficient(value) == wg.f1[v];
}

} // namespace

bool native_engine::voice_timers_quiet(uint64_t end) const
{
    const voice_manager &m = vm;
    if (!m.timers_active || m.next_timer_time >= end)
        return true;
    for (int v = 0; v < kVoices; ++v) {
        const voice_record &r = m.voices[v];
        if (!r.active) {
            // A released voice's timers run while it sounds and is audible; a voice that has
            // stopped, or releases below audibility, stays so.
            if (m.recently_released(v) && wg.voice_sounding(v) && !(wg.env_state[v] == 3 && wg.env_level[v] >= 8192))
                return false;
            continue;
        }
        if (!r.element)
            continue;
        if ((r.random_counter && r.random_next_time < end) || (r.peg_stage < 3 && r.peg_next_tick < end) ||
            (m.lfo_fade_unfinished(v) && r.lfo_next_tick < end) ||
            (r.portamento_offset && r.wave && r.portamento_next_tick < end))
            return false;
        if (r.feg_next_tick < end && !filter_tick_quiet(m, wg, v))
            return false;
    }
    return true;
}

bool native_engine::render_block_voices(int n, uint64_t voice_end)
{
    voice_stage &s = ahead;
    const uint64_t t = sample_clock - 1;
    const int k = s.count;
    float (*const rows[2])[kMaxStep] = {set_a.buf, set_b.buf};
    if (k >= n) {
        for (int set = 0; set < 2; ++set)
            for (int b = 0; b < 16; ++b) {
                std::memcpy(rows[set][b], s.buf[set][b], sizeof(float) * size_t(n));
                std::memmove(s.buf[set][b], s.buf[set][b] + n, sizeof(float) * size_t(k - n));
            }
        s.count = k - n;
        return t < s.sounding_until;
    }
    const uint64_t from = t + uint64_t(k);
    const int span = int(std::min<uint64_t>(kMaxStep, voice_end - from));
    const bool sounding = k > 0 && t < s.sounding_until;
    wg.render_wave_voices(span, from, set_a, set_b);
    ++s.renders;
    const bool rendered = wg.rendered_mask[0] || wg.rendered_mask[1];
    if (k == 0 && span == n)
        return rendered;
    // The span's voices sound until the last of them stops.
    int produced = 0;
    for (int bank = 0; bank < 2; ++bank)
        for (uint64_t m = wg.rendered_mask[bank]; m; m &= m - 1)
            produced = std::max<int>(produced, wg.produced[bank * 64 + std::countr_zero(m)]);
    s.sounding_until = from + uint64_t(produced);
    // The held samples, then the span's: the block's first n, the rest held.
    const int total = k + span;
    for (int set = 0; set < 2; ++set)
        for (int b = 0; b < 16; ++b) {
            if (k == 0) {
                std::memcpy(s.buf[set][b], rows[set][b] + n, sizeof(float) * size_t(span - n));
                continue;
            }
            float x[kMaxBlock + kMaxStep];
            std::memcpy(x, s.buf[set][b], sizeof(float) * size_t(k));
            std::memcpy(x + k, rows[set][b], sizeof(float) * size_t(span));
            std::memcpy(rows[set][b], x, sizeof(float) * size_t(n));
            std::memcpy(s.buf[set][b], x + n, sizeof(float) * size_t(total - n));
        }
    s.count = total - n;
    return k > 0 ? sounding : rendered;
}

} // namespace zez2000

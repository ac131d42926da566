/*
 * Turns a block of register bytes into what an FM engine needs: phase steps, envelope rates, LFO
 * values and noise. The constant tables and the constructor supply the lookup data, write() stores
 * bytes and picks out key-on writes, and cache_operator_data() condenses one operator's registers
 * into a cache that compute_phase_step() reads again whenever the LFO bends the pitch. Noise and
 * LFO share their state and can move on by one clock, by a batch with outputs or by a batch
 * without them; all three ways must leave the same state. Saving and loading run through the same
 * state_stream calls.
 */
#include "machine/sound/fm_registers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace fm {

namespace {

// Phase steps for block 7, 12 rows of 64: each row starts at 32 x base and adds 32 x digit.
struct PhaseRow {
    uint32_t base;
    // Must hold at least 63 digits, since build_phase_steps() reads that many; each is the rise
    // from one entry to the next, in units of 32.
    const char *digits;
};

constexpr PhaseRow phase_rows[12] = {
    {1299, "111111121112111211111112111211121111111211121112111211121112111"},
    {1376, "111211121112111211121112111211121112111212111212111211121112111"},
    {1458, "111211121211121211121112121112131112121211121212111212121112121"},
    {1545, "111212121112121211121212111212131112121212121113111212121212111"},
    {1637, "111212121212111312121212121212131212121212121212121212121212121"},
    {1734, "121212122121212212121212212121231212212212122122121221221212212"},
    {1837, "121221221212212312122122212212131212212221221213122212221222122"},
    {1946, "122212221222122312221222122212221222122222122213122222131222221"},
    {2062, "122222131222221312222213122222131222221322131223122222132213122"},
    {2185, "122222132213122322213132222131332221313222213132222131322221313"},
    {2315, "222131322221313322213132222131342221313222233133222131322223313"},
    {2452, "222131322223313422213132222331342221313222233135222131322223313"},
};

// Keeps a running sum along each row, so a wrong digit shifts every later entry of its row. Row 0
// starts 1299 x 32 = 41568, and its first digit 1 makes the next entry 1300 x 32 = 41600.
constexpr std::array<uint32_t, 768> build_phase_steps()
{
    std::array<uint32_t, 768> table{};
    for (uint32_t row = 0; row < 12; ++row) {
        uint32_t value = phase_rows[row].base;
        table[row * 64] = value * 32;
        for (uint32_t k = 0; k < 63; ++k) {
            value += uint32_t(phase_rows[row].digits[k] - '0');
            table[row * 64 + k + 1] = value * 32;
        }
    }
    return table;
}

constexpr std::array<uint32_t, 768> phase_steps = build_phase_steps();
static_assert(phase_steps[0] == 41568 && phase_steps[512] == 65984 && phase_steps[767] == 82976);

} // namespace

// constinit guarantees that the table is filled before any dynamic initialisation runs, so
// constructors of static objects may already use it.
constinit const std::array<uint32_t, 768> opm_registers::phase_step_table = phase_steps;

// Each entry packs eight 4-bit increments. Within a group of four rates the sum grows evenly:
// rates 8 to 11 add 4, 5, 6 and 7 over eight steps, and from rate 48 on the increments themselves
// double every four rates.
const uint32_t opm_registers::eg_increment_table[64] = {
    0x00000000, 0x00000000, 0x10101010, 0x10101010, // 0-3
    0x10101010, 0x10101010, 0x11101110, 0x11101110, // 4-7
    0x10101010, 0x10111010, 0x11101110, 0x11111110, // 8-11
    0x10101010, 0x10111010, 0x11101110, 0x11111110, // 12-15
    0x10101010, 0x10111010, 0x11101110, 0x11111110, // 16-19
    0x10101010, 0x10111010, 0x11101110, 0x11111110, // 20-23
    0x10101010, 0x10111010, 0x11101110, 0x11111110, // 24-27
    0x10101010, 0x10111010, 0x11101110, 0x11111110, // 28-31
    0x10101010, 0x10111010, 0x11101110, 0x11111110, // 32-35
    0x10101010, 0x10111010, 0x11101110, 0x11111110, // 36-39
    0x10101010, 0x10111010, 0x11101110, 0x11111110, // 40-43
    0x10101010, 0x10111010, 0x11101110, 0x11111110, // 44-47
    0x11111111, 0x21112111, 0x21212121, 0x22212221, // 48-51
    0x22222222, 0x42224222, 0x42424242, 0x44424442, // 52-55
    0x44444444, 0x84448444, 0x84848484, 0x88848884, // 56-59
    0x88888888, 0x88888888, 0x88888888, 0x88888888, // 60-63
};

// Rows are the 5-bit key code, columns the low two detune bits. The entries are magnitudes;
// cache_operator_data() negates them when detune bit 2 is set.
const uint8_t opm_registers::detune_table[32][4] = {
    {0, 0, 1, 2}, {0, 0, 1, 2}, {0, 0, 1, 2}, {0, 0, 1, 2},     // 0-3
    {0, 1, 2, 2}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3},     // 4-7
    {0, 1, 2, 4}, {0, 1, 3, 4}, {0, 1, 3, 4}, {0, 1, 3, 5},     // 8-11
    {0, 2, 4, 5}, {0, 2, 4, 6}, {0, 2, 4, 6}, {0, 2, 5, 7},     // 12-15
    {0, 2, 5, 8}, {0, 3, 6, 8}, {0, 3, 6, 9}, {0, 3, 7, 10},    // 16-19
    {0, 4, 8, 11}, {0, 4, 8, 12}, {0, 4, 9, 13}, {0, 5, 10, 14}, // 20-23
    {0, 5, 11, 16}, {0, 6, 12, 17}, {0, 6, 13, 19}, {0, 7, 14, 20}, // 24-27
    {0, 8, 16, 22}, {0, 8, 16, 22}, {0, 8, 16, 22}, {0, 8, 16, 22}, // 28-31
};

// Offsets in phase table entries, 64 to a row and 768 to an octave: 384 is half an octave. They
// are added before the octave is settled, so they can carry a note into the next block.
const int32_t opm_registers::detune2_table[4] = {0, 384, 500, 608};

const uint32_t opm_registers::algorithm_table[8] = {53, 58, 100, 113, 305, 787, 769, 896};

// Fills the waveform, volume and LFO tables, which depend on no register. Row 3 of the LFO table
// is the exception: it starts at zero and is rewritten as the noise is clocked.
opm_registers::opm_registers()
{
    // A quarter sine as attenuation, 256 units to each halving of the amplitude. The half-step
    // offset keeps the sine above zero and the logarithm finite: k = 0 gives 2137, k = 255 gives
    // 0.
    uint16_t sine[256];
    for (int k = 0; k < 256; ++k) {
        double s = std::sin((k + 0.5) * M_PI / 512.0);
        sine[k] = uint16_t(std::lround(-std::log2(s) * 256.0));
    }
    // Bit 8 mirrors the quarter and bit 9 marks the negative half. One table carries that sign in
    // bit 15, the other as an added VOLUME_LENGTH, which matches the negated second half of
    // m_signed_volume.
    for (uint32_t i = 0; i < WAVEFORM_LENGTH; ++i) {
        uint32_t k = i & 0xff;
        if (i & 0x100)
            k = 255 - k;
        m_waveform[i] = uint16_t(sine[k] | ((i & 0x200) << 6));
        m_signed_waveform[i] = uint16_t(sine[k] + ((i & 0x200) ? VOLUME_LENGTH : 0));
    }
    // Falls from 8168 at k = 0 to 4096 at k = 255, one octave of volume in 256 steps.
    for (int k = 0; k < 256; ++k)
        m_power[k] = uint16_t(4 * std::lround(2048.0 * std::exp2(-(k + 1) / 256.0)));
    for (uint32_t x = 0; x < VOLUME_LENGTH; ++x) {
        m_signed_volume[x] = int16_t(attenuation_to_volume(x));
        m_signed_volume[VOLUME_LENGTH + x] = int16_t(-int32_t(attenuation_to_volume(x)));
        m_volume_peak = std::max(m_volume_peak, int32_t(attenuation_to_volume(x)));
    }
    for (uint32_t i = 0; i < 256; ++i) {
        // Each LFO entry keeps the unsigned AM value in the low byte and the signed PM value in
        // the high byte. In this sawtooth AM falls from 255 to 0 while PM climbs from 0 to 127,
        // then from -128 to -1.
        uint32_t am = i ^ 0xff;
        uint32_t pm = uint8_t(int8_t(i));
        m_lfo_waveform[0][i] = uint16_t(am | (pm << 8));

        // Square wave: AM is 255 then 0, and flipping the top bit makes PM 127 then -128.
        am = i < 128 ? 0xff : 0;
        pm = uint8_t(int8_t(am ^ 0x80));
        m_lfo_waveform[1][i] = uint16_t(am | (pm << 8));

        // Triangle: AM falls from 254 to 0 and climbs back. PM runs a quarter period apart: it
        // rises from 1 to 127 at entry 63, falls through 0 to -128 at entry 192, then returns to
        // -2.
        am = i < 128 ? ((i ^ 0xff) << 1) & 0xff : (i << 1) & 0xff;
        pm = (i & 0x40) ? am : (~am & 0xff);
        m_lfo_waveform[2][i] = uint16_t(am | (pm << 8));

        m_lfo_waveform[3][i] = 0;
    }
}

// Touches the register bytes alone; the LFO counter, the AM value and the noise state carry on
// from where they were.
void opm_registers::reset()
{
    for (auto &r : m_regdata)
        r = 0;
    for (uint32_t c = 0; c < CHANNELS; ++c)
        m_regdata[0x20 + c] = 0xc0;
}

// The order of the transfers is the layout of a saved state, so moving one makes older states load
// wrongly. Registers bypass write(), so the byte at 0x1a is restored directly and no key-on is
// reported.
void opm_registers::save_restore(state_stream &stream)
{
    stream.transfer(m_lfo_counter);
    stream.transfer(m_lfo_am);
    stream.transfer(m_noise_lfsr);
    stream.transfer(m_noise_counter);
    stream.transfer(m_noise_state);
    stream.transfer(m_noise_lfo);
    for (auto &r : m_regdata)
        stream.transfer(r);
}

// Returns true just for a key-on write, and only then sets channel and opmask; 0x7b, for example,
// gives channel 3 and all four operators.
bool opm_registers::write(uint32_t index, uint8_t data, uint32_t &channel, uint32_t &opmask)
{
    index &= 0xff;
    // 0x1a is where writes to 0x19 with bit 7 set are kept, so that one address holds two values.
    // A direct write would overwrite the second one.
    if (index == 0x1a)
        return false;
    if (index == 0x19)
        m_regdata[(data & 0x80) ? 0x1a : 0x19] = data;
    else
        m_regdata[index] = data;
    if (index == 0x08) {
        channel = data & 7;
        opmask = (data >> 3) & 0x0f;
        return true;
    }
    return false;
}

namespace {

// Two shifts of the 17-bit noise register at once: each new bit is the XNOR of the bits 17 and
// 14 before it, all of which are still in the register.
inline uint32_t noise_shift_twice(uint32_t lfsr)
{
    // The first shift's new bit lands in bit 1, from old bits 16 and 13, the second in bit 0, from
    // bits 15 and 12. Bits moved past 16 are not masked off, because bits 17-24 feed the noise
    // waveform.
    return (lfsr << 2) | (~((lfsr >> 15) ^ (lfsr >> 12)) & 3);
}

// The register after up to 14 shifts: their new bits only read bits that were in it before.
inline uint32_t noise_shifted(uint32_t lfsr, uint32_t shifts)
{
    // With 14 shifts the lowest bit read is bit 0. A fifteenth would make the count 14 - shifts
    // wrap round and would need a bit not yet produced.
    return (lfsr << shifts) | (~((lfsr >> (17 - shifts)) ^ (lfsr >> (14 - shifts))) & ((1u << shifts) - 1));
}

// The noise counter and state over up to 14 shifts of the register lfsr, a reload every period
// shifts. The counter reloads on shift `first`, then every period shifts; the state is bit 17
// after the last reload, bit 16 - i of the register before shift i.
inline void noise_count(uint32_t lfsr, uint32_t period, uint32_t shifts, uint32_t &counter, uint32_t &state)
{
    // A counter already at or past the end of the period, as after the period was shortened,
    // reloads on the very next shift.
    uint32_t first = counter + 1 >= period ? 0 : period - 1 - counter;
    if (first < shifts) {
        // With period 4, counter 1 and 14 shifts, the reloads fall on shifts 2, 6 and 10. The
        // state then comes from bit 6 and the counter ends at 3.
        uint32_t last = first + (shifts - 1 - first) / period * period;
        state = (lfsr >> (16 - last)) & 1;
        counter = shifts - 1 - last;
    } else {
        counter += shifts;
    }
}

} // namespace

// One clock: two noise shifts, then one LFO step. Returns the PM value scaled by its depth and
// keeps the AM value in m_lfo_am for lfo_am_offset(). The noise frequency is inverted, so register
// value 31 reloads on every shift.
int32_t opm_registers::clock_noise_and_lfo()
{
    // The counter reloads on either shift and then samples bit 17 as it is after that shift.
    uint32_t frequency = noise_frequency() ^ 0x1f;
    uint32_t lfsr = m_noise_lfsr;
    for (uint32_t rep = 0; rep < 2; ++rep) {
        if (m_noise_counter >= frequency) {
            m_noise_counter = 0;
            // Bit 16 - rep of the unshifted register is what stands in bit 17 after shift rep, so
            // both passes can run before the register itself moves.
            m_noise_state = uint8_t((lfsr >> (16 - rep)) & 1);
        } else {
            m_noise_counter++;
        }
    }
    lfsr = noise_shift_twice(lfsr);
    m_noise_lfsr = lfsr;

    uint32_t rate = lfo_rate();
    // The low nibble is a mantissa with an implied 16, the high nibble an exponent: rate 0x00 adds
    // 16 a clock, 0xff adds 31 << 15. The position is bits 22-29, so overflow of the 32-bit
    // counter does no harm.
    m_lfo_counter += (0x10 | (rate & 0x0f)) << (rate >> 4);
    if (test() & 2)
        m_lfo_counter = 0;
    uint32_t lfo = (m_lfo_counter >> 22) & 0xff;

    // Written one entry ahead, so a noise LFO keeps its current value until it moves on.
    // Multiplying by 0x101 puts the same byte in the AM and PM halves.
    m_lfo_waveform[3][(lfo + 1) & 0xff] = uint16_t(((lfsr >> 17) & 0xff) * 0x101);

    uint32_t value = m_lfo_waveform[lfo_waveform()][lfo];
    m_lfo_am = uint8_t(((value & 0xff) * lfo_am_depth()) >> 7);
    return (int32_t(int8_t(value >> 8)) * int32_t(lfo_pm_depth())) >> 7;
}

// Equals n calls of the single-clock version, with pm[i], am[i] and noise[i] as they stand after
// clock i. pm and am need n elements, while noise may be null. The registers are read once at the
// start, so a write has to fall between batches.
void opm_registers::clock_noise_and_lfo(uint32_t n, int32_t *pm, uint8_t *am, uint8_t *noise)
{
    if (n == 0)
        return;
    const uint32_t total = n;
    const uint32_t frequency = noise_frequency() ^ 0x1f;
    uint32_t lfsr = m_noise_lfsr, counter = m_noise_counter, state = m_noise_state;
    // The test bit clears the counter after each step: it stays at 0.
    const bool held = (test() & 2) != 0;
    const uint32_t rate = lfo_rate();
    const uint32_t step = held ? 0 : (0x10 | (rate & 0x0f)) << (rate >> 4);
    uint32_t lfo_counter = held ? 0 : m_lfo_counter;
    uint16_t *noise_wave = m_lfo_waveform[3];
    const uint16_t *wave = m_lfo_waveform[lfo_waveform()];
    const uint32_t am_depth = lfo_am_depth();
    const int32_t pm_depth = int32_t(lfo_pm_depth());
    if (noise == nullptr && wave != noise_wave) {
        // The LFO reads no entry the noise writes, and the noise only has to end right: seven
        // clocks at a time as advance_noise_and_lfo() makes them.
        const uint32_t period = frequency + 1;
        for (uint32_t done = 0; done < n;) {
            uint32_t clocks = std::min(n - done, 7u), shifts = 2 * clocks;
            noise_count(lfsr, period, shifts, counter, state);
            for (uint32_t k = 0; k < clocks; ++k) {
                lfo_counter += step;
                uint32_t lfo = (lfo_counter >> 22) & 0xff;
                // Bits 17-24 after clock k are bits 15 - 2k and up before the group; for the
                // seventh clock that is bits 3-10.
                noise_wave[(lfo + 1) & 0xff] = uint16_t(((lfsr >> (15 - 2 * k)) & 0xff) * 0x101);
                uint32_t value = wave[lfo];
                am[done + k] = uint8_t(((value & 0xff) * am_depth) >> 7);
                pm[done + k] = (int32_t(int8_t(value >> 8)) * pm_depth) >> 7;
            }
            lfsr = noise_shifted(lfsr, shifts);
            done += clocks;
        }
        // Skips the general loop below; total still holds the count needed to find the last AM
        // value.
        n = 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t rep = 0; rep < 2; ++rep) {
            bool reload = counter >= frequency;
            state = reload ? (lfsr >> (16 - rep)) & 1 : state;
            counter = reload ? 0 : counter + 1;
        }
        lfsr = noise_shift_twice(lfsr);
        lfo_counter += step;
        uint32_t lfo = (lfo_counter >> 22) & 0xff;
        noise_wave[(lfo + 1) & 0xff] = uint16_t(((lfsr >> 17) & 0xff) * 0x101);
        uint32_t value = wave[lfo];
        am[i] = uint8_t(((value & 0xff) * am_depth) >> 7);
        pm[i] = (int32_t(int8_t(value >> 8)) * pm_depth) >> 7;
        if (noise != nullptr)
            noise[i] = uint8_t(state);
    }
    m_noise_lfsr = lfsr;
    m_noise_counter = uint8_t(counter);
    m_noise_state = uint8_t(state);
    m_lfo_counter = lfo_counter;
    // Later calls of lfo_am_offset() must see the AM value of the final clock, as they would after
    // single clocks.
    m_lfo_am = am[total - 1];
}

// Leaves the state that n single clocks would, without giving out their values. The LFO's table is
// looked up just once, at the end.
void opm_registers::advance_noise_and_lfo(uint32_t n)
{
    if (n == 0)
        return;
    uint32_t period = (noise_frequency() ^ 0x1f) + 1; // shifts from one reload to the next
    uint32_t lfsr = m_noise_lfsr;
    uint32_t counter = m_noise_counter;
    uint32_t state = m_noise_state;
    uint32_t rate = lfo_rate();
    uint32_t step = (test() & 2) ? 0 : (0x10 | (rate & 0x0f)) << (rate >> 4);
    uint32_t lfo_counter = (test() & 2) ? 0 : m_lfo_counter;
    uint16_t *noise_wave = m_lfo_waveform[3];
    // Seven clocks at a time: their 14 shifts only read bits that were in the register before.
    for (uint32_t done = 0; done < n;) {
        uint32_t clocks = std::min(n - done, 7u), shifts = 2 * clocks;
        noise_count(lfsr, period, shifts, counter, state);
        // Each clock writes bits 17-24 of the register after it to the entry past its LFO
        // position; when all the clocks share that entry, the last write is the one that stays.
        uint32_t end = lfo_counter + clocks * step;
        // Compares the positions after the first and the last clock. Seven steps are far too few
        // to go all the way round, so equal positions mean that no clock in between had another
        // one.
        if (((lfo_counter + step) >> 22) == (end >> 22)) {
            lfo_counter = end;
            noise_wave[((end >> 22) + 1) & 0xff] = uint16_t(((lfsr >> (17 - shifts)) & 0xff) * 0x101);
        } else {
            for (uint32_t k = 0; k < clocks; ++k) {
                lfo_counter += step;
                noise_wave[((lfo_counter >> 22) + 1) & 0xff] = uint16_t(((lfsr >> (15 - 2 * k)) & 0xff) * 0x101);
            }
        }
        lfsr = noise_shifted(lfsr, shifts);
        done += clocks;
    }
    m_noise_lfsr = lfsr;
    m_noise_counter = uint8_t(counter);
    m_noise_state = uint8_t(state);
    m_lfo_counter = lfo_counter;
    // The last clock's AM value: that clock's own write went to the next entry, not this one.
    uint32_t value = m_lfo_waveform[lfo_waveform()][(lfo_counter >> 22) & 0xff];
    m_lfo_am = uint8_t(((value & 0xff) * lfo_am_depth()) >> 7);
}

// Sensitivity 0 switches AM off and each further step doubles it: an AM value of 64 gives 64, 128
// and 256 for sensitivities 1, 2 and 3.
uint32_t opm_registers::lfo_am_offset(uint32_t chnum) const
{
    uint32_t ams = ch_lfo_am_sens(chnum);
    return ams == 0 ? 0 : uint32_t(m_lfo_am) << (ams - 1);
}

void opm_registers::compute_am_offsets(uint32_t out[CHANNELS]) const
{
    for (uint32_t c = 0; c < CHANNELS; ++c)
        out[c] = lfo_am_offset(c);
}

// block_freq, detune and multiple have to be in the cache before phase_step is set, because
// compute_phase_step() reads them from there.
void opm_registers::cache_operator_data(uint32_t chnum, uint32_t opnum, opdata_cache &cache) const
{
    cache.waveform = m_waveform;
    cache.block_freq = ch_block_freq(chnum);
    uint32_t keycode = (cache.block_freq >> 8) & 0x1f;
    uint32_t dt = op_detune(opnum);
    cache.detune = detune_table[keycode][dt & 3];
    if (dt & 4)
        cache.detune = -cache.detune;
    uint32_t mul = op_multiple(opnum);
    // Stored doubled so that multiple 0 can stand for one half; compute_phase_step() halves the
    // product again.
    cache.multiple = mul == 0 ? 1 : mul * 2;
    // When the LFO can bend this channel's pitch, a marker replaces the step, which then has to be
    // computed for each PM value.
    cache.phase_step = (lfo_pm_depth() != 0 && ch_lfo_pm_sens(chnum) != 0)
                           ? phase_step_dynamic
                           : compute_phase_step(chnum, opnum, cache, 0);
    cache.total_level = op_total_level(opnum) << 3;
    uint32_t sl = op_sustain_level(opnum);
    // Level 15 jumps to 31, giving 992 instead of 480; level 4 gives 128.
    cache.eg_sustain = (sl == 15 ? 31 : sl) << 5;

    // Key scaling: with key code 20, setting 0 adds 20 >> 3 = 2 to each rate and setting 3 adds
    // the full 20.
    uint32_t ksrval = keycode >> (op_ksr(opnum) ^ 3);
    auto effective = [ksrval](uint32_t raw) -> uint8_t {
        // A raw rate of 0 stays 0 whatever the key scaling, so that phase stands still. Release
        // passes 4 x rate + 2 and so never gets here with 0.
        if (raw == 0)
            return 0;
        uint32_t r = raw + ksrval;
        return uint8_t(r > 63 ? 63 : r);
    };
    cache.eg_rate[EG_DEPRESS] = 0;
    cache.eg_rate[EG_ATTACK] = effective(op_attack_rate(opnum) * 2);
    cache.eg_rate[EG_DECAY] = effective(op_decay_rate(opnum) * 2);
    cache.eg_rate[EG_SUSTAIN] = effective(op_sustain_rate(opnum) * 2);
    cache.eg_rate[EG_RELEASE] = effective(op_release_rate(opnum) * 4 + 2);
    cache.eg_rate[EG_REVERB] = 0;
    cache.eg_shift = 0;
}

uint32_t opm_registers::compute_phase_step(uint32_t chnum, uint32_t opnum, const opdata_cache &cache,
                                           int32_t lfo_raw_pm) const
{
    int32_t delta = detune2_table[op_detune2(opnum)];
    delta += lfo_pm_term(chnum, lfo_raw_pm);

    uint32_t bf = cache.block_freq;
    int32_t block = int32_t((bf >> 10) & 7);
    // Sixteen note codes share twelve rows: subtracting the top two bits makes codes 3 and 4 both
    // row 3. Code 15 becomes row 12, which the range check below carries into the next octave.
    int32_t code = int32_t((bf >> 6) & 0x0f) - int32_t((bf >> 8) & 3);
    int32_t f = (code << 6) | int32_t(bf & 0x3f);
    f += delta;

    uint32_t step;
    // Below the octave: borrow one from the block, or stay at the lowest step in block 0. Just one
    // octave is added, so the delta must not go under -768.
    if (f < 0) {
        f += 768;
        if (block == 0)
            step = phase_step_table[0] >> 7;
        else
            step = phase_step_table[f] >> (7 - --block);
    } else if (f >= 768) {
        f -= 768;
        // Detune 2 and PM together can pass two octaves' ends. From block 7 on, the highest table
        // entry is used instead of a negative shift.
        if (f >= 768) {
            f -= 768;
            block++;
        }
        if (block >= 7)
            step = phase_step_table[767];
        else
            step = phase_step_table[f] >> (7 - ++block);
    } else {
        step = phase_step_table[f] >> (7 - block);
    }
    // Detune is added after the octave shift, so it is a fixed amount in any block. A negative one
    // works through unsigned wraparound.
    step += uint32_t(cache.detune);
    return (step * cache.multiple) >> 1;
}

// Operators are ordered by slot, eight channels at a time, so the low three bits of the index give
// the channel; caches must follow the same order.
void opm_registers::compute_phase_steps(const opdata_cache *caches, int32_t lfo_raw_pm,
                                        uint32_t out[OPERATORS]) const
{
    for (uint32_t o = 0; o < OPERATORS; ++o)
        out[o] = compute_phase_step(o & 7, o, caches[o], lfo_raw_pm);
}

void opm_registers::describe_key_on(uint32_t chnum, uint32_t opnum, char *buffer, size_t size) const
{
    if (size == 0)
        return;
    if (size > 256)
        size = 256;
    // snprintf returns the length the whole text would have had, so n can exceed size when the
    // text was cut.
    int n = std::snprintf(buffer, size,
                          "%u.%02u freq=%04X dt2=%u dt=%u fb=%u alg=%X mul=%X tl=%02X ksr=%u adsr=%02X/%02X/%02X/%X "
                          "sl=%X out=%c%c",
                          chnum, opnum, ch_block_freq(chnum), op_detune2(opnum), op_detune(opnum),
                          ch_feedback(chnum), ch_algorithm(chnum), op_multiple(opnum), op_total_level(opnum),
                          op_ksr(opnum), op_attack_rate(opnum), op_decay_rate(opnum), op_sustain_rate(opnum),
                          op_release_rate(opnum), op_sustain_level(opnum), ch_output_left(chnum) ? 'L' : '-',
                          ch_output_right(chnum) ? 'R' : '-');
    // Adds nothing once the buffer is full, which also keeps size - n from wrapping. A nonzero c
    // takes the place of b as the second argument.
    auto append = [&](const char *format, uint32_t a, uint32_t b, unsigned char c = 0) {
        if (n < 0 || size_t(n) >= size)
            return;
        int m = c ? std::snprintf(buffer + n, size - size_t(n), format, a, c)
                  : std::snprintf(buffer + n, size - size_t(n), format, a, b);
        if (m > 0)
            n += m;
    };
    bool lfo = false;
    if (lfo_am_depth() != 0 && ch_lfo_am_sens(chnum) != 0 && op_lfo_am_enable(opnum) != 0) {
        append(" am=%u/%02X", ch_lfo_am_sens(chnum), lfo_am_depth());
        lfo = true;
    }
    if (lfo_pm_depth() != 0 && ch_lfo_pm_sens(chnum) != 0) {
        append(" pm=%u/%02X", ch_lfo_pm_sens(chnum), lfo_pm_depth());
        lfo = true;
    }
    if (lfo)
        append(" lfo=%02X/%c", lfo_rate(), 0, "WQTN"[lfo_waveform()]);
    if (opnum == 31 && noise_enable())
        append(" noise=1", 0, 0);
}

// Saving appends the byte and leaves value alone. Loading past the end yields 0 and still moves
// the position on, so a short state fills the remaining fields with zeros.
void state_stream::transfer(uint8_t &value)
{
    if (m_saving) {
        m_data.push_back(value);
    } else {
        value = m_position < m_data.size() ? m_data[m_position] : 0;
        m_position++;
    }
}

// The wider types go through the byte version, low part first, so the layout does not depend on
// the machine's byte order.
void state_stream::transfer(uint16_t &value)
{
    uint8_t lo = uint8_t(value), hi = uint8_t(value >> 8);
    transfer(lo);
    transfer(hi);
    value = uint16_t(lo | (hi << 8));
}

void state_stream::transfer(int16_t &value)
{
    uint16_t v = uint16_t(value);
    transfer(v);
    value = int16_t(v);
}

void state_stream::transfer(uint32_t &value)
{
    uint16_t lo = uint16_t(value), hi = uint16_t(value >> 16);
    transfer(lo);
    transfer(hi);
    value = lo | (uint32_t(hi) << 16);
}

} // namespace fm

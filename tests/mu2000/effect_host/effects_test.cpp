// The effect manager's type mapping, start times, return matrix and chaining; the effect host's
// silence detection; the system reverb's parameters, roundings and block rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/effect_host/system_reverb.h"
#include "tests/mu2000/fixture.h"

using mu2000_test::Engine;

namespace {

// Handles a message with internal_message raised for this one call only; it is lowered again so
// that messages sent later by other means are not taken as internal. The body is copied because an
// initializer list gives only const bytes.
void internal(Engine &e, std::initializer_list<uint8_t> body)
{
    std::vector<uint8_t> m(body);
    e->internal_message = 1;
    e->handle_sysex(m.data(), int(m.size()));
    e->internal_message = 0;
}

// Renders and discards output until sample_clock is exactly 'clock'. The last call is cut short
// when fewer than 32 samples remain, and a clock already reached renders nothing. The loop ends
// only because render advances sample_clock.
void render_to(Engine &e, uint64_t clock)
{
    std::vector<float> l(32), r(32);
    while (e->sample_clock < clock) {
        const int n = int(std::min<uint64_t>(32, clock - e->sample_clock));
        e->render(l.data(), r.data(), n, nullptr, nullptr);
    }
}

// A selection of program 1 on the kit's flash with fixed default parameters. The overrides are
// pairs of a parameter number, counted from 1 to 16, and a value: {2, 127} writes params[1].
zez2000::reverb_selection kit_reverb(std::initializer_list<std::pair<int, int>> params = {})
{
    zez2000::reverb_selection sel;
    sel.flash = zez2000::flash_view(mu2000_test::kit().program);
    sel.program = 1;
    static constexpr uint16_t kDefaults[16] = {40, 10, 20, 0, 50, 0, 0, 0, 0, 0, 10, 3, 64, 20, 64, 0};
    std::memcpy(sel.params, kDefaults, sizeof kDefaults);
    for (auto [number, value] : params)
        sel.params[number - 1] = uint16_t(value);
    return sel;
}

} // namespace

TEST(Mu2000EffectManager, TypeMappingExceptions)
{
    Engine e;
    internal(e, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x41, 0x02});
    EXPECT_EQ(e->variation_block.rec.type_index, 18);
    internal(e, {0x43, 0x10, 0x4C, 0x03, 0x00, 0x00, 0x4B, 0x01});
    EXPECT_EQ(e->insertion_blocks[0].rec.type_index, 19);
    // This type maps to index 0 but to parameter row 1, so the row cannot be derived from the
    // index alone.
    internal(e, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x12, 40});
    EXPECT_EQ(e->variation_block.rec.type_index, 0);
    EXPECT_EQ(e->variation_block.rec.param_row, 1);
    // The insertions 2-4 read the alternate defaults and, for programs 50-63, insertion 1's
    // level pair.
    EXPECT_EQ(e->insertion_blocks[2].alternate, 1);
    EXPECT_EQ(e->insertion_blocks[0].alternate, 0);
    EXPECT_EQ(e->insertion_blocks[2].rec.unit_number, 2u);
}

TEST(Mu2000EffectManager, ChorusTypesChooseTheKindAndRow)
{
    // The kit's flash gives row 0 to the chorus types whose row it holds.
    struct Case {
        uint8_t msb, lsb;
        int kind, row;
    };
    const Case cases[] = {{0x48, 0, 1, 1},  {0x48, 17, 1, 1}, {0x57, 3, 2, 1}, {0x41, 2, 3, 0},
                          {0x41, 1, 0, 0},  {0x44, 0, 0, 0},  {0x48, 32, 0, 0}, {0x45, 0, 0, 0}};
    Engine e;
    // One engine takes all the cases in turn, so each must also replace what the one before it
    // left: 57 03 leaves row 1, and 41 02 after it must bring the row back to 0. MSB 48 appears
    // with three LSBs because the kind depends on both bytes.
    for (const Case &c : cases) {
        internal(e, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x20, c.msb, c.lsb});
        EXPECT_EQ(e->chorus.kind, c.kind) << int(c.msb) << " " << int(c.lsb);
        EXPECT_EQ(e->chorus.sub_type, c.row) << int(c.msb) << " " << int(c.lsb);
    }
}

TEST(Mu2000EffectManager, ANewVariationStartsOnIts882Grid)
{
    Engine e;
    render_to(e, 100000);
    internal(e, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x47, 0x01});
    uint64_t x = 100000 + 12700;
    // Moves x forward to the next sample that is 837 modulo 882. Here x is 112700, with remainder
    // 686; (4365 - 686) % 882 is 151, so x becomes 112851 and the expected start is 112794. The
    // remainder is at most 881, so the unsigned subtraction cannot wrap.
    x += (4365 - x % 882) % 882;
    EXPECT_EQ(x % 882, 837u);
    EXPECT_EQ(e->variation_block.start_time, x - 57);
    // Its six control words become due at that start time.
    for (int w = 18; w < 24; ++w)
        EXPECT_EQ(e->controls[0].s[w].due, e->variation_block.start_time) << w;
}

TEST(Mu2000EffectManager, ReturnMatrixAndChaining)
{
    Engine e;
    // Insertions 1 and 3 on part 5: insertion 1 feeds insertion 3 at 0.5 and returns nothing.
    internal(e, {0x43, 0x10, 0x4C, 0x03, 0x00, 0x0C, 0x05});
    // The chain exists only once this second message puts insertion 3 on the same part, so
    // handling it must also recompute the target and returns of insertion 1, which was placed
    // earlier.
    internal(e, {0x43, 0x10, 0x4C, 0x03, 0x02, 0x0C, 0x05});
    EXPECT_EQ(e->chain_target[0], 6);
    EXPECT_EQ(e->chain_gain[0], 0.5f);
    for (float g : e->return_matrix[0])
        EXPECT_EQ(g, 0.0f);
    // -1 means that the insertion feeds no other one; insertion 3 is the end of this chain.
    EXPECT_EQ(e->chain_target[2], -1);
    // An insertion on the part of an insertion-connected variation sends into bus 3 only.
    internal(e, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x5A, 0x00});
    internal(e, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x5B, 0x07});
    internal(e, {0x43, 0x10, 0x4C, 0x03, 0x01, 0x0C, 0x07});
    const float *row = e->return_matrix[1];
    // A row holds four gains for each bus, so those of bus 3 start at 12. The loop below checks
    // that the 12 gains of buses 0 to 2 are all zero.
    EXPECT_EQ(row[4 * 3 + 0], 0.5f);
    EXPECT_EQ(row[4 * 3 + 3], 0.5f);
    EXPECT_EQ(row[4 * 3 + 1], 0.0f);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(row[4 * j + i], 0.0f);
    EXPECT_EQ(e->chain_target[1], -1);
    // A part with level 0 gives code 255 everywhere: its insertion's return is silent.
    e->part(9)[0x0B] = 0;
    // The level byte was written straight into the part's memory, past the message handling, so
    // the engine must be told to take it over before the insertion's returns are computed from it.
    e->update_part_level(9);
    internal(e, {0x43, 0x10, 0x4C, 0x03, 0x03, 0x0C, 0x09});
    for (float g : e->return_matrix[3])
        EXPECT_EQ(g, 0.0f);
}

TEST(Mu2000EffectManager, MasterAttenuatorAndEffectsEnabled)
{
    Engine e;
    EXPECT_EQ(e->effects_enabled, 1);
    EXPECT_FLOAT_EQ(e->output_gain[0], -2.82861328125f);
    // The attenuator's top value must give a gain of exactly zero on both channels, hence the
    // exact comparison.
    internal(e, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x05, 127});
    EXPECT_EQ(e->output_gain[0], 0.0f);
    EXPECT_EQ(e->output_gain[1], 0.0f);
    // The constant is the float 0xC0350800.
    uint32_t bits;
    const float c = -2.82861328125f;
    std::memcpy(&bits, &c, 4);
    EXPECT_EQ(bits, 0xC0350800u);
}

TEST(Mu2000EffectHost, AnEffectSleepsAfterItsSilenceThreshold)
{
    Engine e;
    ASSERT_NE(e->chorus.instance, nullptr);
    // The extra 64 samples are two full blocks of margin, so the silence count has passed its
    // threshold when it is read.
    render_to(e, e->sample_clock + 69946 + 64);
    EXPECT_GE(e->chorus.silence, e->chorus.threshold);
    // A non-zero input of any size wakes it.
    float in[4] = {0, 1e-30f, 0, 0}, zero[4] = {}, out_l[4], out_r[4];
    // Slot 5 is the chorus here. One sample of 1e-30 among zeros restarts the count for the whole
    // call, even though the samples after it are silent, so the test for silence is for exact zero
    // and not for a small level.
    e->run_effect_slot(5, in, zero, out_l, out_r, 4);
    EXPECT_EQ(e->chorus.silence, 0u);
}

TEST(Mu2000Reverb, Roundings)
{
    using zez2000::quantize24;
    using zez2000::round_to_memory;
    // One step of a 24-bit fraction, 2^-23. quantize24 cuts toward zero, as 1.5 steps become 1 and
    // -1.5 become -1, and limits to the range from -1 to 8388607 steps. A NaN passes through.
    const float u = 1.0f / 8388608.0f;
    EXPECT_EQ(quantize24(0.5f), 0.5f);
    EXPECT_EQ(quantize24(1.0f), 8388607 * u);
    EXPECT_EQ(quantize24(-2.0f), -1.0f);
    EXPECT_EQ(quantize24(1.5f * u), u);
    EXPECT_EQ(quantize24(-1.5f * u), -u);
    EXPECT_TRUE(std::isnan(quantize24(NAN)));
    EXPECT_EQ(round_to_memory(4095 * u), 4095 * u);
    // round_to_memory keeps 12 significant bits, so 4095 steps are exact but from 4096 on only
    // even counts fit. It rounds downward, not toward zero: 4097 becomes 4096, while -4097 becomes
    // -4098. Unlike quantize24 it turns a NaN into 0.
    EXPECT_EQ(round_to_memory(4097 * u), 4096 * u);
    EXPECT_EQ(round_to_memory(-4097 * u), -4098 * u);
    EXPECT_EQ(round_to_memory(8191 * u), 8190 * u);
    EXPECT_EQ(round_to_memory(NAN), 0.0f);
}

TEST(Mu2000Reverb, ParameterRules)
{
    zez2000::reverb_params p;
    zez2000::reverb_selection none = kit_reverb();
    none.program = 0;
    zez2000::compute_reverb_params(none, p);
    const zez2000::reverb_params zero{};
    // Compared as bytes, so a negative zero or a field left unwritten would fail too.
    EXPECT_EQ(std::memcmp(&p, &zero, sizeof p), 0);

    zez2000::compute_reverb_params(kit_reverb({{15, 64}, {2, 0}}), p);
    EXPECT_EQ(p.feedback[0], 0.0f);
    EXPECT_EQ(p.out_ap_delay[2], p.out_ap_delay[0]); // no spread: the right stages use the left delays
    EXPECT_EQ(p.out_ap_delay[3], p.out_ap_delay[1]);
    EXPECT_EQ(p.input_gain[1], 1.0f);
    EXPECT_EQ(p.mono_gain[0], 0.5f);
    // A comb tap at or below the spread gives a one-sample tap on the other channel.
    zez2000::compute_reverb_params(kit_reverb({{2, 127}}), p);
    for (int n = 0; n < 6; ++n) {
        // The even taps keep their place on the left and the odd ones on the right; the opposite
        // channel reads 127 samples earlier. A tap of 1000 gives 873 there, while one of 100 would
        // fall below zero and gives 1.
        const int32_t t = n % 2 == 0 ? p.comb_tap_l[n] : p.comb_tap_r[n];
        const int32_t other = n % 2 == 0 ? p.comb_tap_r[n] : p.comb_tap_l[n];
        EXPECT_EQ(other, t > 127 ? t - 127 : 1);
    }

    // Disabled all-pass stages pass their input scaled; short delay words give one sample.
    std::vector<uint8_t> flash = mu2000_test::kit().program;
    // The masks are 128 words of two bytes. The edits go to a local copy of the flash, so the kit
    // shared with the other tests keeps its data.
    for (int v = 0; v < 128; ++v)
        flash[zez2000::flash_map::kDiffuserMasks + 2 * v] = 0;
    flash[zez2000::flash_map::kDiffuserRows] = 0;
    flash[zez2000::flash_map::kDiffuserRows + 1] = 2; // w0 = 2
    zez2000::reverb_selection sel = kit_reverb();
    sel.flash = zez2000::flash_view(flash);
    zez2000::compute_reverb_params(sel, p);
    EXPECT_EQ(p.diff_delay[0], 1);
    // The pass-through gains are 1 - 2^-14 for the diffuser stage and twice that for the output
    // stage, not exactly 1 and 2.
    EXPECT_EQ(p.diff_m[0], 0.99993896f);
    EXPECT_EQ(p.diff_k[0], 0.0f);
    EXPECT_EQ(p.out_ap_m[0], 1.9998779f);
    EXPECT_EQ(p.out_ap_a[0], 0.0f);
}

TEST(Mu2000Reverb, BlocksAndTail)
{
    zez2000::system_reverb reverb;
    zez2000::reverb_params p;
    zez2000::compute_reverb_params(kit_reverb(), p);
    reverb.configure(p);
    EXPECT_GE(reverb.block(), 1);
    EXPECT_LE(reverb.block(), 32);
    float in[32] = {}, l[32], r[32];
    reverb.process(in, in, l, r, 0); // writes nothing
    in[0] = 0.5f;
    double energy = 0;
    for (int block = 0; block < 2000; ++block) {
        reverb.process(in, in, l, r, 32);
        in[0] = 0.0f;
        for (int i = 0; i < 32; ++i) {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
            ASSERT_LT(std::fabs(l[i]), 1.0f);
            // Energy counts only after the first 101 blocks, 3232 samples after the single pulse,
            // so the early response alone cannot satisfy the check below.
            if (block > 100)
                energy += double(l[i]) * l[i] + double(r[i]) * r[i];
        }
    }
    EXPECT_GT(energy, 0.0);
    // The same samples split into calls of other sizes give the same returns.
    zez2000::system_reverb a, b;
    a.configure(p);
    b.configure(p);
    std::vector<float> la, ra, lb, rb;
    uint32_t seed = 1;
    std::vector<float> input(32 * 200);
    for (float &x : input) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed, centred on zero and divided by 2^25, give noise from -0.25
        // up to just below 0.25. The integer fits a float exactly.
        x = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 25);
    }
    for (int block = 0; block < 200; ++block) {
        a.process(&input[size_t(32 * block)], &input[size_t(32 * block)], l, r, 32);
        la.insert(la.end(), l, l + 32);
        ra.insert(ra.end(), r, r + 32);
    }
    for (size_t at = 0; at < input.size();) {
        // The call sizes repeat 1, 2, 4, since each group of three advances 'at' by 7. The limit
        // to what is left matters at the end: at sample 6399 the rule asks for 2, but only 1
        // remains.
        const int n = int(std::min<size_t>(1 + at % 7, input.size() - at));
        b.process(&input[at], &input[at], l, r, n);
        lb.insert(lb.end(), l, l + n);
        rb.insert(rb.end(), r, r + n);
        at += size_t(n);
    }
    // Exact equality: the reverb's own block boundaries must follow the running sample count and
    // not the edges of the calls.
    EXPECT_EQ(la, lb);
    EXPECT_EQ(ra, rb);
}

TEST(Mu2000Reverb, ClearEmptiesTheLinesAndFilters)
{
    zez2000::system_reverb reverb;
    zez2000::reverb_params p;
    zez2000::compute_reverb_params(kit_reverb(), p);
    reverb.configure(p);
    float in[32] = {}, l[32], r[32];
    in[0] = 0.5f;
    reverb.process(in, in, l, r, 32);
    in[0] = 0.0f;
    float tail = 0.0f;
    for (int block = 0; block < 200; ++block) {
        reverb.process(in, in, l, r, 32);
        tail = std::max(tail, std::fabs(l[31]) + std::fabs(r[31]));
    }
    // Without a sounding tail at this point, the silence after clear would prove nothing.
    ASSERT_GT(tail, 0.0f);
    reverb.clear();
    // Runs for 64000 samples, so that a value left behind in a delay line has time to come out.
    // The parameters are not configured again, so clear must leave the reverb usable.
    for (int block = 0; block < 2000; ++block) {
        reverb.process(in, in, l, r, 32);
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << block;
    }
}

TEST(Mu2000Reverb, MendedCornersOfTheFlashData)
{
    // An unused comb 0 with an output gain: its substitute tap has no comb before it and reads 0.
    zez2000::reverb_params p;
    zez2000::compute_reverb_params(kit_reverb(), p);
    p.comb_delay[0] = 0;
    p.comb_tap_l[0] = p.comb_tap_r[0] = 0;
    zez2000::reverb_params silent_tap = p;
    // The reference differs only in the output gain of comb 0. Equal output to the bit then shows
    // that the substitute tap contributes nothing, even though its gain is kept in the other
    // reverb.
    silent_tap.comb_out_l[0] = silent_tap.comb_out_r[0] = 0.0f;
    zez2000::system_reverb a, b;
    a.configure(p);
    b.configure(silent_tap);
    float in[32], la[32], ra[32], lb[32], rb[32];
    for (int block = 0; block < 300; ++block) {
        // Ten blocks of a pattern between -0.2 and 0.2, then silence, so the tail is compared as
        // well as the driven part.
        for (int i = 0; i < 32; ++i)
            in[i] = block < 10 ? 0.1f * float((i * 7 + block) % 5 - 2) : 0.0f;
        a.process(in, in, la, ra, 32);
        b.process(in, in, lb, rb, 32);
        ASSERT_EQ(std::memcmp(la, lb, sizeof la), 0) << block;
        ASSERT_EQ(std::memcmp(ra, rb, sizeof ra), 0) << block;
    }

    // A room program whose time table never reaches its value ends its search at the table's end.
    std::vector<uint8_t> flash = mu2000_test::kit().program;
    // Clears all 71 four-byte entries of the time table, so the search meets no value that is
    // large enough and has to stop at its last entry.
    std::memset(flash.data() + zez2000::flash_map::kReverbTimes, 0, 4 * 71);
    flash[zez2000::flash_map::kDimensionScale + 12 * 9] = 0x10;
    zez2000::reverb_selection room = kit_reverb();
    room.flash = zez2000::flash_view(flash);
    room.program = 9;
    zez2000::compute_reverb_params(room, p);
    for (int n = 0; n < 6; ++n)
        EXPECT_GE(p.comb_delay[n], 0);

    // A NaN in the damping frequency saturates to 0 in the integer coefficients.
    const uint32_t index = flash[zez2000::flash_map::kDampingIndex + 20];
    const uint32_t nan = 0x7FC00000u;
    for (int k = 0; k < 4; ++k)
        flash[zez2000::flash_map::kFrequencyTable + 4 * index + uint32_t(k)] = uint8_t(nan >> (24 - 8 * k));
    zez2000::reverb_selection bad = kit_reverb();
    bad.flash = zez2000::flash_view(flash);
    zez2000::compute_reverb_params(bad, p);
    for (int n = 0; n < 6; ++n) {
        EXPECT_TRUE(std::isfinite(p.comb_a1[n]));
        EXPECT_TRUE(std::isfinite(p.comb_b0[n]));
    }
    zez2000::system_reverb r;
    r.configure(p);
    for (int block = 0; block < 50; ++block) {
        // The rest of 'in' is still zero from the last block of the first loop, so this feeds one
        // pulse per block. Finite parameters alone are not enough; the running filters must stay
        // finite too.
        in[0] = 0.5f;
        r.process(in, in, la, ra, 32);
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE(std::isfinite(la[i]) && std::isfinite(ra[i]));
    }
}

// Parameters limited to their ranges before they reach a coefficient design, and filter and
// effect states that would hold a value (a DC, the rail) on a silent input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "modules/mu2000/effects/framework/coefficients.h"
#include "tests/mu2000/fixture.h"

using mu2000_test::Engine;

namespace {

float peak_from(const std::vector<float> &interleaved, size_t from)
{
    float m = 0.0f;
    for (size_t i = from; i < interleaved.size(); ++i)
        m = std::max(m, std::fabs(interleaved[i]));
    return m;
}

int active_voices(zez2000::native_engine &e)
{
    int n = 0;
    for (const zez2000::voice_record &v : e.vm.voices)
        n += v.active;
    return n;
}

// An XG bulk dump of 'data' at the address, as a message from outside.
void bulk(Engine &e, uint8_t high, uint8_t mid, uint8_t low, const std::vector<uint8_t> &data)
{
    const int count = int(data.size());
    std::vector<uint8_t> m = {0x43, 0x00, 0x4C, uint8_t(count >> 7), uint8_t(count & 0x7F), high, mid, low};
    m.insert(m.end(), data.begin(), data.end());
    int sum = 0;
    for (size_t i = 3; i < m.size(); ++i)
        sum += m[i];
    m.push_back(uint8_t((128 - sum % 128) % 128));
    e->panel_hook_flag = 0;
    e->handle_sysex(m.data(), int(m.size()));
}

// Strictly inside the unit circle: y = c1 y[-1] + c2 y[-2] with c1, c2 in Q15.
bool poles_inside(int32_t c1, int32_t c2) { return std::abs(c2) < 32768 && std::abs(c1) < 32768 - c2; }

// An effect that outputs a fixed pattern whatever its input: a DC, the rail, a rail
// oscillation, or a slowly decaying tail.
class pattern_flow : public zez2000::native_fx::effect_flow {
public:
    enum kind { dc, rail, rail_oscillation, tail };
    explicit pattern_flow(kind k) : kind_(k) {}
    void process(const float *, const float *, const float *const[6], const float *, float *out_l, float *out_r,
                 int32_t n) override
    {
        for (int32_t i = 0; i < n; ++i) {
            float v = 0.0f;
            switch (kind_) {
            case dc: v = 0.25f; break;
            case rail: v = 1.0f; break;
            case rail_oscillation: v = (phase_++ & 1) ? 1.0f : -1.0f; break;
            case tail: v = level_ *= 0.9999f; break;
            }
            out_l[i] = v;
            out_r[i] = -v;
        }
    }
    void reset() override { ++resets; }
    int resets = 0;

private:
    kind kind_;
    uint32_t phase_ = 0;
    float level_ = 0.5f;
};

} // namespace

TEST(Mu2000MultiEq, BandBytesAreStoredWithinTheirRanges)
{
    struct test_case {
        uint8_t address, sent, stored;
    };
    const test_case cases[] = {
        {0x01, 0, 52},   {0x01, 127, 76},  {0x02, 0, 4},    {0x02, 127, 40}, {0x03, 0, 1},   {0x03, 127, 120},
        {0x04, 127, 1},  {0x06, 0, 14},    {0x06, 127, 54}, {0x0A, 13, 14},  {0x0E, 55, 54}, {0x12, 0, 28},
        {0x12, 127, 58}, {0x13, 121, 120}, {0x14, 2, 1},    {0x02, 23, 23},  {0x12, 40, 40}, {0x13, 60, 60},
        {0x0D, 70, 70},  {0x08, 127, 127}, // bands 2-4 have no shape: the byte is kept as it came
    };
    Engine e;
    for (const test_case &c : cases) {
        e.handle({0x43, 0x10, 0x4C, 0x02, 0x40, c.address, c.sent});
        EXPECT_EQ(e->eq()[c.address], c.stored) << "address " << int(c.address) << " value " << int(c.sent);
    }
}

// With the kit's frequency table the codes of a low, wide peaking band round a pole onto z = 1
// (the band would hold a DC for ever); a stable design keeps its codes.
TEST(Mu2000MultiEq, NoBandKeepsAPoleOnTheUnitCircle)
{
    Engine e;
    const zez2000::flash_image flash = e->fx_flash();
    int moved = 0, kept = 0;
    for (int freq = 4; freq <= 12; ++freq)
        for (int gain : {52, 58, 70, 76})
            for (int q : {1, 3, 10, 40}) {
                bulk(e, 0x02, 0x40, 0x01, {uint8_t(gain), uint8_t(freq), uint8_t(q), 1});
                ASSERT_EQ(e->eq()[2], freq);
                const zez2000::native_fx::section_codes raw =
                    zez2000::native_fx::quantize_second_order(flash, 10, 2, freq, gain, q);
                const zez2000::eq_band &band = e->eq_bands[0];
                ASSERT_FALSE(band.bypass);
                EXPECT_TRUE(poles_inside(band.c[3], band.c[4])) << freq << " " << gain << " " << q;
                if (poles_inside(4 * raw.c1, 4 * raw.c2)) {
                    const int16_t codes[5] = {raw.b0, raw.b1, raw.b2, raw.c1, raw.c2};
                    for (int i = 0; i < 5; ++i)
                        EXPECT_EQ(band.c[i], 4 * codes[i]) << freq << " " << gain << " " << q << " " << i;
                    ++kept;
                } else {
                    ++moved;
                }
            }
    EXPECT_GT(moved, 0);
    EXPECT_GT(kept, 0);
}

TEST(Mu2000MultiEq, ABandHoldingAValueIsClearedAfterALongSilentInput)
{
    Engine e;
    e.render(64);
    // Band 1 as a pure hold (y = y[-1]) with a value in it; nothing else sounds.
    zez2000::eq_band &band = e->eq_bands[0];
    band = zez2000::eq_band{{0, 0, 0, 32768, 0}, 0, {0, 0, 0, 0, 1 << 20, -(1 << 20), 0, 0}};
    e->eq_off = 0;
    const std::vector<float> held = e.render(44100);
    EXPECT_GT(std::fabs(held.back()), 0.0f);
    const std::vector<float> later = e.render(44100);
    EXPECT_EQ(peak_from(later, later.size() - 2 * 4410), 0.0f);
    for (int32_t s : band.state)
        EXPECT_EQ(s, 0);
}

// Random band settings (a bulk into 02 40 00), notes, then All Sound Off: no voice is left, the
// output returns to exact silence and the engine idles.
TEST(Mu2000MultiEq, RandomBandSettingsLeaveNoValueAfterAllSoundOff)
{
    uint32_t seed = 4242u;
    auto rnd = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t((seed >> 16) & 0x7F);
    };
    for (int round = 0; round < 12; ++round) {
        Engine e;
        std::vector<uint8_t> data = {uint8_t(rnd() % 5)};
        for (int i = 0; i < 20; ++i)
            data.push_back(rnd());
        // Band 1 low and wide every other round: the kit's tables put its pole on z = 1.
        if (round % 2) {
            data[1] = uint8_t(52 + round);
            data[2] = 4;
            data[3] = 1;
            data[4] = 1;
        }
        bulk(e, 0x02, 0x40, 0x00, data);
        ASSERT_EQ(e->eq()[3], std::clamp<uint8_t>(data[3], 1, 120));
        e.midi({0x90, 0x45, 0x64, 0x90, 0x30, 0x7F, 0xB0, 0x5B, 0x7F});
        e.render(44100);
        e.midi({0xB0, 0x78, 0x00});
        const std::vector<float> out = e.render(6 * 44100);
        EXPECT_EQ(active_voices(*e), 0) << round;
        EXPECT_EQ(peak_from(out, out.size() - 2 * 44100), 0.0f) << round;
        EXPECT_GE(e->idle_run, 44100u) << round;
    }
}

TEST(Mu2000SystemEffects, ParametersAreStoredWithinTheirTypesRanges)
{
    struct test_case {
        uint8_t type_address, msb, lsb; // 00 reverb, 20 chorus, 40 variation
        uint8_t address, sent, stored;
    };
    const test_case cases[] = {
        {0x00, 0x01, 0x00, 0x02, 127, 69}, // reverb time
        {0x00, 0x01, 0x00, 0x05, 127, 52}, // high-pass cutoff
        {0x00, 0x01, 0x00, 0x06, 0, 34},   // low-pass cutoff
        {0x00, 0x01, 0x00, 0x13, 0, 1},    // parameter 14
        {0x00, 0x01, 0x00, 0x13, 127, 10}, {0x00, 0x01, 0x00, 0x05, 40, 40},
        {0x00, 0x01, 0x05, 0x05, 127, 52}, // a type the directory does not list: its MSB's ranges
        {0x00, 0x10, 0x00, 0x07, 127, 37}, // parameter 6 of the second reverb entry
        {0x20, 0x41, 0x00, 0x27, 0, 4},    // chorus EQ low frequency
        {0x20, 0x41, 0x00, 0x28, 0, 52},   // chorus EQ low gain
        {0x20, 0x44, 0x00, 0x27, 127, 40}, {0x20, 0x41, 0x00, 0x29, 40, 40},
    };
    for (const test_case &c : cases) {
        Engine e;
        e.handle({0x43, 0x10, 0x4C, 0x02, 0x01, c.type_address, c.msb, c.lsb});
        e.handle({0x43, 0x10, 0x4C, 0x02, 0x01, c.address, c.sent});
        EXPECT_EQ(e->fx()[c.address], c.stored) << int(c.msb) << " " << int(c.lsb) << " address " << int(c.address);
        const int number = c.type_address == 0x20 ? c.address - 0x21
                           : c.address <= 0x0B    ? c.address - 1
                                                  : c.address - 5;
        const int32_t *cache = c.type_address == 0x20 ? e->chorus_cache : e->reverb_cache;
        EXPECT_EQ(cache[number - 1], c.stored) << int(c.msb) << " " << int(c.lsb) << " address " << int(c.address);
    }
    // A variation type the directory does not list takes its MSB's ranges: 05 01 as 05 00.
    Engine e;
    e.handle({0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x05, 0x01});
    e.handle({0x43, 0x10, 0x4C, 0x02, 0x01, 0x72, 0x00}); // parameter 13: 4..40
    e.handle({0x43, 0x10, 0x4C, 0x02, 0x01, 0x73, 0x00}); // parameter 14: 52..76
    EXPECT_EQ(e->variation_block.rec.params[12], 4);
    EXPECT_EQ(e->variation_block.rec.params[13], 52);
}

TEST(Mu2000EffectHost, AnEffectHoldingAValueOnASilentInputIsClearedAndSleeps)
{
    struct test_case {
        pattern_flow::kind kind;
        bool cleared;
    };
    const test_case cases[] = {
        {pattern_flow::dc, true},
        {pattern_flow::rail, true},
        {pattern_flow::rail_oscillation, true},
        {pattern_flow::tail, false},
    };
    for (const test_case &c : cases) {
        Engine e;
        e.render(64);
        pattern_flow flow(c.kind);
        zez2000::fx_block &b = e->variation_block;
        b.instance = &flow;
        b.start_time = 0;
        b.silence = 0;
        e.render(int(zez2000::kLongQuiet) + 2 * 32);
        EXPECT_EQ(flow.resets, c.cleared ? 1 : 0) << c.kind;
        EXPECT_EQ(b.silence >= b.threshold, c.cleared) << c.kind;
        e.render(4410);
        float last = 0.0f; // the variation's output in the last step
        for (int ch = 8; ch <= 9; ++ch)
            last = std::max(last, std::fabs(e->fx_out[ch].buf[2]));
        if (c.cleared)
            EXPECT_EQ(last, 0.0f) << c.kind;
        else
            EXPECT_GT(last, 0.0f) << c.kind;
        b.instance = nullptr;
    }
}

/*
 * Finds a block's parameter record in flash and turns frequency, gain and q10 codes into quantised
 * filter coefficients. design_filter_section computes a section in floating point from flash
 * tables, and the two quantisers round its coefficients to 16-bit codes. After rounding they move
 * a code by one where the errors add up, which keeps the coefficient sums, and so the gain at zero
 * frequency, close to the design. The record functions are separate from this and share only the
 * flash image.
 */
#include "modules/mu2000/effects/framework/coefficients.h"

#include <cmath>

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

int record_set_of(const effect_block &block)
{
    if (block.unit_number != 0)
        return 2;
    return block.is_variation == 1 ? 1 : 0;
}

// Two lookups: the type selects a pair of tables within the block's set, and the byte at param_row
// in the index table gives the record number. Different rows can therefore share one record.
int64_t effect_record_offset(const effect_block &block)
{
    if (block.type_index < 0 || block.type_index > 31)
        return -1;
    const flash_map::record_table_entry &entry = flash_map::kRecordTables[record_set_of(block)][block.type_index];
    const uint8_t r = block.flash.u8(int64_t{entry.index_table} + block.param_row);
    return int64_t{entry.records} + flash_map::kRecordBytes * r;
}

void read_effect_parameters(const effect_block &block, effect_result &result)
{
    // A type without a record gives six zero words; table_base is set either way.
    const int64_t record = effect_record_offset(block);
    for (int k = 0; k < 6; ++k)
        result.lfo_words[k] = record < 0 ? 0 : block.flash.u16(record + 256 + 2 * k);
    result.table_base = table_base_of(block);
}

uint32_t table_base_of(const effect_block &block)
{
    if (block.unit_number == 0)
        return block.is_variation == 1 ? 0x4000 : 0;
    if (block.unit_number == 1)
        return 0;
    return block.unit_number == 2 ? 0x2500 : 0x5000;
}

namespace {

// Narrows to float at chosen points of the double arithmetic. Moving such a point can change the
// last bits of a coefficient and so its rounded code.
float f(double v) { return static_cast<float>(v); }

} // namespace

// Feedback terms are added, not subtracted, so c1 and c2 (or the f of a first-order section) are
// the negated denominator coefficients. The gain code picks a boost or a cut form for the shelves
// and the peaking type.
filter_section design_filter_section(const flash_image &flash, int type, int32_t frequency, int32_t gain, int32_t q10)
{
    // Guards the division below. A q10 of 10 makes h equal to k; smaller values make h larger and
    // the resonance broader.
    if (q10 == 0)
        q10 = 1;
    const float k = flash.f32(flash_map::kFrequencyTable + 4 * int64_t{frequency});
    const float k2 = k * k;
    const float h = f(10.0 * k / q10);
    const float m = f(double(k2) + h + 1.0);
    const bool boost = gain >= 64;
    // A cut reads the entry of the opposite boost, 52 giving 128 - 52 = 76. The formulas then swap
    // numerator and denominator, which makes a cut the inverse of the matching boost.
    const int64_t g_index = boost ? gain : 128 - int64_t{gain};
    const float G = flash.f32(flash_map::kGainTable + 4 * g_index);
    const float R = flash.f32(flash_map::kShelfGainTable + 4 * g_index);
    const float plain = flash.f32(flash_map::kGainTable + 4 * int64_t{gain}); // the gain at b, for any b
    const float k2x2 = 2.0f * k2;
    const double dk = k;
    filter_section s;
    switch (type) {
    // The gain at zero frequency is plain for any k: k = 1 gives b0 = b1 = plain / 2 with no
    // feedback.
    case 0: {
        const float P = k * plain;
        s.b0 = s.b1 = f(P / (1.0 + dk));
        s.b2 = f((1.0 - dk) / (1.0 + dk));
        s.count = 3;
        break;
    }
    case 1:
        s.b0 = f(plain / (1.0 + dk));
        s.b1 = -s.b0;
        s.b2 = f((1.0 - dk) / (1.0 + dk));
        s.count = 3;
        break;
    case 2: {
        const float P = boost ? k * G : k;
        const float D = boost ? k : k * G;
        s.b0 = f((double(P) + 1.0) / (double(D) + 1.0));
        s.b1 = f((double(P) - 1.0) / (double(D) + 1.0));
        s.b2 = f((1.0 - D) / (double(D) + 1.0));
        s.count = 3;
        break;
    }
    // Zero frequency passes at 1 and the top of the band at P / D, which is G for a boost and 1 /
    // G for a cut.
    case 3: {
        const float P = boost ? G : 1.0f;
        const float D = boost ? 1.0f : G;
        const float S = D + k;
        s.b0 = (P + k) / S;
        s.b1 = (k - P) / S;
        s.b2 = (D - k) / S;
        s.count = 3;
        break;
    }
    case 4: {
        const float e = k2 * plain / m;
        s.b0 = e;
        s.b1 = 2.0f * e;
        s.b2 = e;
        s.c1 = f((2.0 - k2x2) / m);
        s.c2 = f((double(h) - k2 - 1.0) / m);
        break;
    }
    // Unlike the low-pass above, this form does not apply the gain.
    case 5: {
        const float e = 1.0f / m;
        s.b0 = e;
        s.b1 = -2.0f * e;
        s.b2 = e;
        s.c1 = f((2.0 - k2x2) / m);
        s.c2 = f((double(h) - k2 - 1.0) / m);
        break;
    }
    // A double pole and a double zero: the denominator is (1 + D) squared and the numerator (1 +
    // N) squared, so k is scaled by R here and not by G.
    case 6: {
        const float kr = k * R;
        const float kr2 = kr * kr;
        const float N = boost ? kr : k, N2 = boost ? kr2 : k2;
        const float D = boost ? k : kr, D2 = boost ? k2 : kr2;
        const double S = f(double(D2) + 2.0 * D + 1.0);
        s.b0 = f((double(N2) + 2.0 * N + 1.0) / S);
        s.b1 = f((double(2.0f * N2) - 2.0) / S);
        s.b2 = f((double(N2) - 2.0 * N + 1.0) / S);
        s.c1 = f((2.0 - double(2.0f * D2)) / S);
        s.c2 = f((2.0 * D - D2 - 1.0) / S);
        break;
    }
    // b0 and b2 use R while b1 uses G, so unity gain at zero frequency depends on the tables
    // keeping R * R equal to G.
    case 7:
        if (boost) {
            const float S = f(double(k2) + 2.0 * dk + 1.0);
            const float kr = k + R, rk = R - k;
            s.b0 = kr * kr / S;
            s.b1 = (k2x2 - G - G) / S;
            s.b2 = rk * rk / S;
            s.c1 = f((2.0 - k2x2) / S);
            s.c2 = f((2.0 * dk - k2 - 1.0) / S);
        } else {
            const float kr = k + R;
            const float S = kr * kr;
            s.b0 = f((double(k2) + 2.0 * dk + 1.0) / S);
            s.b1 = f((double(k2x2) - 2.0) / S);
            s.b2 = f((double(k2) - 2.0 * dk + 1.0) / S);
            s.c1 = ((G - k2) - k2 + G) / S;
            s.c2 = ((R - k) * (k - R)) / S;
        }
        break;
    // b0 - b2 = 2h / m matches the denominator at the centre frequency, so the peak gain is 1 for
    // any q10.
    case 8:
        s.b0 = h / m;
        s.b1 = 0;
        s.b2 = -s.b0;
        s.c1 = f((2.0 - k2x2) / m);
        s.c2 = f((double(h) - k2 - 1.0) / m);
        break;
    case 9:
        s.b0 = f((double(k2) + 1.0) / m);
        s.b1 = f((double(k2x2) - 2.0) / m);
        s.b2 = s.b0;
        s.c1 = -s.b1;
        s.c2 = f((double(h) - k2 - 1.0) / m);
        break;
    case 11: s.b0 = plain; break;
    // The peak gain is B / L, and only the side that carries G changes between boost and cut.
    default: {
        const float B = boost ? h * G : h;
        const float L = boost ? h : h * G;
        const double S = f(double(L) + k2 + 1.0);
        s.b0 = f((double(B) + k2 + 1.0) / S);
        s.b1 = f((double(k2x2) - 2.0) / S);
        s.b2 = f((double(k2) - B + 1.0) / S);
        s.c1 = -s.b1;
        s.c2 = f((double(L) - k2 - 1.0) / S);
        break;
    }
    }
    return s;
}

namespace {

// One coefficient on the way to its code: x the scaled value, r the rounded one.
struct rounding {
    float x, r;
};

rounding round_coefficient(double v, int shift)
{
    // A shift outside 0-4 gives a scale of zero, which turns the coefficient into code 0.
    const double S = shift >= 0 && shift <= 4 ? double(1 << (15 - shift)) : 0.0;
    const float x = f(v * S);
    // Half is added away from zero and the fraction stays until code_of drops it. For v = 0.3 and
    // shift 1, x is 4915.2, r is 4915.7 and the code is 4915.
    const float r = v < 0 ? f(double(x) - 0.5) : f(double(x) + 0.5);
    return {x, r};
}

int16_t code_of(float r) { return wrap16(double(r)); }
float error_of(const rounding &c) { return f(double(code_of(c.r)) - c.x); }
void nudge(rounding &c, double by) { c.r = f(double(c.r) + by); }

} // namespace

// Meant for types 0 to 3, whose feedback is in b2. The q10 of 0 passed on does not matter, as
// their formulas do not use it.
void quantize_first_order(first_order_triple &out, const flash_image &flash, int type, int shift, int32_t frequency,
                          int32_t gain)
{
    const filter_section s = design_filter_section(flash, type, frequency, gain, 0);
    rounding b0 = round_coefficient(s.b0, shift);
    rounding b1 = round_coefficient(s.b1, shift);
    const rounding fb = round_coefficient(s.b2, shift);
    const float e0 = error_of(b0), e1 = error_of(b1);
    // E is the error of b0 + b1 in code steps. Two values of 100.4 both round to 100, so E = -0.8;
    // b0 then goes up to 101 and the sum is 201 against 200.8.
    const float E = e0 + e1;
    if (E < -0.5f)
        nudge(e1 >= e0 ? b0 : b1, 1.0);
    else if (E > 0.5f)
        nudge(e1 >= e0 ? b1 : b0, -1.0);
    out.f = code_value(code_of(fb.r), shift);
    out.b1 = code_value(code_of(b1.r), shift);
    out.b0 = code_value(code_of(b0.r), shift);
}

section_codes quantize_second_order(const flash_image &flash, int type, int shift, int32_t frequency, int32_t gain,
                                    int32_t q10)
{
    filter_section s = design_filter_section(flash, type, frequency, gain, q10);
    // A first-order design keeps its feedback in b2, which must move to c1 to act on the previous
    // output instead of on an older input.
    if (s.count == 3) {
        s.c1 = s.b2;
        s.b2 = 0;
        s.c2 = 0;
    }
    const double v[5] = {s.b0, s.b1, s.b2, s.c1, s.c2};
    rounding c[5];
    float e[5];
    for (int i = 0; i < 5; ++i) {
        c[i] = round_coefficient(v[i], shift);
        e[i] = error_of(c[i]);
    }
    const float E = (e[0] + e[1]) + e[2];
    if (E < -0.5f) {
        // Picks the smallest error, the coefficient rounded down furthest. The positive case below
        // picks the largest.
        const int j = e[1] > e[2] ? (e[0] > e[2] ? 2 : 0) : (e[1] < e[0] ? 1 : 0);
        nudge(c[j], 1.0);
    } else if (E > 0.5f) {
        const int j = e[1] > e[2] ? (e[1] >= e[0] ? 1 : 0) : (e[0] <= e[2] ? 2 : 0);
        nudge(c[j], -1.0);
    }
    // The feedback pair is corrected separately, since 1 - c1 - c2 is the denominator at zero
    // frequency. Again the code with the larger error in the offending direction moves.
    const float D = e[4] + e[3];
    if (D < -0.5f)
        nudge(e[4] >= e[3] ? c[3] : c[4], 1.0);
    else if (D > 0.5f)
        nudge(e[4] < e[3] ? c[3] : c[4], -1.0);
    // These are raw codes, unlike the values from quantize_first_order; converting them takes
    // code_value with the same shift.
    return {code_of(c[0].r), code_of(c[1].r), code_of(c[2].r), code_of(c[3].r), code_of(c[4].r)};
}

} // namespace zez2000::native_fx

#include "modules/sc55/testkit/kit_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "modules/sc55/data/rom_map.h"

namespace sc55::testkit {

void RomImage::put8(uint32_t address, uint8_t value)
{
    if (written_[address] && bytes_[address] != value) {
        std::fprintf(stderr, "sc55 kit: conflicting writes at %06X (%02X, %02X)\n", address, bytes_[address], value);
        std::abort();
    }
    bytes_[address] = value;
    written_[address] = 1;
}

void RomImage::put16(uint32_t address, uint16_t value)
{
    put8(address, uint8_t(value >> 8));
    put8(address + 1, uint8_t(value));
}

void RomImage::fill(uint32_t address, size_t count, uint8_t value)
{
    for (size_t i = 0; i < count; ++i)
        put8(uint32_t(address + i), value);
}

namespace {

namespace P = rom_map::program;
namespace C = rom_map::control;

// Where the kit puts its reverb records in bank 0 (the ROM's pointers say where).
constexpr uint32_t kReverbRecordsAt = 0x100;

long rounded(double x) { return std::lround(x); }

uint16_t clamp16(double x) { return uint16_t(x < 0 ? 0 : x > 65535 ? 65535 : rounded(x)); }

} // namespace

void writeProgramTables(RomImage &p)
{
    // Lookup block: 16 velocity and crossfade curves, all the identity.
    for (uint32_t i = 0; i < uint32_t(P::kLookupCurveCount); ++i)
        p.put16(P::kLookupCurvePointers + 2 * i, kIdentityCurve);

    // Section 2: envelope times, durations in eighths of a control tick.
    for (uint32_t t = 0; t < 128; ++t)
        p.put16(P::kEnvelopeTimes.address + 2 * t, t == 0 ? 0 : clamp16(std::floor(8.0 * std::pow(2.0, t / 10.0))));

    // Section 3: attenuation by index (127 = none, 0.375 dB steps) and the level curve.
    for (uint32_t i = 0; i < 128; ++i) {
        double att = i == 0 ? 255 : 20.0 * std::log10(127.0 / i) / 0.375;
        p.put8(P::kAttenuation.address + i, uint8_t(att > 255 ? 255 : rounded(att)));
    }
    for (uint32_t x = 0; x < 256; ++x)
        p.put8(P::kAmplitudeLevelCurve.address + x,
               uint8_t(rounded(255.0 * std::pow(10.0, -(255.0 - x) * 0.375 / 20.0))));

    // Section 4: key-follow factors (256 = x1 at index 128).
    for (uint32_t i = 0; i < 256; ++i)
        p.put16(P::kKeyFollowFactors.address + 2 * i, clamp16(256.0 * std::pow(2.0, (double(i) - 128.0) / 32.0)));

    // Section 5: level key-follow scale.
    for (uint32_t m = 0; m < 129; ++m)
        p.put8(P::kLevelKeyFollowScale.address + m, uint8_t(m));

    // Section 13: pan law, right gain by position (64 = unity at the centre).
    for (uint32_t i = 0; i < 129; ++i)
        p.put8(P::kPanTable.address + i, uint8_t(rounded(90.0 * std::sin(M_PI * i / 256.0))));

    // Sections 11 and 12 overlap: LFO rates, then delay and fade steps, filter depths and
    // pitch depths.
    for (uint32_t k = 0; k < 128; ++k) {
        p.put16(P::kLfoRates.address + 2 * k, clamp16(26.0 * std::pow(2.0, k / 16.0)));
        p.put16(P::kLfoTimes[0].address + 2 * k, k == 0 ? 0xFFFF : clamp16(65535.0 / (1.0 + 2.0 * k)));
        p.put16(P::kLfoTimes[1].address + 2 * k, uint16_t(47 * k));
        p.put16(P::kLfoTimes[2].address + 2 * k, uint16_t(20 * k));
    }

    // Sections 10 and 9 overlap: filter depth rows (key-follow scale, velocity scale, depth),
    // then the cutoff register values.
    for (uint32_t i = 0; i < 160; ++i)
        p.put16(P::kFilterDepth[0].address + 2 * i, uint16_t(64 * i));
    for (uint32_t k = 0; k < 129; ++k) {
        double hz = 100.0 * std::pow(2.0, k * 6.8 / 128.0);
        double coefficient = 2.0 * std::sin(M_PI * hz / 32000.0) * 16384.0;
        p.put16(P::kCutoffRegisters.address + 2 * k, uint16_t(rounded(coefficient) & 0x7FFF));
    }
    p.fill(P::kResonanceLimit.address, 256, 127); // resonance limit by register level
    p.fill(P::kHighestCutoff.address, 128, 0xFF); // highest cutoff per resonance

    // Section 8: pitch-envelope depth rows, the level curve (bytes 0-63; byte 64 is the
    // high byte of the first portamento rate), and section 6's portamento rates after it.
    for (uint32_t i = 0; i < 150; ++i)
        p.put16(P::kPitchEnvelopeDepth[0].address + 2 * i, uint16_t(47 * i));
    for (uint32_t x = 0; x < 64; ++x)
        p.put8(P::kPitchFilterLevelCurve.address + x, uint8_t(rounded(x * 255.0 / 64.0)));
    for (uint32_t k = 0; k < 128; ++k)
        p.put16(P::kPortamentoRates.address + 2 * k,
                clamp16(std::max(1.0, std::round(65280.0 * std::pow(2.0, -(k / 8.0))))));
}

void writeBank3Tables(RomImage &c)
{
    constexpr uint32_t kBank3 = C::kBank3;
    for (uint32_t k = 0; k < 256; ++k) {
        c.put8(kBank3 + kNeutralCurve + k, 128);
        c.put8(kBank3 + kIdentityCurve + k, uint8_t(k));
        c.put16(kBank3 + kCutoffNeutral + 2 * k, 0x4000);
        c.put16(kBank3 + kPitchNeutral + 2 * k, 0x8000);
    }
    for (uint32_t i = 0; i < uint32_t(C::kCurvePointerCount); ++i) {
        c.put16(C::kKeyLevelCurvePointers + 2 * i, kNeutralCurve);
        for (uint32_t set = 0; set < 2; ++set) {
            c.put16(C::kTimeKeyFollowPointers[set] + 2 * i, kNeutralCurve);
            c.put16(C::kFilterTimeKeyFollowPointers[set] + 2 * i, kNeutralCurve);
            // (also pitch offset tables 8-39, which no kit instrument uses)
            c.put16(C::kPitchEnvelopeKeyFollowPointers[set] + 2 * i, kNeutralCurve);
        }
        c.put16(C::kCutoffKeyFollowPointers + 2 * i, kCutoffNeutral);
    }
    for (uint32_t i = 1; i <= 7; ++i)
        c.put16(C::kPitchOffsetPointers + 2 * i, kPitchNeutral); // pitch offset tables 1-7
}

void writeEffectsSources(RomImage &c)
{
    // Reverb macros (character, pre-LPF, level, time, delay feedback, sixth value).
    for (uint32_t k = 0; k < 8; ++k) {
        const uint8_t preset[C::kReverbMacroSize] = {uint8_t(k), 0, 64, 40, uint8_t(k >= 6 ? 40 : 0), 0};
        for (uint32_t b = 0; b < uint32_t(C::kReverbMacroSize); ++b)
            c.put8(C::kReverbMacros + C::kReverbMacroSize * k + b, preset[b]);
    }
    // Chorus macros (pre-LPF, level, feedback, delay, rate, depth, send to reverb).
    for (uint32_t k = 0; k < 8; ++k) {
        const uint8_t preset[C::kChorusMacroSize] = {0, 64, uint8_t(8 * k), 80, uint8_t(3 + k), 19, 0};
        for (uint32_t b = 0; b < uint32_t(C::kChorusMacroSize); ++b)
            c.put8(C::kChorusMacros + C::kChorusMacroSize * k + b, preset[b]);
    }
    // Input filter words by pre-LPF: a rising pole with the gain that keeps unity at DC.
    for (uint32_t k = 0; k < 8; ++k) {
        double pole = 3.0 * k / 32.0;
        uint16_t word = uint16_t((3 * k) << 8 | rounded(32.0 * 2.0 * (1.0 - pole / 2.0)));
        c.put16(C::kEffectWords[0] + 2 * k, word);
        c.put16(C::kEffectWords[1] + 2 * k, word);
    }
    // Reverb records of 26 words, one per character: a diffuser chain (T0-T4), two damped
    // loops each through two all-pass sections (T4-T8 and T8-T12), output taps along them.
    namespace R = rom_map::reverb_record;
    for (uint32_t k = 0; k < 8; ++k) {
        uint32_t at = kReverbRecordsAt + 2 * R::kWords * k;
        c.put16(C::kReverbRecordPointers + 2 * k, uint16_t(at));
        uint16_t s = uint16_t(37 * k); // each character a little longer
        uint16_t T[21];
        T[0] = 0;
        T[1] = 142;
        T[2] = 249;
        T[3] = 628;
        T[4] = 1006;
        T[5] = uint16_t(T[4] + 1321 + s);
        T[6] = uint16_t(T[5] + 1);
        T[7] = uint16_t(T[6] + 889 + s);
        T[8] = uint16_t(T[7] + 1100);
        T[9] = uint16_t(T[8] + 1433 + s);
        T[10] = uint16_t(T[9] + 1);
        T[11] = uint16_t(T[10] + 1051 + s);
        T[12] = uint16_t(T[11] + 1300);
        T[13] = uint16_t(T[4] + 300);
        T[14] = uint16_t(T[6] + 200);
        T[15] = uint16_t(T[8] + 500);
        T[16] = uint16_t(T[10] + 400);
        T[17] = uint16_t(T[5] - 200);
        T[18] = uint16_t(T[7] + 300);
        T[19] = uint16_t(T[9] + 200);
        T[20] = uint16_t(T[11] + 600);
        // Tap t is record word kTapWords[t].
        for (uint32_t t = 0; t < 21; ++t)
            c.put16(at + 2 * R::kTapWords[t], T[t]);
        c.put16(at + 2 * R::kChainGains, 0x0420);   // chain input gain 1/16, diffusion gain 1 with feed-forward
        c.put16(at + 2 * R::kGainW, 0x0020);        // gain W 1 with feed-forward
        c.put16(at + 2 * R::kAllPassGains, 0x26DA); // +-1.2 (coefficient 0.6)
        c.put16(at + 2 * R::kComb1, 0x101D);        // damping 0.5, input 0.9
        c.put16(at + 2 * R::kComb2, 0x101D);
    }
}

} // namespace sc55::testkit

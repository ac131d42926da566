/*
 * Makes a synthetic program ROM image from a ProgramRom description. program_rom starts from FFh,
 * fills in the tables when asked, then writes the system bytes, part setups and microprogram. The
 * reverb is described twice, by the tables of fillTables and by the words of reverb_microprogram.
 * Both take their delay offsets from slotOffset and use the same gain steps, so a change to one
 * side needs the same change on the other.
 */
#include <cmath>
#include <cstring>

#include "modules/cm64/cm32p/data/program_map.h"
#include "modules/cm64/cm32p/data/rom_set.h"
#include "modules/cm64/cm32p/dsp/tables.h"
#include "modules/cm64/cm32p/testkit/kit.h"

namespace cm64::cm32p_kit {

namespace {

using namespace cm64::cm32p_rom;

// Delay offsets of the kit's reverb: a comb written through slot 17, fed back through slot 12,
// returned through slots 0 (right) and 5 (left). Slot 53's word takes the writes the block
// kernels leave out.
constexpr uint16_t kComb = 0x0100, kRight = kComb + 1103, kLeft = kComb + 1399, kFeedback = kComb + 1601;
constexpr uint16_t kCleared = 0x2000, kSend = 0x3000;

// Slots without a role get offsets 64 apart from 1000h: slot 1 has 1040h and slot 63 has 1FC0h.
// They stay above the comb's offsets and below kCleared, so they touch neither.
uint16_t slotOffset(int j)
{
    switch (j) {
    case 0:
        return kRight;
    case 5:
        return kLeft;
    case 12:
        return kFeedback;
    case 15:
        return kSend;
    case 17:
        return kComb;
    case 13: case 20: case 21: case 24: case 28: case 31: case 36: case 37: case 38: case 39: case 43: case 44:
    case 53:
        return kCleared;
    default:
        return uint16_t(0x1000 + 64 * j);
    }
}

// Stores the low 16 bits of v, low byte first; higher bits are dropped.
void put16(Bytes &rom, uint32_t at, uint32_t v)
{
    rom[at] = uint8_t(v);
    rom[at + 1] = uint8_t(v >> 8);
}

constexpr uint32_t kList29At = 0xC000, kList31At = 0xC100;

// Expects a full-size image, since it writes at fixed table addresses without a range check.
void fillTables(Bytes &rom)
{
    const uint8_t partMax[21] = {1, 127, 24, 100, 12, 127, 127, 3, 1, 127, 127, 127, 127, 127, 127, 127, 127, 127, 51, 127, 100};
    std::memcpy(&rom[kPartMaxima], partMax, sizeof partMax);
    const uint8_t systemMax[17] = {127, 3, 7, 7, 31, 31, 31, 31, 31, 31, 16, 16, 16, 16, 16, 16, 127};
    std::memcpy(&rom[kSystemMaxima], systemMax, sizeof systemMax);
    for (int v = 0; v < 128; ++v) {
        // Attenuation falls by 2 per level step, from 200 at level 0 to 0 at level 100, and stays
        // 0 above that.
        rom[kMasterLevel + v] = uint8_t(v >= 100 ? 0 : (100 - v) * 2);
        // Scales 0-127 to 0-100, rounding down: 64 gives 50. The result stays within the range the
        // T1 table below is filled for.
        rom[kControllerLevel + v] = uint8_t(v * 100 / 127);
    }
    // Levels: T1 attenuation by level, T2 factor by 255 less the attenuations, T3/T4 pan.
    for (int x = 0; x <= 100; ++x)
        rom[kLevelT1 + x] = uint8_t(100 - x);
    for (int i = 0; i < 256; ++i)
        rom[kLevelT2 + i] = uint8_t(i / 2);
    for (int p = 0; p < 128; ++p) {
        rom[kLevelT3 + p] = uint8_t(p <= 64 ? 120 : 120 - 2 * (p - 64));
        rom[kLevelT4 + p] = uint8_t(p >= 64 ? 120 : 120 - 2 * (64 - p));
    }
    // Pitch: 1/256 semitone, 4000h (one address per sample) at semitone 12.
    for (int s = 0; s < 20; ++s) {
        // The register value doubles every 12 semitones, and the added 0.5 rounds it to the
        // nearest integer.
        auto reg = [](int semi) { return uint32_t(0x4000 * std::pow(2.0, (semi - 12) / 12.0) + 0.5); };
        put16(rom, kPitchBase + 2 * s, reg(s));
        // The slope is 16 times the step to the next semitone. At semitone 12 it is 16 x (17358 -
        // 16384) = 15584; the largest, at semitone 19, is 23360 and still fits 16 bits.
        put16(rom, kPitchSlope + 2 * s, 16 * (reg(s + 1) - reg(s)));
    }
    // The index is read as a signed byte and widened to 16 bits: 1 gives 0001h, 255 gives FFFFh
    // (-1) and 128 gives FF80h (-128).
    for (int i = 0; i < 256; ++i)
        put16(rom, kPitchOffset + 2 * i, uint16_t(int16_t(int8_t(i))));
    for (uint32_t i = 0; i < 52; ++i)
        rom[kDetune + i] = uint8_t(i * 2);
    // Pitch in 1/256 semitone, shifted up by an octave: key 69 gives 256 x 81 = 20736, and key 127
    // gives 35584, which fits 16 bits unsigned.
    for (int k = 0; k < 128; ++k)
        put16(rom, kKeyPitch + 2 * k, uint32_t(256 * (k + 12)));
    for (int v = 0; v < 128; ++v) {
        rom[kVelocityCurves + v] = uint8_t(v);       // curve 0: as played
        rom[kVelocityCurves + 128 + v] = 127;          // curve 1: full
    }
    for (int x = 0; x < 128; ++x)
        put16(rom, kLfoSpeed + 2 * x, uint32_t(x * 200));
    // Envelopes: levels by parameter, speeds, attack times and limits.
    for (int x = 0; x < 128; ++x) {
        rom[kLevelTable + x] = uint8_t(x * 2 > 255 ? 255 : x * 2);
        rom[kAttackTime + x] = 143;
    }
    for (int t = 0; t < 256; ++t) {
        rom[kSpeedTable + t] = 127;
        rom[kAttackLimit + t] = 127;
    }
    // Routing of each voice's two sends: coefficient, base and destination steps.
    for (int u = 0; u < 32; ++u) {
        // a and b are the coefficient steps of the two sends, r3 and r4 their base steps, r5 and
        // r6 their destination steps.
        int a, b, r3, r4, r5, r6;
        if (u == 31) {
            // Voice 31 uses steps 254 and 255 as both coefficient and base; reverb_microprogram
            // gives these two steps a zero coefficient.
            a = r3 = 254;
            b = r4 = 255;
            r5 = 0;
            r6 = 1;
        } else if (u == 28) { // no sends: steps the schedule never reads
            a = 30, b = 41, r3 = 81, r4 = 83, r5 = 97, r6 = 99;
        } else {
            // Lane 9's first send may not use register 18: its sends are swapped.
            const DspLaneMac &m0 = kDspLaneMacs[u][u == 9 ? 1 : 0], &m1 = kDspLaneMacs[u][u == 9 ? 0 : 1];
            a = m0.coef, r3 = m0.base, r5 = m0.dest;
            b = m1.coef, r4 = m1.base, r6 = m1.dest;
        }
        rom[kMixStepA + u] = uint8_t(a);
        rom[kMixStepB + u] = uint8_t(b);
        rom[kRouteR3 + u] = uint8_t(r3);
        rom[kRouteR4 + u] = uint8_t(r4);
        rom[kRouteR5 + u] = uint8_t(r5);
        rom[kRouteR6 + u] = uint8_t(r6);
    }
    // The reverb program: common offsets, steps cleared at a load, the mode lists.
    for (int j = 0; j < 40; ++j)
        put16(rom, kCommonOffsets + 2 * j, slotOffset(j));
    // reverb_microprogram sets these six steps to the same values, so loading the lists leaves the
    // reverb as it was.
    const uint8_t gainSteps[6] = {7, 27, 18, 38, 63, 67};
    // A gain has the layout of a microprogram word's low nine bits: 256 + 64 is coefficient 64
    // with bit 8 set, the same as set(63, 64, true).
    const uint32_t gains[6] = {8, 8, 8, 8, 256 + 64, 256 + 48};
    // The list has a fixed length of 33: the six gain steps, then 50 and 57, then step 7 again as
    // filler.
    for (int i = 0; i < 33; ++i)
        rom[kClearedSteps + i] = i < 6 ? gainSteps[i] : (i == 6 ? 50 : (i == 7 ? 57 : 7));
    // The 24 entries of each table point at one shared list, so whichever entry is picked loads
    // the same reverb.
    for (int i = 0; i < 24; ++i) {
        put16(rom, kList29 + 2 * i, kList29At);
        put16(rom, kList31 + 2 * i, kList31At);
    }
    // A slot's first word is at four times its number, so 0, 20 and 48 belong to slots 0, 5 and
    // 12, whose offsets follow in the same order.
    const uint8_t wordSteps[3] = {0, 20, 48};
    const uint16_t words[3] = {kRight, kLeft, kFeedback};
    // The filler entries write kRight to step 0 again, the value that step already gets from the
    // first entry.
    for (int k = 0; k < 29; ++k) {
        rom[kSteps29 + k] = k < 3 ? wordSteps[k] : 0;
        put16(rom, kList29At + 2 * k, k < 3 ? words[k] : kRight);
    }
    // The filler entries here go to step 11 with 256, a zero coefficient with bit 8 set.
    for (int k = 0; k < 31; ++k) {
        rom[kSteps31 + k] = k < 6 ? gainSteps[k] : 11;
        put16(rom, kList31At + 2 * k, k < 6 ? gains[k] : 256);
    }
    for (int l = 0; l < 8; ++l) {
        put16(rom, kGainOther + 2 * l, uint32_t(256 + 16 * l));
        put16(rom, kGainMode3 + 2 * l, uint32_t(256 + 12 * l));
    }
    for (int t = 0; t < 8; ++t) {
        put16(rom, kMode3Word0 + 2 * t, kRight);
        put16(rom, kMode3Word5 + 2 * t, kLeft);
    }
    for (int i = 0; i < 34; ++i) {
        rom[kMode3GainSteps + i] = i < 6 ? gainSteps[i] : 11;
        put16(rom, kMode3Gains + 2 * i, i < 6 ? gains[i] : (i == 33 ? 300 : 256));
    }
    for (int i = 0; i < 33; ++i) {
        rom[kMode3WordSteps + i] = i < 3 ? wordSteps[i] : 0;
        put16(rom, kMode3Words + 2 * i, i < 3 ? words[i] : kRight);
    }
    // Patches: programs 0-63 select tone (program AND 1) of the internal group.
    for (int p = 0; p < 64; ++p) {
        // Byte 1 is the tone number, so patch 5 selects tone 1. From byte 2 on the values equal
        // those of cardPatch below, which has no group or tone bytes.
        const uint8_t patch[19] = {0, uint8_t(p & 1), 12, 50, 2, 0, 127, 0, 1, 0, 64, 127, 50, 0, 0, 0, 0, 40, 0};
        std::memcpy(&rom[kPatches + 19 * p], patch, sizeof patch);
    }
    const uint8_t cardPatch[17] = {12, 50, 2, 0, 127, 0, 1, 0, 64, 127, 50, 0, 0, 0, 0, 40, 0};
    std::memcpy(&rom[kCardPatch], cardPatch, sizeof cardPatch);
}

} // namespace

// Builds each word from three fields: coefficient and shift flag in bits 0-8, the register from
// bit 9, and four bits of a delay offset in bits 14-17. Coefficients are set in order of priority,
// template first, then lane sends, then the fixed gains, because a later call replaces an earlier
// value at the same step.
std::vector<uint32_t> reverb_microprogram()
{
    std::vector<uint32_t> w(256, 0);
    const DspTemplate &t = kDspTemplates[2];
    // Replaces just the low nine bits, so the register stored above them survives. A coefficient
    // is kept as a byte in two's complement: -128 becomes 80h.
    auto set = [&](int k, int coef, bool shift4) {
        w[k] = (w[k] & ~0x1FFu) | (uint32_t(coef) & 0xFFu) | (shift4 ? 0x100u : 0u);
    };
    for (int k = 0; k < 256; ++k) {
        if (t.reg[k] != 0xFF)
            w[k] |= uint32_t(t.reg[k]) << 9;
        if (t.code[k] == 0xFF)
            set(k, -128, true);
        else if (t.code[k] == 1)
            set(k, 8, false);
    }
    // The send coefficients start at zero, so the program by itself mixes no voice into the
    // reverb.
    for (int u = 0; u < 32; ++u)
        if (dspLaneHasMacs(u))
            for (const DspLaneMac &m : kDspLaneMacs[u])
                set(m.coef, 0, true);
    set(254, 0, true);
    set(255, 0, true);
    set(7, 8, false);
    set(27, 8, false);
    set(18, 8, false);
    set(38, 8, false);
    set(63, 64, true);
    set(67, 48, true);
    // A slot's offset is spread over its four words, high four bits first. Slot 17 holds 0100h, so
    // words 68 to 71 receive 0, 1, 0 and 0.
    for (int j = 0; j < 64; ++j) {
        const uint16_t o = slotOffset(j);
        for (int i = 0; i < 4; ++i)
            w[4 * j + i] = (w[4 * j + i] & ~(15u << 14)) | uint32_t((o >> (12 - 4 * i)) & 15) << 14;
    }
    return w;
}

ProgramRom default_program()
{
    ProgramRom p;
    // Bytes 10 to 15 are the channels of the six parts counted from zero: part 1 has 10, which is
    // kPart1Channel.
    const uint8_t system[17] = {64, 0, 3, 4, 8, 4, 4, 4, 4, 4, 10, 11, 12, 13, 14, 15, 100};
    std::memcpy(p.system, system, sizeof system);
    for (int i = 0; i < 6; ++i) {
        // A part setup is a 19-byte patch followed by two more bytes; part 2 alone takes tone 1.
        const uint8_t part[21] = {0, uint8_t(i == 1 ? 1 : 0), 12, 50, 2, 0, 127, 0, 1, 0, 64,
                                  127, 50, 0, 0, 0, 0, 40, 0, 64, 100};
        std::memcpy(p.part[i], part, sizeof part);
    }
    const std::vector<uint32_t> w = reverb_microprogram();
    for (int k = 0; k < 256; ++k)
        p.microprogram[k] = w[k];
    return p;
}

// Without tables, whatever the three blocks below do not write stays FFh. They are written after
// the tables, so the caller's values win.
Bytes program_rom(const ProgramRom &p)
{
    Bytes rom(kCm32pProgramSize, 0xFF);
    if (p.tables)
        fillTables(rom);
    std::memcpy(rom.data() + kCm32pRomSystem, p.system, 17);
    std::memcpy(rom.data() + kCm32pRomPartSetup, p.part, sizeof p.part);
    // Microprogram words are three bytes with the high byte first, the reverse of put16; bits
    // above 23 are dropped.
    for (int k = 0; k < 256; ++k) {
        rom[kCm32pRomMicroprogram + 3 * k] = uint8_t(p.microprogram[k] >> 16);
        rom[kCm32pRomMicroprogram + 3 * k + 1] = uint8_t(p.microprogram[k] >> 8);
        rom[kCm32pRomMicroprogram + 3 * k + 2] = uint8_t(p.microprogram[k]);
    }
    return rom;
}

} // namespace cm64::cm32p_kit

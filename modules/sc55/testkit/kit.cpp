/*
 * Generates a complete set of five SC-55 ROM images in memory from formulas and fixed tables.
 * Instrument records name groups, groups name sample descriptors, and descriptors hold addresses
 * in the generated waves, so the ids and addresses used by the writers have to agree. One Kit
 * object holds the finished files, the unscrambled waves and a recognition profile with their
 * digests. It is built on first use, and the public functions at the end read from it, write it to
 * disk or derive a profile for altered ROMs.
 */
#include "modules/sc55/testkit/kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "modules/common/sha256.h"
#include "modules/common/startup_const.h"
#include "modules/common/testkit/rom_files.h"
#include "modules/sc55/data/rom_map.h"
#include "modules/sc55/data/rom_set.h"
#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/testkit/kit_tables.h"

namespace sc55::testkit {

// The order is the slot order of Kit::files and of the profile's ROM list: program, control, then
// the three wave ROMs.
const char *const kKitFileNames[5] = {"sc55_program.bin", "sc55_control.bin", "sc55_wave1.bin", "sc55_wave2.bin",
                                      "sc55_wave3.bin"};

namespace {

namespace rom = rom_map;
namespace C = rom_map::control;

constexpr uint32_t kWaveSize = 1u << 20;

// Wave memory of the kit (addresses within a wave ROM image).
constexpr uint32_t kSineAt = kit::kSineAddress; // lead-in sample, then the 64-sample loop
// Waves have to lie at 0x8000 or above, as waveImage fills the first 32 KiB with exponents. A loop
// takes 65 bytes with its lead-in.
constexpr uint32_t kSawAt = 0x8100;
// Ends at 0x9800, below the noise at 0xA000.
constexpr uint32_t kOneShotAt = 0x9000; // 2,048 samples decaying to silence
constexpr uint32_t kNoiseAt = 0xA000;   // 4,096 samples decaying to silence
constexpr uint32_t kOneShotLength = 2048;
constexpr uint32_t kNoiseLength = 4096;

// Writes a wave as deltas (one signed byte per sample at exponent 8, so each delta is a
// multiple of 256) from sample values that are multiples of 256.
void putDeltas(std::vector<uint8_t> &image, uint32_t at, const std::vector<int32_t> &values, int32_t before)
{
    int32_t previous = before;
    for (size_t i = 0; i < values.size(); ++i) {
        int32_t d = (values[i] - previous) / 256;
        // One signed byte holds a step of at most 127 units of 256. A steeper wave stops the
        // program, because a wrapped delta would shift every sample after it.
        if (d < -128 || d > 127) {
            std::fprintf(stderr, "sc55 kit: wave delta out of range\n");
            std::abort();
        }
        image[at + i] = uint8_t(int8_t(d));
        previous = values[i];
    }
}

// Rounds to whole units first and multiplies by 256 afterwards, which keeps the division in
// putDeltas exact. At amplitude 65536 the sine peaks at 256 units and moves by about 25 per sample
// at its steepest.
std::vector<int32_t> periodic(double (*shape)(double), double amplitude)
{
    std::vector<int32_t> v(64);
    for (int n = 0; n < 64; ++n)
        v[size_t(n)] = int32_t(std::lround(amplitude / 256.0 * shape(n / 64.0))) * 256;
    return v;
}

double sineShape(double x) { return std::sin(2.0 * M_PI * x); }
double sawShape(double x) // a few harmonics, so every delta stays small
{
    // The sum of five harmonics peaks near 1.58, so the division leaves about 0.86. Its steepest
    // step, from n = 0 to n = 1, is then 67 units at the kit's amplitude and fits the delta byte.
    double s = 0;
    for (int h = 1; h <= 5; ++h)
        s += std::sin(2.0 * M_PI * h * x) / h;
    return s / 1.85;
}

// A looping 64-sample wave: the lead-in sample brings the accumulator to the loop's last value.
void putLoop(std::vector<uint8_t> &image, uint32_t at, const std::vector<int32_t> &loop)
{
    // The first loop delta is taken from the loop's last value, so it is right both on entry and
    // on each jump back. Without the lead-in, the first pass would start from 0 and be offset.
    std::vector<int32_t> values;
    values.push_back(loop.back());
    values.insert(values.end(), loop.begin(), loop.end());
    putDeltas(image, at, values, 0);
}

// The index changes only the noise seed; the sine, saw and one-shot are the same in all three
// images.
std::vector<uint8_t> waveImage(int index)
{
    std::vector<uint8_t> image(kWaveSize, 0);
    // Exponent nibbles: 8 for every run of 16 samples (the first 32 KiB hold them).
    std::memset(image.data(), 0x88, 0x8000);
    const double amplitude = 65536.0;
    putLoop(image, kSineAt, periodic(&sineShape, amplitude));
    putLoop(image, kSawAt, periodic(&sawShape, amplitude));
    std::vector<int32_t> one_shot(kOneShotLength), noise(kNoiseLength);
    for (uint32_t n = 0; n < kOneShotLength; ++n) {
        // The last 16 samples are forced to zero, from n = 2032 on, so the accumulator rests at
        // exactly 0 when the wave ends.
        double envelope = n + 16 >= kOneShotLength ? 0 : std::exp(-double(n) / 400.0);
        one_shot[n] = int32_t(std::lround(amplitude / 256.0 * envelope * std::sin(2.0 * M_PI * n / 64.0))) * 256;
    }
    // A fixed seed per image gives the same noise on each run of a build, which the digests taken
    // later depend on.
    std::mt19937 rng(55 + uint32_t(index));
    // Neighbouring values differ by at most 120 units, which fits the signed delta byte.
    std::uniform_int_distribution<int> u(-60, 60);
    for (uint32_t n = 0; n < kNoiseLength; ++n) {
        double envelope = n + 16 >= kNoiseLength ? 0 : std::exp(-double(n) / 900.0);
        noise[n] = int32_t(std::lround(u(rng) * envelope)) * 256;
    }
    putDeltas(image, kOneShotAt, one_shot, 0);
    putDeltas(image, kNoiseAt, noise, 0);
    return image;
}

// ---- control ROM content ----

struct SampleSpec {
    uint32_t address; // 24-bit wave memory address (bits 21-23 the wave ROM)
    uint16_t end_offset;
    uint16_t loop_length;
    uint8_t flags; // bit 1: does not loop
    uint8_t root;
};

// The last sample is at offset 64 and the loop is 63 long, so it starts at offset 1, just past the
// lead-in, and repeats 64 samples.
constexpr SampleSpec kSineSample{kSineAt, 64, 63, 0, 60};
// Bits 21-23 select the wave ROM: 0x200000 gives index 1, the second image, and 0x400000 below
// gives index 2, the third.
constexpr SampleSpec kSineRom2Sample{0x200000 | kSineAt, 64, 63, 0, 60};
constexpr SampleSpec kSawSample{kSawAt, 64, 63, 0, 60};
constexpr SampleSpec kSawRom3Sample{0x400000 | kSawAt, 64, 63, 0, 60};
// The end offset names the last sample, hence length - 1; the flag value 2 turns looping off.
constexpr SampleSpec kOneShotSample{kOneShotAt, kOneShotLength - 1, 0, 2, 60};
constexpr SampleSpec kNoiseSample{kNoiseAt, kNoiseLength - 1, 0, 2, 60};

// Sample ids of the kit: 0..1063 and 3251..3674 (whose descriptors lie in bank 2 between
// the second instrument block and the group entries).
uint16_t sampleId(int k) { return uint16_t(k < 1064 ? k : 3251 + (k - 1064)); }
// Groups 0-49 in bank 1, the rest from the first id of bank 2.
uint16_t groupId(int gi) { return uint16_t(gi < 50 ? gi : C::kFirstBank2Group + (gi - 50)); }

// Group roles: 0 sine, 1 sine on wave ROM 2, 2 saw, 3 one-shot, 4 noise, 5 saw on wave ROM 3.
const SampleSpec &roleSample(int role)
{
    static const SampleSpec *const kRoles[6] = {&kSineSample,    &kSineRom2Sample, &kSawSample,
                                                &kOneShotSample, &kNoiseSample,    &kSawRom3Sample};
    return *kRoles[role % 6];
}

// The root key is passed in and not taken from the SampleSpec, so that many descriptors can share
// one wave at different pitches.
void putDescriptor(RomImage &c, uint16_t id, const SampleSpec &s, uint8_t root)
{
    uint32_t a = rom::sampleDescriptorAddress(id);
    namespace D = rom::descriptor;
    c.put8(a + D::kAttenuation, 127); // none
    c.put8(a + D::kStart, uint8_t(s.address >> 16));
    c.put8(a + D::kStart + 1, uint8_t(s.address >> 8));
    c.put8(a + D::kStart + 2, uint8_t(s.address));
    c.put16(a + D::kStartOffset, 1); // a continuing voice starts after the lead-in
    c.put16(a + D::kEndOffset, s.end_offset);
    c.put16(a + D::kLoopLength, s.loop_length);
    c.put8(a + D::kFlags, s.flags);
    c.put8(a + D::kRootKey, root);
    c.put16(a + D::kFine, 1024);  // the root key's nominal pitch plays at the natural rate
    c.put16(a + D::kLimit, 1024); // the loop keeps that pitch
}

void writeGroupsAndSamples(RomImage &c)
{
    // Each zone of the first 93 groups takes a fresh id. 93 groups of 16 zones use 1,488 indexes,
    // 0 to 1487, which is as far as sampleId maps.
    int next = 0; // next sample index (0..1487)
    for (int gi = 0; gi < kit::kGroupCount; ++gi) {
        uint16_t id = groupId(gi);
        uint32_t a = rom::groupEntryAddress(id);
        // The bytes ahead of the zone keys get a running pattern offset by the group number, so
        // neighbouring groups differ.
        for (uint32_t k = 0; k < uint32_t(rom::group::kUpperKeys); ++k)
            c.put8(a + k, uint8_t(gi + k));
        for (int z = 0; z < rom::group::kZones; ++z) {
            // Upper keys run 7, 15, 23 and so on. Zone 2 covers keys 16 to 23, and a root of 8 x 2
            // + 4 = 20 sits in its middle.
            c.put8(a + rom::group::kUpperKeys + uint32_t(z), uint8_t(8 * z + 7));
            uint16_t ref;
            if (gi < 93) {
                ref = sampleId(next++);
                int role = gi < 6 ? gi : gi % 6;
                // The test roles keep root key 60 in every zone; the others follow the zone.
                putDescriptor(c, ref, roleSample(role), uint8_t(gi < 6 ? 60 : 8 * z + 4));
            } else {
                // Groups from 93 on create no descriptors. Even zones reuse the first ids, and odd
                // zones store a reference with the top bit set.
                ref = (z & 1) ? uint16_t(0x8000 | z) : sampleId(z);
            }
            c.put16(a + rom::group::kSampleReferences + 2 * uint32_t(z), ref);
        }
    }
}

// Raw partial (92 bytes) with the kit's neutral settings.
struct Partial {
    uint8_t b[rom::partial::kSize];
    // Most fields rest at 64, the middle of a 7-bit range, so a tone only has to set the bytes in
    // which it differs.
    explicit Partial(int group_index)
    {
        std::memset(b, 0, sizeof b);
        // A negative index stores 0xFFFF in place of a group id, which is how the second partial
        // of a single-partial instrument is marked. The id goes in high byte first.
        uint16_t g = group_index < 0 ? 0xFFFF : groupId(group_index);
        b[1] = 64;             // wave-key offset
        b[rom::partial::kGroupId] = uint8_t(g >> 8);
        b[rom::partial::kGroupId + 1] = uint8_t(g);
        b[5] = 64;             // LFO2 rate
        b[6] = 0x80;           // LFO2: no delay end, so its depths stay 0
        b[9] = 64;             // pan
        b[10] = 64;            // coarse key
        b[11] = 64;            // tone fine
        b[13] = 74;            // pitch key follow: the keyboard
        for (int i = 18; i <= 22; ++i)
            b[i] = 64;         // pitch-envelope levels
        b[32] = b[33] = b[34] = b[35] = 64; // pitch-envelope key follow and velocity senses
        b[37] = 127;           // cutoff
        b[38] = 64;            // resonance
        b[39] = 2;             // no filter
        b[41] = 64;            // cutoff key follow
        for (int i = 45; i <= 49; ++i)
            b[i] = 64;         // filter-envelope levels
        b[59] = b[60] = b[61] = b[62] = b[63] = 64; // filter time key follow and senses
        b[65] = 1;             // velocity window 1..127, level from 1 to 127
        b[66] = 1;
        b[67] = 127;
        b[68] = 127;
        b[69] = 127;           // level
        b[71] = 64;            // level key follow
        b[74] = b[75] = b[76] = b[77] = 127; // amplitude levels 1-4
        b[78] = 0x80 | 10;     // attack (linear)
        b[79] = 10;
        b[80] = 10;
        b[81] = 10;
        b[82] = 30;            // release
        b[87] = b[88] = b[89] = b[90] = 64; // amplitude time key follow and velocity senses
    }
};

struct Instrument {
    char name[rom::instrument::kNameSize];
    uint8_t common[rom::instrument::kCommonSize];
    Partial p0, p1;
    // Without a second group, p1 is still built and later written, with no group of its own.
    Instrument(const char *n, int g0, int g1 = -1) : p0(g0), p1(g1)
    {
        std::memset(name, ' ', sizeof name);
        // The name field is padded with spaces and has no terminator; a longer name is cut to the
        // field.
        std::memcpy(name, n, std::min<size_t>(std::strlen(n), sizeof name));
        std::memset(common, 0, sizeof common);
        common[0] = 127; // level: no attenuation
        common[3] = 64;  // LFO1 rate
        // One bit per partial: 1 enables the first alone, 3 both.
        common[6] = g1 < 0 ? 1 : 3;
        // Three two-byte entries from byte 8 belong to keys 125, 126 and 127, and bytes 14 to 16
        // hold the key that each substitute plays at.
        for (int k = 0; k < 3; ++k) {
            common[8 + 2 * k] = 0x80; // keys 125-127 silent
            common[14 + k] = 60;
        }
    }
    void put(RomImage &c, uint32_t at) const
    {
        for (uint32_t i = 0; i < sizeof name; ++i)
            c.put8(at + rom::instrument::kName + i, uint8_t(name[i]));
        for (uint32_t i = 0; i < sizeof common; ++i)
            c.put8(at + rom::instrument::kCommon + i, common[i]);
        for (uint32_t i = 0; i < sizeof p0.b; ++i) {
            c.put8(at + rom::instrument::kPartials[0] + i, p0.b[i]);
            c.put8(at + rom::instrument::kPartials[1] + i, p1.b[i]);
        }
    }
};

// Numbers with a case get a tone built for a particular behaviour; the others become plain
// single-partial tones named after their number.
Instrument makeInstrument(int number)
{
    char name[16];
    std::snprintf(name, sizeof name, "Tone %d", number);
    switch (number) {
    case kit::kSine: {
        Instrument i("Sine", 0);
        // Keys 125 and 127 play substitutes: the vibrato sine at key 60, the sine at key 72.
        i.common[8] = 0;
        // Only the low byte of the two-byte entry is set here, with a zero high byte before it, so
        // the substitute's number has to stay below 256.
        i.common[9] = kit::kVibrato;
        i.common[14] = 60;
        // Key 127 leads back to this same instrument, at key 72. Key 126 is not touched and stays
        // silent.
        i.common[12] = 0;
        i.common[13] = kit::kSine;
        i.common[16] = 72;
        return i;
    }
    case kit::kSinePair: return Instrument("Sine Pair", 0, 1);
    case kit::kVelocitySplit: {
        // The windows overlap: velocities 20 to 59 sound the sine alone, 60 to 100 both partials,
        // and 101 to 127 the saw alone. Below 20 neither sounds.
        Instrument i("Vel Split", 0, 2);
        i.p0.b[65] = 20;
        i.p0.b[67] = 100;
        i.p1.b[65] = 60;
        i.p1.b[67] = 127;
        return i;
    }
    case kit::kStealQuiet: {
        Instrument i("Steal Quiet", 0);
        i.common[1] = 1;
        return i;
    }
    case kit::kOneShot: return Instrument("One Shot", 3);
    case kit::kVibrato: {
        Instrument i("Vibrato", 0);
        // Raises the LFO1 rate from the neutral 64.
        i.common[3] = 100;
        i.p0.b[14] = 40;
        return i;
    }
    case kit::kFiltered: {
        Instrument i("Filtered", 2);
        i.p0.b[37] = 60;  // cutoff
        i.p0.b[38] = 30;  // resonance
        i.p0.b[39] = 0;   // low-pass
        i.p0.b[44] = 60;  // envelope depth
        i.p0.b[45] = 104; // level 0
        i.p0.b[46] = 84;
        i.p0.b[47] = 74;
        i.p0.b[48] = 70;
        i.p0.b[50] = 20;
        i.p0.b[51] = 40;
        i.p0.b[52] = 40;
        i.p0.b[53] = 40;
        i.p0.b[54] = 30;
        return i;
    }
    case kit::kCapitalBank8: return Instrument("Bank 8 Saw", 5);
    case kit::kDrumKick: {
        Instrument i("Kick", 3);
        // The coarse key is 12 below the neutral 64.
        i.p0.b[10] = 52;
        return i;
    }
    case kit::kDrumHat: return Instrument("Hat", 4);
    case kit::kSecondTableSine: return Instrument("Sine 2nd", 0);
    }
    // Fillers: instruments 20..119 reference every group once; the rest cycle through them.
    int gi = number >= 20 && number < 120 ? number - 20 : number % kit::kGroupCount;
    // Only these filler tones use the generated name; the cases above pass their own.
    return Instrument(name, gi);
}

// Instrument numbers run on from the first table into the second, but the records lie in two
// separate blocks, so the second loop subtracts the first table's count.
void writeInstruments(RomImage &c)
{
    constexpr uint32_t kRecord = rom::instrument::kSize;
    for (int n = 0; n < kFirstTableCount; ++n)
        makeInstrument(n).put(c, C::kInstrumentRecords + kRecord * uint32_t(n));
    for (int n = kFirstTableCount; n < kFirstTableCount + kSecondTableCount; ++n)
        makeInstrument(n).put(c, C::kSecondInstrumentRecords + kRecord * uint32_t(n - kFirstTableCount));
}

void writePresetMap(RomImage &c)
{
    for (uint32_t bank = 0; bank < 128; ++bank)
        for (uint32_t p = 0; p < 128; ++p) {
            // 0xFFFF marks a program without an instrument. Bank 0 maps each program to its own
            // number, bank 2 leads to 224 to 351, and the first 34 programs of bank 3 lead to 352
            // to 385.
            uint16_t w = 0xFFFF;
            if (bank == 0)
                w = uint16_t(p);
            else if (bank == 8 && p == 0)
                w = kit::kCapitalBank8;
            else if (bank == 2)
                w = uint16_t(224 + p);
            else if (bank == 3 && p < 34)
                w = uint16_t(352 + p);
            else if (bank == 16 && p == 0)
                w = 0x8001; // not usable
            c.put16(C::kPresetMap + 2 * (bank * 128 + p), w);
        }
}

void writeRhythm(RomImage &c)
{
    // Each pair is a program number and the index of its drum set. The indexes run from 0 to 13
    // without gaps, although program 127 comes out of numeric order.
    static const uint8_t kSets[][2] = {{0, 0}, {8, 1}, {16, 2}, {24, 3}, {25, 4}, {32, 5}, {40, 6},
                                       {48, 7}, {56, 8}, {127, 9}, {64, 10}, {72, 11}, {80, 12}, {88, 13}};
    uint8_t header[C::kRhythmHeaderSize];
    // Programs not in the list keep 0xFF and so have no drum set.
    std::memset(header, 0xFF, sizeof header);
    for (const auto &s : kSets)
        header[s[0]] = s[1];
    for (uint32_t p = 0; p < sizeof header; ++p)
        c.put8(C::kRhythmHeader + p, header[p]);
    namespace D = rom::drum_set;
    for (uint32_t set = 0; set < uint32_t(C::kDrumSetCount); ++set) {
        uint32_t a = C::kDrumSets + D::kSize * set;
        for (uint32_t k = 0; k < 128; ++k) {
            // Keys other than the kick and hat keys have no instrument, yet their level, pan and
            // send bytes are still written.
            uint16_t instrument = 0xFFFF;
            if (k == 35 || k == 36 || k == 38 || k == 40)
                instrument = kit::kDrumKick;
            else if (k == 42 || k == 44 || k == 46)
                instrument = kit::kDrumHat;
            c.put16(a + D::kInstruments + 2 * k, instrument);
            c.put8(a + D::kLevel + k, 100);
            c.put8(a + D::kPlayNote + k, uint8_t(k));
            // The three hat keys share assign group 1; the other keys have group 0.
            c.put8(a + D::kAssignGroup + k, k == 42 || k == 44 || k == 46 ? 1 : 0);
            c.put8(a + D::kPanpot + k, 64);
            c.put8(a + D::kReverbSend + k, 40);
            c.put8(a + D::kChorusSend + k, 0);
            c.put8(a + D::kReceiveFlags + k, k == 38 ? 0x11 : 0x10);
        }
        // The text is 8 characters plus a number padded to 4, so it fills the 12-byte field
        // exactly. The 13th byte is the terminator, which is not copied.
        char name[13];
        std::snprintf(name, sizeof name, "KIT SET %-4u", set);
        for (uint32_t i = 0; i < 12; ++i)
            c.put8(a + D::kName + i, uint8_t(name[i]));
    }
    for (uint32_t k = 0; k < uint32_t(C::kRhythmTailSize); ++k)
        c.put8(C::kRhythmTail + k, uint8_t(k & 7)); // extra levels of program 127
}

void writeSystemDefaults(RomImage &c)
{
    namespace S = rom::system_defaults;
    namespace P = rom::system_defaults::part;
    const uint32_t s = C::kSystemDefaults;
    c.put16(s + S::kMasterTune, 1024);
    c.put8(s + S::kMasterVolume, 127);
    c.put8(s + S::kPortamentoController, 84);
    c.put8(s + S::kParam7F, 0);
    c.put8(s + S::kMasterKeyShift, 64);
    c.put8(s + S::kMasterPan, 64);
    const char *patch = "KIT DEFAULTS    ";
    for (uint32_t i = 0; i < uint32_t(S::kPatchNameSize); ++i)
        c.put8(s + S::kPatchName + i, uint8_t(patch[i]));
    for (uint32_t b = 0; b < 16; ++b)
        c.put8(s + S::kVoiceReserve + b, b <= 1 ? 2 : 1); // sum 18
    c.put8(s + S::kStealStart, 0);
    c.put8(s + S::kReverbMacro, 4);
    const uint8_t reverb[6] = {4, 0, 64, 40, 0, 0};
    for (uint32_t i = 0; i < 6; ++i)
        c.put8(s + S::kReverb + i, reverb[i]);
    c.put8(s + S::kChorusMacro, 2);
    const uint8_t chorus[7] = {0, 64, 16, 80, 5, 19, 0};
    for (uint32_t i = 0; i < 7; ++i)
        c.put8(s + S::kChorus + i, chorus[i]);
    for (uint32_t b = 0; b < uint32_t(S::kParts); ++b) {
        // The part blocks follow the system block directly, each kPartSize long.
        uint32_t p = s + S::kSystemSize + S::kPartSize * b;
        c.put8(p + P::kBank, 0);
        c.put8(p + P::kProgram, 0);
        c.put16(p + P::kReceive, 0xFFFF); // every receive switch on
        // Block 0 gets channel 9, counted from 0, which is the usual MIDI drum channel 10. Blocks
        // 1 to 9 get channels 0 to 8, and from block 10 on the two numbers agree, so no channel is
        // used twice.
        c.put8(p + P::kChannel, uint8_t(b == 0 ? 9 : b <= 9 ? b - 1 : b));
        c.put8(p + P::kFlags, b == 0 ? 0xB0 : 0x81);
        c.put8(p + P::kKeyShift, 64);
        c.put8(p + P::kPitchFine, 128);
        c.put8(p + P::kLevel, 100);
        c.put8(p + P::kPan, 64);
        c.put8(p + P::kVelocityDepth, 64);
        c.put8(p + P::kVelocityOffset, 64);
        c.put8(p + P::kKeyLow, 0);
        c.put8(p + P::kKeyHigh, 127);
        c.put8(p + P::kChorus, 0);
        c.put8(p + P::kReverb, 40);
        // 64 is the centre of these bytes, so the tone settings and the scale tuning start without
        // any offset.
        for (uint32_t i = 0; i < uint32_t(P::kToneModifySize); ++i)
            c.put8(p + P::kToneModify + i, 64);
        for (uint32_t i = 0; i < uint32_t(P::kScaleTuningSize); ++i)
            c.put8(p + P::kScaleTuning + i, 64);
        c.put8(p + P::kCcNumbers, 16);
        c.put8(p + P::kCcNumbers + 1, 17);
        // Controller matrix groups: destinations 0-2, an unused byte, destinations 3-10.
        for (uint32_t g = 0; g < uint32_t(P::kMatrixGroups); ++g) {
            uint32_t m = p + P::kMatrix + P::kMatrixGroupSize * g;
            const uint8_t bipolar = 64;
            // Destinations from 3 on sit one byte later than their number because of the unused
            // byte, so row[5] is destination 4. Destinations that can go both ways rest at 64, the
            // others at 0.
            uint8_t row[P::kMatrixGroupSize] = {bipolar, bipolar, bipolar, 0, bipolar, 0, 0, 0, bipolar, 0, 0, 0};
            if (g == 0)
                row[5] = 10; // modulation: LFO1 pitch depth
            // Counted from the centre, 64 + 2.
            if (g == 1)
                row[0] = 66; // bend: two semitones
            for (uint32_t i = 0; i < uint32_t(P::kMatrixGroupSize); ++i)
                c.put8(m + i, row[i]);
        }
    }
    for (uint32_t i = 0; i < uint32_t(C::kSystemDefaultsTailSize); ++i)
        c.put8(C::kSystemDefaultsTail + i, uint8_t(i));
}

std::vector<uint8_t> controlImage()
{
    RomImage c(CONTROL_ROM_SIZE);
    writeEffectsSources(c);
    writeInstruments(c);
    writeGroupsAndSamples(c);
    writePresetMap(c);
    writeRhythm(c);
    writeSystemDefaults(c);
    writeBank3Tables(c);
    return c.take();
}

std::vector<uint8_t> programImage()
{
    RomImage p(PROGRAM_ROM_SIZE);
    writeProgramTables(p);
    std::vector<uint8_t> bytes = p.take();
    const char *tag = "SC-55 TEST KIT PROGRAM ROM";
    // Copied after the tables are written, so its 26 characters replace whatever the image held at
    // its start. The terminator is left out.
    std::memcpy(bytes.data(), tag, std::strlen(tag));
    return bytes;
}

// The order in the constructor matters: the plain waves have to exist before they are scrambled,
// and the five files have to be complete before their digests are taken.
struct Kit {
    std::vector<uint8_t> files[5];
    std::vector<uint8_t> plain[3];
    recognition_profile profile{};
    Kit()
    {
        files[0] = programImage();
        files[1] = controlImage();
        for (int w = 0; w < 3; ++w) {
            plain[w] = waveImage(w);
            // The file slot holds the scrambled form, as a ROM file would; the plain image is kept
            // beside it for kit_wave_image.
            files[2 + w] = scramble_wave_rom(plain[w].data(), plain[w].size());
        }
        for (int k = 0; k < 5; ++k) {
            profile.roms[k].known = true;
            // For the wave ROMs this is the digest of the scrambled bytes, since that is what a
            // loader finds in the file.
            modules::sha256_of(files[k].data(), uint32_t(files[k].size()), profile.roms[k].sha256);
        }
        // The digest of the native sound data that the converter makes from the kit.
        static const uint8_t kNativeData[32] = {
            0x02, 0xEE, 0x1C, 0xFB, 0x30, 0xE8, 0x55, 0x4C, 0xB3, 0x8F, 0x7E, 0xF5, 0xB6, 0x29, 0xB0, 0xBA,
            0xE6, 0x56, 0x82, 0xB6, 0x73, 0xD7, 0xEA, 0xFA, 0xFB, 0xCF, 0xF6, 0x5F, 0xAD, 0x16, 0x80, 0xEE};
        // Unlike the ROM digests, this one is a constant and not computed here. A change to the
        // kit that alters the converted sound data needs a new value.
        profile.native_data.known = true;
        std::memcpy(profile.native_data.sha256, kNativeData, 32);
    }
};

// The kit is a function-local static, built once on the first call. References handed out by the
// functions below therefore stay valid until the program ends.
const Kit &theKit()
{
    MODULES_STARTUP_CONST(kit) static const Kit kit;
    return kit;
}

} // namespace

// The slot is not checked: 0 is the program ROM, 1 the control ROM and 2 to 4 the wave ROMs.
const std::vector<uint8_t> &kit_rom(int slot) { return theKit().files[slot]; }
// Gives the unscrambled image, with an unchecked index from 0 to 2.
const std::vector<uint8_t> &kit_wave_image(int index) { return theKit().plain[index]; }
const recognition_profile &kit_profile() { return theKit().profile; }
void use_kit_profile(recognition_state &r) { use_recognition_profile(r, &kit_profile()); }

// For tests that alter the program or control ROM: their digests are taken from the images passed
// in, while the wave digests stay those of the kit.
recognition_profile profile_for(const std::vector<uint8_t> &program, const std::vector<uint8_t> &control)
{
    recognition_profile p = kit_profile();
    p.roms[0].known = p.roms[1].known = true;
    modules::sha256_of(program.data(), uint32_t(program.size()), p.roms[0].sha256);
    modules::sha256_of(control.data(), uint32_t(control.size()), p.roms[1].sha256);
    // The kit's native digest applies to its own ROMs, so it is switched off for the altered ones.
    p.native_data.known = false;
    return p;
}

bool write_kit(const std::string &dir, std::string &message)
{
    // The entries point to the kit's own vectors, so no image is copied for the write.
    std::vector<modules::testkit::RomFile> files;
    for (int k = 0; k < 5; ++k)
        files.push_back({kKitFileNames[k], &kit_rom(k)});
    return modules::testkit::write_rom_files(dir, files, message);
}

} // namespace sc55::testkit

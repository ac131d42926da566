#include "modules/sc55/testkit/kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "modules/sc55/data/rom_set.h"
#include "modules/sc55/data/sha256.h"
#include "modules/sc55/testkit/kit_tables.h"

namespace sc55::testkit {

const char *const KIT_FILE_NAMES[5] = {"sc55_program.bin", "sc55_control.bin", "sc55_wave1.bin", "sc55_wave2.bin",
                                       "sc55_wave3.bin"};

namespace {

constexpr uint32_t kWaveSize = 1u << 20;

// Wave memory of the kit (addresses within a wave ROM image).
constexpr uint32_t kSineAt = kit::SINE_ADDRESS; // lead-in sample, then the 64-sample loop
constexpr uint32_t kSawAt = 0x8100;
constexpr uint32_t kOneShotAt = 0x9000; // 2,048 samples decaying to silence
constexpr uint32_t kNoiseAt = 0xA000;   // 4,096 samples decaying to silence
constexpr uint32_t kOneShotLength = 2048;
constexpr uint32_t kNoiseLength = 4096;

// Writes a wave as deltas (one signed byte per sample at exponent 8, so each delta is a
// multiple of 256) from sample values that are multiples of 256.
void put_deltas(std::vector<uint8_t> &image, uint32_t at, const std::vector<int32_t> &values, int32_t before)
{
    int32_t previous = before;
    for (size_t i = 0; i < values.size(); ++i) {
        int32_t d = (values[i] - previous) / 256;
        if (d < -128 || d > 127) {
            std::fprintf(stderr, "sc55 kit: wave delta out of range\n");
            std::abort();
        }
        image[at + i] = uint8_t(int8_t(d));
        previous = values[i];
    }
}

std::vector<int32_t> periodic(double (*shape)(double), double amplitude)
{
    std::vector<int32_t> v(64);
    for (int n = 0; n < 64; ++n)
        v[size_t(n)] = int32_t(std::lround(amplitude / 256.0 * shape(n / 64.0))) * 256;
    return v;
}

double sine_shape(double x) { return std::sin(2.0 * M_PI * x); }
double saw_shape(double x) // a few harmonics, so every delta stays small
{
    double s = 0;
    for (int h = 1; h <= 5; ++h)
        s += std::sin(2.0 * M_PI * h * x) / h;
    return s / 1.85;
}

// A looping 64-sample wave: the lead-in sample brings the accumulator to the loop's last value.
void put_loop(std::vector<uint8_t> &image, uint32_t at, const std::vector<int32_t> &loop)
{
    std::vector<int32_t> values;
    values.push_back(loop.back());
    values.insert(values.end(), loop.begin(), loop.end());
    put_deltas(image, at, values, 0);
}

std::vector<uint8_t> wave_image(int index)
{
    std::vector<uint8_t> image(kWaveSize, 0);
    // Exponent nibbles: 8 for every run of 16 samples (the first 32 KiB hold them).
    std::memset(image.data(), 0x88, 0x8000);
    const double amplitude = 65536.0;
    put_loop(image, kSineAt, periodic(&sine_shape, amplitude));
    put_loop(image, kSawAt, periodic(&saw_shape, amplitude));
    std::vector<int32_t> one_shot(kOneShotLength), noise(kNoiseLength);
    for (uint32_t n = 0; n < kOneShotLength; ++n) {
        double envelope = n + 16 >= kOneShotLength ? 0 : std::exp(-double(n) / 400.0);
        one_shot[n] = int32_t(std::lround(amplitude / 256.0 * envelope * std::sin(2.0 * M_PI * n / 64.0))) * 256;
    }
    std::mt19937 rng(55 + uint32_t(index));
    std::uniform_int_distribution<int> u(-60, 60);
    for (uint32_t n = 0; n < kNoiseLength; ++n) {
        double envelope = n + 16 >= kNoiseLength ? 0 : std::exp(-double(n) / 900.0);
        noise[n] = int32_t(std::lround(u(rng) * envelope)) * 256;
    }
    put_deltas(image, kOneShotAt, one_shot, 0);
    put_deltas(image, kNoiseAt, noise, 0);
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

constexpr SampleSpec kSine{kSineAt, 64, 63, 0, 60};
constexpr SampleSpec kSineRom2{0x200000 | kSineAt, 64, 63, 0, 60};
constexpr SampleSpec kSaw{kSawAt, 64, 63, 0, 60};
constexpr SampleSpec kSawRom3{0x400000 | kSawAt, 64, 63, 0, 60};
constexpr SampleSpec kOneShot{kOneShotAt, kOneShotLength - 1, 0, 2, 60};
constexpr SampleSpec kNoise{kNoiseAt, kNoiseLength - 1, 0, 2, 60};

// Sample ids of the kit: 0..1063 and 3251..3674 (whose descriptors lie in bank 2 between
// the second instrument block and the group entries).
uint16_t sample_id(int k) { return uint16_t(k < 1064 ? k : 3251 + (k - 1064)); }
uint32_t descriptor_address(uint16_t id)
{
    return id < 532 ? 0x1DEC0u + 16u * id : 0x20000u + ((0xDEC0u + 16u * (id - 532u)) & 0xFFFFu);
}
uint16_t group_id(int gi) { return uint16_t(gi < 50 ? gi : 144 + (gi - 50)); }
uint32_t group_address(uint16_t id)
{
    uint32_t bank = id < 144 ? 0x10000 : 0x20000;
    uint32_t index = id < 144 ? id : id - 144u;
    return bank + ((0xBD00 + 60 * index) & 0xFFFF);
}

// Group roles: 0 sine, 1 sine on wave ROM 2, 2 saw, 3 one-shot, 4 noise, 5 saw on wave ROM 3.
const SampleSpec &role_sample(int role)
{
    static const SampleSpec *kRoles[6] = {&kSine, &kSineRom2, &kSaw, &kOneShot, &kNoise, &kSawRom3};
    return *kRoles[role % 6];
}

void put_descriptor(RomImage &c, uint16_t id, const SampleSpec &s, uint8_t root)
{
    uint32_t a = descriptor_address(id);
    c.put8(a + 0, 127); // level attenuation index: none
    c.put8(a + 1, uint8_t(s.address >> 16));
    c.put8(a + 2, uint8_t(s.address >> 8));
    c.put8(a + 3, uint8_t(s.address));
    c.put16(a + 4, 1); // a continuing voice starts after the lead-in
    c.put16(a + 6, s.end_offset);
    c.put16(a + 8, s.loop_length);
    c.put8(a + 10, s.flags);
    c.put8(a + 11, root);
    c.put16(a + 12, 1024); // fine word: the root key's nominal pitch plays at the natural rate
    c.put16(a + 14, 1024); // limit word: the loop keeps that pitch
}

void write_groups_and_samples(RomImage &c)
{
    int next = 0; // next sample index (0..1487)
    for (int gi = 0; gi < kit::GROUP_COUNT; ++gi) {
        uint16_t id = group_id(gi);
        uint32_t a = group_address(id);
        for (uint32_t k = 0; k < 12; ++k)
            c.put8(a + k, uint8_t(gi + k));
        for (int z = 0; z < 16; ++z) {
            c.put8(a + 12 + uint32_t(z), uint8_t(8 * z + 7));
            uint16_t ref;
            if (gi < 93) {
                ref = sample_id(next++);
                int role = gi < 6 ? gi : gi % 6;
                // The test roles keep root key 60 in every zone; the others follow the zone.
                put_descriptor(c, ref, role_sample(role), uint8_t(gi < 6 ? 60 : 8 * z + 4));
            } else {
                ref = (z & 1) ? uint16_t(0x8000 | z) : sample_id(z);
            }
            c.put16(a + 28 + 2 * uint32_t(z), ref);
        }
    }
}

// Raw partial (92 bytes) with the kit's neutral settings.
struct Partial {
    uint8_t b[92];
    explicit Partial(int group_index)
    {
        std::memset(b, 0, sizeof b);
        uint16_t g = group_index < 0 ? 0xFFFF : group_id(group_index);
        b[1] = 64;             // wave-key offset
        b[2] = uint8_t(g >> 8);
        b[3] = uint8_t(g);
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
    char name[12];
    uint8_t common[20];
    Partial p0, p1;
    Instrument(const char *n, int g0, int g1 = -1) : p0(g0), p1(g1)
    {
        std::memset(name, ' ', sizeof name);
        std::memcpy(name, n, std::min<size_t>(std::strlen(n), 12));
        std::memset(common, 0, sizeof common);
        common[0] = 127; // level: no attenuation
        common[3] = 64;  // LFO1 rate
        common[6] = g1 < 0 ? 1 : 3;
        for (int k = 0; k < 3; ++k) {
            common[8 + 2 * k] = 0x80; // keys 125-127 silent
            common[14 + k] = 60;
        }
    }
    void put(RomImage &c, uint32_t at) const
    {
        for (uint32_t i = 0; i < 12; ++i)
            c.put8(at + i, uint8_t(name[i]));
        for (uint32_t i = 0; i < 20; ++i)
            c.put8(at + 12 + i, common[i]);
        for (uint32_t i = 0; i < 92; ++i) {
            c.put8(at + 32 + i, p0.b[i]);
            c.put8(at + 124 + i, p1.b[i]);
        }
    }
};

Instrument make_instrument(int number)
{
    char name[16];
    std::snprintf(name, sizeof name, "Tone %d", number);
    switch (number) {
    case kit::SINE: {
        Instrument i("Sine", 0);
        // Keys 125 and 127 play substitutes: the vibrato sine at key 60, the sine at key 72.
        i.common[8] = 0;
        i.common[9] = kit::VIBRATO;
        i.common[14] = 60;
        i.common[12] = 0;
        i.common[13] = kit::SINE;
        i.common[16] = 72;
        return i;
    }
    case kit::SINE_PAIR: return Instrument("Sine Pair", 0, 1);
    case kit::VELOCITY_SPLIT: {
        Instrument i("Vel Split", 0, 2);
        i.p0.b[65] = 20;
        i.p0.b[67] = 100;
        i.p1.b[65] = 60;
        i.p1.b[67] = 127;
        return i;
    }
    case kit::STEAL_QUIET: {
        Instrument i("Steal Quiet", 0);
        i.common[1] = 1;
        return i;
    }
    case kit::ONE_SHOT: return Instrument("One Shot", 3);
    case kit::VIBRATO: {
        Instrument i("Vibrato", 0);
        i.common[3] = 100;
        i.p0.b[14] = 40;
        return i;
    }
    case kit::FILTERED: {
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
    case kit::CAPITAL_BANK8: return Instrument("Bank 8 Saw", 5);
    case kit::DRUM_KICK: {
        Instrument i("Kick", 3);
        i.p0.b[10] = 52;
        return i;
    }
    case kit::DRUM_HAT: return Instrument("Hat", 4);
    case kit::SECOND_TABLE_SINE: return Instrument("Sine 2nd", 0);
    }
    // Fillers: instruments 20..119 reference every group once; the rest cycle through them.
    int gi = number >= 20 && number < 120 ? number - 20 : number % kit::GROUP_COUNT;
    return Instrument(name, gi);
}

void write_instruments(RomImage &c)
{
    for (int n = 0; n < 224; ++n)
        make_instrument(n).put(c, 0x10000 + 216u * uint32_t(n));
    for (int n = 224; n < 386; ++n)
        make_instrument(n).put(c, 0x20000 + 216u * uint32_t(n - 224));
}

void write_preset_map(RomImage &c)
{
    for (uint32_t bank = 0; bank < 128; ++bank)
        for (uint32_t p = 0; p < 128; ++p) {
            uint16_t w = 0xFFFF;
            if (bank == 0)
                w = uint16_t(p);
            else if (bank == 8 && p == 0)
                w = kit::CAPITAL_BANK8;
            else if (bank == 2)
                w = uint16_t(224 + p);
            else if (bank == 3 && p < 34)
                w = uint16_t(352 + p);
            else if (bank == 16 && p == 0)
                w = 0x8001; // not usable
            c.put16(0x30000 + 2 * (bank * 128 + p), w);
        }
}

void write_rhythm(RomImage &c)
{
    static const uint8_t kSets[][2] = {{0, 0}, {8, 1}, {16, 2}, {24, 3}, {25, 4}, {32, 5}, {40, 6},
                                       {48, 7}, {56, 8}, {127, 9}, {64, 10}, {72, 11}, {80, 12}, {88, 13}};
    uint8_t header[128];
    std::memset(header, 0xFF, sizeof header);
    for (const auto &s : kSets)
        header[s[0]] = s[1];
    for (uint32_t p = 0; p < 128; ++p)
        c.put8(0x38000 + p, header[p]);
    for (uint32_t set = 0; set < 14; ++set) {
        uint32_t a = 0x38080 + 1164 * set;
        for (uint32_t k = 0; k < 128; ++k) {
            uint16_t instrument = 0xFFFF;
            if (k == 35 || k == 36 || k == 38 || k == 40)
                instrument = kit::DRUM_KICK;
            else if (k == 42 || k == 44 || k == 46)
                instrument = kit::DRUM_HAT;
            c.put16(a + 2 * k, instrument);
            c.put8(a + 256 + k, 100);                                             // level
            c.put8(a + 384 + k, uint8_t(k));                                      // play note
            c.put8(a + 512 + k, k == 42 || k == 44 || k == 46 ? 1 : 0);           // assign group
            c.put8(a + 640 + k, 64);                                              // pan
            c.put8(a + 768 + k, 40);                                              // reverb
            c.put8(a + 896 + k, 0);                                               // chorus
            c.put8(a + 1024 + k, k == 38 ? 0x11 : 0x10);                          // receive flags
        }
        char name[13];
        std::snprintf(name, sizeof name, "KIT SET %-4u", set);
        for (uint32_t i = 0; i < 12; ++i)
            c.put8(a + 1152 + i, uint8_t(name[i]));
    }
    for (uint32_t k = 0; k < 128; ++k)
        c.put8(0x3D168 + k, uint8_t(k & 7)); // extra levels of program 127
}

void write_system_defaults(RomImage &c)
{
    const uint32_t s = 0x3CA00;
    c.put16(s + 0, 1024); // master tune
    c.put8(s + 2, 127);   // master volume
    c.put8(s + 3, 84);    // portamento-control controller
    c.put8(s + 4, 0);
    c.put8(s + 5, 64); // master key shift
    c.put8(s + 6, 64); // master pan
    const char *patch = "KIT DEFAULTS    ";
    for (uint32_t i = 0; i < 16; ++i)
        c.put8(s + 8 + i, uint8_t(patch[i]));
    for (uint32_t b = 0; b < 16; ++b)
        c.put8(s + 24 + b, b <= 1 ? 2 : 1); // voice reserve (sum 18)
    c.put8(s + 40, 0);                        // steal start part
    c.put8(s + 42, 4);                        // reverb macro
    const uint8_t reverb[6] = {4, 0, 64, 40, 0, 0};
    for (uint32_t i = 0; i < 6; ++i)
        c.put8(s + 43 + i, reverb[i]);
    c.put8(s + 50, 2); // chorus macro
    const uint8_t chorus[7] = {0, 64, 16, 80, 5, 19, 0};
    for (uint32_t i = 0; i < 7; ++i)
        c.put8(s + 51 + i, chorus[i]);
    for (uint32_t b = 0; b < 16; ++b) {
        uint32_t p = s + 72 + 112 * b;
        c.put8(p + 0, 0);
        c.put8(p + 1, 0);
        c.put16(p + 2, 0xFFFF); // every receive switch on
        c.put8(p + 4, uint8_t(b == 0 ? 9 : b <= 9 ? b - 1 : b));
        c.put8(p + 5, b == 0 ? 0xB0 : 0x81);
        c.put8(p + 6, 64);
        c.put8(p + 7, 128);
        c.put8(p + 8, 100);
        c.put8(p + 9, 64);
        c.put8(p + 10, 64);
        c.put8(p + 11, 64);
        c.put8(p + 12, 0);
        c.put8(p + 13, 127);
        c.put8(p + 14, 0);
        c.put8(p + 15, 40);
        for (uint32_t i = 16; i < 24; ++i)
            c.put8(p + i, 64);
        for (uint32_t i = 26; i < 38; ++i)
            c.put8(p + i, 64);
        c.put8(p + 38, 16);
        c.put8(p + 39, 17);
        // Controller matrix: modulation, bend, channel pressure, poly pressure, CC1, CC2; in
        // each group destinations 0-2, an unused byte, destinations 3-10.
        for (uint32_t g = 0; g < 6; ++g) {
            uint32_t m = p + 40 + 12 * g;
            const uint8_t bipolar = 64;
            uint8_t row[12] = {bipolar, bipolar, bipolar, 0, bipolar, 0, 0, 0, bipolar, 0, 0, 0};
            if (g == 0)
                row[5] = 10; // modulation: LFO1 pitch depth
            if (g == 1)
                row[0] = 66; // bend: two semitones
            for (uint32_t i = 0; i < 12; ++i)
                c.put8(m + i, row[i]);
        }
    }
    for (uint32_t i = 0; i < 32; ++i)
        c.put8(0x3D148 + i, uint8_t(i));
}

std::vector<uint8_t> control_image()
{
    RomImage c(262144);
    write_effects_sources(c);
    write_instruments(c);
    write_groups_and_samples(c);
    write_preset_map(c);
    write_rhythm(c);
    write_system_defaults(c);
    write_bank3_tables(c);
    return c.take();
}

std::vector<uint8_t> program_image()
{
    RomImage p(32768);
    write_program_tables(p);
    std::vector<uint8_t> bytes = p.take();
    const char *tag = "SC-55 TEST KIT PROGRAM ROM";
    std::memcpy(bytes.data(), tag, std::strlen(tag));
    return bytes;
}

struct Kit {
    std::vector<uint8_t> files[5];
    std::vector<uint8_t> plain[3];
    recognition_profile profile{};
    Kit()
    {
        files[0] = program_image();
        files[1] = control_image();
        for (int w = 0; w < 3; ++w) {
            plain[w] = wave_image(w);
            files[2 + w] = scramble_wave_rom(plain[w].data(), plain[w].size());
        }
        for (int k = 0; k < 5; ++k) {
            profile.roms[k].known = true;
            sha256_of(files[k].data(), uint32_t(files[k].size()), profile.roms[k].sha256);
        }
        // The digest of the native sound data that the converter makes from the kit.
        static const uint8_t kNativeData[32] = {
            0x02, 0xEE, 0x1C, 0xFB, 0x30, 0xE8, 0x55, 0x4C, 0xB3, 0x8F, 0x7E, 0xF5, 0xB6, 0x29, 0xB0, 0xBA,
            0xE6, 0x56, 0x82, 0xB6, 0x73, 0xD7, 0xEA, 0xFA, 0xFB, 0xCF, 0xF6, 0x5F, 0xAD, 0x16, 0x80, 0xEE};
        profile.native_data.known = true;
        std::memcpy(profile.native_data.sha256, kNativeData, 32);
    }
};

const Kit &the_kit()
{
    static const Kit kit;
    return kit;
}

} // namespace

const std::vector<uint8_t> &kit_rom(int slot) { return the_kit().files[slot]; }
const std::vector<uint8_t> &kit_wave_image(int index) { return the_kit().plain[index]; }
const recognition_profile &kit_profile() { return the_kit().profile; }
void use_kit_profile() { use_recognition_profile(&kit_profile()); }

recognition_profile profile_for(const std::vector<uint8_t> &program, const std::vector<uint8_t> &control)
{
    recognition_profile p = kit_profile();
    p.roms[0].known = p.roms[1].known = true;
    sha256_of(program.data(), uint32_t(program.size()), p.roms[0].sha256);
    sha256_of(control.data(), uint32_t(control.size()), p.roms[1].sha256);
    p.native_data.known = false;
    return p;
}

bool write_kit(const std::string &dir, std::string &message)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (int k = 0; k < 5; ++k) {
        std::string path = dir + "/" + KIT_FILE_NAMES[k];
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::vector<uint8_t> &bytes = kit_rom(k);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            message = "cannot write " + path;
            return false;
        }
    }
    return true;
}

} // namespace sc55::testkit

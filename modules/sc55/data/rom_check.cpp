#include "modules/sc55/data/rom_check.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "modules/common/message_text.h"
#include "modules/sc55/data/rom_map.h"
#include "modules/sc55/data/sound_data.h"

namespace sc55 {

namespace {

namespace rom = rom_map;
namespace C = rom_map::control;

constexpr int kInstrumentCount = kFirstTableCount + kSecondTableCount;
constexpr int kLastInstrument = kInstrumentCount - 1;
// The sample bank's records in the native data: what the converter's 184,480 bytes leave after
// the blocks before the bank and its header.
constexpr size_t kBankOffset = 151484;
constexpr size_t kBankRecordBytes = NATIVE_DATA_SIZE - kBankOffset - 12;
constexpr size_t kGroupRecordBytes = 62, kSampleRecordBytes = 18;

// A partial byte (the partial record's numbering, raw byte n - 18) and the values the engine
// takes there.
struct ByteRange {
    uint8_t byte, low, high;
};
// Checked in every sounding partial: pan, pitch key follow, the pitch-envelope time key follow
// and velocity senses, the amplitude level, its key-follow curve and amount, the envelope
// levels, its time key-follow curves and amounts and velocity time senses.
constexpr ByteRange kPartialRanges[] = {{27, 0, 127},  {31, 44, 84},  {49, 0, 15},   {50, 44, 84}, {51, 44, 84},
                                        {53, 44, 84},  {87, 0, 127},  {88, 0, 15},   {89, 44, 84}, {92, 0, 127},
                                        {93, 0, 127},  {94, 0, 127},  {95, 0, 127},  {103, 0, 15}, {104, 0, 15},
                                        {105, 44, 84}, {106, 44, 84}, {107, 44, 84}, {108, 44, 84}};
// Checked where the filter is on (mode byte 57 at most 1): resonance, the time key-follow
// curves and amounts, the velocity time senses.
constexpr ByteRange kFilterRanges[] = {{56, 0, 127}, {75, 0, 15},  {76, 0, 15}, {77, 44, 84},
                                       {78, 44, 84}, {80, 44, 84}, {81, 44, 84}};
constexpr int kFilterMode = 57;
// Common bytes: the level attenuation index and the pitch offset table.
constexpr ByteRange kCommonRanges[] = {{0, 0, 127}, {7, 0, 39}};
// Raw partial bytes of the crossfade: curve number, window start, its level, window end, its level.
constexpr int kCrossfadeCurve = 64, kWindowStart = 65, kStartLevel = 66, kWindowEnd = 67, kEndLevel = 68;

// A region a sample plays holds a wave when at least this many of its bytes differ from its
// commonest byte: more than a header of a few bytes over a blank or stopped read.
constexpr uint32_t kWaveBytes = 32;

class Checker {
public:
    explicit Checker(const rom_set &set) : set_(set), p_(set.roms[PROGRAM_ROM]), c_(set.roms[CONTROL_ROM]) {}

    // The tables of the pair, then the wave ROMs taken by name.
    rom_fault run(bool tables)
    {
        bool ok = tables ? names() && groups() && samples() && instruments() && presets() && rhythm() && defaults() &&
                               effects() && effectFilters() && crossfades()
                         : groups() && samples();
        if (ok)
            waves();
        return fault_;
    }

private:
    uint8_t c(uint32_t a) const { return c_[a]; }
    uint16_t c16(uint32_t a) const { return uint16_t(c_[a] << 8 | c_[a + 1]); }
    static uint32_t record(int n)
    {
        return n < kFirstTableCount
                   ? C::kInstrumentRecords + uint32_t(rom::instrument::kSize * n)
                   : C::kSecondInstrumentRecords + uint32_t(rom::instrument::kSize * (n - kFirstTableCount));
    }
    static uint32_t partial(int n, int k) { return record(n) + uint32_t(rom::instrument::kPartials[k]); }
    uint16_t groupOf(int n, int k) const { return c16(partial(n, k) + rom::partial::kGroupId); }
    // A partial that a note can set up: present, enabled, with a velocity window.
    bool sounds(int n, int k) const
    {
        return groupOf(n, k) != 0xFFFF && ((c(record(n) + rom::instrument::kCommon + 6) >> k) & 1) &&
               !((c(partial(n, k) + kWindowStart) | c(partial(n, k) + kWindowEnd)) & 0x80);
    }

    bool fail(int slot, std::string problem)
    {
        fault_.slot = slot;
        fault_.problem = std::move(problem);
        return false;
    }

    // The name bytes of both instrument tables are printable text.
    bool names()
    {
        for (int n = 0; n < kInstrumentCount; ++n)
            for (uint32_t i = 0; i < uint32_t(rom::instrument::kNameSize); ++i) {
                uint8_t b = c(record(n) + i);
                if (b < 0x20 || b > 0x7E)
                    return fail(CONTROL_ROM,
                                modules::message_text("instrument %d's name holds %02Xh at %05Xh, not text", n, b,
                                                      record(n) + i));
            }
        return true;
    }

    // Every group a partial names covers keys 0-127; the groups and the samples they use make
    // a sample bank of the size the native data has.
    bool groups()
    {
        struct Use {
            int instrument;
            bool sounds;
        };
        std::map<uint16_t, Use> used;
        for (int n = 0; n < kInstrumentCount; ++n)
            for (int k = 0; k < 2; ++k) {
                uint16_t id = groupOf(n, k);
                if (id == 0xFFFF)
                    continue;
                auto at = used.emplace(id, Use{n, false}).first;
                at->second.sounds |= sounds(n, k);
            }
        std::set<uint16_t> all;
        for (const auto &[id, use] : used) {
            uint32_t at = rom::groupEntryAddress(id), bank = at & ~C::kBankMask;
            uint8_t entry[rom::group::kSize];
            for (uint32_t k = 0; k < uint32_t(rom::group::kSize); ++k)
                entry[k] = c(bank + ((at + k) & C::kBankMask));
            for (int key = 0; key < 128; ++key) {
                int z = 0;
                while (z < rom::group::kZones && entry[rom::group::kUpperKeys + z] < key)
                    ++z;
                if (z == rom::group::kZones)
                    return fail(CONTROL_ROM, modules::message_text("group %u (instrument %d) leaves key %d uncovered",
                                                                   id, use.instrument, key));
                const uint8_t *r = entry + rom::group::kSampleReferences + 2 * z;
                uint16_t ref = uint16_t(r[0] << 8 | r[1]);
                if (ref & 0x8000)
                    continue;
                all.insert(ref);
                if (use.sounds)
                    played_.emplace(ref, id);
            }
        }
        if (kGroupRecordBytes * used.size() + kSampleRecordBytes * all.size() != kBankRecordBytes)
            return fail(CONTROL_ROM,
                        modules::message_text("its instruments use %zu groups and %zu samples, which do not make the "
                                              "184,480 bytes of v1.21 sound data",
                                              used.size(), all.size()));
        return true;
    }

    // Each sample a sounding partial can reach has a level index the engine reads and starts in
    // one of the three wave ROMs (address bits 21-23 choose the wave ROM).
    bool samples()
    {
        for (const auto &[id, group] : played_) {
            uint32_t at = rom::sampleDescriptorAddress(id), bank = at & ~C::kBankMask;
            uint8_t d[rom::descriptor::kSize];
            for (uint32_t k = 0; k < uint32_t(rom::descriptor::kSize); ++k)
                d[k] = c(bank + ((at + k) & C::kBankMask));
            namespace D = rom::descriptor;
            if (d[D::kAttenuation] > 127)
                return fail(CONTROL_ROM, modules::message_text("sample %u (group %u) has level index %d, above 127", id,
                                                               group, d[D::kAttenuation]));
            if ((d[D::kStart] >> 5) > 2)
                return fail(CONTROL_ROM,
                            modules::message_text("sample %u (group %u) lies outside the three wave ROMs", id, group));
        }
        return true;
    }

    bool inRange(const ByteRange &r, uint32_t at, int n, const char *where)
    {
        uint8_t v = c(at);
        if (v >= r.low && v <= r.high)
            return true;
        return fail(CONTROL_ROM, modules::message_text("instrument %d%s: %05Xh holds %d where the engine reads %d-%d",
                                                       n, where, at, v, r.low, r.high));
    }

    // The bytes the engine reads as bounded values: the common bytes of each instrument with a
    // partial that sounds, and that partial's bytes.
    bool instruments()
    {
        for (int n = 0; n < kInstrumentCount; ++n) {
            if (!sounds(n, 0) && !sounds(n, 1))
                continue;
            for (const ByteRange &r : kCommonRanges)
                if (!inRange(r, record(n) + rom::instrument::kCommon + r.byte, n, ""))
                    return false;
            for (int k = 0; k < 2; ++k) {
                if (!sounds(n, k))
                    continue;
                const char *where = k == 0 ? ", partial 1" : ", partial 2";
                uint32_t bytes = partial(n, k) - 18; // partial byte b at bytes + b
                for (const ByteRange &r : kPartialRanges)
                    if (!inRange(r, bytes + r.byte, n, where))
                        return false;
                if (c(bytes + kFilterMode) > 1)
                    continue;
                for (const ByteRange &r : kFilterRanges)
                    if (!inRange(r, bytes + r.byte, n, where))
                        return false;
            }
        }
        return true;
    }

    // An instrument number of the preset map or a drum set: one of the instruments, or none.
    bool instrumentNumber(uint16_t w) const { return (w & 0x8000) || w <= kLastInstrument; }

    // The preset map names instruments or none; bank 0, where every lookup ends, names one for
    // every program.
    bool presets()
    {
        for (int bank = 0; bank < 128; ++bank)
            for (int program = 0; program < 128; ++program) {
                uint16_t w = c16(C::kPresetMap + 2 * uint32_t(bank * 128 + program));
                if (!instrumentNumber(w))
                    return fail(CONTROL_ROM,
                                modules::message_text("the preset map gives bank %d program %d instrument %d, above %d",
                                                      bank, program + 1, w, kLastInstrument));
                if (bank == 0 && (w & 0x8000))
                    return fail(CONTROL_ROM, modules::message_text(
                                                 "the preset map gives bank 0 program %d no instrument", program + 1));
            }
        return true;
    }

    // The rhythm header names drum sets 0-13 or none (FFh), program 0 a set; the drum sets name
    // instruments or none and pan within 0-127.
    bool rhythm()
    {
        for (uint32_t program = 0; program < uint32_t(C::kRhythmHeaderSize); ++program) {
            uint8_t set = c(C::kRhythmHeader + program);
            if (set < C::kDrumSetCount || (set == 0xFF && program > 0))
                continue;
            return fail(CONTROL_ROM, modules::message_text("the rhythm header gives program %u drum set %d (0-13%s)",
                                                           program + 1, set, program ? " or FFh" : ""));
        }
        namespace D = rom::drum_set;
        for (uint32_t s = 0; s < uint32_t(C::kDrumSetCount); ++s) {
            uint32_t set = C::kDrumSets + uint32_t(D::kSize) * s;
            for (uint32_t key = 0; key < 128; ++key) {
                uint16_t w = c16(set + D::kInstruments + 2 * key);
                if (!instrumentNumber(w))
                    return fail(CONTROL_ROM, modules::message_text("drum set %u gives key %u instrument %d, above %d",
                                                                   s, key, w, kLastInstrument));
                if (c(set + D::kPanpot + key) > 127)
                    return fail(CONTROL_ROM, modules::message_text("drum set %u gives key %u pan %d, above 127", s, key,
                                                                   c(set + D::kPanpot + key)));
            }
        }
        return true;
    }

    // The system defaults: each part's bank, program, pan, tone modify and scale tuning within
    // 0-127; the reverb character and the reverb and chorus pre-LPF within 0-7.
    bool defaults()
    {
        namespace S = rom::system_defaults;
        namespace P = rom::system_defaults::part;
        const uint32_t s = C::kSystemDefaults;
        const struct {
            uint32_t offset;
            const char *name;
        } kEffectBytes[] = {
            {S::kReverb, "reverb character"}, {S::kReverb + 1, "reverb pre-LPF"}, {S::kChorus, "chorus pre-LPF"}};
        for (const auto &b : kEffectBytes)
            if (c(s + b.offset) > 7)
                return fail(CONTROL_ROM,
                            modules::message_text("the system defaults give %s %d, above 7", b.name, c(s + b.offset)));
        const struct {
            uint32_t offset, count;
            const char *name;
        } kPartBytes[] = {{P::kBank, 1, "bank"},
                          {P::kProgram, 1, "program"},
                          {P::kPan, 1, "pan"},
                          {P::kToneModify, P::kToneModifySize, "tone modify"},
                          {P::kScaleTuning, P::kScaleTuningSize, "scale tuning"}};
        for (uint32_t part = 0; part < uint32_t(S::kParts); ++part)
            for (const auto &b : kPartBytes)
                for (uint32_t i = 0; i < b.count; ++i) {
                    uint8_t v = c(s + S::kSystemSize + S::kPartSize * part + b.offset + i);
                    if (v > 127)
                        return fail(CONTROL_ROM,
                                    modules::message_text("the system defaults give part %u %s %d, above 127", part + 1,
                                                          b.name, v));
                }
        return true;
    }

    // The effect presets: each reverb macro's character and pre-LPF, each chorus macro's
    // pre-LPF within 0-7.
    bool effects()
    {
        for (uint32_t k = 0; k < uint32_t(C::kEffectPresets); ++k) {
            const uint32_t reverb = C::kReverbMacros + C::kReverbMacroSize * k;
            const uint32_t chorus = C::kChorusMacros + C::kChorusMacroSize * k;
            if (c(reverb) > 7 || c(reverb + 1) > 7)
                return fail(CONTROL_ROM,
                            modules::message_text("reverb macro %u gives character %d and pre-LPF %d (0-7)", k,
                                                  c(reverb), c(reverb + 1)));
            if (c(chorus) > 7)
                return fail(CONTROL_ROM, modules::message_text("chorus macro %u gives pre-LPF %d (0-7)", k, c(chorus)));
        }
        return true;
    }

    // A one-pole filter of the effects, v = (pole v + gain x) / 2 with pole and gain signed bytes
    // over 32: it decays only while the pole's byte lies within -63..63.
    static bool decays(uint16_t word) { return std::abs(int(int8_t(uint8_t(word >> 8)))) < 64; }

    // The effects' filters the ROM sets: the input filters of each reverb and chorus pre-LPF, and
    // the damping of the two combs of each reverb record where the comb has an input.
    bool effectFilters()
    {
        const char *const kInputs[2] = {"reverb", "chorus"};
        for (int table = 0; table < 2; ++table)
            for (uint32_t k = 0; k < uint32_t(C::kEffectPresets); ++k) {
                const uint32_t at = C::kEffectWords[table] + 2 * k;
                if (!decays(c16(at)))
                    return fail(CONTROL_ROM, modules::message_text(
                                                 "the %s input filter word of pre-LPF %u (at %05Xh) gives a pole of "
                                                 "%d/64, outside the -63/64 to 63/64 in which it decays",
                                                 kInputs[table], k, at, int8_t(c(at))));
            }
        namespace R = rom::reverb_record;
        for (uint32_t k = 0; k < uint32_t(C::kEffectPresets); ++k) {
            const uint32_t record = c16(C::kReverbRecordPointers + 2 * k);
            for (int comb = 0; comb < 2; ++comb) {
                const uint32_t at = record + 2 * uint32_t(comb == 0 ? R::kComb1 : R::kComb2);
                const uint16_t word = c16(at);
                if ((word & 0xFF) && !decays(word))
                    return fail(CONTROL_ROM, modules::message_text(
                                                 "reverb record %u (at %04Xh) gives comb %d a damping pole of %d/64, "
                                                 "outside the -63/64 to 63/64 in which it decays",
                                                 k, record, comb + 1, int8_t(c(at))));
            }
        }
        return true;
    }

    // The crossfade level of a partial at a velocity inside its window, as a note-on works it
    // out; 'start' is the window's start level it used.
    int crossfade(uint32_t raw, int velocity, int extra, int &start) const
    {
        int a = c(raw + kWindowStart), b = c(raw + kWindowEnd);
        int lo = a < b ? a : b, hi = a < b ? b : a;
        int r = a == b ? 0 : ((velocity - lo) * 256) / (hi - lo);
        int u = (r > 255 ? 255 : r) / 2;
        start = uint8_t(c(raw + kStartLevel) + extra);
        int d = int8_t(uint8_t(c(raw + kEndLevel) - start));
        int index = a > b ? (a - u) & 0xFF : u;
        int curve = c(raw + kCrossfadeCurve) & 15;
        uint16_t pointer = uint16_t(p_[rom::program::kLookupCurvePointers + 2 * curve] << 8 |
                                    p_[rom::program::kLookupCurvePointers + 2 * curve + 1]);
        int value = c(C::kBank3 + ((uint32_t(pointer) + uint32_t(index)) & C::kBankMask));
        int step = (std::abs(d) * value * 2 + 254) / 256;
        int level = uint8_t(start + (d < 0 ? -step : step));
        return level == 0 ? 1 : level;
    }

    // Every velocity 1-127 that selects a sounding partial gives it a crossfade level the
    // engine takes (below 128): out of the instrument's own levels, or bent past them by the
    // lookup curve the program ROM points it at.
    bool crossfades()
    {
        for (int n = 0; n < kInstrumentCount; ++n)
            for (int v = 1; v < 128; ++v) {
                int previous = -1;
                for (int k = 0; k < 2; ++k) {
                    uint32_t raw = partial(n, k);
                    int a = c(raw + kWindowStart), b = c(raw + kWindowEnd);
                    if (!sounds(n, k) || v < (a < b ? a : b) || v > (a < b ? b : a))
                        continue;
                    int start;
                    int level = crossfade(raw, v, previous >= 0 ? previous : 0, start);
                    previous = start;
                    if (level < 128)
                        continue;
                    if (start < 128 && c(raw + kEndLevel) < 128) {
                        int curve = c(raw + kCrossfadeCurve) & 15;
                        return fail(PROGRAM_ROM,
                                    modules::message_text(
                                        "lookup curve %d (pointer at %04Xh) takes instrument %d's crossfade level "
                                        "to %d, above 127",
                                        curve, rom::program::kLookupCurvePointers + 2 * curve, n, level));
                    }
                    return fail(CONTROL_ROM,
                                modules::message_text("instrument %d, partial %d: crossfade level %d, above 127", n,
                                                      k + 1, level));
                }
            }
        return true;
    }

    // Each wave ROM taken by name that the sounding partials play from holds a wave in one of
    // the regions they play (start to end of each sample they reach).
    bool waves()
    {
        namespace D = rom::descriptor;
        std::set<std::pair<uint32_t, uint32_t>> regions[3]; // start, length within the wave ROM
        for (const auto &[id, group] : played_) {
            uint32_t at = rom::sampleDescriptorAddress(id), bank = at & ~C::kBankMask;
            uint8_t d[D::kSize];
            for (uint32_t k = 0; k < uint32_t(D::kSize); ++k)
                d[k] = c(bank + ((at + k) & C::kBankMask));
            const uint32_t start = uint32_t(d[D::kStart]) << 16 | uint32_t(d[D::kStart + 1]) << 8 | d[D::kStart + 2];
            const uint32_t length = uint32_t(d[D::kEndOffset]) << 8 | d[D::kEndOffset + 1];
            regions[start >> 21].insert({start & 0xFFFFF, length + 1});
        }
        for (int w = 0; w < 3; ++w) {
            const int slot = WAVE_ROM_1 + w;
            if (!set_.by_name[slot] || regions[w].empty())
                continue;
            const std::vector<uint8_t> &scrambled = set_.roms[slot];
            const std::vector<uint8_t> plain = descramble_wave_rom(scrambled.data(), scrambled.size());
            uint32_t most = 0;
            for (const auto &[start, length] : regions[w]) {
                uint32_t count[256] = {};
                for (uint32_t k = 0; k < length; ++k)
                    ++count[plain[(start + k) & 0xFFFFF]];
                uint32_t common = 0;
                for (uint32_t n : count)
                    common = n > common ? n : common;
                most = length - common > most ? length - common : most;
                if (most >= kWaveBytes)
                    break;
            }
            if (most >= kWaveBytes)
                continue;
            const std::string each = most ? modules::message_text("but for at most %u bytes", most) : "throughout";
            const size_t n = regions[w].size();
            return fail(slot, n == 1 ? "the instruments play 1 region of it, one byte value " + each
                                     : modules::message_text("the instruments play %zu regions of it, each one byte "
                                                             "value %s",
                                                             n, each.c_str()));
        }
        return true;
    }

    const rom_set &set_;
    const std::vector<uint8_t> &p_, &c_;
    std::map<uint16_t, uint16_t> played_; // sample id: a group that reaches it from a sounding partial
    rom_fault fault_;
};

} // namespace

std::string rom_file_name(const rom_set &set, int slot)
{
    return set.names[slot].empty() ? ROM_FILE_NAMES[slot] : set.names[slot];
}

bool at_fault(const rom_fault &fault, int slot)
{
    return slot >= 0 && (slot == fault.slot || ((fault.with >> slot) & 1));
}

std::string fault_file_names(const rom_set &set, const rom_fault &fault)
{
    std::string names;
    for (int k = 0; k < 5; ++k)
        if (at_fault(fault, k))
            names += (names.empty() ? "" : ", ") + rom_file_name(set, k);
    return names;
}

rom_fault check_rom_set(const rom_set &set)
{
    for (int k = 0; k < 5; ++k)
        if (set.by_name[k])
            if (std::string problem = named_file_problem(k, set.roms[k].data(), set.roms[k].size()); !problem.empty())
                return {k, problem};
    const bool pair = set.by_name[PROGRAM_ROM] || set.by_name[CONTROL_ROM];
    if (!pair && !set.by_name[WAVE_ROM_1] && !set.by_name[WAVE_ROM_2] && !set.by_name[WAVE_ROM_3])
        return {};
    if (set.roms[PROGRAM_ROM].size() != PROGRAM_ROM_SIZE || set.roms[CONTROL_ROM].size() != CONTROL_ROM_SIZE)
        return {}; // a pair by digest of another size: the converter says so
    for (int k = WAVE_ROM_1; k <= WAVE_ROM_3; ++k)
        if (set.roms[k].size() != WAVE_ROM_SIZE)
            return {}; // a wave ROM by digest of another size: the instance build says so
    return Checker(set).run(pair);
}

} // namespace sc55

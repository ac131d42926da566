#include "modules/sc88pro/data/power_on_sounds.h"

#include <algorithm>

#include "modules/sc88pro/fail.h"

namespace gs88 {

namespace {

// Every part starts on bank 0, program 1 of the SC-88Pro map; the drum maps on its drum set 1.
constexpr int kPowerOnMap = 3;
constexpr uint32_t kBlock = 1048576;
constexpr uint32_t kWaveBlocks = kWaveMemorySize / kBlock;
// The first block of wave ROMs A, B and C, and the end of C.
constexpr uint32_t kFirstBlock[4] = {0, kWaveRomABSize / kBlock, 2 * kWaveRomABSize / kBlock, kWaveBlocks};

// "tone \"Piano 1\"", or what it is when the record holds no name.
std::string named(const char *kind, const uint8_t *bytes, const std::string &unnamed)
{
    char name[13];
    if (ControlRomTables::toneName(bytes, name) == 0)
        return unnamed;
    for (char &c : name)
        if (c && (c < ' ' || c == 0x7F))
            c = '?';
    return std::string(kind) + " \"" + name + "\"";
}

// The chain of one power-on program, as the engine reads it when a note starts.
class Chain {
public:
    Chain(const ControlRomTables &tables, PowerOnSound &sound) : tables_(tables), sound_(sound) {}

    // The regions of the tone's partials; false (with 'problem') for a wave outside the wave memory.
    bool addTone(uint32_t address, const ToneRecord &tone, std::string &problem)
    {
        if (std::find(tones_.begin(), tones_.end(), address) != tones_.end())
            return true;
        tones_.push_back(address);
        const uint8_t structure = tone.u8(kToneStructure);
        for (int i = 0; i < tone.partialCount; ++i) {
            if (!(structure >> i & 1))
                continue;
            SplitList list;
            tables_.readSplitList(uint32_t(tone.u8(kToneSplitBank)) << 16 | tone.partials[i].u16(kPartialSplitList), list);
            for (int e = 0; e < list.count; ++e) {
                const SplitEntry &entry = list.entries[e];
                if (entry.waveOffset == kNoRecord)
                    continue;
                const uint32_t bank = entry.bank == kSplitUseDefaultBank ? list.defaultBank : entry.bank;
                WaveRecord w;
                tables_.readWaveRecord(bank << 16 | entry.waveOffset, w);
                const uint32_t block = uint32_t((w.location >> 4) & 7) * 4 + (w.location & 3);
                if (block >= kWaveBlocks) {
                    problem = "a wave of its power-on " + sound_.what + " lies outside the wave ROMs";
                    return false;
                }
                const uint32_t a = w.start & 0xFFFFF, b = w.loopStart & 0xFFFFF, c = w.end & 0xFFFFF;
                const WaveRegion region{block, std::min({a, b, c}), std::max({a, b, c})};
                if (std::find(sound_.regions.begin(), sound_.regions.end(), region) == sound_.regions.end())
                    sound_.regions.push_back(region);
            }
        }
        return true;
    }

private:
    const ControlRomTables &tables_;
    PowerOnSound &sound_;
    std::vector<uint32_t> tones_;
};

// The part's tone, or the sub-tones of a two-tone combination as the engine sets them up: the
// base one, and the switched one where both resolve.
std::string toneSound(const ControlRomTables &tables, PowerOnSound &sound)
{
    ToneLookup found;
    tables.findTone(kPowerOnMap, 0, 0, false, found);
    Chain chain(tables, sound);
    std::string problem;
    if (found.hasTone) {
        sound.what = named("tone", found.tone.header + kToneName, sound.what);
        chain.addTone(found.toneAddress, found.tone, problem);
        return problem;
    }
    if (!found.hasCombination)
        return "its power-on " + sound.what + " is missing";
    sound.what = named("tone", found.combination.name, sound.what);
    const uint8_t *sub = found.combination.bytes + kCombinationSubTones;
    ToneRecord base, switched;
    uint32_t baseAddress = 0, switchedAddress = 0;
    if (!tables.resolveSubTone(sub[0], sub[1] & 0x7F, sub[2] & 0x7F, base, baseAddress))
        return "its power-on " + sound.what + " has no base tone";
    if (!chain.addTone(baseAddress, base, problem))
        return problem;
    if (tables.resolveSubTone(sub[3], sub[4] & 0x7F, sub[5] & 0x7F, switched, switchedAddress))
        chain.addTone(switchedAddress, switched, problem);
    return problem;
}

std::string drumSetSound(const ControlRomTables &tables, PowerOnSound &sound)
{
    DrumSetRecord set;
    if (!tables.findDrumSet(kPowerOnMap, 0, false, set))
        return "its power-on " + sound.what + " is missing";
    sound.what = named("drum set", set.name, sound.what);
    Chain chain(tables, sound);
    std::string problem;
    for (int key = 0; key < 128 && problem.empty(); ++key) {
        ToneRecord tone;
        uint32_t address = 0;
        if (tables.drumKeyTone(set, key, tone, address))
            chain.addTone(address, tone, problem);
    }
    return problem;
}

// Whether samples first..last of the block hold two sample values (a delta under a shift of 10
// or less is played; any other is silent).
bool regionSounds(const WaveWiring &wiring, const std::vector<uint8_t> &dump, uint32_t block, uint32_t first,
                  uint32_t last)
{
    int value = -1;
    uint32_t shift = 0;
    for (uint32_t a = first; a <= last; ++a) {
        if (a == first || (a & 15) == 0) {
            const uint32_t word = (a >> 6) * 2;
            const uint32_t shifts = wiring.read(dump, block, word) | uint32_t(wiring.read(dump, block, word + 1)) << 8;
            shift = (shifts >> (((a >> 4) & 3) * 4)) & 0xF;
        }
        if (shift > 10)
            continue;
        const int delta = wiring.read(dump, block, a);
        if (value < 0)
            value = delta;
        else if (delta != value)
            return true;
    }
    return false;
}

} // namespace

std::string powerOnSounds(const ControlRomTables &tables, std::vector<PowerOnSound> &out)
{
    out.assign(2, PowerOnSound());
    out[0].what = "tone (SC-88Pro map, program 1)";
    out[1].what = "drum set (SC-88Pro map, program 1)";
    for (size_t i = 0; i < out.size(); ++i) {
        std::string problem;
        try {
            problem = i == 0 ? toneSound(tables, out[i]) : drumSetSound(tables, out[i]);
        } catch (const Failure &f) {
            problem = "its power-on " + out[i].what + ": " + f.message;
        }
        if (problem.empty() && out[i].regions.empty())
            problem = "its power-on " + out[i].what + " plays no wave";
        if (!problem.empty())
            return problem;
    }
    return std::string();
}

std::string waveRomSoundProblem(const std::vector<PowerOnSound> &sounds, int letter, const std::vector<uint8_t> &dump)
{
    if (letter < 0 || letter > 2)
        return std::string();
    const uint32_t first = kFirstBlock[letter], end = kFirstBlock[letter + 1];
    if (dump.size() != size_t(end - first) * kBlock)
        return std::string(); // its size is judged on its own
    const WaveWiring wiring;
    for (const PowerOnSound &sound : sounds) {
        bool reads = false;
        bool sounding = false;
        for (const WaveRegion &r : sound.regions) {
            if (r.block < first || r.block >= end)
                continue;
            reads = true;
            if (regionSounds(wiring, dump, r.block - first, r.first, r.last)) {
                sounding = true;
                break;
            }
        }
        if (reads && !sounding)
            return "its waves of the power-on " + sound.what + " hold one byte value (no sound)";
    }
    return std::string();
}

} // namespace gs88

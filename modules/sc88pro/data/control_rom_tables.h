// The typed view over the SC-88Pro control ROM: the table catalogue, its validation, the
// record readers, the index chains from GS map, bank and program numbers to records, the
// curve families and one accessor per scalar table. Every lookup reads the image through
// the bounds-checked readers of the ROM set; nothing is copied out in advance.
#pragma once

#include <cstdint>

#include "modules/sc88pro/data/rom_map.h"
#include "modules/sc88pro/data/rom_records.h"
#include "modules/sc88pro/data/rom_set.h"

namespace gs88 {

// The scalar tables of the catalogue.
enum class Table : int {
    ToneMap,
    ToneGroupIndex,
    DrumMap,
    DrumSetIndex,
    KeyPitch,
    ScaleTuning,
    CoarsePitch,
    FinePitch,
    KeyPitchOffsetCurve,
    TvaLevelCurve,
    ExponentCoarse,
    ExponentFine,
    EnvelopeTime,
    TimeScale,
    TvaTimeA,
    TvaTimeB,
    DamperRelease,
    LfoRate,
    LfoDelay,
    Lfo1PitchDepth,
    LfoShape,
    LfoWaveforms,
    TvfCutoff,
    TvfCutoffLimit,
    TvfResonance,
    TvfFlatResonance,
    TvfType8Resonance,
    SpareA,
    SpareB,
    PanLaw,
    SendLevelCurve,
    SendBus,
    PortamentoRate,
    PanRouting,
    Count
};

enum class CurveFamily : int {
    PitchKey,
    PanKey,
    PitchEnvelope,
    TvfVelocity,
    TvfCutoff,
    TvfTime,
    TvfRelease,
    TvaVelocity,
    TvaKey,
    TvaTime,
    TvaRelease,
    Count
};

const RomTableDescriptor &tableDescriptor(Table t);
const RomTableDescriptor &curveFamilyDescriptor(CurveFamily f);

struct CurveView {
    const RomTableDescriptor *family;
    uint32_t start; // element index of the curve's first value
};

// What a tone lookup found.
struct ToneLookup {
    bool found = false;
    uint32_t reference = 0; // flags << 16 | offset of the tone reference
    bool hasTone = false;
    ToneRecord tone;
    uint32_t toneAddress = 0;
    bool hasCombination = false;
    CombinationRecord combination;
    bool hasSub[2] = {false, false};
    ToneRecord sub[2];
    uint32_t subAddress[2] = {0, 0};
};

struct WaveChoice {
    bool found = false;
    WaveRecord wave;
    int16_t levelOffset = 0;
    int key = 0;           // the split key used
    uint16_t fraction = 0; // split fraction
};

struct SplitKey {
    int key;
    uint16_t fraction;
};

class ControlRomTables {
public:
    explicit ControlRomTables(const RomSet &rom);

    void validate() const;

    void readTone(uint32_t address, ToneRecord &out) const;
    void readDrumSet(uint32_t address, DrumSetRecord &out) const;
    void readCombination(uint32_t address, CombinationRecord &out) const;
    void readSplitList(uint32_t address, SplitList &out) const;
    void readWaveRecord(uint32_t address, WaveRecord &out) const;

    // map, variation (bank), program; excludeFlagged skips references with flag bit 5.
    void findTone(int map, int variation, int program, bool excludeFlagged, ToneLookup &out) const;
    bool findDrumSet(int map, int program, bool excludeFlagged, DrumSetRecord &out) const;
    // Whether a drum set exists, without reading it.
    bool hasDrumSet(int map, int program, bool excludeFlagged) const;
    // Whether a tone exists for map, variation and program, without reading it.
    bool hasTone(int map, int variation, int program, bool excludeFlagged) const;
    // A two-tone combination's sub-tone (map, bank, program): false when the map resolves above
    // row 5, the group above 150, or the reference is empty or itself a combination.
    bool resolveSubTone(int map, int bank, int program, ToneRecord &out, uint32_t &address) const;
    bool drumKeyTone(const DrumSetRecord &set, int key, ToneRecord &out, uint32_t &address) const;
    bool drumKeyTone(uint8_t flags, uint16_t offset, int key, ToneRecord &out, uint32_t &address) const;
    // glideTarget < 0: no glide.
    // splitBank: tone byte 32, the bank of the key-split lists.
    void selectWave(uint8_t splitBank, const PartialRecord &partial, int key, uint16_t keyFraction,
                    int glideTarget, WaveChoice &out) const;

    // curveBank: tone byte 33, the bank of the tone's curve pointers.
    CurveView openCurve(CurveFamily family, uint8_t curveBank, uint16_t pointer) const;
    int64_t curveValue(const CurveView &view, int x) const;
    int64_t scaledCurveValue(const CurveView &view, const PartialRecord &partial, int x) const;

    int64_t exponent(uint32_t x) const;
    int64_t attenuation(uint32_t x) const;
    int64_t pitchValue(uint32_t x) const;
    int64_t keyTimeScale(const CurveView &view, int a, int key) const;
    int64_t velocityTimeScale(int sens, int velocity) const;
    int64_t lfoWaveformValue(int waveform, int step) const;
    int64_t panRouting(int mode, int side, int half) const;

    // Element index + first index of a catalogued scalar table.
    int64_t value(Table t, int64_t index) const { return rom_->readTableValue(tableDescriptor(t), index); }

    static int velocityCurve(int velocity, int senseDepth, int senseOffset);
    // c[0..3]: partial 1, partial 2, key-off partial 1, key-off partial 2. The random bit is
    // drawn only when both partials are candidates of a one-of-two tone.
    template <class RandomBit>
    static void partialsForVelocity(const ToneRecord &tone, int velocity, RandomBit &&randomBit, uint8_t c[4])
    {
        c[0] = c[1] = c[2] = c[3] = 0;
        uint8_t structure = tone.u8(kToneStructure);
        bool candidate[2] = {false, false};
        for (int i = 0; i < 2; ++i) {
            const PartialRecord &p = tone.partials[i];
            if ((structure >> i & 1) && velocity >= p.u8(kPartialLowestVelocity) &&
                velocity <= p.u8(kPartialHighestVelocity)) {
                candidate[i] = true;
                c[(p.u8(kPartialStartDelay) & kKeyOffPartial) ? 2 + i : i] = 1;
            }
        }
        if (candidate[0] && candidate[1] && (structure & kStructureOneOfTwo)) {
            int drop = randomBit() ? 1 : 0;
            c[drop] = c[2 + drop] = 0;
        }
    }
    static SplitKey splitKey(const PartialRecord &partial, int key, uint32_t fraction);
    // The 12 name characters with bit 7 cleared and trailing blanks removed; returns the length.
    static int toneName(const uint8_t *bytes, char out[13]);
    static int offsetSum(int value, int a, int b, int c);

    const RomSet &rom() const { return *rom_; }

private:
    const RomSet *rom_;
};

} // namespace gs88

// SoundFont key zones, ROM sample levels and the placement of SoundFont samples in wave banks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/soundfont/soundfont.h"

namespace sc55 {

namespace {

// The values double as indexes into GeneratorValues, so kOpLastRecorded must stay the largest of
// them. The coarse address operators count in steps of 32768 samples.
enum GeneratorOp : uint16_t {
    kOpStart = 0,
    kOpEnd = 1,
    kOpLoopStart = 2,
    kOpLoopEnd = 3,
    kOpStartCoarse = 4,
    kOpEndCoarse = 12,
    kOpInstrument = 41,
    kOpKeyRange = 43,
    kOpVelocityRange = 44,
    kOpLoopStartCoarse = 45,
    kOpKeyNumber = 46,
    kOpAttenuation = 48,
    kOpLoopEndCoarse = 50,
    kOpCoarseTune = 51,
    kOpFineTune = 52,
    kOpSample = 53,
    kOpSampleModes = 54,
    kOpScaleTuning = 56,
    kOpRootKey = 58,
    kOpLastRecorded = 60,
};

// 'set' tells an absent generator from one with amount 0. Scale tuning needs this: absent means
// 100 cents per key, while a stored 0 means that the pitch ignores the key.
struct GeneratorValues {
    uint16_t amount[kOpLastRecorded + 1] = {};
    bool set[kOpLastRecorded + 1] = {};
    uint8_t key_lo = 0, key_hi = 127, vel_lo = 0, vel_hi = 127;

    // Amounts are stored unsigned and read as signed here, so 0xFFF6 gives -10.
    int32_t g(int op) const { return set[op] ? int16_t(amount[op]) : 0; }
    bool covers(uint8_t key, uint8_t velocity) const
    {
        return key >= key_lo && key <= key_hi && velocity >= vel_lo && velocity <= vel_hi;
    }
};

// One bag's generators on top of 'values'; true when the list ended with the terminal
// operator (instrument or sample), whose amount goes to 'index'.
bool applyBag(const std::vector<uint32_t> &bags, const std::vector<SfGenerator> &gens, uint32_t bag, uint16_t terminal,
              GeneratorValues &values, uint16_t &index)
{
    // The last bag is only a terminator, with no following index to end its generators, so it is
    // refused like an index past the list.
    if (size_t(bag) + 1 >= bags.size())
        return false;
    size_t lo = bags[bag], hi = std::min<size_t>(bags[bag + 1], gens.size());
    for (size_t i = lo; i < hi; ++i) {
        const SfGenerator &gen = gens[i];
        // Generators after the terminal operator are ignored. When none is found the function
        // returns false, but 'values' keeps the bag's settings, and the callers use them as the
        // global zone.
        if (gen.op == terminal) {
            index = gen.amount;
            return true;
        }
        if (gen.op == kOpKeyRange) {
            // The low byte is the lowest key and the high byte the highest: 0x3C24 covers keys 36
            // to 60.
            values.key_lo = uint8_t(gen.amount);
            values.key_hi = uint8_t(gen.amount >> 8);
        } else if (gen.op == kOpVelocityRange) {
            values.vel_lo = uint8_t(gen.amount);
            values.vel_hi = uint8_t(gen.amount >> 8);
        } else if (gen.op <= kOpLastRecorded) {
            values.amount[gen.op] = gen.amount;
            values.set[gen.op] = true;
        }
    }
    return false;
}

// The zone an instrument gives for the key and velocity, with the preset level's values.
bool evaluateInstrument(const parsed_soundfont &sf, uint32_t instrument, const GeneratorValues &preset, uint8_t key,
                        uint8_t velocity, key_zone &zone)
{
    // The instrument's bags, clamped to the bag list (each bag needs the next one's index).
    uint32_t first = sf.instrument_first_bags[instrument], end = sf.instrument_first_bags[instrument + 1];
    // Must come before the clamp below, where size() - 1 would wrap on an empty list.
    if (sf.instrument_bags.empty())
        return false;
    end = std::min<uint32_t>(end, uint32_t(sf.instrument_bags.size() - 1));
    GeneratorValues global;
    bool have_global = false;
    for (uint32_t bag = first; bag < end; ++bag) {
        // Starting from a copy of the global zone lets a bag's own generators override it, key and
        // velocity ranges included.
        GeneratorValues v = have_global ? global : GeneratorValues{};
        uint16_t sample_index = 0;
        bool ended = applyBag(sf.instrument_bags, sf.instrument_generators, bag, kOpSample, v, sample_index);
        if (!ended) {
            // Only the first bag can be the global zone; a later bag without a sample is skipped.
            if (bag == first) {
                global = v;
                have_global = true;
            }
            continue;
        }
        // The first bag that passes every test gives the zone, so further layers or the other half
        // of a stereo pair are not looked at.
        if (!v.covers(key, velocity) || sample_index >= sf.samples.size())
            continue;
        const SfSample &s = sf.samples[sample_index];
        // This bit marks a sample held in a sound card's ROM, whose data is not in the file.
        if (s.type & 0x8000)
            continue;
        const int64_t count = sf.sample_count;
        // A start of 1000 with fine offset -10 and coarse offset 2 gives 1000 - 10 + 65536 =
        // 66526. The 64-bit sums keep large file values from overflowing before the range test.
        int64_t start = int64_t(s.start) + v.g(kOpStart) + 32768 * int64_t(v.g(kOpStartCoarse));
        int64_t stop = int64_t(s.end) + v.g(kOpEnd) + 32768 * int64_t(v.g(kOpEndCoarse));
        if (start < 0 || start >= stop || stop > count)
            continue;
        zone = key_zone{};
        zone.start = int32_t(start);
        zone.end = int32_t(stop);
        // Bit 0 is set in modes 1 and 3, so a loop that should stop at key release is treated as a
        // continuous one.
        if (v.set[kOpSampleModes] && (v.amount[kOpSampleModes] & 1)) {
            int64_t ls = int64_t(s.loop_start) + v.g(kOpLoopStart) + 32768 * int64_t(v.g(kOpLoopStartCoarse));
            int64_t le = int64_t(s.loop_end) + v.g(kOpLoopEnd) + 32768 * int64_t(v.g(kOpLoopEndCoarse));
            // A loop outside the sample's span or shorter than two samples does not reject the
            // zone; it plays as a one-shot.
            if (ls >= start && le <= stop && le - ls >= 2) {
                zone.looping = 1;
                zone.loop_start = int32_t(ls);
                zone.loop_end = int32_t(le);
            }
        }
        // The zone's own root key wins over the sample's. A sample root of 128 or more, as used
        // for unpitched sounds, becomes key 60.
        if (v.set[kOpRootKey] && v.amount[kOpRootKey] < 128)
            zone.root_key = uint8_t(v.amount[kOpRootKey]);
        else
            zone.root_key = s.root >= 128 ? 60 : s.root;
        // Preset values add to the instrument's. Coarse tunes 1 and -2, fine tunes 15 and 5 and
        // correction -3 give -100 + 20 - 3 = -83 cents.
        zone.tuning = (preset.g(kOpCoarseTune) + v.g(kOpCoarseTune)) * 100 + v.g(kOpFineTune) + preset.g(kOpFineTune) +
                      s.correction;
        zone.scale_tuning = v.set[kOpScaleTuning] ? int16_t(std::clamp(v.g(kOpScaleTuning), 0, 1200)) : 100;
        zone.rate = s.rate ? s.rate : 32000;
        zone.attenuation = int16_t(std::clamp(preset.g(kOpAttenuation) + v.g(kOpAttenuation), 0, 1440));
        zone.key_override = v.set[kOpKeyNumber] && v.amount[kOpKeyNumber] < 128 ? uint8_t(v.amount[kOpKeyNumber]) : 255;
        zone.found = 1;
        return true;
    }
    return false;
}

// A one-shot is measured over its first 4096 values at most. A looping wave is followed for 4096
// steps as it would play: 65 values with loop offset 1 give one full pass, then 4031 steps around
// the 64-value loop.
template <class T> double rmsOf(const T *values, size_t n, bool one_shot, size_t loop_offset)
{
    if (n == 0)
        return 0;
    double sum = 0;
    size_t m = 4096;
    if (one_shot) {
        m = std::min<size_t>(n, 4096);
        for (size_t i = 0; i < m; ++i)
            sum += double(values[i]) * double(values[i]);
    } else {
        for (size_t k = 0, i = 0; k < m; ++k) {
            sum += double(values[i]) * double(values[i]);
            if (++i >= n)
                i = loop_offset < n ? loop_offset : 0;
        }
    }
    return std::sqrt(sum / double(m));
}

} // namespace

// Takes the first preset that matches bank and number, then the first of its bags whose instrument
// yields a zone. Without a match 'found' stays 0 and the key override 255.
void evaluate_key_zone(const parsed_soundfont &sf, key_zone &zone, uint16_t bank, uint16_t preset, uint8_t key,
                       uint8_t velocity)
{
    zone = key_zone{};
    zone.key_override = 255;
    const SfPreset *p = nullptr;
    for (const SfPreset &candidate : sf.presets)
        if (candidate.bank == bank && candidate.preset == preset) {
            p = &candidate;
            break;
        }
    if (!p)
        return;
    GeneratorValues global;
    bool have_global = false;
    for (uint32_t bag = p->first_bag; bag < p->end_bag; ++bag) {
        GeneratorValues v = have_global ? global : GeneratorValues{};
        uint16_t instrument = 0;
        bool ended = applyBag(sf.preset_bags, sf.preset_generators, bag, kOpInstrument, v, instrument);
        if (!ended) {
            if (bag == p->first_bag) {
                global = v;
                have_global = true;
            }
            continue;
        }
        // The instrument's successor must exist too, as evaluateInstrument reads its first bag as
        // the end of the range.
        if (!v.covers(key, velocity) || size_t(instrument) + 1 >= sf.instrument_first_bags.size())
            continue;
        if (evaluateInstrument(sf, instrument, v, key, velocity, zone))
            return;
    }
    zone = key_zone{};
    zone.key_override = 255;
}

double measure_rom_sample(RomLevelCache &cache, const sample_record &sample, const uint8_t *const images[3],
                          const size_t sizes[3])
{
    // The key is the sample id alone, so one cache belongs to one set of wave images.
    auto hit = cache.levels.find(sample.id);
    if (hit != cache.levels.end())
        return hit->second;
    double level = 0;
    const uint8_t *b = sample.bytes;
    uint32_t A = uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    // The end and loop lengths are 20-bit, their top four bits sharing byte 16. An end offset of
    // 64 and a loop length of 63 put the loop start B at A + 1.
    uint32_t E = A + (uint32_t(b[6]) << 8 | b[7]) + (uint32_t(b[16] & 15) << 16);
    uint32_t B = E - (uint32_t(b[8]) << 8 | b[9]) - (uint32_t(b[16] >> 4) << 16);
    uint32_t rom = (B >> 21) & 7;
    // With a full 1 MiB image, the 20-bit addresses below cannot index past its end.
    if (rom <= 2 && images[rom] && sizes[rom] >= kSfBankValues) {
        A &= 0xFFFFF;
        B &= 0xFFFFF;
        E &= 0xFFFFF;
        // A span that crosses a 1 MiB boundary wraps in the masking and fails here, leaving level
        // 0. The order also keeps the differences below from wrapping.
        if (A <= B && B <= E) {
            const uint8_t *image = images[rom];
            std::vector<int64_t> values(E - A + 1);
            int64_t sum = 0;
            for (uint32_t i = A; i <= E; ++i) {
                // One exponent nibble serves 16 samples, low nibble first: sample 48 uses the high
                // nibble of byte 1.
                uint32_t e = image[i >> 5];
                if (i & 16)
                    e >>= 4;
                // At exponent 8 a delta byte of 3 becomes 6144 >> 2 = 1536, and the next line
                // halves it to 768, rounding up. The mask makes the other nibble in e harmless.
                int32_t x = (int32_t(int8_t(image[i])) * 2048) >> ((10 - e) & 15);
                sum += (x & 1) + (x >> 1);
                values[i - A] = sum;
            }
            level = rmsOf(values.data(), values.size(), (b[10] >> 1) & 1, B - A);
        }
    }
    cache.levels[sample.id] = level;
    return level;
}

// A wave never straddles two banks. With 1,000,000 values in the last bank, 50,000 more would pass
// 1,048,576 and need a new one.
bool waveValuesFit(const WaveBankList &list, uint64_t count)
{
    if (count > kSfBankValues)
        return false;
    if (!list.banks.empty() && list.fill + count <= kSfBankValues)
        return true;
    return list.banks.size() < list.limit;
}

Placement append_wave_data(WaveBankList &list, std::vector<int32_t> values, uint32_t loop_offset, bool looping)
{
    Placement r{};
    if (values.empty())
        return r;
    // A one-shot ends by looping on silence: 32 values fade the last one to zero, four zeros
    // follow, and the loop starts at the first of those.
    if (!looping) {
        int64_t last = values.back();
        size_t n = values.size();
        for (int i = 1; i <= 32; ++i)
            values.push_back(int32_t((32 - i) * last / 32));
        values.insert(values.end(), 4, 0);
        loop_offset = uint32_t(n + 32);
    } else if (loop_offset == 0) {
        // The seam code needs a value before the loop. A copy of the last value serves, and makes
        // the step to spread zero.
        values.insert(values.begin(), values.back());
        loop_offset = 1;
    }
    const uint64_t count = values.size();
    // Tested after the additions above, so that they count too. A refusal leaves the list
    // unchanged and 'placed' at 0.
    if (!waveValuesFit(list, count) || loop_offset >= count)
        return r;
    if (list.banks.empty() || list.fill + count > kSfBankValues) {
        list.banks.emplace_back();
        list.banks.back().reserve(kSfBankValues);
        list.fill = 0;
    }
    std::vector<int32_t> &bank = list.banks.back();
    const uint32_t at = list.fill;
    bank.resize(at + count);
    int32_t *d = bank.data() + at;
    d[0] = values[0];
    for (size_t i = 1; i < count; ++i)
        d[i] = values[i] - values[i - 1];
    // The loop seam: the jump back from the end lands on the loop's first value, and the
    // deltas before the loop start spread the same step over the first pass.
    const size_t loop = loop_offset;
    d[loop] = values[loop] - values[count - 1];
    const int64_t D = int64_t(values[count - 1]) - values[loop - 1];
    const int64_t n = std::min<int64_t>(int64_t(loop), 64);
    // Differences of running quotients lose nothing to rounding: D = 10 over n = 4 gives 2, 3, 2,
    // 3. The loop offset is at least 1 here, so n is not zero.
    for (int64_t i = 0; i < n; ++i)
        d[loop - size_t(n) + size_t(i)] += int32_t(D * (i + 1) / n - D * i / n);
    list.fill = uint32_t(at + count);
    r.address = kSfSampleBase + uint32_t(list.banks.size() - 1) * kSfBankValues + at;
    r.end_offset = uint32_t(count - 1);
    r.loop_length = uint32_t(count - 1 - loop_offset);
    r.placed = 1;
    return r;
}

// The first zone to place a span fixes its scaling. Attenuation and reference level are not in the
// cache key, so later zones with that span share the placement and its level.
bool place_soundfont_sample(PlacementContext &context, const key_zone &zone, double reference_rms, Placement &out)
{
    const auto key = std::make_tuple(zone.looping, zone.start, zone.end, zone.looping ? zone.loop_start : 0,
                                     zone.looping ? zone.loop_end : 0);
    auto hit = context.cache.find(key);
    if (hit != context.cache.end()) {
        out = hit->second;
        return true;
    }
    const parsed_soundfont &sf = *context.sf;
    const int64_t span_end = zone.looping ? zone.loop_end : zone.end;
    const int64_t count = span_end - zone.start;
    if (zone.start < 0 || count <= 0 || span_end > int64_t(sf.sample_count)) {
        context.read_failed = 1;
        return false;
    }
    // Room first: nothing is read or allocated for a span that cannot be placed.
    const uint32_t loop_offset = zone.looping ? uint32_t(zone.loop_start - zone.start) : 0;
    // Has to match what append_wave_data adds: 32 fade values and four zeros for a one-shot, or
    // one lead-in value for a loop at offset 0.
    const uint64_t stored = uint64_t(count) + (zone.looping ? (loop_offset == 0 ? 1 : 0) : 36);
    if (!waveValuesFit(context.banks, stored)) {
        out = Placement{};
        context.cache[key] = out;
        return true;
    }
    std::vector<uint8_t> raw(size_t(count) * 2);
    if (!readSoundfontBytes(sf, sf.sample_position + 2 * uint64_t(zone.start), raw.data(), raw.size())) {
        context.read_failed = 1;
        return false;
    }
    std::vector<int32_t> values(static_cast<size_t>(count));
    // Starting at 1 keeps the division below defined for a silent sample.
    int32_t peak = 1;
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
        peak = std::max(peak, std::abs(values[i]));
    }
    const double rms = rmsOf(values.data(), values.size(), !zone.looping, loop_offset);
    // Caps the loudest value at 262136, so a peak of 32767 allows a scale of 8.
    const double limit = 262136.0 / peak;
    // With a usable reference the sample is brought to that RMS and the attenuation is not used.
    // Otherwise the centibels set the scale: 200 gives 8 x 0.1 = 0.8.
    double scale = reference_rms > 0 && rms > 0 ? std::min(limit, reference_rms / rms)
                                                : std::min(limit, 8.0 * std::pow(10.0, -zone.attenuation / 200.0));
    if (!std::isfinite(scale) || scale < 0)
        scale = 0;
    for (int32_t &v : values)
        v = int32_t(std::round(scale * v));
    out = append_wave_data(context.banks, std::move(values), loop_offset, zone.looping);
    if (out.placed) {
        out.level = rms * scale;
        ++context.placed_samples;
    }
    context.cache[key] = out;
    return true;
}

} // namespace sc55

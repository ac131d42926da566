// The GS preset import: SoundFont presets in place of the ROM waves of the instruments that
// the GS preset map and the rhythm sets use.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/soundfont/soundfont.h"

namespace sc55 {

namespace {

constexpr const char *kUnreadable = "SC-55 sound data unreadable";
constexpr const char *kSampleRead = "SoundFont sample data could not be read";
constexpr const char *kTooManySamples = "too many SoundFont samples";
constexpr const char *kTooManyGroups = "too many SoundFont groups";
constexpr const char *kNoPresets = "SoundFont has no GS presets";
constexpr const char *kNoFit = "SoundFont waveforms do not fit";

// These limits are where the 16-bit fine word in newSampleRecord, 1000 * n - P + 1024, still fits:
// n = 0 with -64511 gives 65535, and n = 127 with 128024 gives 0.
constexpr int32_t kLowestPitch = -64511;
constexpr int32_t kHighestPitch = 128024;

// The first place where an instrument is used, which decides the preset it is replaced by; key and
// play_note matter only for drums.
struct Usage {
    uint16_t instrument;
    uint8_t drum;
    uint8_t bank;
    uint8_t preset;
    uint8_t key;
    uint8_t play_note;
};

// An inclusive run of keys that share one zone and one pitch, and so become one sample record.
struct KeyRange {
    int lo, hi;
    key_zone zone;
    int32_t pitch;
};

const SfPreset *findPreset(const parsed_soundfont &sf, int bank, int preset)
{
    for (const SfPreset &p : sf.presets)
        if (p.bank == bank && p.preset == preset)
            return &p;
    return nullptr;
}

// A binary search, so the groups must be in ascending order of id.
const group_record *findGroup(const std::vector<group_record> &groups, uint16_t id)
{
    auto it =
        std::lower_bound(groups.begin(), groups.end(), id, [](const group_record &g, uint16_t v) { return g.id < v; });
    return it != groups.end() && it->id == id ? &*it : nullptr;
}

// Pitch of a zone in 1/1000 semitone.
int32_t zonePitch(const Usage &u, const key_zone &z)
{
    double base;
    // A drum is always played at play_note but must sound as its own key would. With play_note 60,
    // key 62, root 60 and a scale tuning of 100, the base becomes 58,000, so note 60 sounds two
    // semitones above the root.
    if (u.drum) {
        int k = z.key_override != 255 ? z.key_override : u.key;
        base = 1000.0 * u.play_note - 10.0 * z.scale_tuning * (k - z.root_key);
    } else {
        base = 1000.0 * z.root_key;
    }
    // A rate other than 32,000 shifts the pitch: 16,000 adds 12,000, one octave. Tuning counts in
    // hundredths of a semitone, hence the factor 10.
    double p = base - 12000.0 * std::log2(double(z.rate) / 32000.0) - 10.0 * z.tuning;
    p = std::round(p);
    // INT32_MIN marks a zone that cannot be used; a rate of zero also ends here, through the
    // infinite logarithm.
    if (!std::isfinite(p) || p < kLowestPitch || p > kHighestPitch)
        return INT32_MIN;
    return int32_t(p);
}

sample_record newSampleRecord(uint16_t id, const Placement &pl, const KeyRange &r, const sample_record *reference,
                              double reference_rms, const uint8_t *T, double step)
{
    sample_record s{};
    s.id = id;
    uint8_t *b = s.bytes;
    int level = 127;
    if (reference) {
        int j = reference->bytes[0] & 0x7F;
        // Matching needs two real levels and a real curve step.
        double ratio = reference_rms > 0 && pl.level > 0 ? pl.level / reference_rms : 0;
        if (ratio > 0 && std::isfinite(ratio) && std::isfinite(step) && step != 0) {
            // Moves along the attenuation table by the level difference. If the new sample is
            // twice as loud as the old and step is 0.01, the target lies 30.1 above the old
            // entry's value, and the nearest entry is taken; a tie keeps the earlier choice.
            double target = T[j] + std::log10(ratio) / step;
            if (std::isfinite(target))
                for (int k = 1; k < 128; ++k)
                    if (std::fabs(T[k] - target) < std::fabs(T[j] - target))
                        j = k;
        }
        level = j;
    }
    const uint32_t A = pl.address, E = pl.end_offset, L = pl.loop_length;
    const int32_t P = r.pitch;
    // The address is split, with its low 24 bits here and its top byte in byte 17. The end and
    // loop offsets keep their low 16 bits in bytes 6-9 and four more bits each in byte 16, so both
    // must stay below 2^20.
    b[0] = uint8_t(level);
    b[1] = uint8_t(A >> 16);
    b[2] = uint8_t(A >> 8);
    b[3] = uint8_t(A);
    b[6] = uint8_t(E >> 8);
    b[7] = uint8_t(E);
    b[8] = uint8_t(L >> 8);
    b[9] = uint8_t(L);
    // The low two bits are set anew, with bit 1 meaning no loop; the other six come from the
    // reference sample.
    b[10] = uint8_t((reference ? reference->bytes[10] & 0xFC : 0) | (r.zone.looping ? 0 : 2));
    // Rounds to the nearest semitone; the offset of 128,000 keeps the division from rounding
    // negative values towards zero. A pitch of 60,400 gives n = 60 and a fine word of 624. Outside
    // the range n is clamped and the fine word takes up the rest.
    int n = P >= 127500 ? 127 : P < -500 ? 0 : (P + 128500) / 1000 - 128;
    b[11] = uint8_t(n);
    uint16_t fine = uint16_t(1000 * n - P + 1024);
    b[12] = uint8_t(fine >> 8);
    b[13] = uint8_t(fine);
    b[14] = 0x04;
    b[15] = 0x00;
    b[16] = uint8_t(((E >> 16) & 15) | ((L >> 16) & 15) << 4);
    b[17] = uint8_t(A >> 24);
    return s;
}

// Runs of equal zones, merged down to sixteen ranges.
std::vector<KeyRange> keyRanges(const key_zone zones[128], const int32_t pitch[128])
{
    std::vector<KeyRange> ranges;
    for (int k = 0; k < 128; ++k) {
        if (!ranges.empty() && ranges.back().zone == zones[k] && ranges.back().pitch == pitch[k])
            ranges.back().hi = k;
        else
            ranges.push_back({k, k, zones[k], pitch[k]});
    }
    // A group has only sixteen zones. The neighbours that together span the fewest keys are
    // joined, and the wider one's zone wins, the lower on a tie: 10-11 and 12-15 become 10-15 with
    // the second zone.
    while (ranges.size() > 16) {
        size_t best = 0;
        int span = 1 << 30;
        for (size_t i = 0; i + 1 < ranges.size(); ++i) {
            int s = ranges[i + 1].hi - ranges[i].lo;
            if (s < span) {
                span = s;
                best = i;
            }
        }
        KeyRange &a = ranges[best], &b = ranges[best + 1];
        KeyRange merged = (b.hi - b.lo) > (a.hi - a.lo) ? b : a;
        merged.lo = a.lo;
        merged.hi = b.hi;
        ranges[best] = merged;
        ranges.erase(ranges.begin() + std::ptrdiff_t(best) + 1);
    }
    return ranges;
}

// The ROM sample that the old group plays for the range, or null.
const sample_record *referenceSample(const sample_bank &old, const group_record &g, const Usage &u, const KeyRange &r)
{
    // The middle key stands for the range, then its ends and key 60 are tried. References with bit
    // 15 set name no usable sample here and are passed over.
    int q = u.drum ? u.play_note : (r.lo + r.hi) / 2;
    for (int key : {q, r.lo, r.hi, 60}) {
        std::optional<uint16_t> ref = find_group_sample(old, g.id, uint8_t(key));
        if (ref && !(*ref & 0x8000))
            if (const sample_record *s = findSample(old, *ref))
                return s;
    }
    // As a last resort, any zone of the group may supply the reference.
    for (int z = 0; z < 16; ++z) {
        uint16_t ref = g.reference(z);
        if (!(ref & 0x8000))
            if (const sample_record *s = findSample(old, ref))
                return s;
    }
    return nullptr;
}

// 2. The GS instrument list: bank 0, then the drum sets' keys, then banks 1-127; each
// instrument once, at its first use.
std::vector<Usage> gsInstrumentList(int instrument_count, const uint16_t *preset_map, const uint8_t *rhythm)
{
    namespace D = rom_map::drum_set;
    std::vector<Usage> list;
    std::vector<uint8_t> listed(size_t(instrument_count), 0);
    auto add = [&](uint16_t n, uint8_t drum, uint8_t bank, uint8_t preset, uint8_t key, uint8_t note) {
        // Later uses of an instrument are dropped, so the order of the three passes below decides
        // which preset it takes. The bound check also guards the index into listed.
        if (n >= instrument_count || listed[n])
            return;
        listed[n] = 1;
        list.push_back({n, drum, bank, preset, key, note});
    };
    for (int p = 0; p < 128; ++p)
        add(preset_map[p], 0, 0, uint8_t(p), 0, 0);
    for (int m = 0; m < 128; ++m) {
        // The first 128 bytes give each program its drum set; values past the last set mean there
        // is none.
        if (rhythm[m] >= rom_map::control::kDrumSetCount)
            continue;
        const uint8_t *set = rhythm + rom_map::control::kRhythmHeaderSize + D::kSize * rhythm[m];
        for (int key = 0; key < 128; ++key) {
            uint8_t note = set[D::kPlayNote + key];
            // A play note with bit 7 set marks a key to skip; the instrument numbers are two bytes
            // each, high byte first.
            if (!(note & 0x80))
                add(be16(set + D::kInstruments + 2 * key), 1, 128, uint8_t(m), uint8_t(key), note);
        }
    }
    for (int bank = 1; bank < 128; ++bank)
        for (int p = 0; p < 128; ++p)
            add(preset_map[bank * 128 + p], 0, uint8_t(bank), uint8_t(p), 0, 0);
    return list;
}

// 4c-4e. The zone and pitch of every key at velocity 100; keys without a zone take their
// neighbour's. False when no key has one.
bool evaluateKeys(const parsed_soundfont &sf, const SfPreset &p, const Usage &u, key_zone zones[128],
                  int32_t pitch[128])
{
    // A drum instrument plays one key's sound, so that key alone is evaluated and copied to all
    // 128; if its preset lacks the key, preset 0 of the same bank is tried.
    if (u.drum) {
        evaluate_key_zone(sf, zones[0], p.bank, p.preset, u.key, 100);
        if (!zones[0].found && p.preset != 0)
            evaluate_key_zone(sf, zones[0], p.bank, 0, u.key, 100);
        std::fill(zones + 1, zones + 128, zones[0]);
    } else {
        for (int k = 0; k < 128; ++k)
            evaluate_key_zone(sf, zones[k], p.bank, p.preset, uint8_t(k), 100);
    }
    int first = -1;
    for (int k = 0; k < 128; ++k) {
        pitch[k] = zones[k].found ? zonePitch(u, zones[k]) : INT32_MIN;
        // A zone with an unusable pitch is treated like a missing one, so that a neighbour
        // replaces it.
        if (pitch[k] == INT32_MIN)
            zones[k].found = 0;
        else if (first < 0)
            first = k;
    }
    if (first < 0)
        return false;
    // Must run upwards, since each gap copies the key just below, which may itself have been
    // filled. With zones only at 40 and 50, keys 0-49 take 40 and the rest take 50.
    for (int k = 0; k < 128; ++k) {
        if (k < first) {
            zones[k] = zones[first];
            pitch[k] = pitch[first];
        } else if (!zones[k].found) {
            zones[k] = zones[k - 1];
            pitch[k] = pitch[k - 1];
        }
    }
    return true;
}

// What grows during one import: the records, their next ids, the SC55MD copy and the wave
// placement.
struct ImportWork {
    // Lookups use this unchanged bank, not the growing vectors, so pointers to its records stay
    // valid and new samples never serve as references.
    const sample_bank &old;
    std::vector<group_record> groups;
    std::vector<sample_record> samples;
    uint32_t next_group;
    uint32_t next_sample;
    std::vector<uint8_t> image;
    const uint8_t *attenuation = nullptr;
    double step = 0;
    const uint8_t *const *waves = nullptr;
    const size_t *wave_sizes = nullptr;
    PlacementContext context{};
    RomLevelCache rom_levels{};
};

// kNotFitting leaves only this partial on its old group, while kFailed ends the whole import.
enum class PartialImport { kImported, kNotFitting, kFailed };

// 4g-4j. One partial's ranges become new samples and one new group, whose id the partial then
// names. Samples placed before a range that does not fit stay in the bank.
PartialImport importPartial(ImportWork &w, const Usage &u, const group_record &g, const std::vector<KeyRange> &ranges,
                            uint8_t *id_bytes, const char *&error)
{
    // Runs parallel to ranges: ids[i] is the sample of ranges[i].
    std::vector<uint16_t> ids;
    for (const KeyRange &r : ranges) {
        const sample_record *ref = referenceSample(w.old, g, u, r);
        const double ref_rms = ref ? measure_rom_sample(w.rom_levels, *ref, w.waves, w.wave_sizes) : 0;
        Placement pl;
        if (!place_soundfont_sample(w.context, r.zone, ref_rms, pl)) {
            error = kSampleRead;
            return PartialImport::kFailed;
        }
        // Returns before id_bytes is touched, so the partial still names its old group.
        if (!pl.placed)
            return PartialImport::kNotFitting;
        // Sample ids must stay below 0x8000, because bit 15 of a reference has another meaning.
        if (w.next_sample >= 0x7FFF) {
            error = kTooManySamples;
            return PartialImport::kFailed;
        }
        w.samples.push_back(newSampleRecord(uint16_t(w.next_sample), pl, r, ref, ref_rms, w.attenuation, w.step));
        ids.push_back(uint16_t(w.next_sample++));
    }
    // Stops short of 0xFFFF, which marks a partial without a group.
    if (w.next_group >= 0xFFFE) {
        error = kTooManyGroups;
        return PartialImport::kFailed;
    }
    namespace G = rom_map::group;
    group_record n{};
    n.id = uint16_t(w.next_group++);
    // Everything before the key table is taken over from the old group, so the partial keeps those
    // settings.
    std::memcpy(n.bytes, g.bytes, G::kUpperKeys);
    // Zones past the last range repeat its sample with upper key 127. With ranges ending at 40, 80
    // and 127, zones 3-15 all name the third sample. This needs 1 to 16 ranges, which keyRanges
    // ensures.
    for (int z = 0; z < G::kZones; ++z) {
        size_t i = std::min<size_t>(size_t(z), ranges.size() - 1);
        n.bytes[G::kUpperKeys + z] = uint8_t(size_t(z) < ranges.size() ? ranges[i].hi : 127);
        n.bytes[G::kSampleReferences + 2 * z] = uint8_t(ids[i] >> 8);
        n.bytes[G::kSampleReferences + 2 * z + 1] = uint8_t(ids[i]);
    }
    w.groups.push_back(n);
    id_bytes[0] = uint8_t(n.id >> 8);
    id_bytes[1] = uint8_t(n.id);
    return PartialImport::kImported;
}

} // namespace

void import_soundfont(import_result &result, const uint8_t *sound_data, size_t size, const uint16_t *preset_map,
                      const uint8_t *rhythm, const uint8_t *const waves[3], const size_t wave_sizes[3],
                      const parsed_soundfont &sf, const char *&message, uint32_t bank_limit)
{
    result = import_result{};
    // Clears the result on each failure, so the caller never receives half an import.
    auto fail = [&](const char *text) {
        result = import_result{};
        message = text;
    };
    // 1.
    Sc55mdHeader h = check_sc55md_header(sound_data, size);
    sample_bank old;
    // The header must be found valid first, as its bank offset is used in the pointer and the
    // remaining size.
    if (!h.valid || !read_sc55sb(old, sound_data + h.bank_offset, size - h.bank_offset))
        return fail(kUnreadable);
    const int instrument_count = h.version == 15 ? 386 : 224;
    const std::vector<Usage> list = gsInstrumentList(instrument_count, preset_map, rhythm);

    // 3.
    ImportWork w{old,
                 old.groups,
                 old.samples,
                 old.groups.empty() ? 0 : old.groups.back().id + 1u,
                 old.samples.empty() ? 0 : old.samples.back().id + 1u,
                 std::vector<uint8_t>(sound_data, sound_data + h.bank_offset)};
    std::unique_ptr<native_sound_data> native;
    if (!read_sc55md(native, sound_data, size) || !native->present(3))
        return fail(kUnreadable);
    const uint8_t *C = native->s3.level_curve;
    w.attenuation = native->s3.attenuation;
    // The average change in log10 level per entry over the curve's last 64 entries, which
    // newSampleRecord uses to turn a loudness ratio into table units.
    w.step = (std::log10(double(C[255])) - std::log10(double(C[191]))) / 64;
    w.waves = waves;
    w.wave_sizes = wave_sizes;
    w.context.sf = &sf;
    w.context.banks.limit = bank_limit;
    import_status status{};

    // 4.
    for (const Usage &u : list) {
        const SfPreset *p = findPreset(sf, u.bank, u.preset);
        // A missing drum preset falls back to the first one in bank 128, a missing variation to
        // the same preset in bank 0.
        if (!p)
            p = u.drum ? findPreset(sf, 128, 0) : findPreset(sf, 0, u.preset);
        if (!p) {
            ++status.left_on_rom;
            continue;
        }
        key_zone zones[128];
        int32_t pitch[128];
        bool imported = false, not_fitting = false;
        // The records lie in two tables: numbers 0-223 start at byte 8, the others at
        // second_offset, where instrument 230 is entry 6.
        const size_t record = u.instrument < 224
                                  ? 8 + size_t(rom_map::instrument::kSize) * u.instrument
                                  : h.second_offset + size_t(rom_map::instrument::kSize) * (u.instrument - 224u);
        if (evaluateKeys(sf, *p, u, zones, pitch)) {
            const std::vector<KeyRange> ranges = keyRanges(zones, pitch);
            // Both partials use the same ranges but are imported separately, because each has its
            // own old group for settings and reference levels.
            for (int partial = 0; partial < 2; ++partial) {
                uint8_t *id_bytes = w.image.data() + record + size_t(rom_map::instrument::kPartials[partial]) +
                                    rom_map::partial::kGroupId;
                const uint16_t old_id = be16(id_bytes);
                const group_record *g = old_id == 0xFFFF ? nullptr : findGroup(old.groups, old_id);
                if (!g)
                    continue;
                const char *error = nullptr;
                switch (importPartial(w, u, *g, ranges, id_bytes, error)) {
                case PartialImport::kImported: imported = true; break;
                case PartialImport::kNotFitting: not_fitting = true; break;
                case PartialImport::kFailed: return fail(error);
                }
            }
        }
        // Each listed instrument is counted once, and one imported partial is enough to count it
        // as imported.
        if (imported)
            ++status.imported;
        else if (not_fitting)
            ++status.not_fitting;
        else
            ++status.left_on_rom;
    }
    status.placed_samples = w.context.placed_samples;
    // 5, 6.
    if (status.imported == 0)
        return fail(kNoPresets);
    sample_bank bank;
    if (!build_sample_bank(bank, std::move(w.groups), std::move(w.samples)))
        return fail(kNoFit);
    std::vector<uint8_t> sb = write_sc55sb(bank);
    // The image was copied only up to the bank offset, so the new bank lands exactly where the
    // header expects it.
    w.image.insert(w.image.end(), sb.begin(), sb.end());
    result.sound_data = std::move(w.image);
    move_wave_bank_list(result.wave_banks, w.context.banks.banks);
    result.status = status;
    // Set last, after every step that can fail.
    result.success = 1;
}

} // namespace sc55

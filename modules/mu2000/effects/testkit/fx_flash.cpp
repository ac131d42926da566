/*
 * Writes test data into a flash image at the places where the effects look up their tables,
 * records and row indexes. A table of specifications gives position and shape for the fixed
 * tables; for areas of open length, the room is the distance to the next known start. The typed
 * writers check index and element size, convert to big-endian and then copy into the image,
 * throwing std::out_of_range on a bad request. On top of them, one routine fills the fixed tables
 * with plausible curves and points the rows of each effect type at record 0.
 */
#include "modules/mu2000/effects/testkit/fx_flash.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "modules/common/startup_const.h"
#include "modules/mu2000/effects/framework/coefficients.h"
#include "modules/mu2000/effects/framework/decode_util.h"

namespace zez2000::fx_kit {

namespace {

using namespace flash_map;

// The numbers after the offset are stride, first index, count and element width. Stride and width
// differ where data is interleaved: the two ladder tables each take 2 bytes out of every 4. Rows
// must follow the order of the table enum, because spec indexes by its value; the assertion below
// catches a wrong count but not a wrong order.
constexpr table_spec kTables[] = {
    {"frequency", kFrequencyTable, 4, 0, 61, 4},
    {"gain", kGainTable, 4, 52, 25, 4},
    {"shelf gain", kShelfGainTable, 4, 52, 25, 4},
    {"crossover", kCrossoverTable, 4, 0, 61, 4},
    {"rate", kRateCodes, 1, 0, 128, 1},
    {"phase", kPhaseCodes, 1, 0, 128, 1},
    {"delay time", kDelayTimes, 2, 0, 128, 2},
    {"drive level", kDriveLevels, 4, 0, 96, 4},
    {"dry/wet", kDryWetCurve, 2, 0, 129, 2},
    {"balance", kBalanceCurve, 2, 0, 129, 2},
    {"variation level", kVariationLevels, 1, 0, 35 * 32, 1},
    {"insertion level", kInsertionLevels, 1, 0, 35 * 32, 1},
    {"chorus level", kChorusLevels, 1, 0, 25 * 4, 1},
    {"tempo", kTempoTable, 4, 0, 26, 4},
    {"reverb delay", kReverbDelays, 2, 0, 128, 2},
    {"echo delay", kLongDelayTimes, 2, 0, 128, 2},
    {"spread", kSpreadTable, 1, 0, 128, 1},
    {"ladder decay", kGainLadder, 4, 0, 256, 2},
    {"ladder input", kGainLadder + 2, 4, 0, 256, 2},
    {"decay step", kDecaySteps, 1, 0, 70, 1},
    {"reverb time", kReverbTimes, 4, 0, 71, 4},
    {"damping index", kDampingIndex, 1, 0, 11, 1},
    {"reverb variant", kReverbVariants, 6, 0, 23, 6},
    {"comb row", kCombRows, 24, 0, 5, 24},
    {"comb step", kCombSteps, 6, 0, 5, 4},
    {"diffuser row", kDiffuserRows, 24, 0, 5, 24},
    {"diffuser mask", kDiffuserMasks, 2, 0, 15, 1},
    {"early level", kEarlyLevels, 36, 0, 8, 2},
    {"dimension time", kDimensionTimes, 2, 0, 200, 2},
    {"dimension step", kDimensionSteps, 1, 0, 200, 1},
    {"dimension scale", kDimensionScale, 12, 0, 13, 6},
    {"reflection choice", kReflectionChoice, 12, 0, 9, 6},
    {"tone filter", kToneFilters, 2, 0, 30, 2},
    {"pattern", kPatterns, 72, 0, 10, 72},
    {"room size", kRoomSizes, 1, 0, 128, 1},
    {"liveness", kLiveness, 1, 0, 11, 1},
    {"reflection mask", kReflectionMasks, 2, 0, 4, 1},
    {"reflection diffuser", kReflectionDiffusers, 16, 0, 6, 16},
};
static_assert(std::size(kTables) == static_cast<size_t>(table::count_));

// Start offsets of everything the effects read, for the end of the areas whose length the
// format leaves open.
std::vector<int64_t> known_starts()
{
    std::vector<int64_t> starts;
    // A table whose first index is not 0 begins later than its offset: gain starts at index 52, so
    // 208 bytes on.
    for (const table_spec &t : kTables)
        starts.push_back(t.offset + int64_t{t.stride} * t.first);
    for (const auto &set : flash_map::kRecordTables)
        for (const auto &e : set)
            if (e.records != 0) {
                starts.push_back(e.index_table);
                starts.push_back(e.records);
                starts.push_back(e.defaults);
            }
    for (const chorus_table_entry &c : flash_map::kChorusTables) {
        starts.push_back(c.index_table);
        starts.push_back(c.records);
        starts.push_back(c.defaults);
    }
    // Sorting is what the binary search in next_start relies on; duplicates appear when several
    // types share an area.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

int64_t next_start(int64_t offset)
{
    MODULES_STARTUP_CONST(starts) static const std::vector<int64_t> starts = known_starts();
    // Finds the first start strictly beyond the offset, so an area never ends at its own
    // beginning. The last area runs to the end of the flash.
    const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return it == starts.end() ? static_cast<int64_t>(kFlashSize) : *it;
}

// Counts whole elements only: a gap of 100 bytes holds three 32-byte rows. This is the room up to
// the next known area, not the number of elements in use.
int capacity(int64_t offset, int64_t element) { return static_cast<int>((next_start(offset) - offset) / element); }

const record_table_entry &entry_of(int set, int type)
{
    // The range tests come first so that the array is not indexed with a bad set or type. An entry
    // without records counts as absent.
    if (set < 0 || set > 2 || type < 0 || type > 31 || flash_map::kRecordTables[set][type].records == 0)
        throw std::out_of_range("no record table for set " + std::to_string(set) + " type " + std::to_string(type));
    return flash_map::kRecordTables[set][type];
}

// Callers build the message before the call, so its text is assembled even when the test passes.
void check(bool ok, const std::string &what)
{
    if (!ok)
        throw std::out_of_range(what);
}

// High byte first: 0x1234 is stored as 0x12, 0x34.
void be16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

} // namespace

const table_spec &spec(table t) { return kTables[static_cast<int>(t)]; }

// Lists the fixed tables followed by three areas for each record type in use and three for each
// chorus kind. Nothing is merged, so an area shared by two types is listed twice.
std::vector<table_spec> all_tables()
{
    std::vector<table_spec> out(std::begin(kTables), std::end(kTables));
    for (int s = 0; s < 3; ++s)
        for (int t = 0; t < 32; ++t) {
            const auto &e = flash_map::kRecordTables[s][t];
            if (e.records == 0)
                continue;
            out.push_back({"records", e.records, static_cast<int>(kRecordBytes), 0, capacity(e.records, kRecordBytes),
                           static_cast<int>(kRecordBytes)});
            out.push_back({"row index", e.index_table, 1, 0, capacity(e.index_table, 1), 1});
            out.push_back({"default rows", e.defaults, 32, 0, capacity(e.defaults, 32), 32});
        }
    for (const chorus_table_entry &c : flash_map::kChorusTables) {
        out.push_back({"chorus records", c.records, static_cast<int>(flash_map::kChorusRecordBytes), 0,
                       capacity(c.records, flash_map::kChorusRecordBytes),
                       static_cast<int>(flash_map::kChorusRecordBytes)});
        out.push_back({"chorus row index", c.index_table, 1, 0, capacity(c.index_table, 1), 1});
        out.push_back({"chorus default rows", c.defaults, 32, 0, capacity(c.defaults, 32), 32});
    }
    return out;
}

fx_flash::fx_flash(std::vector<uint8_t> &image) : image_(image)
{
    // Capacities may reach up to kFlashSize, so a shorter image is padded with zeros to that
    // length. Existing bytes are kept, and a longer image is not cut.
    if (image_.size() < kFlashSize)
        image_.resize(kFlashSize, 0);
}

void fx_flash::write(int64_t offset, const uint8_t *bytes, size_t count)
{
    // The sign is tested before the cast, which would turn a negative offset into a huge number.
    // Nothing is copied if the check fails.
    check(offset >= 0 && static_cast<uint64_t>(offset) + count <= image_.size(), "write outside the flash");
    std::copy(bytes, bytes + count, image_.begin() + offset);
}

namespace {

// Offset of element 'index', checked; 'width' bytes written from its start (the whole
// element for the single-value writes, at most the element for rows).
int64_t table_offset(table t, int index, int width, bool whole = true)
{
    const table_spec &s = spec(t);
    // Single values must match the width exactly, which stops a 16-bit write into a byte table.
    // Rows may be shorter than the element.
    check(whole ? s.width == width : width <= s.width, std::string(s.name) + ": wrong element size");
    check(index >= s.first && index < s.first + s.count,
          std::string(s.name) + " table: index " + std::to_string(index) + " outside " + std::to_string(s.first) + "-" +
              std::to_string(s.first + s.count - 1));
    // The index is not reduced by the first index, because the offset is that of index 0: gain
    // element 64 lies 256 bytes after it.
    return s.offset + int64_t{s.stride} * index;
}

} // namespace

void fx_flash::put_u8(table t, int index, uint8_t v) { write(table_offset(t, index, 1), &v, 1); }

void fx_flash::put_u16(table t, int index, uint16_t v)
{
    uint8_t b[2];
    be16(b, v);
    write(table_offset(t, index, 2), b, 2);
}

void fx_flash::put_f32(table t, int index, float v)
{
    // Stores the IEEE bit pattern high byte first, so 1.0 becomes 3F 80 00 00.
    const uint32_t u = std::bit_cast<uint32_t>(v);
    const uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                          static_cast<uint8_t>(u)};
    write(table_offset(t, index, 4), b, 4);
}

// Like the two methods below, throws for a type that has no record table instead of returning 0.
int fx_flash::record_capacity(int set, int type) const { return capacity(entry_of(set, type).records, kRecordBytes); }
int fx_flash::row_capacity(int set, int type) const { return capacity(entry_of(set, type).index_table, 1); }
int fx_flash::default_row_capacity(int set, int type) const { return capacity(entry_of(set, type).defaults, 32); }

// Writes word by word, with the checks made in record_word and record_lfo. A bad record number
// already fails on the first word, before anything has changed.
void fx_flash::record(int set, int type, int number, const uint16_t words[128], const uint16_t lfo[6])
{
    for (int w = 0; w < 128; ++w)
        record_word(set, type, number, w, words[w]);
    for (int k = 0; k < 6; ++k)
        record_lfo(set, type, number, k, lfo[k]);
}

void fx_flash::record_word(int set, int type, int number, int word, uint16_t v)
{
    check(number >= 0 && number < record_capacity(set, type) && word >= 0 && word < 128,
          "record " + std::to_string(number) + " word " + std::to_string(word) + " outside type " +
              std::to_string(type) + "'s records");
    uint8_t b[2];
    be16(b, v);
    write(entry_of(set, type).records + kRecordBytes * number + 2 * word, b, 2);
}

// The LFO words follow the 128 main words, hence the 256 bytes added to the position; the last one
// occupies bytes 266 and 267 of the record.
void fx_flash::record_lfo(int set, int type, int number, int k, uint16_t v)
{
    check(number >= 0 && number < record_capacity(set, type) && k >= 0 && k < 6, "record LFO word outside");
    uint8_t b[2];
    be16(b, v);
    write(entry_of(set, type).records + kRecordBytes * number + 256 + 2 * k, b, 2);
}

void fx_flash::row(int set, int type, int row, uint8_t number)
{
    check(row >= 0 && row < row_capacity(set, type),
          "row " + std::to_string(row) + " outside type " + std::to_string(type) + "'s row index table");
    // Keeps the index table from pointing beyond the area. As an index entry is one byte, rows can
    // name only records 0 to 255.
    check(number < record_capacity(set, type), "row names a record past the records");
    write(entry_of(set, type).index_table + row, &number, 1);
}

void fx_flash::default_row(int set, int type, int row, const uint16_t params[16])
{
    check(row >= 0 && row < default_row_capacity(set, type), "default row outside");
    // Sixteen parameters of two bytes fill one 32-byte row, the element size used for its
    // capacity.
    uint8_t b[32];
    for (int i = 0; i < 16; ++i)
        be16(b + 2 * i, params[i]);
    write(entry_of(set, type).defaults + 32 * int64_t{row}, b, 32);
}

int fx_flash::chorus_record_capacity(int kind) const
{
    // The kind is checked before it indexes the table, and chorus_record relies on this check as
    // well.
    check(kind >= 0 && kind < 4, "chorus kind outside 0-3");
    return capacity(flash_map::kChorusTables[kind].records, flash_map::kChorusRecordBytes);
}

void fx_flash::chorus_record(int kind, int number, const uint16_t words[56])
{
    check(number >= 0 && number < chorus_record_capacity(kind), "chorus record outside");
    // The loop fills 112 bytes, so kChorusRecordBytes has to equal 56 words for the buffer to be
    // written completely.
    uint8_t b[flash_map::kChorusRecordBytes];
    for (int i = 0; i < 56; ++i)
        be16(b + 2 * i, words[i]);
    write(flash_map::kChorusTables[kind].records + flash_map::kChorusRecordBytes * number, b, sizeof b);
}

void fx_flash::chorus_row(int kind, int row, uint8_t number)
{
    // The kind is tested before the capacity is computed, since that already indexes the table.
    check(kind >= 0 && kind < 4 && row >= 0 && row < capacity(flash_map::kChorusTables[kind].index_table, 1),
          "chorus row outside");
    check(number < chorus_record_capacity(kind), "chorus row names a record past the records");
    write(flash_map::kChorusTables[kind].index_table + row, &number, 1);
}

void fx_flash::chorus_default_row(int kind, int row, const uint16_t params[16])
{
    check(kind >= 0 && kind < 4 && row >= 0 && row < capacity(flash_map::kChorusTables[kind].defaults, 32),
          "chorus default row outside");
    uint8_t b[32];
    for (int i = 0; i < 16; ++i)
        be16(b + 2 * i, params[i]);
    write(flash_map::kChorusTables[kind].defaults + 32 * int64_t{row}, b, 32);
}

// Writes up to 64 words, the size of the local buffer, as one element. If the row is shorter than
// the element, the remaining bytes keep their old contents.
void put_row(fx_flash &flash, table t, int index, const uint16_t *words, int count)
{
    check(count >= 0 && count <= 64, "row too long");
    const int64_t at = table_offset(t, index, 2 * count, false);
    uint8_t b[128];
    for (int i = 0; i < count; ++i)
        be16(b + 2 * i, words[i]);
    flash.write_bytes(at, b, 2 * static_cast<size_t>(count));
}

// Logarithmic scale with three decades over 60 steps: 0 gives 20 Hz, 20 gives 200 Hz, 40 gives
// 2000 Hz and 60 gives 20000 Hz.
double standard_frequency(int a) { return 20.0 * std::pow(1000.0, a / 60.0); }

// Writes only through the checked setters, so a loop that runs past its table throws. Chorus
// records and rows are not touched.
void write_standard_effect_area(fx_flash &flash)
{
    const double pi = std::acos(-1.0);
    for (int a = 0; a < 61; ++a) {
        const double f = standard_frequency(a);
        // Tangent of half the angular frequency at 44100 Hz. The top step, 20000 Hz, is below half
        // that rate, so the value stays finite, at about 6.8.
        flash.put_f32(table::frequency, a, static_cast<float>(std::tan(pi * f / 44100.0)));
        flash.put_f32(table::crossover, a, static_cast<float>(std::tan(pi * f / 44100.0)));
    }
    for (int x = 52; x <= 76; ++x) {
        // One step is 1 dB around 64: 52 gives -12 dB, or about 0.25, and 76 gives +12 dB, or
        // about 3.98. The shelf table holds the square root of these gains.
        flash.put_f32(table::gain, x, static_cast<float>(std::pow(10.0, (x - 64) / 20.0)));
        flash.put_f32(table::shelf_gain, x, static_cast<float>(std::pow(10.0, (x - 64) / 40.0)));
    }
    for (int v = 0; v < 128; ++v) {
        flash.put_u8(table::rate, v, static_cast<uint8_t>(v < 2 ? v : 40 + v)); // rising rate codes
        // Groups of eight settings share a code, giving 0 to 15.
        flash.put_u8(table::phase, v, static_cast<uint8_t>(v >> 3));
        flash.put_u16(table::delay_time, v, static_cast<uint16_t>(v * 4)); // 0-50.8 ms
    }
    for (int v = 0; v < 96; ++v)
        flash.put_f32(table::drive_level, v, static_cast<float>(v / 95.0));
    for (int k = 0; k <= 128; ++k) {
        // Equal-power dry/wet and balance curves (Q15).
        const double c = std::sin(k / 128.0 * pi / 2) * 32767.0;
        flash.put_s16(table::dry_wet, k, static_cast<int16_t>(std::lround(c)));
        flash.put_s16(table::balance, k, static_cast<int16_t>(std::lround(c)));
    }
    for (int i = 0; i < 35 * 32; ++i) {
        flash.put_u8(table::variation_level, i, 64);
        flash.put_u8(table::insertion_level, i, 64);
    }
    for (int i = 0; i < 25 * 4; ++i)
        flash.put_u8(table::chorus_level, i, 32);
    const float notes[26] = {1,  1.5f, 2,  3,  4,   6,   8,   12,  16,  18,  24,  32,  36,
                             48, 64,   72, 96, 120, 144, 168, 192, 216, 240, 264, 288, 312};
    for (int i = 0; i < 26; ++i)
        flash.put_f32(table::tempo, i, notes[i]);

    // Reverb and reflection tables.
    for (int v = 0; v < 128; ++v) {
        flash.put_u16(table::reverb_delay, v, static_cast<uint16_t>(10 * v)); // 1 ms steps
        flash.put_u16(table::echo_delay, v, static_cast<uint16_t>(50 * v));   // 5 ms steps
        flash.put_u8(table::spread, v, static_cast<uint8_t>(v / 2));
        flash.put_u8(table::room_size, v, static_cast<uint8_t>(4 + v / 8)); // x 0.4-2.0
    }
    for (int i = 0; i < 256; ++i) {
        // Rises from 0.3 and reaches the cap of 0.95 at index 186. Even the cap, stored as 31130,
        // remains below 32768, so it is positive as a signed word too.
        const double g = std::min(0.3 + i * 0.0035, 0.95);
        flash.put_u16(table::ladder_decay, i, static_cast<uint16_t>(std::lround(g * 32768.0)));
        flash.put_s16(table::ladder_input, i, 9830);
    }
    // Runs from 56 to 194 and so fits a byte.
    for (int i = 0; i < 70; ++i)
        flash.put_u8(table::decay_step, i, static_cast<uint8_t>(56 + 2 * i));
    for (int i = 0; i < 71; ++i)
        flash.put_f32(table::reverb_time, i, 0.3f + 0.1f * static_cast<float>(i));
    for (int v = 0; v < 11; ++v)
        flash.put_u8(table::damping_index, v, static_cast<uint8_t>(30 + 3 * v));
    for (int row = 0; row < 23; ++row) {
        // The remainders keep the first word in 0-9 and the others in 0-4 over all 23 rows.
        const uint16_t e[3] = {static_cast<uint16_t>(row % 10), static_cast<uint16_t>(row % 5),
                               static_cast<uint16_t>(row % 5)};
        put_row(flash, table::reverb_variant, row, e, 3);
    }
    for (int r = 0; r < 5; ++r) {
        uint16_t combs[12], diffusers[12];
        for (int n = 0; n < 6; ++n) {
            // The 30 lengths are all different, from 3000 to 5038. The word stored before each is
            // about half of it plus 53 per position, and stays smaller than the length: the first
            // pair is 1500 and 3000.
            const uint16_t length = static_cast<uint16_t>(3000 + 330 * n + 97 * r);
            combs[2 * n] = static_cast<uint16_t>(length / 2 + 53 * n);
            combs[2 * n + 1] = length;
            diffusers[2 * n] = static_cast<uint16_t>(300 + 110 * n + 29 * r);
            diffusers[2 * n + 1] = static_cast<uint16_t>(n % 2 ? 0x3000 : 0x4000);
        }
        put_row(flash, table::comb_row, r, combs, 12);
        put_row(flash, table::diffuser_row, r, diffusers, 12);
        // Each word packs two byte values; high byte first, they land in the order given. The row
        // fills 4 bytes of a 6-byte stride, leaving the last two alone.
        const uint16_t steps[2] = {0x3C3E, 0x4042}; // 60, 62, 64, 66
        put_row(flash, table::comb_step, r, steps, 2);
    }
    for (int c = 0; c < 15; ++c)
        flash.put_u8(table::diffuser_mask, c, 0x3F);
    for (int r = 0; r < 8; ++r)
        flash.put_s16(table::early_level, r, 0x4000);
    for (int v = 0; v < 200; ++v) {
        // Grows from 500 to 8460, well within 16 bits; the step codes below go from 56 to 105.
        flash.put_u16(table::dimension_time, v, static_cast<uint16_t>(500 + 40 * v));
        flash.put_u8(table::dimension_step, v, static_cast<uint8_t>(56 + v / 4));
    }
    for (int row = 0; row < 13; ++row) {
        const uint16_t scale[3] = {10, 12, 14};
        put_row(flash, table::dimension_scale, row, scale, 3);
    }
    for (int row = 0; row < 9; ++row) {
        // Three consecutive numbers wrapped at six, so row 5 gets 5, 0, 1.
        const uint16_t choice[3] = {static_cast<uint16_t>(row % 6), static_cast<uint16_t>((row + 1) % 6),
                                    static_cast<uint16_t>((row + 2) % 6)};
        put_row(flash, table::reflection_choice, row, choice, 3);
    }
    for (int row = 0; row < 30; ++row) {
        // The high byte is 40 in each row; the low byte is 60 in every third row, starting with
        // row 0, and otherwise 0.
        const uint16_t tone = static_cast<uint16_t>(row % 3 == 0 ? (40 << 8) | 60 : 40 << 8);
        put_row(flash, table::tone_filter, row, &tone, 1);
    }
    for (int r = 0; r < 10; ++r) {
        uint16_t entries[36];
        for (int j = 0; j < 18; ++j) {
            // Eighteen pairs fill the 72-byte row. The first word of a pair rises by 100, and the
            // second alternates in sign, negative ones being stored in two's complement: j = 1
            // gives -21, or 0xFFEB.
            entries[2 * j] = static_cast<uint16_t>(100 * (j + 1) + 13 * r);
            entries[2 * j + 1] = static_cast<uint16_t>(j % 2 ? -(20 + j) : 20 + j);
        }
        put_row(flash, table::pattern, r, entries, 36);
    }
    for (int v = 0; v < 11; ++v)
        flash.put_u8(table::liveness, v, static_cast<uint8_t>(128 + 6 * v));
    for (int c = 0; c < 4; ++c)
        flash.put_u8(table::reflection_mask, c, 0x0F);
    for (int r = 0; r < 6; ++r) {
        uint16_t d[8];
        for (int k = 0; k < 4; ++k) {
            // Four pairs make up the 16-byte row, with first words from 200 to 465.
            d[2 * k] = static_cast<uint16_t>(200 + 70 * k + 11 * r);
            d[2 * k + 1] = 0x3000;
        }
        put_row(flash, table::reflection_diffuser, r, d, 8);
    }

    // Every row of every type names record 0 (a row past the table's room is left out).
    for (int set = 0; set < 3; ++set)
        for (int type = 0; type < 32; ++type) {
            // Unused types have to be skipped, because row_capacity throws for them.
            if (flash_map::kRecordTables[set][type].records == 0)
                continue;
            const int rows = std::min(35, flash.row_capacity(set, type));
            for (int r = 0; r < rows; ++r)
                flash.row(set, type, r, 0);
            const uint16_t lfo[6] = {0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020};
            // Only the six LFO words of record 0 are set; its 128 main words keep whatever the
            // image held.
            for (int k = 0; k < 6; ++k)
                flash.record_lfo(set, type, 0, k, lfo[k]);
        }
}

} // namespace zez2000::fx_kit

#include "modules/mu2000/effects/testkit/fx_flash.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "modules/mu2000/effects/coefficients.h"

namespace zez2000::fx_kit {

namespace {

using native_fx::kRecordTables;

constexpr table_spec kTables[] = {
    {"frequency", 0x18A5E8, 4, 0, 61},
    {"gain", 0x18A60C, 4, 52, 25},
    {"shelf gain", 0x18A670, 4, 52, 25},
    {"crossover", 0x18A7A4, 4, 0, 61},
    {"rate", 0x18989C, 1, 0, 128},
    {"phase", 0x18991C, 1, 0, 128},
    {"delay time", 0x18AF9E, 2, 0, 128},
    {"drive level", 0x18A898, 4, 0, 96},
    {"dry/wet", 0x18AD18, 2, 0, 129},
    {"balance", 0x18AE1A, 2, 0, 129},
    {"variation level", 0x18B320, 1, 0, 35 * 32},
    {"insertion level", 0x18B780, 1, 0, 35 * 32},
    {"chorus level", 0x18B2BC, 1, 0, 25 * 4},
};
static_assert(std::size(kTables) == static_cast<size_t>(table::count_));

struct chorus_tables {
    int64_t index_table, records, defaults;
};
constexpr chorus_tables kChorus[4] = {
    {0x179634, 0x1790E4, 0x179314},
    {0x1799B8, 0x179898, 0x179978},
    {0x179894, 0x179774, 0x179854},
    {0x179770, 0x179650, 0x179730},
};
constexpr int64_t kChorusRecordBytes = 112;

// Start offsets of everything the effects read, for the end of the areas whose length the
// format leaves open.
std::vector<int64_t> known_starts()
{
    std::vector<int64_t> starts;
    for (const table_spec &t : kTables)
        starts.push_back(t.offset + int64_t{t.element} * t.first);
    for (const auto &set : kRecordTables)
        for (const auto &e : set)
            if (e.records != 0) {
                starts.push_back(e.index_table);
                starts.push_back(e.records);
                starts.push_back(e.defaults);
            }
    for (const chorus_tables &c : kChorus) {
        starts.push_back(c.index_table);
        starts.push_back(c.records);
        starts.push_back(c.defaults);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

int64_t next_start(int64_t offset)
{
    static const std::vector<int64_t> starts = known_starts();
    const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return it == starts.end() ? static_cast<int64_t>(kFlashSize) : *it;
}

int capacity(int64_t offset, int64_t element) { return static_cast<int>((next_start(offset) - offset) / element); }

const native_fx::record_table_entry &entry_of(int set, int type)
{
    if (set < 0 || set > 2 || type < 0 || type > 31 || kRecordTables[set][type].records == 0)
        throw std::out_of_range("no record table for set " + std::to_string(set) + " type " +
                                std::to_string(type));
    return kRecordTables[set][type];
}

void check(bool ok, const std::string &what)
{
    if (!ok)
        throw std::out_of_range(what);
}

void be16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

} // namespace

const table_spec &spec(table t) { return kTables[static_cast<int>(t)]; }

std::vector<table_spec> all_tables()
{
    std::vector<table_spec> out(std::begin(kTables), std::end(kTables));
    for (int s = 0; s < 3; ++s)
        for (int t = 0; t < 32; ++t) {
            const auto &e = kRecordTables[s][t];
            if (e.records == 0)
                continue;
            out.push_back({"records", e.records, static_cast<int>(native_fx::kRecordBytes), 0,
                           capacity(e.records, native_fx::kRecordBytes)});
            out.push_back({"row index", e.index_table, 1, 0, capacity(e.index_table, 1)});
            out.push_back({"default rows", e.defaults, 32, 0, capacity(e.defaults, 32)});
        }
    for (const chorus_tables &c : kChorus) {
        out.push_back({"chorus records", c.records, static_cast<int>(kChorusRecordBytes), 0,
                       capacity(c.records, kChorusRecordBytes)});
        out.push_back({"chorus row index", c.index_table, 1, 0, capacity(c.index_table, 1)});
        out.push_back({"chorus default rows", c.defaults, 32, 0, capacity(c.defaults, 32)});
    }
    return out;
}

fx_flash::fx_flash(std::vector<uint8_t> &image) : image_(image)
{
    if (image_.size() < kFlashSize)
        image_.resize(kFlashSize, 0);
}

void fx_flash::write(int64_t offset, const uint8_t *bytes, size_t count)
{
    check(offset >= 0 && static_cast<uint64_t>(offset) + count <= image_.size(), "write outside the flash");
    std::copy(bytes, bytes + count, image_.begin() + offset);
}

namespace {

int64_t table_offset(table t, int index, int element)
{
    const table_spec &s = spec(t);
    check(s.element == element, std::string(s.name) + ": wrong element size");
    check(index >= s.first && index < s.first + s.count,
          std::string(s.name) + " table: index " + std::to_string(index) + " outside " +
              std::to_string(s.first) + "-" + std::to_string(s.first + s.count - 1));
    return s.offset + int64_t{element} * index;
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
    const uint32_t u = std::bit_cast<uint32_t>(v);
    const uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                          static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
    write(table_offset(t, index, 4), b, 4);
}

int fx_flash::record_capacity(int set, int type) const
{
    return capacity(entry_of(set, type).records, native_fx::kRecordBytes);
}
int fx_flash::row_capacity(int set, int type) const { return capacity(entry_of(set, type).index_table, 1); }
int fx_flash::default_row_capacity(int set, int type) const { return capacity(entry_of(set, type).defaults, 32); }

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
    write(entry_of(set, type).records + native_fx::kRecordBytes * number + 2 * word, b, 2);
}

void fx_flash::record_lfo(int set, int type, int number, int k, uint16_t v)
{
    check(number >= 0 && number < record_capacity(set, type) && k >= 0 && k < 6, "record LFO word outside");
    uint8_t b[2];
    be16(b, v);
    write(entry_of(set, type).records + native_fx::kRecordBytes * number + 256 + 2 * k, b, 2);
}

void fx_flash::row(int set, int type, int row, uint8_t number)
{
    check(row >= 0 && row < row_capacity(set, type), "row " + std::to_string(row) + " outside type " +
                                                          std::to_string(type) + "'s row index table");
    check(number < record_capacity(set, type), "row names a record past the records");
    write(entry_of(set, type).index_table + row, &number, 1);
}

void fx_flash::default_row(int set, int type, int row, const uint16_t params[16])
{
    check(row >= 0 && row < default_row_capacity(set, type), "default row outside");
    uint8_t b[32];
    for (int i = 0; i < 16; ++i)
        be16(b + 2 * i, params[i]);
    write(entry_of(set, type).defaults + 32 * int64_t{row}, b, 32);
}

int fx_flash::chorus_record_capacity(int kind) const
{
    check(kind >= 0 && kind < 4, "chorus kind outside 0-3");
    return capacity(kChorus[kind].records, kChorusRecordBytes);
}

void fx_flash::chorus_record(int kind, int number, const uint16_t words[56])
{
    check(number >= 0 && number < chorus_record_capacity(kind), "chorus record outside");
    uint8_t b[kChorusRecordBytes];
    for (int i = 0; i < 56; ++i)
        be16(b + 2 * i, words[i]);
    write(kChorus[kind].records + kChorusRecordBytes * number, b, sizeof b);
}

void fx_flash::chorus_row(int kind, int row, uint8_t number)
{
    check(kind >= 0 && kind < 4 && row >= 0 && row < capacity(kChorus[kind].index_table, 1),
          "chorus row outside");
    check(number < chorus_record_capacity(kind), "chorus row names a record past the records");
    write(kChorus[kind].index_table + row, &number, 1);
}

void fx_flash::chorus_default_row(int kind, int row, const uint16_t params[16])
{
    check(kind >= 0 && kind < 4 && row >= 0 && row < capacity(kChorus[kind].defaults, 32),
          "chorus default row outside");
    uint8_t b[32];
    for (int i = 0; i < 16; ++i)
        be16(b + 2 * i, params[i]);
    write(kChorus[kind].defaults + 32 * int64_t{row}, b, 32);
}

double standard_frequency(int a) { return 20.0 * std::pow(1000.0, a / 60.0); }

void write_standard_effect_area(fx_flash &flash)
{
    const double pi = std::acos(-1.0);
    for (int a = 0; a < 61; ++a) {
        const double f = standard_frequency(a);
        flash.put_f32(table::frequency, a, static_cast<float>(std::tan(pi * f / 44100.0)));
        flash.put_f32(table::crossover, a, static_cast<float>(std::tan(pi * f / 44100.0)));
    }
    for (int x = 52; x <= 76; ++x) {
        flash.put_f32(table::gain, x, static_cast<float>(std::pow(10.0, (x - 64) / 20.0)));
        flash.put_f32(table::shelf_gain, x, static_cast<float>(std::pow(10.0, (x - 64) / 40.0)));
    }
    for (int v = 0; v < 128; ++v) {
        flash.put_u8(table::rate, v, static_cast<uint8_t>(v < 2 ? v : 40 + v)); // rising rate codes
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

    // Every row of every type names record 0 (a row past the table's room is left out).
    for (int set = 0; set < 3; ++set)
        for (int type = 0; type < 32; ++type) {
            if (kRecordTables[set][type].records == 0)
                continue;
            const int rows = std::min(35, flash.row_capacity(set, type));
            for (int r = 0; r < rows; ++r)
                flash.row(set, type, r, 0);
            const uint16_t lfo[6] = {0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020};
            for (int k = 0; k < 6; ++k)
                flash.record_lfo(set, type, 0, k, lfo[k]);
        }
}

} // namespace zez2000::fx_kit

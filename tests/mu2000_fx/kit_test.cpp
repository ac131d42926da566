// The synthetic effect area: the tables' ranges and the builder's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "modules/mu2000/effects/native_fx.h"
#include "modules/mu2000/effects/testkit/fx_flash.h"

namespace zez2000::fx_kit {
namespace {

// Holds the synthetic flash's layout to three rules: tables stay apart, the builder throws
// std::out_of_range for an index, element size or record outside a table, and the standard area
// reads back with usable values. Each builder test starts from its own empty vector, writes
// through fx_flash and reads through the view at native_fx's addresses, so the two sides must
// agree on where a table lies.
TEST(EffectKit, TablesDoNotOverlap)
{
    std::vector<table_spec> tables = all_tables();
    std::sort(tables.begin(), tables.end(), [](const table_spec &a, const table_spec &b) {
        // A table's indexes need not start at 0, so its bytes begin at offset + element * first;
        // sorting by offset alone could put neighbours in the wrong order.
        return a.offset + int64_t{a.element} * a.first < b.offset + int64_t{b.element} * b.first;
    });
    for (size_t i = 0; i + 1 < tables.size(); ++i) {
        const table_spec &a = tables[i], &b = tables[i + 1];
        const int64_t a_end = a.offset + int64_t{a.element} * (a.first + a.count);
        const int64_t b_start = b.offset + int64_t{b.element} * b.first;
        EXPECT_GT(a.count, 0) << a.name << " at " << std::hex << a.offset;
        // The end is exclusive, so tables that touch pass; in start order, checking neighbours
        // covers every pair.
        EXPECT_LE(a_end, b_start) << a.name << " at " << std::hex << a.offset << " runs into " << b.name;
    }
}

TEST(EffectKit, RefusesWritesOutsideATable)
{
    std::vector<uint8_t> image;
    fx_flash kit(image);
    EXPECT_EQ(image.size(), kFlashSize);
    EXPECT_THROW(kit.put_f32(table::gain, 40, 1.0f), std::out_of_range); // would land in the frequencies
    EXPECT_THROW(kit.put_f32(table::gain, 77, 1.0f), std::out_of_range);
    EXPECT_THROW(kit.put_f32(table::frequency, 61, 1.0f), std::out_of_range);
    EXPECT_THROW(kit.put_u8(table::rate, 128, 1), std::out_of_range);
    EXPECT_THROW(kit.put_u16(table::gain, 60, 1), std::out_of_range); // wrong element size
    EXPECT_THROW(kit.record_word(0, 8, 0, 0, 1), std::out_of_range);  // type 8 has no records
    // The capacity used as an index is one past the last record.
    EXPECT_THROW(kit.record_word(0, 0, kit.record_capacity(0, 0), 0, 1), std::out_of_range);
    EXPECT_THROW(kit.row(1, 0, kit.row_capacity(1, 0), 0), std::out_of_range);
    EXPECT_NO_THROW(kit.put_f32(table::gain, 52, 1.0f));
    EXPECT_NO_THROW(kit.put_f32(table::frequency, 60, 1.0f));
    // Neighbours stay apart: the last frequency and the first gain are different words.
    kit.put_f32(table::frequency, 60, 2.0f);
    kit.put_f32(table::gain, 52, 3.0f);
    // Entry 60 lies 4 * 60 = 240 bytes past the table's address, as each entry is a 4-byte float.
    EXPECT_EQ(kit.view().f32(native_fx::kFrequencyTable + 4 * 60), 2.0f);
    EXPECT_EQ(kit.view().f32(native_fx::kGainTable + 4 * 52), 3.0f);
}

TEST(EffectKit, StandardAreaIsReadable)
{
    std::vector<uint8_t> image;
    fx_flash kit(image);
    write_standard_effect_area(kit);
    const flash_image f = kit.view();
    EXPECT_EQ(f.f32(native_fx::kGainTable + 4 * 64), 1.0f);
    // Indexes 0 to 60 are the whole frequency table: the builder refuses 61.
    for (int a = 0; a < 61; ++a)
        EXPECT_GT(f.f32(native_fx::kFrequencyTable + 4 * a), 0.0f);
    for (int set = 0; set < 3; ++set)
        for (int type = 0; type < 32; ++type) {
            if (type != 8 && type != 12) {
                EXPECT_GE(kit.record_capacity(set, type), 1) << set << " " << type;
            }
        }
}

} // namespace
} // namespace zez2000::fx_kit

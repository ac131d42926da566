// The synthetic effect area: the tables' ranges and the builder's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "modules/mu2000/effects/native_fx.h"
#include "modules/mu2000/effects/testkit/fx_flash.h"

namespace zez2000::fx_kit {
namespace {

// Guards the artificial flash image that the effect tests decode from. The first test marks each
// byte with the table that owns it, the second probes indices just outside and just inside chosen
// ranges, and the last fills the standard area and reads parts of it back. The two tests that
// build an image each start from an empty vector of their own, which the builder grows to the full
// flash size.
TEST(EffectKit, TablesDoNotOverlap)
{
    // Every byte of the flash belongs to at most one table element.
    std::vector<const char *> owner(kFlashSize, nullptr);
    for (const table_spec &t : all_tables()) {
        EXPECT_GT(t.count, 0) << t.name << " at " << std::hex << t.offset;
        for (int i = t.first; i < t.first + t.count; ++i)
            for (int b = 0; b < t.width; ++b) {
                // The offset is where element 0 would lie, even when the first valid index is
                // higher, so i is used as it is and not rebased to zero.
                const int64_t at = t.offset + int64_t{t.stride} * i + b;
                // This has to end the test, because the next line would index owner out of bounds.
                ASSERT_LT(at, static_cast<int64_t>(kFlashSize)) << t.name;
                if (owner[at])
                    ADD_FAILURE() << t.name << " at " << std::hex << t.offset << " element " << std::dec << i
                                  << " runs into " << owner[at];
                owner[at] = t.name;
            }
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
    // Capacity is a count, so the index equal to it is the first one refused; the row check below
    // works the same way.
    EXPECT_THROW(kit.record_word(0, 0, kit.record_capacity(0, 0), 0, 1), std::out_of_range);
    EXPECT_THROW(kit.row(1, 0, kit.row_capacity(1, 0), 0), std::out_of_range);
    EXPECT_NO_THROW(kit.put_f32(table::gain, 52, 1.0f));
    EXPECT_NO_THROW(kit.put_f32(table::frequency, 60, 1.0f));
    // Neighbours stay apart: the last frequency and the first gain are different words.
    kit.put_f32(table::frequency, 60, 2.0f);
    kit.put_f32(table::gain, 52, 3.0f);
    // Indices count 4-byte floats from the table base, so gain 52 below sits 208 bytes past
    // kGainTable.
    EXPECT_EQ(kit.view().f32(flash_map::kFrequencyTable + 4 * 60), 2.0f);
    EXPECT_EQ(kit.view().f32(flash_map::kGainTable + 4 * 52), 3.0f);
}

TEST(EffectKit, StandardAreaIsReadable)
{
    std::vector<uint8_t> image;
    fx_flash kit(image);
    write_standard_effect_area(kit);
    const flash_image f = kit.view();
    EXPECT_EQ(f.f32(flash_map::kUnityGain), 1.0f);
    for (int a = 0; a < 61; ++a)
        EXPECT_GT(f.f32(flash_map::kFrequencyTable + 4 * a), 0.0f);
    for (int set = 0; set < 3; ++set)
        for (int type = 0; type < 32; ++type) {
            if (type != 8 && type != 12) {
                EXPECT_GE(kit.record_capacity(set, type), 1) << set << " " << type;
            }
        }
}

} // namespace
} // namespace zez2000::fx_kit

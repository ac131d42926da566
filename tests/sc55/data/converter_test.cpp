/*
 * Checks the conversion of a program and control ROM pair into the native sound-data image. The
 * helper convert runs it under a temporary profile made for the bytes at hand, so that tests can
 * alter the ROMs and still get past recognition, and it returns the failure text. The tests then
 * compare image bytes with the ROM bytes they came from, or parse the image with read_sc55md and
 * look at the records. All of them share the recognition state behind rs(), so an installed
 * profile is taken out again after use.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "modules/common/sha256.h"
#include "modules/sc55/data/converter.h"
#include "modules/sc55/data/recognition.h"
#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/fail.h"
#include "modules/sc55/testkit/kit.h"

using namespace sc55;
namespace kit = sc55::testkit;

namespace {

// The recognition state these tests load with, as a module instance holds one.
sc55::recognition_state &rs()
{
    static sc55::recognition_state state;
    return state;
}

// Runs the converter on a pair under a profile that admits it; the failure text or "".
std::string convert(const std::vector<uint8_t> &program, const std::vector<uint8_t> &control,
                    std::vector<uint8_t> *out = nullptr, bool verify = true)
{
    recognition_profile p = kit::profile_for(program, control);
    // With verify the altered pair is still admitted, but the finished image is measured against
    // the kit's digest. Tests that change ROM bytes and want the image pass false, which leads to
    // build_native_image.
    if (verify)
        p.native_data = kit::kit_profile().native_data;
    use_recognition_profile(rs(), &p);
    std::string message;
    try {
        std::vector<uint8_t> image = verify ? convert_rom_set(rs(), program, control) : build_native_image(rs(), program, control);
        if (out)
            *out = std::move(image);
    } catch (const modules::Failure &f) {
        message = f.message;
    }
    // The catch only stores the text, so success and a modules::Failure both come through here and
    // no profile stays installed.
    use_recognition_profile(rs(), nullptr);
    return message;
}

} // namespace

TEST(Converter, KitConvertsToTheExpectedImage)
{
    const std::vector<uint8_t> &program = kit::kit_rom(0), &control = kit::kit_rom(1);
    std::vector<uint8_t> image;
    ASSERT_EQ(convert(program, control, &image, false), "");
    ASSERT_EQ(image.size(), NATIVE_DATA_SIZE);
    uint8_t digest[32];
    modules::sha256_of(image.data(), uint32_t(image.size()), digest);
    std::string hex;
    for (uint8_t b : digest) {
        char t[3];
        std::snprintf(t, sizeof t, "%02x", b);
        hex += t;
    }
    // The image was built with verify off, so a changed result gets this far and the message shows
    // its digest.
    EXPECT_TRUE(profile_matches(kit::kit_profile().native_data, digest)) << "kit native data digest " << hex;
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "SC55MD15");
    // The instrument records follow the 8-byte magic unchanged: 224 records of 216 bytes are
    // 48384.
    EXPECT_EQ(std::memcmp(image.data() + 8, control.data() + 0x10000, 48384), 0);
    EXPECT_EQ(convert(program, control), "");

    std::unique_ptr<native_sound_data> d;
    ASSERT_TRUE(read_sc55md(d, image.data(), image.size()));
    EXPECT_EQ(d->bank.groups.size(), size_t(kit::kit::kGroupCount));
    EXPECT_EQ(d->bank.samples.size(), size_t(kit::kit::kSampleCount));
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(d->s7.pitch_offset[0][k], 0);
    // The three overlapping word runs of section 8 share their words.
    EXPECT_EQ(d->s8.depth[192], d->s8.depth[11]);
    EXPECT_EQ(d->s8.depth[384], d->s8.depth[22]);
}

TEST(Converter, ReadsGroupsAndDescriptorsAcrossBanks)
{
    std::vector<uint8_t> program = kit::kit_rom(0), control = kit::kit_rom(1);
    // Instrument 7 plays groups 143 and 144; group 143 names samples 531 and 532.
    uint8_t *inst = control.data() + 0x10000 + 7 * 216;
    inst[18] = 3;
    inst[32 + 2] = 0;
    inst[32 + 3] = 143;
    inst[124 + 2] = 0;
    inst[124 + 3] = 144;
    // Group records take 60 bytes and 143 * 60 = 8580, so this is the last of the 144 groups in
    // the first bank; group 144 opens the list at the same offset in the next bank.
    uint8_t *g143 = control.data() + 0x10000 + 0xBD00 + 8580;
    for (int z = 0; z < 16; ++z) {
        // A zone keeps its highest key at 12 + z and its sample number, high byte first, at 28 + 2
        // * z.
        g143[12 + z] = 127;
        uint16_t ref = z == 0 ? 531 : 532;
        g143[28 + 2 * z] = uint8_t(ref >> 8);
        g143[29 + 2 * z] = uint8_t(ref);
    }
    g143[12] = 20; // zone 0 up to key 20 plays 531, the rest 532
    std::memcpy(control.data() + 0x20000 + 0xBD00, control.data() + 0x10000 + 0xBD00, 60); // group 144 = group 0
    for (int k = 0; k < 16; ++k) {
        // Samples of 16 bytes follow the 144 groups at 0x1DEC0. Sample 531 lies 531 * 16 = 0x2130
        // further, at 0x1FFF0, and fills the bank to its last byte; 532 therefore starts the next
        // bank's list at 0x2DEC0.
        control[0x1FFF0 + k] = uint8_t(0xA0 + k);
        control[0x2DEC0 + k] = uint8_t(0xB0 + k);
    }
    std::vector<uint8_t> image;
    ASSERT_EQ(convert(program, control, &image, false), "");
    std::unique_ptr<native_sound_data> d;
    ASSERT_TRUE(read_sc55md(d, image.data(), image.size()));
    const sample_record *s531 = findSample(d->bank, 531), *s532 = findSample(d->bank, 532);
    ASSERT_TRUE(s531 && s532);
    EXPECT_EQ(s531->bytes[0], 0xA0);
    EXPECT_EQ(s532->bytes[15], 0xBF);
    EXPECT_EQ(find_group_sample(d->bank, 143, 30), std::optional<uint16_t>(532));
    EXPECT_TRUE(find_group_sample(d->bank, 144, 0).has_value());
}

TEST(Converter, BankThreeTablesWrapWithinTheBank)
{
    std::vector<uint8_t> program = kit::kit_rom(0), control = kit::kit_rom(1);
    program[0x111A] = 0xFF; // lookup curve 0 at FF80h
    program[0x111B] = 0x80;
    std::vector<uint8_t> image;
    ASSERT_EQ(convert(program, control, &image, false), "");
    const uint8_t *lookup = image.data() + 8 + 48384;
    // From FF80h only 128 bytes are left in the bank. The curve's next bytes must come from the
    // bank's start at 0x30000, not from beyond the end of the ROM.
    EXPECT_EQ(std::memcmp(lookup, control.data() + 0x3FF80, 128), 0);
    EXPECT_EQ(std::memcmp(lookup + 128, control.data() + 0x30000, 128), 0);
}

TEST(Converter, FailureTexts)
{
    std::vector<uint8_t> program = kit::kit_rom(0), control = kit::kit_rom(1);
    std::vector<uint8_t> changed = program;
    changed[0x6F12 + 5] ^= 1; // an envelope time
    // This is the kit's own profile, not one made for the changed bytes as in convert, so the pair
    // is refused at recognition.
    recognition_profile p = kit::kit_profile();
    use_recognition_profile(rs(), &p);
    std::string message;
    try {
        convert_rom_set(rs(), changed, control);
    } catch (const modules::Failure &f) {
        message = f.message;
    }
    use_recognition_profile(rs(), nullptr);
    EXPECT_EQ(message, "Native sound-data import requires the verified SC-55 v1.21 ROM pair");

    std::vector<uint8_t> uncovered = control;
    uint8_t *g0 = uncovered.data() + 0x1BD00;
    // With each zone ending at key 100, keys 101 to 127 of group 0 have no sample.
    for (int z = 0; z < 16; ++z)
        g0[12 + z] = 100;
    EXPECT_EQ(convert(program, uncovered), "Imported group has an uncovered key");
    // Here convert admits the changed program, so the same altered byte is noticed only in the
    // finished image.
    EXPECT_EQ(convert(changed, control), "Generated native sound data failed verification");
}

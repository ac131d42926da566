/*
 * Checks how ROM files are recognised, collected in a set, joined into whole images and turned
 * into a choice of model. A file goes through cm64_romset_add or cm64_romset_file, which answer
 * with a bit for the piece found; cm64_romset_join fills the slots from whole images and halves,
 * and cm64_choose_model picks a model from them and writes its note. The folder scan has an order
 * of its own: begin, the files, then end, which is when its result takes effect. The fixture's
 * tests recognise the kit's images by digest, while the last test uses a plain FrontState, where
 * they are known by file name alone.
 */
#include <gtest/gtest.h>

#include "tests/cm64/kit_profile_fixture.h"

namespace {

using cm64::Bytes;
using namespace cm64::kit;

// Copies n bytes starting at offset from. The range must lie inside b, since the iterators are not
// checked.
Bytes slice(const Bytes &b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }
Bytes join(const Bytes &a, const Bytes &b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Members are initialised in the order they are declared, so pcm has to stay above first and
// second, which are cut from it. garbage is as long as one half and stands in for the other half
// of a 1 MiB file that is recognised only in part.
struct Images {
    Bytes pcm = cm32l_pcm_rom();
    Bytes first = slice(pcm, 0, 524288);
    Bytes second = slice(pcm, 524288, 524288);
    Bytes garbage = Bytes(524288, 0x5A);
};
// Built on the first call and then shared by the tests. It is const, so a test copies an image
// before handing it to a call that may move the bytes out.
const Images &images()
{
    static const Images i;
    return i;
}

using RomSetTest = KitProfileTest;

TEST_F(RomSetTest, FilesGiveTheBitsOfTheirPieces)
{
    const Images &im = images();
    Bytes ic18 = cm32p_wave_rom(0), ic19 = cm32p_wave_rom(1);
    Bytes h0, h1;
    split_interleaved(mt32_control_rom(0), h0, h1);
    // A whole image sets the bit of its slot, such as 1u << 1 for slot 1. A half sets bit 16 + 2 *
    // pair + half, so the second half of pair 1 gives 16 + 2 + 1 = 19. A 1 MiB file that is no
    // whole image is still tried as two 512 KiB halves, but only for pair 1: ic18 and ic19 put
    // together give 0.
    struct Case {
        const char *what;
        Bytes file;
        uint32_t bits;
    } cases[] = {
        {"whole CM-32L PCM", im.pcm, 1u << 1},
        {"1 MiB, first half only", join(im.first, im.garbage), 1u << 18},
        {"1 MiB, second half only", join(im.garbage, im.second), 1u << 19},
        {"512 KiB first half alone", im.first, 1u << 18},
        {"quarter of pair 0", slice(im.first, 0, 262144), 1u << 16},
        {"MT-32 v1.07 half 1", h1, 1u << 21},
        {"1 MiB of two 512 KiB images outside pair 1", join(ic18, ic19), 0},
        {"control ROM", cm32l_control_rom(), 1u << 0},
        {"MT-32 reverb", mt32_reverb_rom(), 1u << 9},
        {"unknown", Bytes(1000, 7), 0},
        {"empty", Bytes(), 0},
        {"over 1 MiB", join(im.pcm, Bytes(1, 0)), 0},
    };
    for (Case &c : cases) {
        // Each row gets a new set, so a piece filed by an earlier row cannot change the answer.
        cm64::Cm64RomSet *set = cm64::cm64_romset_new(front);
        Bytes file = c.file;
        std::string verdict;
        // The names are documented ones: a row the table knows is taken by digest only.
        EXPECT_EQ(cm64::cm64_romset_add(front, set, "cm32l_control.rom", file, verdict), c.bits) << c.what;
        // The verdict must carry the digest mark exactly when a bit was set.
        EXPECT_EQ(verdict.find("(by digest)") != std::string::npos, c.bits != 0) << c.what << ": " << verdict;
        cm64::cm64_romset_free(set);
    }
}

TEST_F(RomSetTest, WholeFileMovesAndHalvesCopy)
{
    const Images &im = images();
    cm64::Cm64RomSet set = kit_set();
    Bytes whole = im.pcm;
    cm64::cm64_romset_file(set, whole);
    EXPECT_TRUE(whole.empty());
    EXPECT_EQ(set.slot[1], im.pcm);
    Bytes partial = join(im.first, im.garbage);
    // A recognised half is copied out, not moved, so the caller's buffer keeps its 1,048,576 bytes
    // and the unrecognised half leaves its place in the set empty.
    EXPECT_EQ(cm64::cm64_romset_file(set, partial), 1u << 18);
    EXPECT_EQ(partial.size(), 1048576u);
    EXPECT_EQ(set.half[1][0], im.first);
    EXPECT_TRUE(set.half[1][1].empty());
}

TEST_F(RomSetTest, LowerEntryWinsAndRepeatsAreStoredOnce)
{
    // Both orders of filing must end with image 0, whose table entry 12 comes before that of image
    // 3: filed first it stays, filed second it replaces the other.
    for (bool newerFirst : {true, false}) {
        cm64::Cm64RomSet set = kit_set();
        Bytes a = mt32_control_rom(newerFirst ? 0 : 3), b = mt32_control_rom(newerFirst ? 3 : 0);
        cm64::cm64_romset_file(set, a);
        cm64::cm64_romset_file(set, b);
        EXPECT_EQ(set.slot[7], mt32_control_rom(0));
        EXPECT_EQ(set.slot_entry[7], 12u);
    }
    cm64::Cm64RomSet set = kit_set();
    Bytes c1 = cm32l_control_rom(), c2 = cm32l_control_rom();
    EXPECT_EQ(cm64::cm64_romset_file(set, c1), 1u);
    // A repeat still answers with bit 0, although the set already holds the image and does not
    // take the buffer.
    EXPECT_EQ(cm64::cm64_romset_file(set, c2), 1u);
    EXPECT_TRUE(c1.empty());
    EXPECT_FALSE(c2.empty()); // the second copy stays with the caller
}

TEST_F(RomSetTest, HalvesJoinIntoTheImagesTheyMake)
{
    const Images &im = images();
    // MT-32 control halves with the PCM's first half: an MT-32 with its PCM cut from it.
    cm64::Cm64RomSet set = kit_set();
    Bytes h0, h1;
    split_interleaved(mt32_control_rom(2), h0, h1);
    Bytes first = im.first;
    // The odd half goes in before the even one, because the order of filing must not matter to the
    // join.
    cm64::cm64_romset_file(set, h1);
    cm64::cm64_romset_file(set, h0);
    cm64::cm64_romset_file(set, first);
    cm64::Cm64RomImages out = cm64::cm64_romset_join(set);
    EXPECT_EQ(out.slot[7], mt32_control_rom(2));
    EXPECT_EQ(out.slot[8], im.first);
    EXPECT_EQ(cm64::cm64_model_from_images(out), cm64::kModelMt32);
    // The join took the first half out of the set for slot 8, and the second half was never filed,
    // so both places are empty.
    for (const Bytes &h : set.half[1])
        EXPECT_TRUE(h.empty());

    // Quarters of pair 0 make half 0 of pair 1, which joins with half 1 into the whole PCM.
    cm64::Cm64RomSet quarters = kit_set();
    Bytes q0 = slice(im.first, 0, 262144), q1 = slice(im.first, 262144, 262144), second = im.second;
    Bytes control = cm32l_control_rom(), pcmFromWhole = im.pcm;
    cm64::cm64_romset_file(quarters, q0);
    cm64::cm64_romset_file(quarters, q1);
    cm64::cm64_romset_file(quarters, second);
    cm64::cm64_romset_file(quarters, control);
    // With an MT-32 control ROM filed too, the joined images satisfy both models, and the CM-32L
    // is preferred.
    Bytes mt = mt32_control_rom(1);
    cm64::cm64_romset_file(quarters, mt);
    out = cm64::cm64_romset_join(quarters);
    EXPECT_EQ(out.slot[1], im.pcm);
    EXPECT_EQ(out.slot[8], im.first); // MT-32 PCM: the first 512 KiB of the CM-32L PCM
    EXPECT_EQ(cm64::cm64_model_from_images(out), cm64::kModelCm32l);
}

// Takes the files by value because filing may empty them.
cm64::Cm64RomImages imagesOf(std::vector<Bytes> files)
{
    cm64::Cm64RomSet set = kit_set();
    for (Bytes &f : files)
        cm64::cm64_romset_file(set, f);
    return cm64::cm64_romset_join(set);
}

// The calls share front, model and message, so each check reads what the latest call left there.
// The message explains why no model could be chosen; the load note describes the choice or why the
// CM-32P ROMs were not enough for a CM-64.
TEST_F(RomSetTest, ModelChoiceWritesItsNotes)
{
    const Images &im = images();
    int32_t model = -1;
    std::string message;

    EXPECT_FALSE(cm64::cm64_choose_model(front, imagesOf({}), model, message));
    EXPECT_EQ(message, cm64::kNoRomsMessage);

    // The program ROM without its three wave ROMs makes no CM-64: the CM-32L is still chosen, and
    // the note names only ic18, the first one missing.
    cm64::Cm64RomImages cm32lAndProgram = imagesOf({cm32l_control_rom(), im.pcm, cm32l_reverb_rom(), cm32p_program_rom()});
    EXPECT_TRUE(cm64::cm64_choose_model(front, cm32lAndProgram, model, message));
    EXPECT_EQ(model, cm64::kModelCm32l);
    EXPECT_STREQ(cm64::cm64_load_note(front), "CM-32P ROMs found but not a CM-64: CM-32P wave ROM ic18 (512 KiB) not found");

    // Cleared so that the text compared below comes from this call alone.
    message.clear();
    EXPECT_FALSE(cm64::cm64_choose_model(front, imagesOf({cm32p_program_rom()}), model, message));
    EXPECT_EQ(message, "CM-32L control ROM (64 KiB) not found; CM-32L PCM ROM (1 MiB, or ic9 + ic8 at 512 KiB each) not found");
    EXPECT_STREQ(cm64::cm64_load_note(front), "CM-32P ROMs found but not a CM-64: CM-32L control ROM (64 KiB) not found");

    EXPECT_TRUE(cm64::cm64_choose_model(front, imagesOf({mt32_control_rom(4), im.first, mt32_reverb_rom()}), model, message));
    EXPECT_EQ(model, cm64::kModelMt32);
    EXPECT_STREQ(cm64::cm64_load_note(front), "MT-32 control Blue Ridge, reverb MT-32 ROM");
    // A missing reverb ROM does not stop the MT-32 from being chosen; the note just says there is
    // none.
    EXPECT_TRUE(cm64::cm64_choose_model(front, imagesOf({mt32_control_rom(3), im.first}), model, message));
    EXPECT_STREQ(cm64::cm64_load_note(front), "MT-32 control v1.04, reverb none");

    EXPECT_TRUE(cm64::cm64_choose_model(front, imagesOf({cm32l_control_rom(), im.pcm, mt32_control_rom(0)}), model, message));
    EXPECT_EQ(model, cm64::kModelCm32l);
    EXPECT_STREQ(cm64::cm64_load_note(front), "CM-32L and MT-32 ROMs both found: CM-32L used");

    // These four files and the three wave ROMs make a complete CM-64, which leaves the note empty.
    std::vector<Bytes> full = {cm32l_control_rom(), im.pcm, cm32l_reverb_rom(), cm32p_program_rom()};
    for (int c = 0; c < 3; ++c)
        full.push_back(cm32p_wave_rom(c));
    EXPECT_TRUE(cm64::cm64_choose_model(front, imagesOf(full), model, message));
    EXPECT_EQ(model, cm64::kModelCm64);
    EXPECT_STREQ(cm64::cm64_load_note(front), "");
}

TEST_F(RomSetTest, AvailabilityWordNamesTheModel)
{
    EXPECT_STREQ(cm64::cm64_model_name(front), "CM-64");
    EXPECT_TRUE(cm64::cm64_is_cm64(front));
    EXPECT_FALSE(cm64::cm64_needs_reload(front));

    Bytes h0, h1;
    split_interleaved(mt32_control_rom(1), h0, h1);
    cm64::cm64_begin_scan(front);
    EXPECT_TRUE(cm64::cm64_scan_rom(front, "a", h0));
    EXPECT_TRUE(cm64::cm64_scan_rom(front, "b", h1));
    EXPECT_FALSE(cm64::cm64_scan_rom(front, "cm32l_control.rom", Bytes(100, 1))); // a row the table knows
    EXPECT_TRUE(cm64::cm64_scan_rom(front, "c", images().first));
    EXPECT_STREQ(cm64::cm64_model_name(front), "CM-64"); // until the scan ends
    cm64::cm64_end_scan(front);
    EXPECT_STREQ(cm64::cm64_model_name(front), "MT-32");
    EXPECT_FALSE(cm64::cm64_is_cm64(front));

    // The model number set here is compared with what the last scan allows: a CM-32L against an
    // available MT-32 asks for a reload, an MT-32 does not.
    cm64::cm64_set_model_number(front, cm64::kModelCm32l);
    EXPECT_STREQ(cm64::cm64_model_name(front), "CM-32L");
    EXPECT_TRUE(cm64::cm64_needs_reload(front));
    cm64::cm64_set_model_number(front, cm64::kModelMt32);
    EXPECT_FALSE(cm64::cm64_needs_reload(front));
    cm64::cm64_set_model_number(front, cm64::kModelCm32l);
    // The earlier result, MT-32, stands while this scan is open, so the reload is still asked for
    // until the scan ends.
    cm64::cm64_begin_scan(front); // an empty folder
    EXPECT_TRUE(cm64::cm64_needs_reload(front));
    cm64::cm64_end_scan(front);
    EXPECT_FALSE(cm64::cm64_needs_reload(front)); // nothing available: keep what is loaded
}

TEST_F(RomSetTest, CardTestKeepsRomImagesOut)
{
    EXPECT_FALSE(cm64::cm64_is_card(front, "x", cm32l_control_rom()));
    // One recognised half is enough to make the file a ROM image and not a card.
    EXPECT_FALSE(cm64::cm64_is_card(front, "x", join(images().first, images().garbage)));
    EXPECT_FALSE(cm64::cm64_is_card(front, "x", Bytes()));
    // A file the card list does not know is a card by its size.
    EXPECT_TRUE(cm64::cm64_is_card(front, "x", Bytes(524288, 3)));
    // 524,288 bytes is the largest size taken as a card; one byte more is refused.
    EXPECT_FALSE(cm64::cm64_is_card(front, "x", Bytes(524289, 3)));
}

TEST(RomSetBuiltIn, TheBuiltInTableKnowsNoImageButTheDocumentedNames)
{
    cm64::FrontState front;
    cm64::Cm64RomSet *set = cm64::cm64_romset_new(front);
    std::string verdict;
    for (KitFile &f : kit_files("cm64")) {
        Bytes copy = f.bytes;
        EXPECT_EQ(cm64::cm64_romset_add(front, set, "renamed.rom", copy, verdict), 0u) << f.name;
    }
    cm64::cm64_romset_free(set);
    const Images &im = images();
    Bytes h0, h1;
    split_interleaved(mt32_control_rom(4), h0, h1);
    const Bytes other(1000, 9);
    // file is a reference, and brace initialisation of an aggregate keeps a temporary bound to it
    // alive as long as the array. Names match in either letter case and with or without an
    // extension. "mt32_control_v1.04" matches in full, so its ".04" is not cut off as an
    // extension. A prefix, a second extension or "v1.4" for "v1.04" makes the name unknown.
    struct Case {
        const char *name;
        const Bytes &file;
        uint32_t bits;
    } cases[] = {
        {"cm32l_control.rom", cm32l_control_rom(), 1u << 0},
        {"CM32L_PCM.BIN", im.pcm, 1u << 1},
        {"cm32l_pcm_ic9", im.first, 1u << 18},
        {"cm32l_pcm_ic8.rom", im.second, 1u << 19},
        {"cm32l_pcm_ic9_low.rom", slice(im.first, 0, 262144), 1u << 16},
        {"cm32l_pcm_ic9_high.rom", slice(im.first, 262144, 262144), 1u << 17},
        {"cm32p_wave_ic20.rom", cm32p_wave_rom(2), 1u << 6},
        {"mt32_control_v1.04.rom", mt32_control_rom(3), 1u << 7},
        {"mt32_control_blueridge_odd.rom", h1, 1u << 29},
        {"mt32_reverb.rom", mt32_reverb_rom(), 1u << 9},
        {"mt32_control_v1.04", mt32_control_rom(3), 1u << 7},
        {"mt32_control_v1.4.rom", mt32_control_rom(3), 0},
        {"cm32l_control.rom.bak", other, 0},
        {"old_cm32l_control.rom", other, 0},
        {"cm32p_card.rom", other, 0},
    };
    for (const Case &c : cases) {
        set = cm64::cm64_romset_new(front);
        Bytes file = c.file;
        EXPECT_EQ(cm64::cm64_romset_add(front, set, c.name, file, verdict), c.bits) << c.name;
        EXPECT_EQ(verdict.find("(by name, not verified)") != std::string::npos, c.bits != 0) << verdict;
        EXPECT_EQ(cm64::cm64_scan_rom(front, c.name, c.file), c.bits != 0) << c.name;
        // other has 1,000 bytes, few enough for a card, so the name decides here: a documented ROM
        // name is kept out, and the rest pass by size.
        EXPECT_EQ(cm64::cm64_is_card(front, c.name, other), c.bits == 0) << c.name;
        cm64::cm64_romset_free(set);
    }
    // A file the model could not read counts for no model in the folder's scan either.
    EXPECT_FALSE(cm64::cm64_scan_rom(front, "cm32l_control.rom", Bytes(65535, 0)));
    EXPECT_FALSE(cm64::cm64_scan_rom(front, "cm32p_program.rom", Bytes(65536, 0)));
}

} // namespace

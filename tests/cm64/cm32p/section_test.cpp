/*
 * Exercises the sound generator and the firmware state, both alone and joined in a section built
 * from the test kit's ROM images. A register write comes with a time, and the generator renders
 * blocks of 32 samples to catch up with it; building a section loads the startup microprogram and
 * the tones of the parts. Other checks cover limits: a full write list, the voice count range and
 * a MIDI ring without room.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "modules/cm64/cm32p/data/wave_map.h"
#include "modules/cm64/cm32p/section.h"
#include "modules/cm64/cm32p/testkit/kit.h"

using namespace cm64;
namespace kit = cm64::cm32p_kit;

namespace {

TEST(Cm32pSoundGenerator, CatchUpGainAndWrites)
{
    Bytes wave(kCm32pWaveSpaceSize, 0xFF);
    Cm32pSoundGenerator g;
    cm32p_sound_generator_init(g, wave.data());
    // The catch-up threshold lies between these two times: a write at 124 renders nothing, one at
    // 125 renders the first block of 32.
    cm32p_apply_write(g, 124, {5, 0, 0}, 0);
    EXPECT_EQ(g.block_time, 0u);
    cm32p_apply_write(g, 125, {5, 0, 0}, 0);
    EXPECT_EQ(g.block_time, 32u);
    cm32p_apply_write(g, 0, {5, 0, 0}, 0); // in the past: no block
    EXPECT_EQ(g.block_time, 32u);

    // The value is a signed 24-bit number, so 0x800000 becomes 0x800000 - 0x1000000 = -8388608.
    // Address 40 lands in reg[8] of the engine picked by the last argument.
    cm32p_apply_write(g, 0, {1, 40, 0x800000}, 1);
    EXPECT_EQ(g.dsp[1].core.reg[8], -8388608);
    g.dsp[0].core.silence = 9;
    cm32p_apply_write(g, 0, {0, 13, 0x4C}, 0);
    EXPECT_EQ(g.dsp[0].core.flags, 0x4C);
    EXPECT_EQ(g.dsp[0].core.silence, 0u);
    cm32p_apply_write(g, 0, {0, 12, 0x33}, 0);
    EXPECT_EQ(g.dsp[0].core.flags, 0x4C);

    // Attenuation 255 from gain 1: the multiplier is 0 from the 1,105th step, the gain exactly
    // 0 from the 2,912th.
    g.masterGain = 1.0f;
    g.attenuation = 255;
    int firstZeroMultiplier = 0, firstZeroGain = 0;
    // In both results 0 means not found yet, and the cap of 4000 ends the search if the gain never
    // reaches 0.
    for (int step = 1; step <= 4000 && !firstZeroGain; ++step) {
        gainStep(g);
        if (!firstZeroMultiplier && gainMultiplier(g.masterGain) == 0.0f)
            firstZeroMultiplier = step;
        if (g.masterGain == 0.0f)
            firstZeroGain = step;
    }
    EXPECT_EQ(firstZeroMultiplier, 1105);
    EXPECT_EQ(firstZeroGain, 2912);

    // Reading 32 of 64 ahead leaves 32.
    float l[32], r[32];
    // Block time is still 32 here, so two blocks bring it to 96, and a read position of 32 leaves
    // 64 samples to read.
    while (g.block_time < 96)
        cm32p_render_block(g);
    g.read_position = 32;
    EXPECT_EQ(readOutput(g, l, r, 32), 32);
    EXPECT_EQ(readOutput(g, l, r, 32), 32);
    EXPECT_EQ(readOutput(g, l, r, 32), 0);
}

TEST(Cm32pSection, ResetLoadsTheStartupMicroprogram)
{
    kit::ProgramRom p = kit::default_program();
    // Each word carries its own index below set high bits, so a misplaced or unmasked word shows.
    // Word 5 is 0xFFC005, cut to 18 bits as 0x3C005.
    for (int k = 0; k < 256; ++k)
        p.microprogram[k] = 0xFFC000u | uint32_t(k);
    Cm32pSection s;
    ASSERT_TRUE(cm32p_section_build(s, kit::rom_images(p), nullptr, 0, kBuiltInCardProfile));
    const Cm32pSoundGenerator &g = *s.generator;
    for (const Cm32pDspEngine &e : g.dsp) {
        EXPECT_EQ(e.core.flags, 0x4C);
        EXPECT_EQ(e.core.word[5], 0x3C005u);  // bits 18-23 dropped
        // Words 28 and 92 do not keep the pattern, which would read 0x3C01C and 0x3C05C; startup
        // leaves other values there.
        EXPECT_EQ(e.core.word[28], 0xC408u);
        EXPECT_EQ(e.core.word[92], 0x408u);
        EXPECT_EQ(e.core.slotOffset[17], 5);
    }
    EXPECT_EQ(g.attenuation, 0);
    EXPECT_EQ(g.masterGain, 1.0f);
    EXPECT_EQ(g.block_time, 0u);
    EXPECT_EQ(s.firmware->controller[0].state, 1);
    EXPECT_EQ(s.firmware->controller[1].outputGain, 256);

    // A silent section renders zeros and keeps time.
    float l[32], r[32];
    for (int b = 0; b < 4; ++b) {
        cm32p_section_render(s, l, r, 32);
        for (int j = 0; j < 32; ++j)
            ASSERT_TRUE(l[j] == 0.0f && r[j] == 0.0f);
    }
    EXPECT_EQ(s.section_time, 128u);
    EXPECT_GE(g.block_time, 128u);

    // Wrong CM-32P images: the build fails and the section keeps what it had.
    Cm64RomImages bad = kit::rom_images();
    bad.slot[kSlotCm32pIc19].resize(1000);
    EXPECT_FALSE(cm32p_section_build(s, bad, nullptr, 0, kBuiltInCardProfile));
    EXPECT_TRUE(s.runtime != nullptr);
}

TEST(Cm32pFirmwareState, StartupListsParamWritesAndTones)
{
    Cm32pDspController c{};
    Cm32pWrite buf[300];
    EXPECT_EQ(cm32p_build_dsp_startup(c, buf, 300), 300);
    EXPECT_EQ(c.dropped, 0u);
    EXPECT_EQ(cm32p_build_dsp_startup(c, buf, 0), 0);
    EXPECT_EQ(c.dropped, 300u);

    // The value goes out as four nibbles, highest first, with bit 14 cleared: 0x4005 gives 0, 0,
    // 0, 5 and 0xC001 gives 8, 0, 0, 1.
    struct {
        uint32_t value;
        uint8_t nibbles[4];
    } cases[] = {{5, {0, 0, 0, 5}}, {0x4005, {0, 0, 0, 5}}, {0x1234, {1, 2, 3, 4}}, {0xC001, {8, 0, 0, 1}}};
    for (auto cs : cases) {
        Cm32pDspController d{};
        // Bits 18-23 and the low 14 bits are set, bits 14-17 clear. The first write must keep the
        // low part and drop the top one, or its value >> 14 would exceed a nibble.
        d.words[100] = 0xFC3FFFu;
        uint32_t overflow = 0;
        Cm32pWriteList list{buf, 300, &overflow, 0};
        cm32p_append_param_writes(list, d, 100, cs.value);
        ASSERT_EQ(list.count, 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(buf[k].kind, 2);
            EXPECT_EQ(buf[k].address, 100 + k);
            EXPECT_EQ(buf[k].value >> 14, cs.nibbles[k]) << cs.value;
        }
        EXPECT_EQ(buf[0].value & 0x3FFFu, 0x3FFFu);
    }

    // Tones: (0, 90) becomes (0, 85); a card tone without a card mutes and keeps the tone; an
    // all-FFh name is not blank; a name of spaces mutes.
    kit::ProgramRom p = kit::default_program();
    p.part[0][0] = 0, p.part[0][1] = 90;
    p.part[1][0] = 0, p.part[1][1] = 83;
    p.part[2][0] = 1, p.part[2][1] = 90;
    Cm64RomImages im = kit::rom_images(p);
    Bytes ic18(kCm32pChipSize, 0xFF);
    std::memset(&ic18[cm32pToneRecord(3)], ' ', 10);
    // Loading undoes the permutation, so the image is edited in linear order and permuted before
    // it goes into its slot.
    im.slot[kSlotCm32pIc18] = kit::permute_dump(ic18);
    p.part[3][1] = 3;
    im.slot[kSlotCm32pProgram] = kit::program_rom(p);
    Cm32pSection s;
    ASSERT_TRUE(cm32p_section_build(s, im, nullptr, 0, kBuiltInCardProfile));
    const Cm32pFirmwareState &fw = *s.firmware;
    EXPECT_EQ(fw.parts[0].toneNumber, 85);
    EXPECT_EQ(fw.parts[0].muted, 0);
    EXPECT_EQ(fw.parts[1].toneNumber, 83);
    EXPECT_EQ(fw.parts[2].muted, 1);
    EXPECT_EQ(fw.parts[2].toneGroup, 0);
    EXPECT_EQ(fw.parts[3].muted, 1);
}

TEST(Cm32pFirmwareState, VoiceCountAndMidiRing)
{
    Cm32pSection s;
    ASSERT_TRUE(cm32p_section_build(s, kit::rom_images(), nullptr, 0, kBuiltInCardProfile));
    Cm32pFirmwareState &fw = *s.firmware;
    struct {
        int32_t count;
        uint32_t limit;
    } counts[] = {{31, 31}, {20, 31}, {32, 32}, {80, 64}, {40, 40}};
    // The limit is held between 31 and 64: 20 is raised to 31 and 80 lowered to 64.
    for (auto c : counts) {
        cm32p_set_voice_count(fw, c.count, 0);
        EXPECT_EQ(fw.voiceLimit, c.limit) << c.count;
    }

    Cm32pMidiRing ring;
    cm32p_midi_ring_init(ring, 8);
    EXPECT_EQ(ring.entries.size(), 5u);
    // One-byte messages use up the 5 entries after 5 of the 8 data bytes, so the sixth is refused
    // and counted. The second ring runs out of bytes instead: one message takes 3 of its 4, so
    // another 3 do not fit.
    const uint8_t one = 0xF8;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(writeMidiRing(ring, &one, 1, uint64_t(i)));
    EXPECT_FALSE(writeMidiRing(ring, &one, 1, 9)); // entries full, data left
    EXPECT_EQ(ring.dropped, 1u);
    Cm32pMidiRing small;
    cm32p_midi_ring_init(small, 4);
    const uint8_t msg[3] = {0x90, 60, 100};
    EXPECT_TRUE(writeMidiRing(small, msg, 3, 0));
    EXPECT_FALSE(writeMidiRing(small, msg, 3, 0)); // data full
}

} // namespace

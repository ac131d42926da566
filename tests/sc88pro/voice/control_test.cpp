// The control layer: partial choice, allocation and stealing, polyphony, the controller
// matrix, assign modes, mono mode, exclusive groups, pedals, envelopes and the user data.
#include <gtest/gtest.h>

#include "tests/sc88pro/fixtures.h"

namespace {

using namespace sc88test;

struct Layer : ::testing::Test {
    std::unique_ptr<gs88::Engine> e = audibleEngine();
    gs88::ControlLayer &L() { return e->layer(); }
    int notesOn(int key) const
    {
        int n = 0;
        for (const gs88::NoteSlot &s : e->layer().notes)
            n += s.inUse && s.key == key;
        return n;
    }
    int sounding() const
    {
        int n = 0;
        for (const gs88::PartialState &s : e->layer().partials)
            n += s.state == 2;
        return n;
    }
};

TEST(Sc88proSendWord, BothFormatsMeet)
{
    // Control layer: bus | level << 6. Generator: level in bits 0-9, bus in bits 16-21.
    EXPECT_EQ(gs88::generatorSendWord(uint16_t(10 | 1023 << 6)), 1023u | 10u << 16);
    EXPECT_EQ(gs88::generatorSendWord(uint16_t(53 | 1 << 6)), 1u | 53u << 16);
    EXPECT_EQ(gs88::generatorSendWord(0), 0u);
}

TEST_F(Layer, OneOfTwoPartialsByTheRandomBit)
{
    uint32_t x = 0x2545F491;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const int bit = (x >> 9) & 1;
    e->handleProgramChange(0, sc88kit::kProgramTwoSines, 0);
    e->handleNoteOn(0, 60, 100, 0);
    const gs88::NoteSlot &n = L().notes[0];
    ASSERT_TRUE(n.inUse);
    EXPECT_EQ(n.partialCount, 1);
    // Bit 1 drops partial 2, bit 0 drops partial 1.
    EXPECT_EQ(n.partials[bit ? 0 : 1] != 255, true);
    EXPECT_EQ(n.partials[bit ? 1 : 0], 255);
}

TEST_F(Layer, StealingPrefersReleasedPartials)
{
    for (int k = 0; k < 64; ++k)
        e->handleNoteOn(0, 20 + k, 100, 0);
    render(*e, 256);
    EXPECT_EQ(sounding(), 64);
    e->handleNoteOff(0, 30, 0);
    e->handleNoteOff(0, 31, 0);
    e->handleNoteOn(0, 100, 100, 0);
    e->handleNoteOn(0, 101, 100, 0);
    EXPECT_EQ(notesOn(30) + notesOn(31), 0); // the released notes went first
    EXPECT_EQ(notesOn(20), 1);
    e->handleNoteOn(0, 102, 100, 0);
    EXPECT_EQ(notesOn(20), 0); // then the oldest sounding one
    EXPECT_EQ(notesOn(21), 1);
    render(*e, 512);
    EXPECT_EQ(notesOn(102), 1);
}

TEST_F(Layer, PolyphonyLimits)
{
    for (int k = 0; k < 40; ++k)
        e->handleNoteOn(0, 20 + k, 100, 0);
    render(*e, 256);
    e->setPolyphony(32);
    EXPECT_EQ(L().polyphony(), 32);
    for (int k = 0; k < 10; ++k)
        e->handleNoteOn(0, 80 + k, 100, 0);
    for (const gs88::NoteSlot &n : L().notes) {
        if (!n.inUse || n.key < 80)
            continue;
        for (uint8_t p : n.partials) {
            if (p != 255) {
                EXPECT_LT(p, 32);
            }
        }
    }
    render(*e, 256);
    EXPECT_GE(e->generator().activeCount(), 40);
    e->setPolyphony(20);
    EXPECT_EQ(L().polyphony(), 32); // clamped to 32 at least
    e->setPolyphony(200);
    EXPECT_EQ(L().polyphony(), 128);
}

TEST_F(Layer, ControllerMatrix)
{
    gs88::PartRecord &P = L().parts[1];
    e->handlePitchBend(0, 0, 0);
    e->handleNoteOn(0, 60, 100, 0);
    render(*e, 256);
    // Bend 0 with bend depth 66: ((2 x -32768) >> 8) x 65046 >> 16 = -255.
    EXPECT_EQ(P.destination[gs88::kDstPitch], -255);
    e->handlePitchBend(0, 0x2000, 0);
    render(*e, 256);
    EXPECT_EQ(P.destination[gs88::kDstPitch], 0);
    // Modulation to the LFO1 pitch depth: 127 x 10 >> 2.
    e->handleControlChange(0, 1, 127, 0);
    render(*e, 256);
    EXPECT_EQ(P.destination[gs88::kDstLfo1Pitch], (127 * 10) >> 2);
}

TEST_F(Layer, AssignModesAndExclusiveGroups)
{
    // Limited-multi (the default mode 1): the first repeat marks the note, the second ends it.
    e->handleNoteOn(0, 60, 100, 0);
    e->handleNoteOn(0, 60, 100, 0);
    EXPECT_EQ(notesOn(60), 2);
    e->handleNoteOn(0, 60, 100, 0);
    EXPECT_EQ(notesOn(60), 2);
    // Single mode: a repeat ends the sounding note at once.
    send(*e, dataSet(0x401214, {0}));
    e->handleNoteOn(1, 61, 100, 0);
    e->handleNoteOn(1, 61, 100, 0);
    EXPECT_EQ(notesOn(61), 1);
    // Drum keys 42, 44, 46 share group 1: each cuts the others, not itself.
    e->handleNoteOn(9, 42, 100, 0);
    e->handleNoteOn(9, 36, 100, 0);
    e->handleNoteOn(9, 44, 100, 0);
    EXPECT_EQ(notesOn(42), 0);
    EXPECT_EQ(notesOn(36), 1); // group 0 cuts nothing
    EXPECT_EQ(notesOn(44), 1);
}

TEST_F(Layer, MonoModeReturnsToTheHeldKey)
{
    e->handleControlChange(0, 126, 1, 0);
    e->handleNoteOn(0, 60, 100, 0);
    e->handleNoteOn(0, 64, 40, 0);
    EXPECT_EQ(notesOn(60), 0);
    EXPECT_EQ(notesOn(64), 1);
    e->handleNoteOff(0, 64, 0);
    EXPECT_EQ(notesOn(60), 1);
    for (const gs88::NoteSlot &n : L().notes) {
        if (n.inUse && n.key == 60) {
            EXPECT_EQ(n.velocity, 40);
        }
    }
}

TEST_F(Layer, DamperHoldsTheRelease)
{
    e->handleControlChange(0, 64, 127, 0);
    e->handleNoteOn(0, 60, 100, 0);
    render(*e, 512);
    e->handleNoteOff(0, 60, 0);
    render(*e, 32000);
    EXPECT_EQ(sounding(), 1); // held by the pedal
    e->handleControlChange(0, 64, 0, 0);
    render(*e, 32000);
    EXPECT_EQ(sounding(), 0);
    EXPECT_EQ(L().activeVoiceCount(), 0);
}

TEST_F(Layer, TvaStartsAtLevelOneWithoutAttack)
{
    // The kit's tones have first TVA time 0: the envelope starts in stage 1 at level 1.
    e->handleNoteOn(0, 69, 100, 0);
    const gs88::PartialState &S = L().partials[63];
    ASSERT_EQ(S.state, 2);
    EXPECT_EQ(S.image.envelope.initial, uint32_t(e->tables().attenuation(0)) << 1);
    EXPECT_EQ(S.tva.stage, 1);
}

TEST_F(Layer, TwoToneCombination)
{
    e->handleProgramChange(0, sc88kit::kProgramCombination, 0);
    const gs88::EnginePart &E = e->part(1);
    ASSERT_EQ(E.comboActive, 1);
    EXPECT_EQ(L().parts[1].toneAddress, sc88kit::kSineTone); // the base sub-tone
    // Fewer than 4 ticks after the first held note: still the base tone.
    e->handleNoteOn(0, 60, 100, 0);
    render(*e, 256 * 2);
    e->handleNoteOn(0, 62, 100, 0);
    EXPECT_EQ(L().parts[1].toneAddress, sc88kit::kSineTone);
    // 4 ticks or more after it: the switched tone.
    render(*e, 256 * 3);
    e->handleNoteOn(0, 64, 100, 0);
    EXPECT_EQ(L().parts[1].toneAddress, sc88kit::kLfoTone);
    EXPECT_EQ(E.switchedActive, 1);
    // All held notes released: back to the base tone.
    for (int k : {60, 62, 64})
        e->handleNoteOff(0, k, 0);
    EXPECT_EQ(L().parts[1].toneAddress, sc88kit::kSineTone);
    EXPECT_EQ(E.switchedActive, 0);
}

TEST_F(Layer, PortamentoGlides)
{
    e->handleControlChange(0, 65, 127, 0);
    e->handleControlChange(0, 5, 64, 0);
    e->handleNoteOn(0, 60, 100, 0);
    e->handleNoteOn(0, 72, 100, 0);
    int glide = -1;
    for (int n = 0; n < 128; ++n)
        if (L().notes[n].inUse && L().notes[n].key == 72)
            glide = n;
    ASSERT_GE(glide, 0);
    EXPECT_EQ(L().notes[glide].gliding, 1);
    EXPECT_EQ(L().notes[glide].currentKey, 60);
    render(*e, 256 * 10);
    EXPECT_GT(L().notes[glide].currentKey, 60);
    render(*e, 32000);
    EXPECT_EQ(L().notes[glide].gliding, 0);
    EXPECT_EQ(L().notes[glide].currentKey, 72);
    // Portamento time 0 with the switch on: no glide.
    e->handleControlChange(0, 5, 0, 0);
    e->handleNoteOn(0, 50, 100, 0);
    for (const gs88::NoteSlot &n : L().notes) {
        if (n.inUse && n.key == 50) {
            EXPECT_EQ(n.gliding, 0);
            EXPECT_EQ(n.currentKey, 50);
        }
    }
}

TEST_F(Layer, OneShotDrumEndsItself)
{
    e->handleNoteOn(9, 38, 100, 0);
    render(*e, 256);
    EXPECT_EQ(L().activeVoiceCount(), 1);
    render(*e, 16000); // the one-shot wave ends after 0.1 s and its partial is freed
    EXPECT_EQ(L().activeVoiceCount(), 0);
    for (const gs88::NoteSlot &n : L().notes)
        EXPECT_EQ(n.inUse, 0);
}

TEST_F(Layer, UserToneMapsAndDrumSets)
{
    // Bank 64 plays tone map 2 with no modification; bank 65 plays tone map 1.
    e->handleControlChange(0, 0, 64, 0);
    e->handleProgramChange(0, 1, 0);
    gs88::PartRecord &P = L().parts[1];
    EXPECT_EQ(P.toneValid, 1);
    EXPECT_EQ(P.toneAddress, sc88kit::kLfoTone);
    EXPECT_EQ(e->part(1).lastMap, 3);
    for (uint8_t b : P.toneModifyB)
        EXPECT_EQ(b, 64);
    // A drum part on program 65 plays user drum set 1, a copy of the standard set of map 1.
    e->handleProgramChange(9, 65, 0);
    EXPECT_EQ(e->drumMap(0).userDrumSet, 1);
    EXPECT_EQ(e->drumMap(0).keys[36].instrument, 0x0400);
    // Writes: a clamped name character, a bulk write cut at the area's end, an ignored address.
    send(*e, dataSet(0x210000, {20}));
    EXPECT_EQ(e->userData()[2 * gs88::kUserToneMapSize + 11 * 128], ' ');
    send(*e, dataSet(0x281000, std::vector<uint8_t>(1500, 9)));
    EXPECT_EQ(e->userData()[gs88::kUserToneMapSize + gs88::kUserToneMapSize - 1], 9);
    EXPECT_EQ(e->userData()[2 * gs88::kUserToneMapSize], 0); // user drum set 0 untouched
    send(*e, dataSet(0x200B05, {3}));
    EXPECT_TRUE(e->userDataChanged());
    render(*e, 1);
    EXPECT_FALSE(e->userDataChanged()); // published at the end of the render call
    uint8_t snapshot[gs88::kUserDataSize];
    e->takeUserData(snapshot);
    EXPECT_EQ(snapshot[gs88::kUserToneMapSize + 5], 9);
}

TEST_F(Layer, CopyIntoUserToneMap)
{
    // Part 3 on bank 64 program 9 of map 2 plays user tone map 0 entry 9; copying it to entry 7
    // keeps the entry's own source.
    send(*e, dataSet(0x200109, {0}));  // entry 9: source bank 0
    send(*e, dataSet(0x200209, {2}));  // entry 9: source program 2
    send(*e, dataSet(0x404301, {2}));  // part 3: default tone map 2
    e->handleControlChange(2, 0, 64, 0);
    e->handleProgramChange(2, 9, 0);
    send(*e, dataSet(0x0C2010, {3, 7}));
    const uint8_t *map = e->userData();
    EXPECT_EQ(map[7], 2);
    EXPECT_EQ(map[128 + 7], 0);
    EXPECT_EQ(map[256 + 7], 2);
}

} // namespace

// MIDI channel messages and GS system exclusive: the parameter map as tables of cases.
#include <gtest/gtest.h>

#include "tests/sc88pro/fixtures.h"

namespace {

using namespace sc88test;

struct Rig {
    std::unique_ptr<gs88::Engine> e = audibleEngine();
    gs88::EnginePart &E(int p) { return e->part(p); }
    gs88::PartRecord &C(int p) { return e->layer().parts[p]; }
    void cc(int channel, int c, int v) { e->handleControlChange(channel, c, v, 0); }
};

struct Gs : ::testing::Test, Rig {};

TEST_F(Gs, PowerOnDefaults)
{
    for (int number = 1; number <= 16; ++number) {
        const int p = part(number);
        EXPECT_EQ(E(p).channel, number - 1) << number; // part 10 on channel 10
        EXPECT_EQ(E(p).receive[gs88::kRxNrpn], 0) << number; // NRPN receive off at power-on
        EXPECT_EQ(E(p).drumMap, number == 10 ? 1 : 0);
    }
    EXPECT_EQ(e->layer().ports[16], 1);
    EXPECT_EQ(C(1).reverbSend, 40);
    EXPECT_EQ(C(1).controllerDepth[gs88::kSrcBend][gs88::kDstPitch], 66);
}

TEST_F(Gs, ChecksumAndDeviceId)
{
    // GS reset: address + data + checksum = 0 mod 128; 40 00 7F 00 has checksum 41h.
    std::vector<uint8_t> reset = dataSet(0x40007F, {0x00});
    EXPECT_EQ(reset[9], 0x41);
    C(1).level = 12;
    std::vector<uint8_t> bad = reset;
    bad[9] = 0x42;
    send(*e, bad);
    EXPECT_EQ(C(1).level, 12);
    EXPECT_EQ(e->panel().lastStatusPosted(), 2);
    send(*e, reset);
    EXPECT_EQ(C(1).level, 100);
    EXPECT_EQ(E(1).receive[gs88::kRxNrpn], 1); // a GS reset turns NRPN receive on
    // The device ID is not checked.
    send(*e, dataSet(0x401119, {77}, 0x7F));
    EXPECT_EQ(C(1).level, 77);
}

TEST_F(Gs, GmSystemOnAndOff)
{
    const std::vector<uint8_t> on = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, off = {0xF0, 0x7E, 0x10, 0x09, 0x02, 0xF7};
    send(*e, on);
    for (int p = 0; p < 32; ++p) {
        EXPECT_EQ(E(p).receive[gs88::kRxNrpn], 0);
        EXPECT_EQ(E(p).msbIgnore, 1);
    }
    send(*e, off);
    for (int p = 0; p < 32; ++p) {
        EXPECT_EQ(E(p).receive[gs88::kRxNrpn], 1);
        EXPECT_EQ(E(p).msbIgnore, 0);
    }
    send(*e, {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x55, 0xF7});
    EXPECT_EQ(e->layer().system[0].masterVolume, 0x55);
}

TEST_F(Gs, ParameterMap)
{
    struct Case {
        uint32_t address;
        std::vector<uint8_t> data;
        std::function<int(Rig &)> read;
        int expected;
    };
    const std::vector<Case> cases = {
        {0x400004, {90}, [](Rig &g) { return int(g.e->layer().system[0].masterVolume); }, 90},
        {0x400005, {20}, [](Rig &g) { return int(g.e->layer().system[0].masterKeyShift); }, 40},
        {0x400006, {0}, [](Rig &g) { return int(g.e->layer().system[0].masterPan); }, 1},
        {0x400000, {0, 4, 0}, [](Rig &g) { return int(g.e->layer().system[0].masterTune); }, 0x0400},
        {0x400000, {0, 0, 0, 1}, [](Rig &g) { return int(g.e->layer().system[0].masterTune); }, 0x0018},
        {0x401102, {30}, [](Rig &g) { return int(g.E(1).channel); }, 16},
        {0x401116, {100}, [](Rig &g) { return int(g.C(1).keyShift); }, 88},
        {0x401117, {0, 4}, [](Rig &g) { return int(g.C(1).pitchOffsetFine); }, 8},
        {0x401119, {55}, [](Rig &g) { return int(g.C(1).level); }, 55},
        {0x40111C, {0}, [](Rig &g) { return int(g.C(1).pan); }, 0},
        {0x40111F, {120}, [](Rig &g) { return int(g.E(1).assign1Number); }, 95},
        {0x401121, {33}, [](Rig &g) { return int(g.C(1).chorusSend); }, 33},
        {0x40112C, {44}, [](Rig &g) { return int(g.C(1).delaySend); }, 44},
        {0x40112A, {0x50, 0x10}, [](Rig &g) { return int(g.C(1).fineTune); }, 0x50 << 7 | 0x10},
        {0x401140, {70}, [](Rig &g) { return int(g.C(1).scaleTuning[0]); }, 70},
        {0x401160, {1}, [](Rig &g) { return int(g.C(1).scaleTuning[0]); }, 0x80 | 64},
        {0x401114, {9}, [](Rig &g) { return int(g.C(1).mode & 3); }, 2},
        {0x402100, {100}, [](Rig &g) { return int(g.C(1).controllerDepth[gs88::kSrcModulation][gs88::kDstPitch]); }, 88},
        {0x402110, {20}, [](Rig &g) { return int(g.C(1).controllerDepth[gs88::kSrcBend][gs88::kDstPitch]); }, 64},
        {0x402104, {30}, [](Rig &g) { return int(g.C(1).controllerDepth[gs88::kSrcModulation][gs88::kDstLfo1Pitch]); }, 30},
        {0x404101, {2}, [](Rig &g) { return int(g.E(1).defaultMap); }, 2},
        {0x404101, {4}, [](Rig &g) { return int(g.E(1).defaultMap); }, 3},
        {0x404121, {2}, [](Rig &g) { return int(g.C(1).select); }, 2},
        {0x404130, {70}, [](Rig &g) { return int(g.C(1).toneModifyB[0]); }, 70},
        {0x410225, {99}, [](Rig &g) { return int(g.e->drumMap(0).level[0x25]); }, 99},
        {0x411225, {98}, [](Rig &g) { return int(g.e->drumMap(1).level[0x25]); }, 98},
        {0x410600, {0}, [](Rig &g) { return int(g.e->drumMap(0).flags[0] & 8); }, 8},
        {0x410000, {20}, [](Rig &g) { return int(g.e->drumMap(0).name[0]); }, ' '},
        // Single-module mode: 50 addresses below mm 10h are ignored, 50 1p reach block B.
        {0x500004, {10}, [](Rig &g) { return int(g.e->layer().system[1].masterVolume); }, 127},
        {0x501102, {0}, [](Rig &g) { return int(g.E(17).channel); }, 0},
    };
    for (const Case &c : cases) {
        auto g = std::make_unique<Rig>();
        send(*g->e, dataSet(c.address, c.data));
        EXPECT_EQ(c.read(*g), c.expected) << std::hex << c.address;
    }
}

TEST_F(Gs, DataWalks)
{
    // 40 11 01 alone is not addressable; 40 11 00 with three bytes goes on to 40 11 02.
    send(*e, dataSet(0x401101, {5}));
    EXPECT_EQ(E(1).currentProgram, 0);
    send(*e, dataSet(0x401100, {0, 2, 5}));
    EXPECT_EQ(E(1).currentProgram, 2);
    EXPECT_EQ(E(1).channel, 5);
    // A long data set stops at the end of the 128-byte page.
    send(*e, dataSet(0x401160, std::vector<uint8_t>(200, 1)));
    EXPECT_EQ(C(1).scaleTuning[11], 0x80 | 64);
    // The drum part: bank 0 then a drum program change; bank 1 only sets the bank.
    send(*e, dataSet(0x401000, {0, 5}));
    EXPECT_EQ(E(0).bankMsb, 0);
    EXPECT_EQ(e->panel().lastStatusPosted(), 1); // the kit has no drum set 5
    send(*e, dataSet(0x401000, {1, 5}));
    EXPECT_EQ(E(0).bankMsb, 1);
}

TEST_F(Gs, PortsAndChannels)
{
    // Block B's part 10 listens on port B until 00 01 10 moves it to port A.
    e->handleNoteOn(9, 40, 100, 0);
    sc88test::render(*e, 256);
    const int before = e->layer().activeVoiceCount();
    EXPECT_EQ(before, 1);
    send(*e, dataSet(0x000110, {0}));
    EXPECT_EQ(e->layer().ports[16], 0);
    e->handleNoteOn(9, 41, 100, 0);
    sc88test::render(*e, 256);
    EXPECT_EQ(e->layer().activeVoiceCount(), before + 2);
    // Two parts on one channel both play; channel 16 is off.
    send(*e, dataSet(0x401202, {0}));
    e->handleNoteOn(0, 60, 100, 0);
    sc88test::render(*e, 256);
    EXPECT_EQ(e->layer().activeVoiceCount(), before + 4);
    send(*e, dataSet(0x401102, {16}));
    send(*e, dataSet(0x401202, {16}));
    e->handleNoteOn(0, 62, 100, 0);
    sc88test::render(*e, 256);
    EXPECT_EQ(e->layer().activeVoiceCount(), before + 4);
}

TEST_F(Gs, ModuleMode)
{
    send(*e, dataSet(0x00007F, {1}));
    EXPECT_EQ(e->layer().twoPort, 1);
    EXPECT_EQ(e->panel().lastStatusPosted(), 4);
    EXPECT_EQ(e->effects().coefficients().mode, 1);
    send(*e, dataSet(0x00007F, {0}));
    EXPECT_EQ(e->layer().twoPort, 0);
    EXPECT_EQ(e->panel().lastStatusPosted(), 3);
}

TEST_F(Gs, Rpn)
{
    struct Case {
        int lsb, value;
        std::function<int(Rig &)> read;
        int expected;
    };
    auto bend = [](Rig &g) { return int(g.C(1).controllerDepth[gs88::kSrcBend][gs88::kDstPitch]); };
    auto coarse = [](Rig &g) { return int(g.C(1).coarseTune); };
    const std::vector<Case> cases = {{0, 30, bend, 88}, {0, 24, bend, 88}, {0, 12, bend, 76}, {0, 0, bend, 64},
                                     {2, 20, coarse, -24}, {2, 64, coarse, 0}, {2, 100, coarse, 24},
                                     {2, 40, coarse, -24}, {2, 88, coarse, 24}};
    for (const Case &c : cases) {
        cc(0, 101, 0);
        cc(0, 100, c.lsb);
        cc(0, 6, c.value);
        EXPECT_EQ(c.read(*this), c.expected) << c.lsb << " " << c.value;
    }
    // A data entry LSB with RPN 0/0 changes nothing; fine tune takes both halves.
    cc(0, 101, 0);
    cc(0, 100, 0);
    cc(0, 6, 12);
    cc(0, 38, 5);
    EXPECT_EQ(bend(*this), 76);
    cc(0, 100, 1);
    cc(0, 6, 0x41);
    cc(0, 38, 0x02);
    EXPECT_EQ(C(1).fineTune, 0x41 << 7 | 0x02);
    // NRPN after a GS reset: vibrato rate through 01 08.
    send(*e, dataSet(0x40007F, {0}));
    cc(0, 99, 0x01);
    cc(0, 98, 0x08);
    cc(0, 6, 90);
    EXPECT_EQ(C(1).toneModifyA[gs88::kVibratoRate], 90);
}

TEST_F(Gs, ControllersAndModeMessages)
{
    cc(0, 10, 0);
    EXPECT_EQ(C(1).pan, 1);
    cc(0, 7, 50);
    cc(0, 11, 60);
    cc(0, 121, 1); // ignored
    EXPECT_EQ(C(1).expression, 60);
    cc(0, 121, 0);
    EXPECT_EQ(C(1).expression, 127);
    EXPECT_EQ(C(1).level, 50);
    EXPECT_EQ(C(1).pan, 1);
    cc(0, 126, 17); // ignored
    EXPECT_EQ(C(1).mono, 0);
    cc(0, 126, 1);
    EXPECT_EQ(C(1).mono, 1);
    cc(0, 127, 0);
    EXPECT_EQ(C(1).mono, 0);
    // Controller 84 serves one note.
    cc(0, 84, 50);
    EXPECT_EQ(E(1).portamentoKey, 50);
    e->handleNoteOn(0, 60, 100, 0);
    EXPECT_EQ(E(1).portamentoKey, 255);
    const int p = e->layer().notes[0].inUse ? 0 : -1;
    ASSERT_EQ(p, 0);
    EXPECT_EQ(e->layer().notes[0].portamentoSource, 50);
    e->handleNoteOn(0, 62, 100, 0);
    EXPECT_EQ(e->layer().notes[1].portamentoSource, 62);
}

TEST_F(Gs, ProgramChangeWithoutTone)
{
    e->handleProgramChange(0, 9, 0); // no tone: the part keeps its tone (keep-tone is on)
    EXPECT_EQ(e->panel().lastStatusPosted(), 0);
    EXPECT_EQ(C(1).toneValid, 1);
    EXPECT_EQ(E(1).currentProgram, 0);
    e->handleNoteOn(0, 69, 100, 0);
    EXPECT_EQ(e->layer().notes[0].inUse, 1);
    send(*e, dataSet(0x401125, {0}));
    e->handleProgramChange(0, 9, 0);
    EXPECT_EQ(C(1).toneValid, 0);
    EXPECT_EQ(E(1).currentProgram, 9);
}

TEST_F(Gs, DrumKeysAndNoteOff)
{
    // Key 36 receives note off in the kit; clearing its flag makes the note ignore note off.
    e->handleNoteOn(9, 36, 100, 0);
    EXPECT_FALSE(E(0).noteOffIgnore.test(36));
    send(*e, dataSet(0x410724, {0}));
    e->handleNoteOn(9, 36, 100, 0);
    EXPECT_TRUE(E(0).noteOffIgnore.test(36));
    // NRPN drum pitch works from the set's own play key.
    send(*e, dataSet(0x40007F, {0}));
    cc(9, 99, 0x18);
    cc(9, 98, 36);
    cc(9, 6, 64 + 5);
    EXPECT_EQ(e->drumMap(0).pitch[36], 36 + 5);
}

} // namespace

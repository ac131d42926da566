#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "modules/cm64/cm32p/data/wave_map.h"
#include "modules/cm64/cm32p/firmware/routines.h"
#include "modules/cm64/cm32p/section.h"
#include "modules/cm64/cm32p/testkit/kit.h"

using namespace cm64;
namespace kit = cm64::cm32p_kit;

namespace {

// A CM-32P section driven as the CM-64 front drives it: messages into the timed ring, then one
// 32-sample block at a time.
struct Rig {
    Cm32pSection s;
    std::vector<float> left, right;
    explicit Rig(const kit::ProgramRom &p = kit::default_program(), int voices = 32) : Rig(kit::rom_images(p), voices)
    {
    }
    explicit Rig(const Cm64RomImages &images, int voices = 32)
    {
        EXPECT_TRUE(cm32p_section_build(s, images, nullptr, 0, kBuiltInCardProfile));
        cm32p_set_voice_count(*s.firmware, voices, 125 * s.generator->block_time);
    }
    Cm32pFirmwareState &fw() { return *s.firmware; }
    void send(std::initializer_list<uint8_t> bytes, uint64_t offset = 0)
    {
        std::vector<uint8_t> b(bytes);
        cm32p_section_deliver(s, b.data(), b.size(), offset);
    }
    void run(int blocks)
    {
        float l[32], r[32];
        for (int i = 0; i < blocks; ++i) {
            cm32p_section_render(s, l, r, 32);
            left.insert(left.end(), l, l + 32);
            right.insert(right.end(), r, r + 32);
        }
    }
};

// Frequency from the zero crossings of samples [from, to).
double crossingHz(const std::vector<float> &x, size_t from, size_t to)
{
    size_t first = 0, last = 0, count = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((x[i - 1] < 0) != (x[i] < 0) && x[i - 1] < 0) {
            if (count == 0)
                first = i;
            last = i;
            ++count;
        }
    return count < 2 ? 0.0 : (count - 1) * 32000.0 / double(last - first);
}

TEST(Cm32pFirmware, KitToneSoundsAtItsPitch)
{
    for (int note : {69, 72}) {
        Rig rig;
        rig.send({uint8_t(0x90 | kit::kPart1Channel), uint8_t(note), 100});
        rig.run(600);
        const double expect = kit::kSineRootHz * std::pow(2.0, (note - kit::kSineRootKey) / 12.0);
        EXPECT_NEAR(crossingHz(rig.left, 3200, rig.left.size()), expect, expect * 0.005) << note;
        EXPECT_NEAR(crossingHz(rig.right, 3200, rig.right.size()), expect, expect * 0.005) << note;
        float peak = 0;
        for (float v : rig.left)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 1000.0f);
        EXPECT_LT(peak, 32767.0f);
    }
}

TEST(Cm32pFirmware, TwoVoiceTonesTakePartneredVoices)
{
    // Tone 0 with structure 1 (blocks 1 and 0) and 2 (block 0 twice, detuned apart).
    struct {
        uint8_t structure;
        int blocks[2];
        int detune[2];
    } cases[] = {{1, {1, 0}, {0, 0}}, {2, {0, 0}, {-1, 1}}};
    for (const auto &c : cases) {
        Bytes ic18 = kit::wave_linear(0);
        ic18[cm32pToneRecord(0) + 10] = c.structure;
        Cm64RomImages images = kit::rom_images();
        images.slot[kSlotCm32pIc18] = kit::permute_dump(ic18);
        Rig rig(images);
        Cm32pFirmwareState &fw = rig.fw();
        rig.send({uint8_t(0x90 | kit::kPart1Channel), 69, 100});
        rig.run(600);
        ASSERT_EQ(__builtin_popcountll(fw.active_set), 2) << int(c.structure);
        ASSERT_EQ(fw.parts[0].voiceCount, 2);
        const int first = fw.parts[0].voices[0], second = fw.parts[0].voices[1];
        EXPECT_EQ(fw.voice[first].partner, second);
        EXPECT_EQ(fw.voice[second].partner, first);
        EXPECT_EQ(fw.voice[first].block, c.blocks[0]);
        EXPECT_EQ(fw.voice[second].block, c.blocks[1]);
        EXPECT_EQ(fw.voice[first].detuneSign, c.detune[0]);
        EXPECT_EQ(fw.voice[second].detuneSign, c.detune[1]);
        EXPECT_NEAR(crossingHz(rig.left, 3200, rig.left.size()), kit::kSineRootHz, kit::kSineRootHz * 0.01);
    }
}

TEST(Cm32pFirmware, CardTonesNeedTheCard)
{
    // Program 64 selects card tone 0: silent without a card, the card's sine with it.
    const Bytes card = kit::card_dump();
    for (bool withCard : {false, true}) {
        Cm32pSection s;
        ASSERT_TRUE(cm32p_section_build(s, kit::rom_images(), withCard ? card.data() : nullptr,
                                        withCard ? card.size() : 0, kit::card_profile()));
        cm32p_set_voice_count(*s.firmware, 32, 0);
        EXPECT_EQ(s.roms->card_present, withCard ? 1 : 0);
        const uint8_t program[2] = {uint8_t(0xC0 | kit::kPart1Channel), 64};
        const uint8_t note[3] = {uint8_t(0x90 | kit::kPart1Channel), 69, 100};
        cm32p_section_deliver(s, program, 2, 0);
        cm32p_section_deliver(s, note, 3, 40);
        std::vector<float> left;
        float l[32], r[32];
        for (int b = 0; b < 400; ++b) {
            cm32p_section_render(s, l, r, 32);
            left.insert(left.end(), l, l + 32);
        }
        EXPECT_EQ(s.firmware->parts[0].muted, withCard ? 0 : 1);
        if (withCard)
            EXPECT_NEAR(crossingHz(left, 3200, left.size()), kit::kSineRootHz, kit::kSineRootHz * 0.005);
        else
            EXPECT_EQ(s.firmware->active_set, 0u);
    }
}

TEST(Cm32pFirmware, SerialLineTiming)
{
    Cm32pMidiRing ring;
    cm32p_midi_ring_init(ring, 65536);
    const uint8_t on[3] = {0x90, 60, 100}, again[3] = {0x90, 61, 100};
    writeMidiRing(ring, on, 3, 0);
    writeMidiRing(ring, again, 3, 0);
    uint64_t t;
    uint8_t b;
    std::vector<uint64_t> times;
    std::vector<uint8_t> bytes;
    while (cm32p_next_serial_byte(ring, 1000, t, b)) {
        times.push_back(t);
        bytes.push_back(b);
    }
    // Three bytes at 10, 20, 30; the second message right behind, its status byte dropped.
    ASSERT_EQ(times.size(), 5u);
    EXPECT_EQ(times[0], 10u);
    EXPECT_EQ(times[1], 20u);
    EXPECT_EQ(times[2], 30u);
    EXPECT_TRUE(times[3] - times[2] == 10 || times[3] - times[2] == 11);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x90, 60, 100, 61, 100}));
    // Nothing arrives before its limit.
    writeMidiRing(ring, on, 3, 500);
    EXPECT_FALSE(cm32p_next_serial_byte(ring, 500, t, b));
    EXPECT_TRUE(cm32p_next_serial_byte(ring, 1000, t, b));
    EXPECT_GE(t, 500u);
}

TEST(Cm32pFirmware, SystemExclusiveMessages)
{
    Rig rig;
    Cm32pFirmwareState &fw = rig.fw();
    uint8_t parts;
    struct {
        std::vector<uint8_t> msg;
        uint32_t result;
    } cases[] = {
        {{0xF0, 0x41, 0x10, 0x16, 0x12, 0x50, 0x00, 0x04, 0x0C, 0x20, 0xF7}, 3},
        {{0xF0, 0x41, 0x10, 0x16, 0x12, 0x51, 0x00, 0x00, 0x0C, 0x23, 0xF7}, 0}, // 51 00 00: ignored
        {{0xF0, 0x41, 0x10, 0x16, 0x12, 0x50, 0x00, 0x04, 0x0C, 0x21, 0xF7}, 0}, // bad sum
        {{0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x01, 0xF7}, 8},
        {{0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x01, 0xF7}, 8},
        {{0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0xF7}, 0},
        {{0xF0, 0x41, 0x10, 0x16, 0x11, 0x50, 0x00, 0x04, 0x0C, 0x20, 0xF7}, 0}, // not a write
        {{0xF0, 0x41, 0x10, 0x16, 0x12, 0x52, 0x00, 0x0A, 0x0F, 0x15, 0xF7}, 4},
    };
    for (auto &c : cases)
        EXPECT_EQ(cm32p_parse_sysex(fw, c.msg.data(), uint32_t(c.msg.size()), parts), c.result);
    fw.part[0][4] = 2;
    fw.system[10] = 10;
    fw.memoryChanged = 0;

    // Through the serial line and the run loop.
    rig.send({0xF0, 0x41, 0x10, 0x16, 0x12, 0x50, 0x00, 0x04, 0x24, 0x08, 0xF7});
    rig.run(40);
    EXPECT_EQ(fw.part[0][4], 12); // 24 limited to the part maximum
    rig.send({0xF0, 0x41, 0x10, 0x16, 0x12, 0x52, 0x00, 0x0A, 0x0F, 0x15, 0xF7});
    rig.run(40);
    EXPECT_EQ(fw.system[10], 15);
    EXPECT_EQ(fw.parts[0].reserve, fw.system[4] < 31 ? fw.system[4] : 31);
    for (int p = 1; p < 6; ++p)
        EXPECT_EQ(fw.parts[p].reserve, 0);
    // Reset all reloads the part records; the changed system area too.
    rig.send({0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x01, 0xF7});
    rig.run(40);
    EXPECT_EQ(fw.part[0][4], 2);
    EXPECT_EQ(fw.system[10], 10);
    EXPECT_EQ(fw.parts[1].reserve, fw.system[5]);
}

TEST(Cm32pFirmware, ChannelMessages)
{
    Rig rig;
    Cm32pFirmwareState &fw = rig.fw();
    const uint8_t ch = kit::kPart1Channel;
    // Registered parameter 0 with value 24 sets the bend range to 12; pitch bend; volume.
    rig.send({uint8_t(0xB0 | ch), 101, 0, 100, 0, 6, 24});
    rig.send({uint8_t(0xE0 | ch), 0x00, 0x60}, 20);
    rig.send({uint8_t(0xB0 | ch), 7, 64}, 40);
    rig.run(30);
    EXPECT_EQ(fw.part[0][4], 12);
    EXPECT_EQ(fw.parts[0].bend, 0x60 * 128);
    EXPECT_EQ(fw.part[0][20], 64 * 100 / 127);
    rig.send({uint8_t(0xC0 | ch), 1});
    rig.run(60);
    EXPECT_EQ(fw.part[0][1], 1);
    EXPECT_EQ(fw.parts[0].toneNumber, 1);
    // A program change with a later one for its channel already buffered is dropped.
    Cm32pClock &clock = rig.s.runtime->clock;
    const uint8_t buffered[] = {uint8_t(0xC0 | ch), 1};
    fw.runningStatus = uint8_t(0xC0 | ch);
    fw.data1 = 0;
    for (uint8_t b : buffered) {
        fw.input[fw.input_write] = b;
        fw.input_write = uint16_t(fw.input_write + 1);
    }
    cm32p_program_change(fw, clock);
    EXPECT_EQ(fw.part[0][1], 1);
    fw.input_read = fw.input_write;
    fw.runningStatus = uint8_t(0xC0 | ch);
    fw.data1 = 0;
    cm32p_program_change(fw, clock);
    EXPECT_EQ(fw.part[0][1], 0);
    fw.runningStatus = 0;
    // Velocity 0 is a note-off.
    rig.send({uint8_t(0x90 | ch), 60, 100});
    rig.run(20);
    ASSERT_EQ(__builtin_popcountll(fw.active_set), 1);
    const int v = __builtin_ctzll(fw.active_set);
    rig.send({uint8_t(0x90 | ch), 60, 0});
    rig.run(4);
    EXPECT_TRUE(fw.voice[v].state == 5 || fw.voice[v].offPending);
}

TEST(Cm32pFirmware, EnvelopeStatesAndRelease)
{
    Rig rig;
    Cm32pFirmwareState &fw = rig.fw();
    // Part 2 plays tone 1, whose envelope decays in steps to a lower sustain.
    rig.send({uint8_t(0x90 | (kit::kPart1Channel + 1)), 69, 100});
    std::vector<int> states;
    int v = -1;
    for (int b = 0; b < 400; ++b) {
        rig.run(1);
        if (v < 0 && fw.active_set)
            v = __builtin_ctzll(fw.active_set);
        if (v >= 0 && (states.empty() || states.back() != fw.voice[v].state))
            states.push_back(fw.voice[v].state);
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4}));
    rig.send({uint8_t(0x80 | (kit::kPart1Channel + 1)), 69, 0});
    for (int b = 0; b < 400; ++b) {
        rig.run(1);
        if (states.back() != fw.voice[v].state)
            states.push_back(fw.voice[v].state);
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(fw.active_set, 0u);
}

TEST(Cm32pFirmware, ReleaseTakesItsTime)
{
    // Tone 1 holds at target byte 200 (velocity level 100 through curve 0, part byte 9 = 0, so
    // the sustain parameter 100 gives level table 200). The release starts from that level's
    // index 200 with target 200 - 16 and rate 319 - o, o = ((speed 127 x key follow 83) >> 7)
    // - ((15 x (255 - 100)) >> 7) + part byte 11 = 82 - 18 + 71 = 135: rate byte 184. Each
    // release event then lowers the target by 16 and adds 8 to the rate byte while the target
    // is 97 or more; from 88 the voice falls to 0 at rate 144 and is freed.
    kit::ProgramRom p = kit::default_program();
    p.part[1][11] = 71;
    Rig rig(p);
    Cm32pFirmwareState &fw = rig.fw();
    const uint8_t ch = uint8_t(kit::kPart1Channel + 1);
    rig.send({uint8_t(0x90 | ch), 69, 100});
    rig.run(400);
    ASSERT_NE(fw.active_set, 0u);
    const int v = __builtin_ctzll(fw.active_set);
    ASSERT_EQ(fw.voice[v].state, 4);
    ASSERT_EQ(fw.voice[v].envTarget, 200);

    // Levels and steps per sample of target and rate bytes.
    auto level = [](int t) { return int64_t((uint32_t(16 + t % 16) << (t / 16 + 6)) & ~0x1FFFu); };
    auto step = [](int r) { return int64_t(16 - (r - 128) % 8) << (14 - (r - 128) / 8); };
    const std::pair<int, int> segments[] = {{184, 184}, {168, 192}, {152, 200}, {136, 208}, {120, 216},
                                            {104, 224}, {88, 232},  {0, 144}};
    int64_t expected = 0;
    int from = 200;
    for (auto [target, rate] : segments) {
        expected += (level(from) - level(target) + step(rate) - 1) / step(rate);
        from = target;
    }
    ASSERT_EQ(expected, 7 * 1536 + 1);

    rig.send({uint8_t(0x80 | ch), 69, 0});
    std::vector<std::pair<int, int>> seen;
    int64_t start = -1, end = -1;
    for (int b = 0; b < 1000 && end < 0; ++b) {
        rig.run(1);
        const Cm32pVoiceState &s = fw.voice[v];
        if (s.state == 5 && start < 0)
            start = b;
        if (s.state == 5 && (seen.empty() || seen.back().first != s.envTarget))
            seen.push_back({s.envTarget, s.envRate});
        if (start >= 0 && s.state == 0)
            end = b;
    }
    const std::vector<std::pair<int, int>> chain(std::begin(segments), std::end(segments));
    EXPECT_EQ(seen, chain);
    ASSERT_GE(end, 0);
    // Observed a block at a time, each event answered after the block it falls in.
    const int64_t took = 32 * (end - start);
    EXPECT_GE(took, expected - 32);
    EXPECT_LE(took, expected + 8 * 64);
}

TEST(Cm32pFirmware, ReverbControllerLoadsAndFadesIn)
{
    Rig rig;
    Cm32pFirmwareState &fw = rig.fw();
    Cm32pDspController c = fw.controller[0];
    c.state = 1;
    c.outputGain = 8;
    Cm32pWrite out[193];
    std::vector<int> states;
    int fadeRuns = 0;
    for (int run = 0; run < 400 && !(states.size() > 1 && c.state == 0); ++run) {
        if (states.empty() || states.back() != c.state)
            states.push_back(c.state);
        if (c.state == 5)
            ++fadeRuns;
        const int32_t n = cm32p_run_controller(fw, c, out, 193);
        EXPECT_LE(n, 193);
        ++c.tickCount;
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(c.state, 0);
    EXPECT_EQ(fadeRuns, 32);
    EXPECT_EQ(c.fadeIn, 320);
    EXPECT_EQ(c.dropped, 0u);
    // A reverb time change fades out, reloads and fades in again in the running section.
    rig.send({0xF0, 0x41, 0x10, 0x16, 0x12, 0x52, 0x00, 0x02, 0x05, 0x27, 0xF7});
    rig.run(40);
    EXPECT_NE(fw.controller[0].state, 0);
    rig.run(800);
    EXPECT_EQ(fw.controller[0].state, 0);
    EXPECT_EQ(fw.controller[0].lastTime, 5);
}

TEST(Cm32pFirmware, VoiceCountAndAllocation)
{
    Rig rig(kit::default_program(), 31);
    Cm32pFirmwareState &fw = rig.fw();
    // With the limit 31, voice 0 is never used.
    for (int k = 0; k < 40; ++k)
        rig.send({uint8_t(0x90 | kit::kPart1Channel), uint8_t(40 + k), 100}, uint64_t(k % 30));
    rig.run(200);
    EXPECT_FALSE(fw.active_set & 1);
    EXPECT_LE(__builtin_popcountll(fw.active_set), 31);
    // 32 after 31 frees every voice; 32 again does nothing.
    cm32p_set_voice_count(fw, 32, rig.s.runtime->clock.time);
    EXPECT_EQ(fw.active_set, 0u);
    EXPECT_EQ(fw.voiceLimit, 32u);
    rig.send({uint8_t(0x90 | kit::kPart1Channel), 60, 100});
    rig.run(20);
    const uint64_t active = fw.active_set;
    EXPECT_NE(active, 0u);
    cm32p_set_voice_count(fw, 32, rig.s.runtime->clock.time);
    EXPECT_EQ(fw.active_set, active);
}

TEST(Cm32pFirmware, BurstOfNoteOnsKeepsTheGeneratorWithinItsRing)
{
    // Many parts on one channel, each cutting its previous note of the same key and stealing:
    // the waits must not push the generator a ring's length ahead of the front.
    kit::ProgramRom p = kit::default_program();
    for (int i = 0; i < 6; ++i)
        p.system[10 + i] = kit::kPart1Channel;
    Rig rig(p);
    for (int b = 0; b < 300; ++b) {
        for (int k = 0; k < 8; ++k)
            rig.send({uint8_t(0x90 | kit::kPart1Channel), uint8_t(60 + (k + b) % 5), 127}, uint64_t(k * 4));
        rig.run(1);
        ASSERT_LE(rig.s.generator->block_time - rig.s.generator->read_position, uint64_t(kCm32pRingSize));
    }
    rig.run(2000);
    EXPECT_EQ(rig.s.section_time, 2300u * 32);

    // A firmware clock far ahead of the front (a long run of waits) renders no further than
    // the ring holds; the front then reads the rendered samples in order.
    Rig far;
    far.send({uint8_t(0x90 | kit::kPart1Channel), 69, 100});
    far.run(20);
    Cm32pRuntime &rt = *far.s.runtime;
    rt.clock.time += uint64_t(60000) * kUnitsPerSample;
    cm32p_sync(rt, rt.clock, kSyncFull);
    const Cm32pSoundGenerator &g = *far.s.generator;
    EXPECT_LE(g.block_time - g.read_position, uint64_t(kCm32pRingSize));
    far.run(700);
    EXPECT_GT(crossingHz(far.left, 20 * 32, far.left.size()), 0.0);
}

TEST(Cm32pFirmware, AFullInputBufferLosesWhatTheLineBringsAndWhatItHolds)
{
    Rig rig;
    Cm32pFirmwareState &fw = rig.fw();
    Cm32pRuntime &rt = *rig.s.runtime;
    const uint8_t on = uint8_t(0x90 | kit::kPart1Channel);
    auto sounds = [&](uint8_t key) {
        for (int v = 0; v < kCm32pVoices; ++v)
            if ((fw.active_set >> v & 1) && fw.voice[v].key == key && fw.voice[v].state >= 1 && fw.voice[v].state <= 4)
                return true;
        return false;
    };
    rig.send({on, 69, 100});
    rig.run(20);
    ASSERT_TRUE(sounds(69));
    // A firmware so far behind that its input buffer is full (65,535 bytes held): the bytes the
    // line brings (two, under running status) are lost and counted.
    fw.input_read = uint16_t(fw.input_write + 1);
    rig.send({on, 71, 100});
    rt.clock.time += 64 * kUnitsPerSample;
    cm32p_sync(rt, rt.clock, kSyncFull);
    EXPECT_EQ(fw.refused, 2u);
    // The byte handler then releases every voice and discards what the buffer holds.
    rig.run(40);
    EXPECT_EQ(fw.refused, 2u + 65535u);
    EXPECT_EQ(fw.input_read, fw.input_write);
    EXPECT_FALSE(sounds(69));
    EXPECT_FALSE(sounds(71));
    // Later input is taken again (with its status byte: the firmware's running status is gone).
    rig.send({uint8_t(on + 1), 72, 100});
    rig.run(20);
    EXPECT_TRUE(sounds(72));
    EXPECT_EQ(fw.refused, 2u + 65535u);
}

TEST(Cm32pFirmware, PitchIsSignedAndClamped)
{
    Rig rig;
    Cm32pFirmwareState &fw = rig.fw();
    Cm32pClock &clock = rig.s.runtime->clock;
    const uint16_t lowest = rom16(fw, cm32p_rom::kPitchBase), highest = rom16(fw, cm32p_rom::kPitchBase + 2 * 19);
    struct {
        int32_t pitch;
        uint16_t reg;
    } cases[] = {{-1, lowest}, {-3000, lowest}, {0, lowest}, {4868, uint16_t(highest + 4 * rom16(fw, cm32p_rom::kPitchSlope + 38) / 4096)},
                 {30000, uint16_t(highest + 4 * rom16(fw, cm32p_rom::kPitchSlope + 38) / 4096)}, {3072, 0x4000}};
    for (auto c : cases) {
        cm32p_write_pitch(fw, clock, 5, c.pitch);
        EXPECT_EQ(rig.s.generator->voices[0].pitch[5], c.reg) << c.pitch;
    }
}

TEST(Cm32pFirmware, IdleSectionFastForwards)
{
    Rig rig;
    rig.run(2000);
    // With nothing to do the firmware clock stays within one idle pass (and timer charges)
    // of the section's time.
    const uint64_t target = rig.s.section_time * kUnitsPerSample;
    EXPECT_GE(rig.s.runtime->clock.time, target);
    EXPECT_LT(rig.s.runtime->clock.time, target + 2658 + 4 * 109);
    EXPECT_GE(rig.s.generator->block_time, rig.s.section_time);
}

TEST(Cm32pFirmware, ActiveSensingTimesOut)
{
    Rig rig;
    Cm32pFirmwareState &fw = rig.fw();
    rig.send({uint8_t(0x90 | kit::kPart1Channel), 64, 100});
    rig.send({0xFE}, 10);
    rig.run(100);
    ASSERT_NE(fw.active_set, 0u);
    const int v = __builtin_ctzll(fw.active_set);
    // 41 double ticks of 20,058 units: about 0.41 s; the voice is released then.
    rig.run(300);
    EXPECT_TRUE(fw.voice[v].state == 4 || fw.voice[v].state == 1 || fw.voice[v].state == 2);
    rig.run(200);
    EXPECT_TRUE(fw.voice[v].state == 5 || fw.voice[v].state == 0);
}

} // namespace

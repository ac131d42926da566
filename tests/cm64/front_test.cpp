#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "modules/cm64/channel_display.h"
#include "modules/cm64/cm32p/testkit/kit.h"
#include "tests/cm64/section_fixture.h"
#include "tests/support/midi_storm.h"

namespace {

using namespace cm64;

class FrontTest : public KitProfileTest {
protected:
    // The kit's files for a model, 'patch' applied to each (by file name); 'card' the card chosen.
    bool load(const std::string &model, std::string &message, int dropWave = -1,
                     modules::CardFile card = modules::CardFile(),
                     const std::function<void(kit::KitFile &)> &patch = nullptr)
    {
        Cm64RomSet *set = cm64_romset_new(front);
        for (kit::KitFile &f : kit::kit_files(model)) {
            if (dropWave >= 0 && f.name == "cm32p_wave_ic19.rom")
                f.bytes.resize(size_t(dropWave));
            if (patch)
                patch(f);
            std::string verdict;
            cm64_romset_add(front, set, f.name.c_str(), f.bytes, verdict);
        }
        message.clear();
        return cm64_create(front, set, card, message);
    }
    static modules::CardFile cardOf(const std::string &name, Bytes bytes, const std::string &problem = "")
    {
        modules::CardFile card;
        card.name = name;
        card.bytes = std::move(bytes);
        card.problem = problem;
        return card;
    }
    // Renders frames at 48 kHz through the render entry.
    std::vector<int16_t> render(uint32_t frames)
    {
        std::vector<int16_t> out(size_t(frames) * 2);
        for (uint32_t at = 0; at < frames; at += 96)
            cm64_render(front, out.data() + 2 * at, int32_t(std::min<uint32_t>(96, frames - at)));
        return out;
    }
    int32_t send(std::vector<uint8_t> m) { return cm64_midi_in(front, m.data(), int32_t(m.size())); }
};

TEST_F(FrontTest, CreateKeepsTheFirstInstanceAndUnloadClears)
{
    std::string message;
    ASSERT_TRUE(load("cm32l", message)) << message;
    EXPECT_EQ(cm64_model_number(front), kModelCm32l);
    Cm64Instance *first = cm64_instance(front);
    ASSERT_TRUE(load("mt32", message));
    EXPECT_EQ(cm64_instance(front), first);
    modules::CardFile none;
    EXPECT_FALSE(cm64_rebuild_with_card(front, none, message)); // a CM-32L ignores cards
    EXPECT_EQ(cm64_instance(front), first);
    cm64_unload(front);
    EXPECT_FALSE(cm64_is_loaded(front));
    EXPECT_EQ(cm64_model_number(front), 0);
    cm64_unload(front); // without an instance: still fine
    ASSERT_TRUE(load("mt32", message)) << message;
    EXPECT_EQ(cm64_model_number(front), kModelMt32);
    EXPECT_STREQ(cm64_load_note(front), "MT-32 control v1.07, reverb MT-32 ROM");
}

TEST_F(FrontTest, CM64BuildAndItsFailures)
{
    std::string message;
    ASSERT_TRUE(load("cm64", message)) << message;
    EXPECT_EQ(cm64_model_number(front), kModelCm64);
    Cm64Instance *first = cm64_instance(front);
    modules::CardFile big = cardOf("big.rom", Bytes(524289, 1));
    EXPECT_TRUE(cm64_rebuild_with_card(front, big, message)); // a card it cannot take: wave ROMs only
    EXPECT_NE(cm64_instance(front), first);
    EXPECT_EQ(cm64_instance(front)->cm32p->roms->card_present, 0);
    cm64_unload(front);
    // A CM-32P wave ROM of the wrong size (recognised by a profile that knows it) fails the
    // whole CM-64.
    RomProfile odd = kit::kit_profile();
    Bytes shortWave = kit::cm32p_wave_rom(1);
    shortWave.resize(1000);
    odd.entries[7].digest = sha256_digest(shortWave.data(), shortWave.size());
    cm64_use_rom_profile(front, &odd);
    EXPECT_FALSE(load("cm64", message, 1000));
    EXPECT_EQ(message, "CM-32P wave ROM ic19 \"cm32p_wave_ic19.rom\" refused: 1,000 bytes; it must have 524,288");
    EXPECT_FALSE(cm64_is_loaded(front));
    // Renamed, the kit's files match no row of the built-in table.
    cm64_use_rom_profile(front, nullptr);
    EXPECT_FALSE(load("cm64", message, -1, modules::CardFile(), [](kit::KitFile &f) { f.name = "renamed " + f.name; }));
    EXPECT_EQ(message, kNoRomsMessage);
}

// What a load that fell back or refused a part leaves in the status: the model the user gets and
// what was refused. A set recognised by digest with nothing refused says nothing.
TEST_F(FrontTest, FallbacksSayWhatWasRefused)
{
    cm32p_use_card_profile(front, &cm32p_kit::card_profile());
    struct Case {
        const char *what;
        const char *model;
        modules::CardFile card;
        const char *spoilt; // a file changed so that its digest is not the known one
        int32_t built;
        const char *status;
    } cases[] = {
        {"kit", "cm64", {}, nullptr, kModelCm64, ""},
        {"kit card", "cm64", cardOf("cm32p_card.rom", cm32p_kit::card_dump()), nullptr, kModelCm64, ""},
        {"bad CM-32P wave ROM", "cm64", {}, "cm32p_wave_ic18.rom", kModelCm32l,
         "CM-32L ready: CM-32P wave ROM ic18 \"cm32p_wave_ic18.rom\" refused: its SHA-256 is not that of the known "
         "image"},
        {"bad reverb ROM of a CM-64", "cm64", {}, "cm32l_reverb.rom", kModelCm32l,
         "CM-32L ready: CM-32L reverb ROM \"cm32l_reverb.rom\" refused: its SHA-256 is not that of the known image; "
         "no reverb"},
        {"bad reverb ROM", "cm32l", {}, "cm32l_reverb.rom", kModelCm32l,
         "CM-32L ready: CM-32L reverb ROM \"cm32l_reverb.rom\" refused: its SHA-256 is not that of the known image; "
         "no reverb"},
        {"bad MT-32 reverb ROM", "mt32", {}, "mt32_reverb.rom", kModelMt32,
         "MT-32 ready: MT-32 reverb ROM \"mt32_reverb.rom\" refused: its SHA-256 is not that of the known image; "
         "no reverb"},
        {"card too large", "cm64", cardOf("big.rom", Bytes(524289, 1)), nullptr, kModelCm64,
         "CM-64 ready: PCM card \"big.rom\" not used (larger than 524,288 bytes)"},
        {"card unreadable", "cm64", cardOf("gone.rom", Bytes(), "cannot be read"), nullptr, kModelCm64,
         "CM-64 ready: PCM card \"gone.rom\" not used (cannot be read)"},
        {"card is a ROM", "cm64", cardOf("ic19.rom", kit::cm32l_reverb_rom()), nullptr, kModelCm64,
         "CM-64 ready: PCM card \"ic19.rom\" not used (a ROM image, not a card)"},
        {"unknown card", "cm64", cardOf("other.rom", Bytes(131072, 0x11)), nullptr, kModelCm64,
         "CM-64 ready: PCM card not verified (taken by size)"},
    };
    for (Case &c : cases) {
        std::string message;
        auto spoil = [&](kit::KitFile &f) {
            if (c.spoilt && f.name == c.spoilt)
                f.bytes[100] ^= 0xFF;
        };
        ASSERT_TRUE(load(c.model, message, -1, c.card, spoil)) << c.what;
        EXPECT_EQ(cm64_model_number(front), c.built) << c.what;
        EXPECT_EQ(message, c.status) << c.what;
        cm64_unload(front);
    }
    cm32p_use_card_profile(front, nullptr);
}

// The built-in table knows no image: the kit loads by its file names, every later check (the
// MT-32 version, the card) passes for exactly those files, and the status says so.
TEST_F(FrontTest, KitTakenByNameLoadsUnverified)
{
    cm64_use_rom_profile(front, nullptr);
    std::string message;
    ASSERT_TRUE(load("cm64", message, -1, cardOf("cm32p_card.rom", cm32p_kit::card_dump()))) << message;
    EXPECT_EQ(cm64_model_number(front), kModelCm64);
    EXPECT_EQ(message, "CM-64 ready: dumps not verified (taken by file name); PCM card not verified (taken by size)");
    EXPECT_EQ(cm64_instance(front)->cm32p->roms->card_present, 1);
    modules::CardFile none;
    ASSERT_TRUE(cm64_rebuild_with_card(front, none, message));
    EXPECT_EQ(message, "CM-64 ready: dumps not verified (taken by file name)");
    EXPECT_EQ(cm64_instance(front)->cm32p->roms->card_present, 0);
    cm64_unload(front);

    // The MT-32 control ROM as two interleaved halves under their names: joined, they complete
    // the version's row, so the version choice finds it.
    Cm64RomSet *set = cm64_romset_new(front);
    Bytes h0, h1, pcm = kit::cm32l_pcm_rom();
    kit::split_interleaved(kit::mt32_control_rom(2), h0, h1);
    pcm.resize(524288);
    std::string verdict;
    EXPECT_EQ(cm64_romset_add(front, set, "MT32_CONTROL_V1.05_EVEN.ROM", h0, verdict), 1u << 24);
    EXPECT_EQ(verdict, "MT-32 control ROM v1.05, even bytes (by name, not verified)");
    cm64_romset_add(front, set, "mt32_control_v1.05_odd.bin", h1, verdict);
    cm64_romset_add(front, set, "cm32l_pcm_ic9.rom", pcm, verdict);
    Bytes other(4096, 1);
    EXPECT_EQ(cm64_romset_add(front, set, "readme.txt", other, verdict), 0u);
    EXPECT_EQ(verdict, "PCM card the settings can choose (by size, not verified)");
    modules::CardFile card;
    ASSERT_TRUE(cm64_create(front, set, card, message)) << message;
    EXPECT_EQ(cm64_model_number(front), kModelMt32);
    EXPECT_STREQ(cm64_load_note(front), "MT-32 control v1.05, reverb none");
    EXPECT_EQ(message, "MT-32 ready: dumps not verified (taken by file name); no reverb (MT-32 reverb ROM not found)");
}

TEST_F(FrontTest, QueueRefusesThe4097thMessageUntilBlocksRun)
{
    std::string message;
    ASSERT_TRUE(load("cm32l", message));
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(send({0xB1, 1, uint8_t(i & 0x7F)}), 3) << i;
    EXPECT_EQ(send({0xB1, 1, 5}), 0); // refused: the host offers it again after rendering
    render(96 * 4);
    EXPECT_EQ(send({0xB1, 1, 5}), 3);
}

TEST_F(FrontTest, SysexRewriteAndDeliveryTime)
{
    std::string message;
    ASSERT_TRUE(load("cm32l", message));
    for (size_t n : {9, 10, 300, 301}) {
        std::vector<uint8_t> m(n, 0);
        m[0] = 0xF0;
        m[1] = 0x41;
        m[2] = 0x10;
        m[3] = 0x16;
        m[4] = 0x42;
        m[n - 1] = 0xF7;
        send(m);
        Cm64Instance &inst = *cm64_instance(front);
        ASSERT_FALSE(inst.pending.empty());
        const PendingMidi &e = inst.pending.back();
        EXPECT_EQ(inst.midi[e.data_offset + 4], n >= 10 && n <= 300 ? 0x12 : 0x42) << n;
    }
    render(96);
    // Messages received before a render call are timed 64 samples after its first frame.
    Cm64Instance &inst = *cm64_instance(front);
    EXPECT_EQ(inst.cm32l->latest_event, 64u);
}

TEST_F(FrontTest, PlaysAtTheMasterTuneAndFallsSilent)
{
    std::string message;
    ASSERT_TRUE(load("cm32l", message));
    send({0x91, 69, 100});
    std::vector<int16_t> out = render(48000 / 2);
    // Zero crossings of the left channel over the held note.
    int crossings = 0;
    size_t first = 0, last = 0;
    bool differ = false;
    for (size_t i = 4800; i < out.size() / 2; ++i) {
        differ = differ || out[2 * i] != out[2 * i + 1];
        if (out[2 * (i - 1)] < 0 && out[2 * i] >= 0) {
            if (!crossings)
                first = i;
            last = i;
            ++crossings;
        }
    }
    EXPECT_TRUE(differ);
    double f0 = 48000.0 * (crossings - 1) / double(last - first);
    EXPECT_NEAR(f0, 441.89, 441.89 * 0.003);
    send({0x81, 69, 0});
    render(48000 * 3);
    std::vector<int16_t> tail = render(4800);
    for (int16_t v : tail)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(cm64_instance(front)->cm32l->firmware->state->pool.free_count, 32u);
    EXPECT_EQ(cm64_instance(front)->silent, 1);
}

TEST_F(FrontTest, IdleSkipGivesTheSameOutputAsRenderingSilence)
{
    // The same traffic with and without the idle skip: the skip may only replace silent blocks.
    std::vector<std::vector<int16_t>> runs;
    for (bool skip : {true, false}) {
        std::string message;
        ASSERT_TRUE(load("cm32l", message));
        cm64_instance(front)->cm32l->runtime->idle_skip = skip;
        std::vector<int16_t> all;
        for (int step = 0; step < 40; ++step) {
            if (step == 10)
                send({0x91, 60, 100});
            if (step == 14)
                send({0x81, 60, 0});
            std::vector<int16_t> part = render(4800);
            all.insert(all.end(), part.begin(), part.end());
        }
        runs.push_back(all);
        cm64_unload(front);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// The firmware models take their input at its own pace: true once both have taken all of it.
bool inputTaken(const Cm64Instance &inst)
{
    const Cm32lRuntime &l = *inst.cm32l->runtime;
    const Cm32pFirmwareState &p = *inst.cm32p->firmware;
    return inst.timed.empty() && l.serial.entriesHeld == 0 && l.parser.count == 0 && !l.wait.active &&
           inst.cm32p->midi->entryCount == 0 && p.input_read == p.input_write;
}

TEST_F(FrontTest, BothSectionsPlayAHoldPedalStormLateAndLoseNothing)
{
    std::string message;
    ASSERT_TRUE(load("cm64", message)) << message;
    // Parts 1-3 of the CM-32L (channels 2-4) and parts 1-2 of the CM-32P (channels 11-12), the
    // damper down: far more notes than either firmware can start as they come, a pair every
    // 1.92 ms. The front takes every message as it arrives.
    uint64_t frames = 0;
    for (const testsupport::WireMessage &m : testsupport::hold_pedal_storm(1500, {1, 2, 3, 10, 11})) {
        for (; frames + 96 <= m.us * 48 / 1000; frames += 96)
            render(96);
        ASSERT_EQ(send(m.bytes), int32_t(m.bytes.size())) << m.us;
    }
    // 100 ms after the last message both firmware models are still working off their input:
    // the notes they could not start in time sound late.
    render(4800);
    const Cm64Instance &inst = *cm64_instance(front);
    const Cm32lRuntime &l = *inst.cm32l->runtime;
    const Cm32pFirmwareState &p = *inst.cm32p->firmware;
    EXPECT_GT(l.parser.count, 0u);
    EXPECT_NE(p.input_read, p.input_write);
    for (int i = 0; i < 300 && !inputTaken(inst); ++i)
        render(4800);
    ASSERT_TRUE(inputTaken(inst));
    // Their receive buffers held it all: nothing was refused or dropped on the way.
    EXPECT_EQ(l.parser.refused, 0u);
    EXPECT_EQ(l.parser.errors, 0u);
    EXPECT_EQ(l.serial.dropped, 0u);
    EXPECT_EQ(p.refused, 0u);
    EXPECT_EQ(inst.cm32p->midi->dropped, 0u);
    // Every note ends.
    render(48000 * 4);
    EXPECT_EQ(inst.cm32l->firmware->state->pool.free_count, 32u);
    EXPECT_EQ(p.active_set, 0u);
}

TEST_F(FrontTest, AFloodFasterThanTheWireWaitsWithTheHostAndLosesNothing)
{
    std::string message;
    ASSERT_TRUE(load("cm64", message)) << message;
    const Cm64Instance &inst = *cm64_instance(front);
    // Note pairs for CM-32L part 1, 64 messages between render calls, some 30 times what the
    // wire carries (both sections' lines carry them): once the serial lines hold more than the
    // message leaves room for, the front hands messages back to be offered again.
    const uint32_t total = 24000;
    uint32_t sent = 0, handedBack = 0;
    while (sent < total) {
        for (int i = 0; i < 64 && sent < total; ++i) {
            const uint8_t key = uint8_t(40 + sent / 2 % 40);
            if (send({uint8_t(sent % 2 ? 0x81 : 0x91), key, uint8_t(sent % 2 ? 0 : 100)}) == 0) {
                ++handedBack;
                break;
            }
            ++sent;
        }
        render(96);
    }
    EXPECT_GT(handedBack, 0u);
    for (int i = 0; i < 400 && !inputTaken(inst); ++i)
        render(4800);
    const Cm32lRuntime &l = *inst.cm32l->runtime;
    ASSERT_TRUE(inputTaken(inst));
    EXPECT_EQ(l.serial.dropped, 0u);
    EXPECT_EQ(inst.cm32p->midi->dropped, 0u);
    EXPECT_EQ(l.parser.refused, 0u);
    EXPECT_EQ(inst.cm32p->firmware->refused, 0u);
    render(48000 * 2);
    EXPECT_EQ(inst.cm32l->firmware->state->pool.free_count, 32u);
    EXPECT_EQ(inst.cm32p->firmware->active_set, 0u);
}

// 64-note chords at the wire's pace for CM-32L parts 1-5 and for CM-32P parts 1-6, twice the
// partials and voices: the last note on of each section sounds once the firmware has caught up,
// however late it could start it.
TEST_F(FrontTest, NoNoteOnOfDenseChordsAtWireRateIsLost)
{
    std::string message;
    ASSERT_TRUE(load("cm64", message)) << message;
    const Cm64Instance &inst = *cm64_instance(front);
    const Cm32lState &l = *inst.cm32l->firmware->state;
    const Cm32pFirmwareState &p = *inst.cm32p->firmware;
    auto cm32lSounds = [&](uint8_t channel, uint8_t key) {
        const uint32_t part = channel - 1u;
        for (uint8_t n = l.parts[part].first_note; n != kEnd && n < 64; n = l.notes[n].next)
            if (l.notes[n].key == key && !(l.notes[n].flags & 0x40) && l.notes[n].firstPartial != kEnd)
                return true;
        return false;
    };
    auto cm32pSounds = [&](uint8_t channel, uint8_t key) {
        const int part = channel - cm32p_kit::kPart1Channel;
        for (int v = 0; v < kCm32pVoices; ++v)
            if ((p.active_set >> v & 1) && p.voice[v].part == part && p.voice[v].key == key && p.voice[v].state >= 1 &&
                p.voice[v].state <= 4)
                return true;
        return false;
    };
    uint64_t us = 0, frames = 0;
    auto wire = [&](std::vector<uint8_t> m) {
        us += 320 * m.size();
        for (; frames + 96 <= us * 48 / 1000; frames += 96)
            render(96);
        ASSERT_EQ(send(m), int32_t(m.size()));
    };
    std::vector<std::vector<uint8_t>> held;
    for (int chord = 0; chord < 4; ++chord) {
        for (const std::vector<uint8_t> &on : held)
            wire({uint8_t(0x80 | (on[0] & 15)), on[1], 0});
        held.clear();
        // A chord for each section, their note ons interleaved.
        for (int i = 0; i < 64; ++i)
            for (uint8_t channel : {uint8_t(1 + i % 5), uint8_t(10 + i % 6)})
                held.push_back({uint8_t(0x90 | channel), uint8_t(36 + i + 2 * chord), 100});
        for (const std::vector<uint8_t> &on : held)
            wire(on);
        for (int i = 0; i < 100 && !inputTaken(inst); ++i)
            render(960);
        ASSERT_TRUE(inputTaken(inst)) << chord;
        std::vector<uint8_t> lastL, lastP;
        for (const std::vector<uint8_t> &on : held)
            ((on[0] & 15) < 10 ? lastL : lastP) = on;
        EXPECT_TRUE(cm32lSounds(lastL[0] & 15, lastL[1])) << "chord " << chord;
        EXPECT_TRUE(cm32pSounds(lastP[0] & 15, lastP[1])) << "chord " << chord;
    }
    EXPECT_EQ(inst.cm32l->runtime->parser.refused, 0u);
    EXPECT_EQ(p.refused, 0u);
}

TEST_F(FrontTest, RenderWithoutInstanceIsSilence)
{
    std::vector<int16_t> out(192, 7);
    cm64_render(front, out.data(), 96);
    for (int16_t v : out)
        EXPECT_EQ(v, 0);
    EXPECT_EQ(send({0x91, 60, 100}), 3); // taken and lost
}

TEST(ChannelDisplay, TracksTrafficAndResets)
{
    ChannelDisplay m;
    cm64_reset_channel_display(m);
    auto track = [&](std::vector<uint8_t> b) { cm64_track_channels(m, b.data(), int32_t(b.size())); };
    for (int i = 0; i < 256; ++i)
        track({0x92, 60, 90});
    EXPECT_EQ(m.records[2][7], 255);
    EXPECT_EQ(m.records[2][6], 90);
    track({0xB2, 123, 0});
    EXPECT_EQ(m.records[2][7], 0);
    track({0x82, 60, 0});
    track({0x92, 60, 0});
    EXPECT_EQ(m.records[2][7], 0);
    track({0xB2, 11, 5});
    track({0xB2, 7, 6});
    track({0xB2, 121, 0});
    EXPECT_EQ(m.records[2][2], 127);
    EXPECT_EQ(m.records[2][1], 6);
    track({0xC2, 17});
    EXPECT_EQ(m.records[2][0], 17);
    track({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00}); // 7-byte GS reset: ignored
    EXPECT_EQ(m.records[2][0], 17);
    track({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00}); // 6-byte XG On: ignored
    EXPECT_EQ(m.records[2][0], 17);
    track({0xF0, 0x7E, 0x7F, 0x09, 0x01});
    EXPECT_EQ(m.records[2][0], 0);
    EXPECT_EQ(m.records[2][1], 100);
}

TEST(SnapshotExchange, KeepsTheNewestAndRepeatsWithoutNews)
{
    FrontState front;
    ChannelDisplay &m = front.display;
    const PanelSnapshot &before = cm64_take_snapshot(front); // sets the request; nothing published yet
    EXPECT_EQ(before.records[0][1], 100);
    m.records[0][1] = 11;
    cm64_publish_snapshot(front, nullptr);
    m.records[0][1] = 22;
    cm64_publish_snapshot(front, nullptr); // no request since the last publication: nothing happens
    EXPECT_EQ(cm64_take_snapshot(front).records[0][1], 11);
    cm64_publish_snapshot(front, nullptr);
    m.records[0][1] = 33;
    cm64_take_snapshot(front);
    cm64_publish_snapshot(front, nullptr);
    EXPECT_EQ(cm64_take_snapshot(front).records[0][1], 33);
    EXPECT_EQ(cm64_take_snapshot(front).records[0][1], 33);
}

TEST_F(FrontTest, PanelShowsChannelTwoAndFallingMeters)
{
    modules::FrontPanel panel{};
    EXPECT_FALSE(cm64_panel_state(front, panel, 10));
    std::string message;
    ASSERT_TRUE(load("cm32l", message));
    send({0xB1, 10, 0});
    send({0xB1, 7, 127});
    send({0xB1, 11, 127});
    send({0x91, 69, 127});
    cm64_take_snapshot(front);
    render(96);
    ASSERT_TRUE(cm64_panel_state(front, panel, 1000));
    EXPECT_EQ(std::string(panel.part, 3), "  2");
    EXPECT_EQ(std::string(panel.values[1], 3), "-64");
    EXPECT_EQ(std::string(panel.text, 16), "  1 KIT SINE    ");
    EXPECT_EQ(panel.levels[1], 16);
    EXPECT_EQ(panel.lit, 0x00A8E01Eu);
    send({0x81, 69, 0});
    cm64_take_snapshot(front);
    render(96);
    ASSERT_TRUE(cm64_panel_state(front, panel, 1100));
    EXPECT_EQ(panel.levels[1], 14); // 16 - 2.5, shown rounded up
    ASSERT_TRUE(cm64_panel_state(front, panel, 1050)); // earlier: nothing falls
    EXPECT_EQ(panel.levels[1], 14);
}

} // namespace

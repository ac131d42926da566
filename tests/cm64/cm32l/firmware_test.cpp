#include <gtest/gtest.h>

#include <cmath>

#include "modules/cm64/cm32l/firmware/routines.h"
#include "tests/cm64/section_fixture.h"

namespace {

using namespace cm64;

using FirmwareTest = KitProfileTest;

TEST_F(FirmwareTest, BytesTakeTheirTransmissionTime)
{
    KitSection k;
    k.send(0, {0x91, 0x45, 0x64});
    cm32l_serial_step(k.rt(), 0);
    EXPECT_EQ(k.rt().serial.last, 30u);
    ASSERT_EQ(k.rt().readyCount, 1u);
    EXPECT_EQ(k.rt().ready[0], 30u * 125 + 218);
    // One byte per entry, all stamped 0: back to back, at 10, 20 and 30.
    KitSection b;
    for (uint8_t byte : {0x91, 0x45, 0x64})
        b.send(0, {byte});
    cm32l_serial_step(b.rt(), 0);
    EXPECT_EQ(b.rt().serial.last, 30u);
    EXPECT_EQ(b.rt().ready[0], 3968u);
}

TEST_F(FirmwareTest, RunningStatusShortensRepeatedStatusBytes)
{
    for (uint8_t flag : {1, 0}) {
        KitSection k;
        k.rt().serial.running_flag = flag;
        k.send(0, {0x91, 0x45, 0x64});
        k.send(0, {0x91, 0x47, 0x64});
        for (uint64_t block = 0; block < 3; ++block) {
            k.gen().time = 32 * block;
            cm32l_serial_step(k.rt(), 0);
        }
        EXPECT_EQ(k.rt().parser.count, 2u);
        EXPECT_EQ(k.rt().serial.last, flag ? 51u : 61u) << int(flag); // two bytes or three
    }
}

TEST_F(FirmwareTest, ParserEdges)
{
    MessageParser p;
    p.records.assign(kMessageRecords, MessageRecord{});
    p.data.assign(kMessageData, 0);
    auto feed = [&](std::vector<uint8_t> bytes) {
        int done = 0;
        for (uint8_t b : bytes)
            done += cm32l_parse_byte(p, b);
        return done;
    };
    EXPECT_EQ(feed({0x45, 0x64}), 0); // data before any status
    EXPECT_EQ(feed({0x91, 0x45, 0xF1, 0x64}), 0); // F1h cancels the running status
    EXPECT_EQ(feed({0xF0, 0x43, 0x10, 0xF7}), 0); // not Roland
    std::vector<uint8_t> big(1025, 0x01);
    big[0] = 0xF0;
    big[1] = 0x41;
    big[1024] = 0xF7;
    EXPECT_EQ(feed(big), 0);
    EXPECT_EQ(p.errors, 1u);
    big.pop_back();
    big[1023] = 0xF7;
    EXPECT_EQ(feed(big), 1);
    EXPECT_EQ(p.records[p.read].length, 1024u);
    // A system exclusive message ending at or past 65,536 wraps the write offset to 0.
    p.read = p.count = 0;
    p.writeOffset = 65530;
    EXPECT_EQ(feed({0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x00, 0x40, 0x30, 0xF7}), 1);
    EXPECT_EQ(p.records[p.read].offset, 65530u);
    EXPECT_EQ(p.writeOffset, 0u);
    EXPECT_EQ(p.data[65540], 0xF7);
    // A full receive buffer: the pending messages whose bytes would be overwritten are dropped
    // with the one that found it full, their bytes counted, and a FEh record marks the gap.
    p.writeOffset = 65527;
    EXPECT_EQ(feed({0xC1, 0x05}), 1);
    EXPECT_EQ(p.records[(p.read + p.count - 1) % kMessageRecords].status, 0xFE);
    EXPECT_EQ(p.count, 1u);
    EXPECT_EQ(p.errors, 2u);
    EXPECT_EQ(p.refused, 11u + 3u); // the system exclusive message and the program change
    // A second overflow with only the gap's mark pending (placed under the write offset): the
    // mark is no input lost.
    p.writeOffset = 65533;
    p.records[p.read].offset = 65535;
    EXPECT_EQ(feed({0xC2, 0x06}), 1);
    EXPECT_EQ(p.errors, 3u);
    EXPECT_EQ(p.refused, 11u + 3u + 3u);
}

TEST_F(FirmwareTest, IdleSkipWaitsForSilenceAndStopsAtTheNextByte)
{
    KitSection k;
    k.run(32 * 64); // the group smoothers settle
    const uint64_t g = k.gen().time;
    EXPECT_EQ(cm32l_idle_skip(k.rt(), g + 3200), 3200u);
    k.send(g + 3200 + 100, {0x91, 0x45, 0x64});
    const uint64_t now = k.gen().time;
    uint64_t skipped = cm32l_idle_skip(k.rt(), now + 32000);
    EXPECT_EQ(now + skipped, (now + 100 + 10) / 32 * 32);
    k.run(3200);
    EXPECT_EQ(cm32l_idle_skip(k.rt(), k.gen().time + 3200), 0u); // a note sounds
}

TEST_F(FirmwareTest, TimerChargesDoNotDependOnMidi)
{
    KitSection a, b;
    uint64_t ta = cm32l_serial_step(a.rt(), 0);
    b.send(0, {0x91, 0x45, 0x64});
    uint64_t tb = cm32l_serial_step(b.rt(), 0);
    EXPECT_EQ(tb, ta + 193 + 218 + 218);
    // Samples 4,192-4,223 hold units 524,000-527,999: one 12,494 tick (92) and the 524,288
    // tick (73).
    KitSection c;
    c.gen().time = 4192;
    EXPECT_EQ(cm32l_serial_step(c.rt(), 0), 165u);
}

SysexResult write(Cm32lFirmware &fw, std::vector<uint8_t> body, bool fixChecksum = true)
{
    // body: device, address 3 bytes, data...; F0 41 .. 16 12 .. checksum F7 around it.
    std::vector<uint8_t> m = {0xF0, 0x41, body[0], 0x16, 0x12};
    m.insert(m.end(), body.begin() + 1, body.end());
    uint32_t sum = 0;
    for (size_t i = 5; i < m.size(); ++i)
        sum += m[i];
    m.push_back(uint8_t(fixChecksum ? (128 - (sum & 0x7F)) & 0x7F : ((128 - (sum & 0x7F)) + 1) & 0x7F));
    m.push_back(0xF7);
    return cm32l_sysex_write(fw, m.data(), uint32_t(m.size()));
}

TEST_F(FirmwareTest, DataSetChecksAndAreas)
{
    KitSection k;
    Cm32lFirmware &fw = k.fw();
    EXPECT_EQ(write(fw, {0x10, 0x10, 0x00, 0x16, 100}, false).first, 0xFFu); // bad checksum
    EXPECT_EQ(write(fw, {0x11, 0x10, 0x00, 0x16, 100}).first, 0xFFu);        // device above 10h
    EXPECT_EQ(write(fw, {0x10, 0x09, 0x00, 0x00, 1}).first, 0xFFu);          // unknown area
    EXPECT_EQ(write(fw, {0x10, 0x10, 0x00, 0x00}).first, 0x10u);             // no data bytes
    std::vector<uint8_t> shortMessage = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x00, 0xF7};
    EXPECT_EQ(cm32l_sysex_write(fw, shortMessage.data(), 9).first, 0xFFu);

    // Nine reserves of 8: the running sum is cut at 32.
    SysexResult r = write(fw, {0x10, 0x10, 0x00, 0x04, 8, 8, 8, 8, 8, 8, 8, 8, 8});
    EXPECT_EQ(r.second, 9u * 65536 + 1);
    const uint8_t expect[9] = {8, 8, 8, 8, 0, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(k.state().memory.system[kSysReserve + i], expect[i]) << i;
    // Values above a maximum are stored as it; bytes beyond an area are skipped.
    r = write(fw, {0x10, 0x10, 0x00, 0x15, 127, 127, 127});
    EXPECT_EQ(k.state().memory.system[kSysMasterVolume], 100);
    EXPECT_EQ(r.second >> 16, 2u);
    // Master tune 64 gives no offset; the default 74 gives 26.
    EXPECT_EQ(k.state().masterTuneOffset, 26);
    write(fw, {0x10, 0x10, 0x00, 0x00, 64});
    EXPECT_EQ(k.state().masterTuneOffset, 0);
    // Program marks: bytes 0-1 of part 1 and of part 2; then starting at byte 1 of part 1.
    r = write(fw, {0x10, 0x03, 0x00, 0x00, 0, 1, 24, 50, 12, 0, 1, 0, 80, 7, 0, 0, 0, 0, 0, 0, 0, 2});
    EXPECT_EQ((r.first >> 16) & 0x1FF, 3u);
    EXPECT_EQ((r.first >> 32) & 0x1FF, 1u);
    r = write(fw, {0x10, 0x03, 0x00, 0x01, 1, 24, 50, 12, 0, 1, 0, 80, 7, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ((r.first >> 16) & 0x1FF, 1u);
    // Device 0-15 writes the timbre temporary area of the part on that channel.
    r = write(fw, {0x01, 0x02, 0x00, 0x00, 'Q'});
    EXPECT_EQ(k.state().memory.timbre_temp[0][0], 'Q');
    // Reset of all parameters keeps the master volume and costs more than 382,000 units.
    write(fw, {0x10, 0x10, 0x00, 0x16, 70});
    std::vector<uint8_t> reset = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x00, 0x01, 0xF7};
    uint64_t t = cm32l_sysex(k.rt(), 1000, reset.data(), uint32_t(reset.size()));
    EXPECT_GT(t - 1000, 382000u);
    EXPECT_EQ(k.state().memory.system[kSysMasterVolume], 70);
    EXPECT_EQ(k.state().memory.system[kSysReserve + 1], k.section->tables->defaultReserve[1]);
}

TEST_F(FirmwareTest, ControllersAndBend)
{
    KitSection k;
    Cm32lState &s = k.state();
    Stamp stamp{0};
    auto cc = [&](uint8_t c, uint8_t v) { cm32l_control_change(k.rt(), 0, c, v, stamp); };
    cc(10, 127);
    EXPECT_EQ(s.memory.patch_temp[0][kPatchPanpot], 14);
    cc(10, 64);
    EXPECT_EQ(s.memory.patch_temp[0][kPatchPanpot], 7);
    cc(101, 0);
    cc(100, 0);
    cc(6, 30);
    EXPECT_EQ(s.memory.patch_temp[0][kPatchBenderRange], 24);
    cc(98, 0);
    cc(6, 2);
    EXPECT_EQ(s.memory.patch_temp[0][kPatchBenderRange], 24);
    cc(100, 0);
    cc(6, 12);
    EXPECT_EQ(s.memory.patch_temp[0][kPatchBenderRange], 12);
    struct {
        uint8_t lsb, msb;
        int16_t bend;
    } bends[] = {{0, 0, -4098}, {0, 64, 0}, {127, 127, 4097}};
    for (auto b : bends) {
        const uint8_t m[3] = {0xE1, b.lsb, b.msb};
        cm32l_part_message(k.rt(), 0, 0, m);
        EXPECT_EQ(s.parts[0].bend, b.bend);
    }
}

// Sends one message and runs until the firmware has taken it.
void play(KitSection &k, std::vector<uint8_t> m, uint32_t samples = 320)
{
    k.send(k.gen().time, std::move(m));
    k.run(samples);
}

TEST_F(FirmwareTest, KeysFoldIntoRange)
{
    KitSection k;
    Cm32lState &s = k.state();
    s.memory.patch_temp[0][kPatchKeyShift] = 0;
    play(k, {0x91, 0, 100});
    ASSERT_NE(s.parts[0].first_note, kEnd);
    EXPECT_EQ(s.notes[s.parts[0].first_note].key, 12);
    KitSection h;
    h.state().memory.patch_temp[0][kPatchKeyShift] = 48;
    play(h, {0x91, 127, 100});
    ASSERT_NE(h.state().parts[0].first_note, kEnd);
    EXPECT_EQ(h.state().notes[h.state().parts[0].first_note].key, 103);
}

TEST_F(FirmwareTest, HoldPedalKeepsNotesUntilReleased)
{
    KitSection k;
    Cm32lState &s = k.state();
    play(k, {0xB1, 64, 127});
    play(k, {0x91, 69, 100});
    play(k, {0x81, 69, 0});
    const uint8_t n = s.parts[0].first_note;
    ASSERT_NE(n, kEnd);
    EXPECT_EQ(s.notes[n].key & 0x80, 0x80);
    EXPECT_EQ(s.parts[0].keyed, 1);
    play(k, {0x81, 69, 0});
    EXPECT_EQ(s.parts[0].keyed, 1);
    play(k, {0xB1, 64, 0});
    EXPECT_EQ(s.parts[0].keyed, 0);
    EXPECT_EQ(s.notes[n].flags & 0x40, 0x40);
    k.run(32000);
    EXPECT_EQ(s.pool.free_count, 32u);
    EXPECT_EQ(s.parts[0].first_note, kEnd);
}

TEST_F(FirmwareTest, FullPoolStealsFromThePartOverItsReserve)
{
    KitSection k;
    Cm32lState &s = k.state();
    // Reserves 8, 8, 8, 8, 0...; part 5 (channel 6) plays four-partial notes.
    std::vector<uint8_t> m = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x04, 8, 8, 8, 8, 0, 0, 0, 0, 0};
    uint32_t sum = 0;
    for (size_t i = 5; i < m.size(); ++i)
        sum += m[i];
    m.push_back(uint8_t((128 - (sum & 0x7F)) & 0x7F));
    m.push_back(0xF7);
    play(k, m, 3200);
    play(k, {0xC5, 3}, 3200); // program 3: four partials per note
    for (uint8_t key = 60; key < 68; ++key)
        play(k, {0x95, key, 100});
    EXPECT_EQ(s.pool.free_count, 0u);
    const uint8_t oldest = s.parts[4].first_note;
    EXPECT_EQ(s.notes[oldest].key, 60); // key shift 24: none
    play(k, {0x95, 70, 100}, 3200);
    // The oldest note gave way; eight notes still sound and the new one is last.
    uint32_t notes = 0;
    uint8_t last = kEnd;
    for (uint8_t n = s.parts[4].first_note; n != kEnd; n = s.notes[n].next) {
        ++notes;
        last = n;
        EXPECT_NE(s.notes[n].key, 60);
    }
    EXPECT_EQ(notes, 8u);
    EXPECT_EQ(s.notes[last].key, 70);
    EXPECT_EQ(k.rt().forced_frees, 0u);
}

// A data-set message (device 10h) to an address with its checksum.
std::vector<uint8_t> dataSet(std::vector<uint8_t> body)
{
    std::vector<uint8_t> m = {0xF0, 0x41, 0x10, 0x16, 0x12};
    uint32_t sum = 0;
    for (uint8_t b : body) {
        m.push_back(b);
        sum += b;
    }
    m.push_back(uint8_t((128 - (sum & 0x7F)) & 0x7F));
    m.push_back(0xF7);
    return m;
}

TEST_F(FirmwareTest, StealingWaitsBlockByBlockAndReachesEveryPartOnTheChannel)
{
    KitSection k;
    Cm32lState &s = k.state();
    play(k, dataSet({0x10, 0x00, 0x0E, 1}), 3200); // part 2 listens on channel 2 as part 1 does
    play(k, {0xC1, 3}, 3200);                       // both: four partials per note
    // Forty note-ons at once: from the fifth on, each part steals and waits for its victim; each
    // is played, however late.
    for (uint8_t key = 40; key < 80; ++key)
        k.send(k.gen().time, {0x91, key, 100});
    // The waiting goes on while the section renders: no call renders beyond the section's time.
    for (int block = 0; block < 2000; ++block) {
        k.run(32);
        ASSERT_EQ(k.gen().time, k.section->time) << block;
    }
    EXPECT_GT(k.rt().note_waits, 40u);
    EXPECT_EQ(k.rt().wait.active, 0);
    EXPECT_EQ(k.rt().forced_frees, 0u);
    // The last note on reached both parts after their waits.
    for (int part : {0, 1}) {
        uint8_t last = kEnd;
        for (uint8_t n = s.parts[part].first_note; n != kEnd; n = s.notes[n].next)
            last = n;
        ASSERT_NE(last, kEnd) << part;
        EXPECT_EQ(s.notes[last].key, 79) << part;
    }
}

TEST_F(FirmwareTest, RetriggerAndTheExclusiveGroup)
{
    KitSection k;
    Cm32lState &s = k.state();
    auto rhythmNotes = [&] {
        uint32_t n = 0;
        for (uint8_t i = s.parts[8].first_note; i != kEnd; i = s.notes[i].next)
            ++n;
        return n;
    };
    // Two notes of rhythm timbre 7 (key 31): the second releases the first (the group) and,
    // as both are stored under key 0, the retrigger rule aborts it and waits for it.
    play(k, {0x99, 31, 100});
    EXPECT_EQ(rhythmNotes(), 1u);
    play(k, {0x99, 31, 100});
    EXPECT_EQ(rhythmNotes(), 1u);
    EXPECT_EQ(k.rt().forced_frees, 0u);
    // Timbre 6 (key 30) releases the timbre 7 note but is stored under key 1: both remain.
    play(k, {0x99, 30, 100}, 32);
    EXPECT_EQ(rhythmNotes(), 2u);
    EXPECT_EQ(s.notes[s.parts[8].first_note].flags & 0x40, 0x40);
    // Note off never ends either.
    play(k, {0x89, 30, 0}, 32);
    EXPECT_EQ(s.parts[8].keyed, 1u);
    // A repeated key on part 1 first aborts the sounding note.
    play(k, {0x91, 69, 100});
    play(k, {0x91, 69, 100});
    uint32_t part1 = 0;
    for (uint8_t i = s.parts[0].first_note; i != kEnd; i = s.notes[i].next)
        ++part1;
    EXPECT_EQ(part1, 1u);
}

TEST_F(FirmwareTest, PartialSetupWriteKinds)
{
    KitSection k;
    Cm32lFirmware &fw = k.fw();
    const uint8_t *sine = k.state().memory.timbre_temp[0] + 14;
    const uint8_t *square = k.state().memory.timbre_temp[1] + 14;
    fw.queue->count = 0;
    cm32l_partial_setup(fw, 0, 0xC1, sine, 0, 69, 100, -1);
    EXPECT_EQ(k.queuedKinds(), (std::vector<uint8_t>{4, 6, 3, 1, 0}));
    fw.queue->count = 0;
    cm32l_partial_setup(fw, 1, 0x00, square, 1, 69, 100, -1);
    EXPECT_EQ(k.queuedKinds(), (std::vector<uint8_t>{4, 5, 2, 0, 1}));
    // T1 = 0: phase 1 at base + L1; part output level 80 costs 10 of the 155.
    EXPECT_EQ(k.state().partials[0].ampPhase, 1);
    EXPECT_EQ(k.state().partials[0].ampLevel, 145 + 100);
    EXPECT_EQ(k.state().partials[0].basePitch, 0x9D0D);
    fw.queue->count = 0;
}

TEST_F(FirmwareTest, FilterDepthReadsTheMaskOnTheVelocityTerm)
{
    // Depth = ((d >> (4 - kf)) + (velocity term AND FFh)) x depth byte, 0 when not positive:
    // key 0 (d = -60) with no key follow shift and a small velocity term gives 0, not a wrap.
    KitSection k;
    Cm32lFirmware &fw = k.fw();
    std::vector<uint8_t> block = k.partialBlock(1);
    block[28] = 100;  // depth
    block[29] = 100;  // velocity sensitivity: (100 x 1) >> 6 - 100 + 109 = 10
    block[30] = 4;    // depth key follow: d >> 0
    cm32l_partial_setup(fw, 2, 0x00, block.data(), 1, 0, 1, -1);
    EXPECT_EQ(k.state().partials[2].filterDepth, 0);
    cm32l_partial_setup(fw, 2, 0x00, block.data(), 1, 127, 127, -1);
    // d = 67, term = 207: (274 x 100) >= 4000h gives 255.
    EXPECT_EQ(k.state().partials[2].filterDepth, 255);
    fw.queue->count = 0;
}

TEST_F(FirmwareTest, PitchEnvelopeRampsToItsLevel)
{
    KitSection k;
    Cm32lFirmware &fw = k.fw();
    std::vector<uint8_t> block = k.partialBlock(1);
    block[3] = 0;   // no bender
    block[8] = 10;  // depth
    block[9] = 0;   // no velocity sensitivity: scale 5555h
    block[11] = 50; // T1
    block[16] = 100; // L1: (100 - 50) x 5555h >> 6 = 17066
    cm32l_partial_setup(fw, 3, 0x00, block.data(), 1, 60, 100, -1);
    const int32_t base = k.state().partials[3].basePitch + k.state().masterTuneOffset;
    auto registerAt = [&](uint16_t tick) {
        fw.queue->count = 0;
        cm32l_pitch_step(fw, 3, tick, tick);
        const Cm32lWrite &w = fw.queue->records[fw.queue->count - 1];
        return int32_t(w.b[2] | w.b[3] << 8) - base;
    };
    int32_t previous = registerAt(0);
    EXPECT_EQ(previous, 0);
    for (uint16_t tick = 20; tick < 280; tick += 20) {
        int32_t v = registerAt(tick);
        EXPECT_GT(v, previous) << tick;
        previous = v;
    }
    EXPECT_NEAR(previous, 17066, 1500);
    EXPECT_EQ(registerAt(300), 17066); // the segment has ended at its level
    fw.queue->count = 0;
}

TEST_F(FirmwareTest, SectionUnderrunIsSilence)
{
    KitSection k;
    play(k, {0x91, 69, 100}, 640);
    // The generator runs 20,000 samples ahead of the section: its ring keeps the newest 8,192,
    // and the samples it dropped come out as zeros.
    cm32l_run(k.rt(), (k.gen().time + 20000) * 125);
    std::vector<float> first = k.run(8192);
    EXPECT_GT(peakOf(first), 100.0f);
    std::vector<float> left(64, 123.0f), right(64, 123.0f);
    cm32l_section_render(*k.section, left.data(), right.data(), 64);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(left[i], 0.0f) << i;
        EXPECT_EQ(right[i], 0.0f) << i;
    }
}

TEST_F(FirmwareTest, Mt32ModelPlays)
{
    KitSection k(true);
    play(k, {0x91, 69, 100}, 3200);
    std::vector<float> l = k.run(3200);
    EXPECT_GT(peakOf(l), 1000.0f);
    for (int s = 30; s < 64; ++s)
        EXPECT_EQ(k.section->tables->rhythmTimbres[s][12], 0);
}

} // namespace

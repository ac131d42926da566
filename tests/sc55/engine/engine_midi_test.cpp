// The scheduler's parser, sensing and run loop, and the interpretation of channel messages
// and GS system exclusive.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "modules/sc55/engine/engine_internal.h"
#include "tests/sc55/engine/engine_fixture.h"
#include "tests/support/midi_storm.h"

using namespace sc55;
using namespace sc55_test;

namespace {

std::vector<EventRecord> queued(const engine_state &e)
{
    std::vector<EventRecord> v;
    for (uint64_t i = 0; i < e.ring_count; ++i)
        v.push_back(e.ring[(e.ring_read + i) % kEventRingSize]);
    return v;
}

std::string kinds(const engine_state &e)
{
    std::string s;
    for (const EventRecord &ev : queued(e)) {
        char b[16];
        std::snprintf(b, sizeof b, "%s%u", s.empty() ? "" : " ", ev.kind);
        s += b;
        if (ev.kind == kEvChannel) {
            std::snprintf(b, sizeof b, ":%02X%02X%02X", ev.status, ev.data1, ev.data2);
            s += b;
        }
    }
    return s;
}

int note_ops_for(const engine_state &e, uint32_t action, int part)
{
    int n = 0;
    for (uint64_t i = 0; i < e.vs.op_count; ++i) {
        const VoiceOp &op = e.vs.ops[(e.vs.op_read + i) % 128];
        uint32_t a;
        std::memcpy(&a, op.payload, 4);
        n += op.kind == 0 && a == action && op.payload[4] == part;
    }
    return n;
}

} // namespace

TEST(Sc55Parser, EventsFromBytes)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char *events;
    } cases[] = {
        {{0x90, 0x3C, 0x64, 0x3E, 0x64}, "0:903C64 0:903E64"},             // running status
        {{0xC0, 0x05, 0x06}, "0:C00500 0:C00600"},
        {{0xF0, 0x41, 0xF7, 0x3C}, "2 3 4"},                              // a bare data byte after F7 is dropped
        {{0xF0, 0x41, 0x90, 0x3C, 0x64}, "2 3 5 0:903C64"},               // an interrupted exclusive
        {{0xFE, 0xF8, 0xF1, 0x3C, 0x90, 0x3C, 0x64}, "0:903C64"},         // real time and system common
        {{0xF2, 0x01, 0x02, 0x3C, 0xB0, 0x07, 0x50}, "0:B00750"},
    };
    for (const Case &c : cases) {
        engine_fixture f;
        EXPECT_EQ(f.send(c.bytes), int32_t(c.bytes.size()));
        EXPECT_EQ(kinds(*f.e), c.events);
    }

    // A note-on whose data bytes arrive later is stamped with the last byte's time.
    engine_fixture f;
    f.send({0x90});
    advance_engine_time(*f.e, 6250);
    f.send({0x3C});
    advance_engine_time(*f.e, 625);
    f.send({0x64});
    std::vector<EventRecord> v = queued(*f.e);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].time, 6875u);
}

TEST(Sc55Parser, AFullReceiveBufferHoldsBackABurstAndLosesWhatTheWireBrings)
{
    engine_fixture f;
    f.e->reset_request = 1; // the pump holds
    // A burst far faster than the wire: what the buffer holds is taken, the rest is offered
    // again once rendering has made room; nothing is lost.
    std::vector<uint8_t> volumes;
    for (uint32_t i = 0; i < kReceiveBufferBytes; ++i)
        volumes.insert(volumes.end(), {0xB0, 0x07, uint8_t(i & 127)});
    const int32_t held = int32_t(kReceiveBufferBytes / 3 * 3);
    EXPECT_EQ(f.send(volumes), held + 2); // and the first two bytes of the next message
    EXPECT_EQ(f.e->ring_count, uint64_t(held / 3));
    EXPECT_EQ(f.send({0xB0, 0x07, 0x50, 0x51}), 2); // up to the byte that ends a message
    EXPECT_EQ(f.e->refused_bytes, 0u);
    // At the wire's pace a full buffer loses the message and counts its bytes.
    advance_engine_time(*f.e, 4 * kWireByteClocks);
    EXPECT_EQ(f.send({0x50, 0x90, 0x40, 0x64}), 4);
    EXPECT_EQ(f.e->ring_count, uint64_t(held / 3));
    EXPECT_EQ(f.e->refused_bytes, 6u); // B0 07 50 and 90 40 64
    EXPECT_EQ(f.e->dropped_bytes, 0u);
    // The next message after the lost ones parses whole once there is room.
    f.e->reset_request = 0;
    f.run(64);
    EXPECT_EQ(f.e->ring_count, 0u);
    EXPECT_EQ(f.e->held_bytes, 0u);
    EXPECT_EQ(f.send({0x91, 0x3C, 0x64}), 3);
    EXPECT_EQ(kinds(*f.e), "0:913C64");
}

// An exclusive that a full buffer cuts at the wire's pace is lost whole, never taken short.
TEST(Sc55Parser, AnExclusiveCutByAFullBufferIsLostWhole)
{
    engine_fixture f;
    f.e->reset_request = 1; // the pump holds
    std::vector<uint8_t> fill;
    for (uint32_t i = 0; i < kReceiveBufferBytes / 3; ++i)
        fill.insert(fill.end(), {0xB0, 0x07, uint8_t(i & 127)});
    fill.push_back(0xF0);
    while (fill.size() < kReceiveBufferBytes)
        fill.push_back(0x41);
    ASSERT_EQ(f.send(fill), int32_t(fill.size()));
    advance_engine_time(*f.e, 4 * kWireByteClocks);
    EXPECT_EQ(f.send({0x10}), 1);
    EXPECT_EQ(f.e->refused_bytes, 1u);
    f.e->reset_request = 0;
    f.run(64);
    ASSERT_EQ(f.e->ring_count, 0u);
    EXPECT_EQ(f.send({0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7, 0x91, 0x3C, 0x64}), 11);
    EXPECT_EQ(kinds(*f.e), "0:913C64");
}

// Whole channel messages go into the ring in one step; every stream leaves what the bytes one
// at a time leave: the same counts taken, events, parser and flags, up to a full ring.
TEST(Sc55Parser, WholeMessagesParseAsByteByByte)
{
    std::mt19937 rng(7);
    auto message = [&](std::vector<uint8_t> &out) {
        const uint32_t pick = rng() % 16;
        if (pick < 9) {
            out.push_back(uint8_t(0x80 + rng() % 0x70));
            for (int k = 0; k < 2; ++k)
                out.push_back(uint8_t(rng() % 128));
        } else if (pick < 11) {
            out.push_back(uint8_t(rng() % 128)); // running status, or a stray data byte
        } else if (pick < 12) {
            out.insert(out.end(), {0xF0, 0x41, uint8_t(rng() % 128)});
        } else if (pick < 13) {
            out.push_back(0xF7);
        } else {
            static const uint8_t others[] = {0xF1, 0xF2, 0xF6, 0xF8, 0xFE, 0xF0, 0xF4};
            out.push_back(others[rng() % 7]);
        }
    };
    for (int trial = 0; trial < 12; ++trial) {
        engine_fixture fast, plain;
        for (engine_fixture *f : {&fast, &plain}) {
            f->e->reset_request = 1; // the pump holds: the ring fills
            f->e->ring_closed = trial == 11;
        }
        for (int call = 0; call < 900; ++call) {
            std::vector<uint8_t> bytes;
            const int messages = 1 + int(rng() % 8);
            for (int k = 0; k < messages; ++k)
                message(bytes);
            bytes.resize(1 + rng() % bytes.size()); // messages cut anywhere
            if (rng() % 4 == 0) {
                const uint64_t clocks = rng() % 2 ? 625 : 3 * kWireByteClocks;
                for (engine_fixture *f : {&fast, &plain})
                    advance_engine_time(*f->e, clocks);
            }
            const int32_t a = accept_midi_bytes(*fast.e, bytes.data(), int32_t(bytes.size()));
            const int32_t b = accept_midi_bytes_plain(*plain.e, bytes.data(), int32_t(bytes.size()));
            ASSERT_EQ(a, b) << "trial " << trial << " call " << call;
            const engine_state &x = *fast.e, &y = *plain.e;
            ASSERT_EQ(x.ring_count, y.ring_count);
            ASSERT_EQ(std::memcmp(x.ring, y.ring, sizeof x.ring), 0);
            ASSERT_EQ(std::memcmp(&x.parser, &y.parser, sizeof x.parser), 0);
            ASSERT_EQ(x.last_event_time, y.last_event_time);
            ASSERT_EQ(x.dropped_bytes, y.dropped_bytes);
            ASSERT_EQ(x.refused_bytes, y.refused_bytes);
            ASSERT_EQ(x.held_bytes, y.held_bytes);
            ASSERT_EQ(x.wire_credit, y.wire_credit);
            ASSERT_EQ(x.skip_data, y.skip_data);
            ASSERT_EQ(x.midi_activity, y.midi_activity);
            ASSERT_EQ(x.sensing_armed, y.sensing_armed);
            ASSERT_EQ(x.work_pending, y.work_pending);
        }
        if (trial < 11) {
            EXPECT_GT(fast.e->held_bytes + 3, kReceiveBufferBytes); // the full buffer was reached
            EXPECT_GT(fast.e->refused_bytes, 0u);                   // at the wire's pace too
        }
    }
}

TEST(Sc55Scheduler, AHoldPedalStormAtWireRateIsTakenAsItArrives)
{
    engine_fixture f;
    // With the damper down every note needs a voice of its own: far more notes than the engine
    // can start, a pair every 1.92 ms.
    uint64_t samples = 0;
    for (const testsupport::WireMessage &m : testsupport::hold_pedal_storm(1500, {0, 1, 2, 3})) {
        const uint64_t at = m.us * 32 / 1000;
        if (at > samples)
            f.run(int32_t(at - samples));
        samples = std::max(samples, at);
        ASSERT_EQ(f.send(m.bytes), int32_t(m.bytes.size())) << m.us;
    }
    // What the full receive buffer could not hold was lost and counted; what it held is played
    // within the time the buffer takes to drain.
    EXPECT_GT(f.e->refused_bytes, 0u);
    EXPECT_EQ(f.e->dropped_bytes, 0u);
    f.run(32000 * 2);
    EXPECT_EQ(f.e->ring_count, 0u);
    EXPECT_EQ(f.e->vs.op_count, 0u);
    EXPECT_FALSE(f.e->vs.pending.active);
    f.run(32000 * 3);
    EXPECT_EQ(f.sounding(), 0);
    EXPECT_FALSE(f.failed_engine());
}

// Dense chords at the wire's pace, far more notes than voices: every note on is played, the
// last of each chord too, however late the engine can start it.
TEST(Sc55Scheduler, NoNoteOnOfDenseChordsIsDropped)
{
    engine_fixture f;
    const AllocTable &t = f.e->vs.alloc.t;
    auto sounds = [&](int part, uint8_t key) {
        for (int v = 0; v < 128; ++v)
            if (t.voice[v].state != kVoiceFree && t.voice[v].part == part && t.voice[v].note < 128 &&
                t.note[t.voice[v].note].key == key && f.e->vs.voices[v].active)
                return true;
        return false;
    };
    std::vector<std::vector<uint8_t>> held;
    uint64_t us = 0, samples = 0;
    auto send = [&](std::vector<uint8_t> m) {
        us += 320 * m.size();
        const uint64_t at = us * 32 / 1000;
        if (at > samples)
            f.run(int32_t(at - samples));
        samples = std::max(samples, at);
        ASSERT_EQ(f.send(m), int32_t(m.size()));
    };
    for (int chord = 0; chord < 4; ++chord) {
        for (const std::vector<uint8_t> &on : held)
            send({uint8_t(0x80 | (on[0] & 15)), on[1], 0});
        held.clear();
        for (uint8_t ch = 0; ch < 16; ++ch) {
            if (ch == 9)
                continue; // the rhythm part
            for (int k = 0; k < 4; ++k)
                held.push_back({uint8_t(0x90 | ch), uint8_t(40 + 9 * k + ch + 3 * chord), 100});
        }
        for (const std::vector<uint8_t> &on : held)
            send(on);
        us += 450000;
        // The last note on of the chord (channel 16 is block 15) sounds.
        const uint64_t at = us * 32 / 1000;
        f.run(int32_t(at - samples));
        samples = at;
        EXPECT_TRUE(sounds(15, held.back()[1])) << "chord " << chord;
    }
    EXPECT_EQ(f.e->refused_bytes, 0u);
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Scheduler, ActiveSensingTimesOutOnceAfterTheLastFe)
{
    engine_fixture f;
    f.send({0xFE});
    uint64_t at = 0;
    while (f.e->engine_time < uint64_t(20) * kSensingWindow && !at) {
        f.run(64);
        if (f.e->sensing_resets)
            at = f.e->engine_time;
    }
    ASSERT_NE(at, 0u);
    EXPECT_GE(at, uint64_t(4) * kSensingWindow);
    EXPECT_LE(at, uint64_t(8) * kSensingWindow + 625 * 64);
    f.run(32000 * 3);
    EXPECT_EQ(f.e->sensing_resets, 1u);
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Scheduler, ABlockOfNoSamplesStopsTheEngine)
{
    engine_fixture f;
    EXPECT_EQ(f.run(64), 64);
    f.g->max_block = 0;
    EXPECT_EQ(f.run(64), 0);
    EXPECT_TRUE(f.e->engine_failure & 1);
    f.g->max_block = 128;
    EXPECT_EQ(f.run(64), 0); // for good
    EXPECT_EQ(f.send({0x90, 0x3C, 0x64}), 3);
    EXPECT_EQ(f.e->ring_count, 0u);
    EXPECT_EQ(f.e->dropped_bytes, 3u);
}

TEST(Sc55Interpreter, VelocityZeroReleasesEveryReceivingPart)
{
    engine_fixture f;
    engine_state &e = *f.e;
    e.channels[2].channel = 0; // part 2 listens on channel 1 too, above key 80 only
    e.parts[2].key_low = 80;
    EventRecord on{kEvChannel, 0x90, 0x3C, 0x64, 2, 0}, off{kEvChannel, 0x90, 0x3C, 0x00, 2, 0};
    EXPECT_EQ(dispatch_event(e, on, false), kResultConsumed);
    EXPECT_EQ(note_ops_for(e, 0, 1), 1);
    EXPECT_EQ(note_ops_for(e, 0, 2), 0);
    EXPECT_EQ(dispatch_event(e, off, false), kResultConsumed);
    EXPECT_EQ(note_ops_for(e, 1, 1), 1);
    EXPECT_EQ(note_ops_for(e, 1, 2), 1);
}

TEST(Sc55Interpreter, VelocityCurve)
{
    struct Case {
        int depth, offset, velocity, part_velocity;
    } cases[] = {
        {0, 64, 100, 1},   {0, 64, 1, 1},   {64, 64, 100, 100}, {64, 64, 1, 1},   {1, 64, 1, 0},
        {127, 64, 127, 127}, {64, 0, 100, 1}, {64, 127, 10, 127}, {32, 64, 127, 63}, {64, 70, 100, 112},
    };
    for (const Case &c : cases)
        EXPECT_EQ(velocityCurve(c.depth, c.offset, c.velocity), c.part_velocity)
            << c.depth << " " << c.offset << " " << c.velocity;
}

TEST(Sc55Sysex, ChecksumDeviceAndResets)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint64_t resets, rejected;
    } cases[] = {
        {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 1, 0},
        {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x42, 0xF7}, 0, 1},
        {{0xF0, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 0, 0},
        {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 1, 0},
        {{0xF0, 0x7E, 0x10, 0x09, 0x01, 0xF7}, 0, 0},
    };
    for (const Case &c : cases) {
        engine_fixture f;
        f.send(c.bytes);
        f.run_ms(100);
        EXPECT_EQ(f.e->gs_resets, c.resets);
        EXPECT_EQ(f.e->rejected, c.rejected);
        EXPECT_FALSE(f.failed_engine());
    }
    // A body of 143 bytes overflows whatever it holds.
    engine_fixture f;
    std::vector<uint8_t> longer = {0xF0};
    longer.insert(longer.end(), 143, 0x41);
    longer.push_back(0xF7);
    f.send(longer);
    f.run_ms(10);
    EXPECT_EQ(f.e->rejected, 1u);
}

TEST(Sc55Sysex, SystemAndPartParameterLimits)
{
    engine_fixture f;
    engine_state &e = *f.e;
    auto apply = [&](std::vector<uint8_t> address_and_data) {
        f.send(engine_fixture::dt1(address_and_data));
        f.run_ms(5);
    };
    apply({0x40, 0x00, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(e.sys.master_tune, 24);
    apply({0x40, 0x00, 0x00, 0x0F, 0x0F, 0x0F, 0x0F});
    EXPECT_EQ(e.sys.master_tune, 2024);
    apply({0x40, 0x00, 0x05, 0x20});
    EXPECT_EQ(e.sys.master_key_shift, 40);
    apply({0x40, 0x00, 0x05, 0x7F});
    EXPECT_EQ(e.sys.master_key_shift, 88);
    apply({0x40, 0x00, 0x06, 0x00});
    EXPECT_EQ(e.sys.master_pan, 1);

    std::vector<uint8_t> reserve = {0x40, 0x01, 0x10};
    for (int i = 0; i < 16; ++i)
        reserve.push_back(i < 9 ? 2 : i == 9 ? 1 : 0); // sum 19
    apply(reserve);
    EXPECT_EQ(e.sys.voice_reserve[0], 2);
    uint64_t rejected = e.rejected;
    reserve[3 + 15] = 6; // sum 25
    apply(reserve);
    EXPECT_EQ(e.rejected, rejected + 1);
    EXPECT_EQ(e.sys.voice_reserve[15], 0);

    // A walk from 19 writes level, velocity depth and offset; from 22 it goes on at 30.
    apply({0x40, 0x11, 0x19, 90, 70, 60});
    EXPECT_EQ(e.parts[1].level, 90);
    EXPECT_EQ(e.parts[1].vel_depth, 70);
    EXPECT_EQ(e.parts[1].vel_offset, 60);
    apply({0x40, 0x11, 0x22, 33, 20});
    EXPECT_EQ(e.parts[1].reverb, 33);
    EXPECT_EQ(e.parts[1].tone_modify[0], 20);
    rejected = e.rejected;
    apply({0x40, 0x11, 0x17, 0x08});
    EXPECT_EQ(e.rejected, rejected + 1);
    // The controller matrix: bend row pitch control limited to 40..88.
    apply({0x40, 0x21, 0x0A, 0x55, 0x7F});
    EXPECT_EQ(e.blocks[1].matrix[kSrcModulation][10], 0x55);
    EXPECT_EQ(e.blocks[1].matrix[kSrcPitchBend][0], 88);
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Controllers, RpnBendAndModulation)
{
    engine_fixture f;
    engine_state &e = *f.e;
    auto cc = [&](std::vector<uint8_t> bytes) {
        f.send(bytes);
        f.run_ms(2);
    };
    cc({0xB0, 101, 0, 100, 2, 6, 30});
    EXPECT_EQ(e.parts[1].coarse_tune, -24);
    cc({0xB0, 6, 100});
    EXPECT_EQ(e.parts[1].coarse_tune, 24);
    cc({0xB0, 100, 0, 6, 24});
    EXPECT_EQ(e.parts[1].bend_range, 24);
    EXPECT_EQ(e.blocks[1].matrix[kSrcPitchBend][0], 88);
    cc({0xB0, 100, 1, 6, 64});
    EXPECT_EQ(e.parts[1].fine_raw, 8192);
    EXPECT_EQ(e.parts[1].fine_tune, 0);
    cc({0xB0, 38, 127});
    EXPECT_EQ(e.parts[1].fine_raw, 8319);
    EXPECT_EQ(e.parts[1].fine_tune, 15);
    // Full bend up at depth 88.
    cc({0xE0, 0x7F, 0x7F});
    EXPECT_EQ(e.blocks[1].contribution[kConPitchBend][0], 3048);
    cc({0xE0, 0x00, 0x40});
    EXPECT_EQ(e.blocks[1].contribution[kConPitchBend][0], 0);
    // Modulation 127 with a pitch control depth of 88, then 40.
    f.send(engine_fixture::dt1({0x40, 0x21, 0x00, 88}));
    cc({0xB0, 1, 127});
    EXPECT_EQ(e.blocks[1].contribution[kConModulation][0], 3048);
    f.send(engine_fixture::dt1({0x40, 0x21, 0x00, 40}));
    cc({0xB0, 1, 127});
    EXPECT_EQ(e.blocks[1].contribution[kConModulation][0], -3048);

    // A data entry with no parameter selected and controllers 122 and 32 only count as ignored.
    uint64_t ignored = e.ignored;
    cc({0xB1, 6, 10});
    cc({0xB0, 122, 0});
    cc({0xB0, 32, 1});
    EXPECT_EQ(e.ignored, ignored + 3);
    // Controller 99 without Rx NRPN still selects NRPN: a following RPN data entry is refused.
    e.channels[2].rx &= uint16_t(~kRxNrpn);
    cc({0xB1, 101, 0, 100, 0, 99, 1, 6, 5});
    EXPECT_NE(e.parts[2].bend_range, 5);
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Drums, DrumSetupAndBulkDumps)
{
    engine_fixture f;
    engine_state &e = *f.e;
    auto apply = [&](std::vector<uint8_t> address_and_data) {
        f.send(engine_fixture::dt1(address_and_data));
        f.run_ms(2);
    };
    apply({0x41, 0x02, 0x3C, 0x7F});
    EXPECT_EQ(e.drum_setup[0][kDrumLevel + 60], 0x7F);
    apply({0x41, 0x12, 0x3C, 0x11});
    EXPECT_EQ(e.drum_setup[1][kDrumLevel + 60], 0x11);
    apply({0x41, 0x02, 0x7F, 5, 6, 7}); // runs on into the play notes
    EXPECT_EQ(e.drum_setup[0][kDrumLevel + 127], 5);
    EXPECT_EQ(e.drum_setup[0][kDrumPlayNote + 0], 6);
    EXPECT_EQ(e.drum_keys[0].play_note[1], 7);
    apply({0x41, 0x08, 0x26, 0x00});
    EXPECT_EQ(e.drum_keys[0].rx[38] & 0x10, 0);
    uint64_t rejected = e.rejected, ignored = e.ignored;
    apply({0x41, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(e.rejected, rejected + 1);
    apply({0x41, 0x09, 0x00, 1});
    EXPECT_EQ(e.ignored, ignored + 1);
    apply({0x49, 0x0F, 0x00, 1, 2});
    EXPECT_EQ(e.rejected, rejected + 2);
    std::vector<uint8_t> levels = {0x49, 0x02, 0x00};
    for (int k = 0; k < 64; ++k)
        levels.insert(levels.end(), {uint8_t(k >> 4), uint8_t(k & 15)});
    apply(levels);
    EXPECT_EQ(e.drum_setup[0][kDrumLevel + 63], 63);
    // 48: a start above 1863 is ignored; a part pan of 0 is stored as 0.
    apply({0x48, 0x1D, 0x10, 0, 0});
    EXPECT_EQ(e.ignored, ignored + 2);
    uint16_t pan_address = 72 + 112 * 1 + 9; // part 1's pan
    apply({0x48, uint8_t(pan_address / 64), uint8_t((pan_address % 64) * 2), 0, 0});
    EXPECT_EQ(e.parts[1].pan, 0);
    EXPECT_FALSE(f.failed_engine());
}

namespace {

// The first stored parameter outside the range its parameter message can give it, or "".
std::string outsideMessageRanges(const engine_state &e)
{
    auto over = [](int v, int low, int high) { return v < low || v > high; };
    const SystemParams &s = e.sys;
    int reserve = 0;
    for (uint8_t v : s.voice_reserve)
        reserve += v;
    if (over(s.master_tune, 24, 2024) || over(s.master_volume, 0, 127) || over(s.master_key_shift, 40, 88) ||
        over(s.master_pan, 1, 127) || over(s.portamento_cc, 0, 127) || over(s.param_7f, 0, 127) ||
        over(s.reverb_macro, 0, 7) || over(s.chorus_macro, 0, 7) || over(s.steal_start, 0, 15) || reserve > 24)
        return "system";
    for (int i = 0; i < 6; ++i)
        if (over(s.reverb[i], 0, i < 2 ? 7 : 127))
            return "reverb " + std::to_string(i);
    for (int i = 0; i < 7; ++i)
        if (over(s.chorus[i], 0, i < 1 ? 7 : 127))
            return "chorus " + std::to_string(i);
    for (char c : s.patch_name)
        if (over(uint8_t(c), 0x20, 0x7F))
            return "patch name";
    for (int p = 0; p < 16; ++p) {
        const part_record &r = e.parts[p];
        const std::string part = "part " + std::to_string(p) + " ";
        for (int v : {r.program, r.level, r.pan, r.reverb, r.chorus, r.bank, r.bank_select, r.key_low, r.key_high,
                      r.vel_depth, r.vel_offset})
            if (over(v, 0, 127))
                return part + "byte";
        if (over(r.key_shift, 40, 88) || over(r.pitch_fine, 8, 248))
            return part + "pitch";
        for (int i = 0; i < 8; ++i)
            if (over(r.tone_modify[i], 14, i == 2 ? 80 : 114))
                return part + "tone modify";
        for (uint8_t v : r.scale_tuning)
            if (over(v, 0, 127))
                return part + "scale tuning";
        const uint8_t flags = e.channels[p].flags;
        const uint8_t maps = flags & 0x70;
        if (e.channels[p].channel > 16 || (flags & 0x0C) || (flags & 3) > 2 || (maps != 0 && maps != 0x30 && maps != 0x50))
            return part + "channel";
        const part_block &b = e.blocks[p];
        for (int src = 0; src < 6; ++src)
            for (int d = 0; d < 11; ++d)
                if (d == 0 ? over(b.matrix[src][d], 40, 88) : over(b.matrix[src][d], 0, 127))
                    return part + "matrix";
        if (over(b.cc_number[0], 0, 127) || over(b.cc_number[1], 0, 127))
            return part + "controller number";
    }
    for (int map = 0; map < 2; ++map) {
        for (int i = kDrumLevel; i < kDrumRx; ++i)
            if (over(e.drum_setup[map][i], 0, 127))
                return "drum setup " + std::to_string(map);
        for (int i = kDrumName; i < kDrumSetupSize; ++i)
            if (over(e.drum_setup[map][i], 0x20, 0x7F))
                return "drum map name " + std::to_string(map);
    }
    return "";
}

std::vector<uint8_t> bulkByte(int address, uint8_t v)
{
    return engine_fixture::dt1(
        {0x48, uint8_t(address / 64), uint8_t(address % 64 * 2), uint8_t(v >> 4), uint8_t(v & 15)});
}

// Notes on every channel, two keys each: more than the voices there are.
void notesEverywhere(engine_fixture &f, uint8_t status)
{
    for (int ch = 0; ch < 16; ++ch)
        for (uint8_t key : {48, 67})
            f.send({uint8_t(status | ch), key, uint8_t(status == 0x90 ? 100 : 0)});
}

} // namespace

// Every byte of both bulk dumps, at the edges of its range and past them (a nibble pair
// reaches FFh), is held to the range its parameter message gives it.
TEST(Sc55Drums, BulkBytesAreHeldAsTheirParameterMessagesHoldThem)
{
    const uint8_t values[] = {0x00, 0x7F, 0x80, 0xFF};
    for (uint8_t v : values) {
        engine_fixture f;
        engine_state &e = *f.e;
        ASSERT_EQ(outsideMessageRanges(e), "");
        for (int address = 0; address < 1864; ++address) {
            f.send(bulkByte(address, v));
            f.run_ms(1);
            ASSERT_EQ(outsideMessageRanges(e), "") << "address " << address << " value " << int(v);
        }
        for (uint8_t map : {0x00, 0x10})
            for (uint8_t n = 0; n < 15; ++n) {
                std::vector<uint8_t> dump = {0x49, uint8_t(map | n), 0x00};
                for (int k = 0; k < 64; ++k)
                    dump.insert(dump.end(), {uint8_t(v >> 4), uint8_t(v & 15)});
                f.send(engine_fixture::dt1(dump));
                f.run_ms(2);
                ASSERT_EQ(outsideMessageRanges(e), "") << "drum bulk " << int(map | n) << " value " << int(v);
            }
        ASSERT_FALSE(f.failed_engine()) << int(v);
        // A GS reset brings back a part that plays.
        f.send(engine_fixture::dt1({0x40, 0x00, 0x7F, 0x00}));
        f.run_ms(300);
        f.send({0x90, 60, 100});
        f.run_ms(30);
        EXPECT_GT(f.sounding(), 0) << int(v);
        EXPECT_FALSE(f.failed_engine()) << int(v);
    }
}

// Bulk bytes that once stopped the engine, each with notes that steal voices for long enough
// that the effects take their new values.
TEST(Sc55Drums, NoBulkDumpStopsTheEngine)
{
    const int part15 = 72 + 112 * 15, part1 = 72 + 112;
    const struct {
        int address;
        uint8_t value;
    } cases[] = {
        {part15 + 9, 0x80},  {part1 + 10, 0x80}, {part1 + 11, 0xFF}, {part1 + 16, 0x00}, {part1 + 18, 0xFF},
        {part1 + 26, 0x80},  {part1 + 5, 0xFF},  {part1 + 4, 0xFF},  {part1 + 0, 0xFF},  {5, 0x00},
        {24, 0xFF},          {40, 0x7F},         {43, 0x7F},         {44, 0x7F},         {51, 0x7F},
    };
    for (const auto &c : cases) {
        engine_fixture f;
        f.send(bulkByte(c.address, c.value));
        f.run_ms(2);
        notesEverywhere(f, 0x90);
        f.run_ms(600);
        notesEverywhere(f, 0x80);
        f.run_ms(200);
        EXPECT_FALSE(f.failed_engine()) << "address " << c.address << " value " << int(c.value);
    }
    // Drum setup bulk: play notes and panpots past 7Fh, then the drum part plays them.
    engine_fixture f;
    for (uint8_t n : {0x00, 0x01, 0x06, 0x07}) {
        std::vector<uint8_t> dump = {0x49, n, 0x00};
        for (int k = 0; k < 64; ++k)
            dump.insert(dump.end(), {0x0F, 0x0F});
        f.send(engine_fixture::dt1(dump));
        f.run_ms(2);
    }
    for (uint8_t key = 35; key < 82; ++key)
        f.send({0x99, key, 100});
    f.run_ms(300);
    EXPECT_FALSE(f.failed_engine());
}

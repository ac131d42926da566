// The event queue, the MIDI parser and the render scheduler.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/mu2000/fixture.h"

using mu2000_test::Engine;
using zez2000::midi_event;

namespace {

// Walks event_count entries from event_head, wrapping at kEventCapacity, so the copy is in queue
// order and the queue itself stays untouched.
std::vector<midi_event> queued(zez2000::native_engine &e)
{
    std::vector<midi_event> v;
    for (int i = 0; i < e.event_count; ++i)
        v.push_back(e.events[(e.event_head + i) % zez2000::kEventCapacity]);
    return v;
}

} // namespace

TEST(Mu2000Events, NotesAreStampedAheadOfControllersOfTheSameInstant)
{
    Engine e;
    const uint64_t clock = 8000 * 5000;
    e->queue_event(2, 0, 7, 100, clock, nullptr, 0);
    e->queue_event(1, 0, 60, 100, clock, nullptr, 0);
    e->queue_event(0, 0, 60, 0, clock, nullptr, 0);
    e->queue_event(1, 9, 36, 100, clock, nullptr, 0); // channel 10: a drum part
    auto q = queued(*e);
    ASSERT_EQ(q.size(), 4u);
    // The clock runs 8000 units to a sample and 256000 units are 32 samples, so the controller
    // lands at 5000 + 32 = 5032. The note-off goes 30 samples ahead (5002), the drum note 27
    // (5005) and the other note 24 (5008), reversing part of the arrival order.
    const uint64_t cc = (clock + 256000) / 8000;
    EXPECT_EQ(q[0].kind, 0);
    EXPECT_EQ(q[0].time, cc - 30);
    EXPECT_EQ(q[1].time, cc - 27);
    EXPECT_EQ(q[1].channel, 9);
    EXPECT_EQ(q[2].time, cc - 24);
    EXPECT_EQ(q[3].time, cc);
}

TEST(Mu2000Events, EqualTimesKeepTheirArrivalOrder)
{
    Engine e;
    // The value doubles as the arrival number, so inserting an event before one of equal time
    // would show up as a wrong data2.
    for (uint8_t v = 1; v <= 5; ++v)
        e->queue_event(2, 0, 11, v, 8000 * 100, nullptr, 0);
    auto q = queued(*e);
    ASSERT_EQ(q.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(q[size_t(i)].data2, i + 1);
}

TEST(Mu2000Events, SysexLengthsAndRunningStatus)
{
    Engine e;
    auto sysexOf = [&](int n) {
        e->push_midi_byte(0xF0, 0);
        for (int i = 0; i < n; ++i)
            e->push_midi_byte(0x01, 0);
        e->push_midi_byte(0xF7, 0);
    };
    // A body of 1024 bytes is the longest kept. One more drops the whole message and counts it,
    // while an empty body is still queued, with length 0.
    sysexOf(1024);
    sysexOf(1025);
    sysexOf(0);
    // The second note has no status byte and reuses 0x90.
    e.midi({0x90, 0x3C, 0x64, 0x3E, 0x64});
    auto q = queued(*e);
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].kind, 5);
    EXPECT_EQ(q[0].sysex_length, 1024u);
    EXPECT_EQ(q[1].kind, 5);
    EXPECT_EQ(q[1].sysex_length, 0u);
    EXPECT_EQ(q[2].kind, 1);
    EXPECT_EQ(q[2].data1, 0x3C);
    EXPECT_EQ(q[3].kind, 1);
    EXPECT_EQ(q[3].data1, 0x3E);
    EXPECT_EQ(e->dropped_events, 1u);
}

TEST(Mu2000Events, AFullQueueDropsTheNextEvent)
{
    Engine e;
    // Times rise by one sample, so each event belongs at the tail; the 4097th finds no room.
    for (int i = 0; i < 4097; ++i)
        e->queue_event(2, 0, 11, uint8_t(i & 0x7F), 8000 * uint64_t(100 + i), nullptr, 0);
    EXPECT_EQ(e->event_count, 4096);
    EXPECT_EQ(e->dropped_events, 1u);
}

TEST(Mu2000Events, SysexSpaceIsReclaimedWhileTheQueueStaysBusy)
{
    Engine e;
    // A far event keeps the queue from ever running empty.
    e->queue_event(2, 15, 11, 100, 8000ull * 100000000, nullptr, 0);
    std::vector<uint8_t> body(1000, 0x11);
    body[0] = 0x7D; // non-commercial: ignored by the engine
    size_t sent = 0;
    int notes = 0;
    while (sent < (1u << 20)) {
        // Four ports, each line busy for its message's bytes while the engine renders.
        for (int port = 0; port < 4; ++port) {
            e->push_midi_byte(0xF0, port);
            for (uint8_t b : body)
                e->push_midi_byte(b, port);
            e->push_midi_byte(0xF7, port);
            sent += body.size();
        }
        e.midi({0x90, uint8_t(60 + notes % 12), 0x40});
        e.midi({0x80, uint8_t(60 + notes % 12), 0x40});
        ++notes;
        // With F0 and F7 a message is 1002 bytes, about 14140 samples at MIDI's 3125 bytes a
        // second, so 14200 covers it.
        e.render(14200);
    }
    EXPECT_EQ(e->dropped_events, 0u);
    // About 3.7 million samples were rendered, far short of the far event's time near 100 million,
    // so it must still be waiting.
    EXPECT_GE(e->event_count, 1);
}

TEST(Mu2000Events, NoteLimitsWrapAroundWhenHighIsBelowLow)
{
    Engine e;
    e.handle({0x43, 0x10, 0x4C, 0x08, 0x00, 0x0F, 60}); // part 1: low 60
    e.handle({0x43, 0x10, 0x4C, 0x08, 0x00, 0x10, 40}); // high 40
    e.render(200);
    for (int note : {30, 40, 41, 50, 59, 60, 70}) {
        e.midi({0x90, uint8_t(note), 0x64});
        e.render(300);
        int sounding = 0;
        // Matching the note number keeps voices still releasing from an earlier note out of the
        // count.
        for (auto &v : e->vm.voices)
            sounding += v.active && v.note == note;
        EXPECT_EQ(sounding > 0, note <= 40 || note >= 60) << note;
        e.midi({0x80, uint8_t(note), 0x00});
        e.render(300);
    }
}

TEST(Mu2000Events, AnEventAppliesFromTheSampleBeforeItsTime)
{
    Engine e;
    e.render(1000);
    // Queue a note-on stamped for sample 2000 and render up to just before and at it.
    e->queue_event(1, 0, 69, 100, 8000ull * 2000 - 256000 + 24 * 8000, nullptr, 0);
    // Subtracting 256000 cancels the 32 samples the queue adds, and 24 * 8000 cancels the note's
    // lead: 2024 - 24 = 2000.
    ASSERT_EQ(queued(*e)[0].time, 2000u);
    e.render(998); // samples 1000 .. 1997
    EXPECT_EQ(e->event_count, 1);
    e.render(1); // sample 1998: the step's "now" is 1999
    EXPECT_EQ(e->event_count, 1);
    e.render(1); // sample 1999: now 2000
    EXPECT_EQ(e->event_count, 0);
}

// The event queue, the MIDI parser and the render scheduler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/mu2000/fixture.h"

using mu2000_test::Engine;
using zez2000::midi_event;

namespace {

// Drives a complete engine from outside and checks how MIDI bytes become timed events and how
// rendering uses them up. Bytes enter through push_midi_byte, or ready-made events through
// queue_event; both end in one ring buffer ordered by time, which this helper copies out from its
// head, wrapping at the capacity. Rendering removes events as their time comes, so the queue tests
// look at it before they render. The last two tests run long message streams, one to see that
// samples stay finite and one to compare two engines bit for bit.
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
    // The clock runs at 8000 units a sample and 256000 units, 32 samples, are added: cc is 5000 +
    // 32 = 5032. The note-off then lands at 5002, the drum note-on at 5005 and the other note-on
    // at 5008, although the controller was queued first.
    const uint64_t clock = 8000 * 5000;
    e->queue_event(2, 0, 7, 100, clock, nullptr, 0);
    e->queue_event(1, 0, 60, 100, clock, nullptr, 0);
    e->queue_event(0, 0, 60, 0, clock, nullptr, 0);
    e->queue_event(1, 9, 36, 100, clock, nullptr, 0); // channel 10: a drum part
    auto q = queued(*e);
    ASSERT_EQ(q.size(), 4u);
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
    // All five share one time, so the insertion must go behind equal entries; going ahead of them
    // would reverse the controller values.
    Engine e;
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
    auto sysex_of = [&](int n) {
        e->push_midi_byte(0xF0, 0);
        for (int i = 0; i < n; ++i)
            e->push_midi_byte(0x01, 0);
        e->push_midi_byte(0xF7, 0);
    };
    // 1024 data bytes are the most that is kept. The message of 1025 vanishes and counts as one
    // dropped event, while an empty one is still queued with length 0.
    sysex_of(1024);
    sysex_of(1025);
    sysex_of(0);
    // The second key and velocity come without a status byte and must reuse 0x90.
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

// What the parser queues for a byte stream: "on45" a note-on of key 45, "off45" a note-off,
// "sx1000" a system exclusive of 1,000 data bytes.
TEST(Mu2000Events, StatusBytesEndMessagesAndRealTimeBytesChangeNothing)
{
    using message_bytes = std::vector<uint8_t>;
    auto sysex_of = [](int n) {
        message_bytes b(size_t(n) + 2, 0x40);
        b.front() = 0xF0;
        b.back() = 0xF7;
        return b;
    };
    auto cat = [](std::initializer_list<message_bytes> parts) {
        message_bytes all;
        for (const message_bytes &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Names in the results are decimal, so key 0x45 shows up as "on69" and 0x3C as "on60".
    const message_bytes on{0x90, 0x45, 0x64};
    struct test_case {
        const char *name;
        message_bytes stream;
        std::vector<std::string> queued;
        uint64_t refused;
    };
    // The loose data bytes at the end of many streams are a probe: if running status had survived
    // the message before them, they would queue one more note. In the real-time row the last pair
    // has velocity 0, which makes it a note-off.
    const test_case cases[] = {
        {"over-long sysex skipped to its F7", cat({on, sysex_of(2000), {0x40, 0x40}}), {"on69"}, 1},
        {"1,000-byte sysex kept", cat({on, sysex_of(1000), {0x40, 0x40}}), {"on69", "sx1000"}, 0},
        {"F0 clears running status", cat({on, sysex_of(0), {0x3C, 0x64}}), {"on69", "sx0"}, 0},
        {"lone F7 clears running status", cat({on, {0xF7, 0x3C, 0x64}}), {"on69"}, 0},
        {"status byte cuts a sysex short", {0xF0, 0x43, 0x10, 0x90, 0x3C, 0x64}, {"on60"}, 1},
        {"song position takes two bytes", cat({on, {0xF2, 0x30, 0x40, 0x3C, 0x64}}), {"on69"}, 0},
        {"F1 and F3 take one byte", cat({on, {0xF1, 0x10, 0xF3, 0x05, 0x90, 0x3C, 0x64}}), {"on69", "on60"}, 0},
        {"F6 clears running status", cat({on, {0xF6, 0x3C, 0x64}}), {"on69"}, 0},
        {"undefined F4 clears running status", cat({on, {0xF4, 0x3C, 0x64}}), {"on69"}, 0},
        {"real time inside a note", {0x90, 0x45, 0xF8, 0x64, 0xFE, 0x3C, 0xFA, 0x00}, {"on69", "off60"}, 0},
        {"real time inside a sysex", {0xF0, 0x43, 0xF8, 0x10, 0xFF, 0xF7}, {"sx2"}, 0},
        {"real time inside song position", cat({on, {0xF2, 0x30, 0xF8, 0x40, 0x3C, 0x64}}), {"on69"}, 0},
    };
    for (const test_case &c : cases) {
        // A fresh engine for each row, because running status, a half-read message and the drop
        // counter would carry over to the next.
        Engine e;
        for (uint8_t b : c.stream)
            e->push_midi_byte(b, 0);
        std::vector<std::string> got;
        for (const midi_event &ev : queued(*e)) {
            if (ev.kind == 5)
                got.push_back("sx" + std::to_string(ev.sysex_length));
            else
                got.push_back((ev.kind == 1   ? "on"
                               : ev.kind == 0 ? "off"
                                              : "kind" + std::to_string(ev.kind)) +
                              std::to_string(ev.data1));
        }
        EXPECT_EQ(got, c.queued) << c.name;
        EXPECT_EQ(e->sysex_dropped, c.refused) << c.name;
    }
}

TEST(Mu2000Events, AFullQueueDropsTheNextEvent)
{
    Engine e;
    // Nothing is rendered here, so no event leaves the queue: 4096 fit and the 4097th is refused
    // and counted.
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
    // Each pass sends 4000 body bytes, so a megabyte takes 263 passes, or about 3.7 million
    // samples. The far event, at 100 million, is still waiting at the end.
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
        // A MIDI line carries 3125 bytes a second, so 1002 bytes last about 14140 samples at 44.1
        // kHz. This length gives each port time for its message before the next one.
        e.render(14200);
    }
    EXPECT_EQ(e->dropped_events, 0u);
    EXPECT_GE(e->event_count, 1);
}

TEST(Mu2000Events, NoteLimitsWrapAroundWhenHighIsBelowLow)
{
    Engine e;
    e.handle({0x43, 0x10, 0x4C, 0x08, 0x00, 0x0F, 60}); // part 1: low 60
    e.handle({0x43, 0x10, 0x4C, 0x08, 0x00, 0x10, 40}); // high 40
    e.render(200);
    // With low 60 and high 40 the allowed range is the outside of the gap: 40 and 60 still sound,
    // 41, 50 and 59 do not.
    for (int note : {30, 40, 41, 50, 59, 60, 70}) {
        e.midi({0x90, uint8_t(note), 0x64});
        e.render(300);
        int sounding = 0;
        // Matching the note number keeps a voice of an earlier key that is still fading from being
        // counted.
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
    // The clock above takes back the added 32 samples and the 24 by which a note-on is moved
    // ahead: 2000 - 32 + 24 = 1992 samples, stamped as 1992 + 32 - 24 = 2000.
    ASSERT_EQ(queued(*e)[0].time, 2000u);
    e.render(998); // samples 1000 .. 1997
    EXPECT_EQ(e->event_count, 1);
    e.render(1); // sample 1998: the step's "now" is 1999
    EXPECT_EQ(e->event_count, 1);
    e.render(1); // sample 1999: now 2000
    EXPECT_EQ(e->event_count, 0);
}

// Notes, controllers, programs, bends, XG and GS parameter changes of random addresses and
// values (effect types and parameters among them) and XG resets, at random block lengths: the
// output stays finite.
TEST(Mu2000Engine, ArbitraryMessagesKeepTheOutputFinite)
{
    mu2000_test::Engine e;
    // A fixed seed makes a failure repeatable. The low 8 bits are shifted out because in a
    // generator of this kind they repeat after short cycles.
    uint32_t seed = 12345u;
    auto rnd = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<float> l(32), r(32);
    auto send = [&](std::initializer_list<uint8_t> m) {
        for (uint8_t b : m)
            e->push_midi_byte(b, 0);
    };
    for (int block = 0; block < 20000; ++block) {
        const int count = int(rnd() % 4);
        for (int i = 0; i < count; ++i) {
            const uint32_t x = rnd();
            const uint8_t ch = uint8_t(x & 15), d1 = uint8_t((x >> 4) & 0x7F), d2 = uint8_t((x >> 11) & 0x7F);
            switch ((x >> 18) % 10) {
            case 0: send({uint8_t(0x90 | ch), d1, d2}); break;
            case 1: send({uint8_t(0x80 | ch), d1, d2}); break;
            case 2: send({uint8_t(0xB0 | ch), d1, d2}); break;
            case 3: send({uint8_t(0xC0 | ch), d1}); break;
            case 4: send({uint8_t(0xE0 | ch), d1, d2}); break;
            case 5: {
                static const uint8_t hi[] = {0x00, 0x02, 0x03, 0x08, 0x0A, 0x30, 0x31, 0x40, 0x41, 0x4C, 0x4D};
                const uint8_t a = hi[rnd() % (sizeof hi)];
                // Elements of a braced list are evaluated left to right, so the draws fall in the
                // same order on every compiler. With ordinary function arguments they might not.
                send({0xF0, 0x43, 0x10, 0x4C, a, uint8_t(rnd() & 0x7F), uint8_t(rnd() & 0x7F), uint8_t(rnd() & 0x7F),
                      uint8_t(rnd() & 0x7F), 0xF7});
                break;
            }
            case 6: {
                const uint8_t a = uint8_t(rnd() % 2 ? 0x40 : 0x41), b = uint8_t(rnd() & 0x7F),
                              c = uint8_t(rnd() & 0x7F), v = uint8_t(rnd() & 0x7F);
                // The checksum brings address and value bytes to a multiple of 128. The outer
                // remainder turns 128 into 0, which keeps it a data byte: a sum of 64 gives 64, a
                // sum of 128 gives 0.
                send({0xF0, 0x41, 0x10, 0x42, 0x12, a, b, c, v, uint8_t((128 - (a + b + c + v) % 128) % 128), 0xF7});
                break;
            }
            case 7:
                send({0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, uint8_t(rnd() & 0x7F), uint8_t(rnd() & 0x7F),
                      uint8_t(rnd() & 0x7F), 0xF7});
                break;
            case 8:
                send({0xF0, 0x43, 0x10, 0x4C, 0x03, uint8_t(rnd() & 3), uint8_t(rnd() & 0x7F), uint8_t(rnd() & 0x7F),
                      uint8_t(rnd() & 0x7F), 0xF7});
                break;
            default:
                // A reset comes in only about one of fifty of these draws, so unusual settings
                // have time to pile up between resets.
                if (rnd() % 50 == 0)
                    send({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
                else
                    send({uint8_t(0xB0 | ch), uint8_t(98 + (x >> 25) % 4), d2});
                break;
            }
        }
        // 1 to 32 samples, never more than the two buffers hold.
        const int n = 1 + int(rnd() % 32);
        e->render(l.data(), r.data(), n, nullptr, nullptr);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(l[size_t(i)]) && std::isfinite(r[size_t(i)])) << block;
    }
}

TEST(Mu2000Engine, FastPathsRenderAsThePlainPaths)
{
    // The bench's kind of load on fewer voices: the system effects, a variation and distortion
    // insertions, 16-bit and compressed voices with filters, bends, then a silence long enough
    // for every effect to sleep (the idle mix), then notes again.
    Engine fast, plain;
    // From here on both engines get the same messages in the same order, so a difference in output
    // can only come from this switch.
    plain->wg.plain_paths = true;
    for (Engine *e : {&fast, &plain}) {
        e->sysex({0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0x00});
        e->sysex({0x43, 0x10, 0x4C, 0x02, 0x01, 0x20, 0x41, 0x00});
        e->sysex({0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x05, 0x00});
        e->sysex({0x43, 0x10, 0x4C, 0x02, 0x01, 0x5A, 0x01});
        for (uint8_t k = 0; k < 2; ++k) {
            e->sysex({0x43, 0x10, 0x4C, 0x03, k, 0x00, 0x49, 0x00});
            // The two insertions go to part numbers 2 and 3, so the first two channels of the loop
            // below play without distortion.
            e->sysex({0x43, 0x10, 0x4C, 0x03, k, 0x0C, uint8_t(2 + k)});
        }
        for (uint8_t ch = 0; ch < 4; ++ch) {
            e->midi({uint8_t(0xC0 | ch), uint8_t(ch % 2)});
            e->midi({uint8_t(0xB0 | ch), 93, 64});
            e->midi({uint8_t(0xB0 | ch), 94, 64});
            // Each channel gets its own filter settings: 40, 60, 80, 100 for controller 71 and 30,
            // 55, 80, 105 for 74.
            e->midi({uint8_t(0xB0 | ch), 71, uint8_t(40 + 20 * ch)});
            e->midi({uint8_t(0xB0 | ch), 74, uint8_t(30 + 25 * ch)});
        }
    }
    // A velocity of 0 releases the same keys, so a round must be ended with the number it was
    // started with.
    auto notes = [&](uint8_t velocity, int round) {
        for (Engine *e : {&fast, &plain})
            for (uint8_t ch = 0; ch < 4; ++ch)
                for (uint8_t k = 0; k < 4; ++k)
                    e->midi({uint8_t(0x90 | ch), uint8_t(30 + 11 * k + 3 * ch + round), velocity});
    };
    for (int round = 0; round < 2; ++round) {
        notes(100, round);
        for (int chunk = 0; chunk < 650; ++chunk) { // 1 s of notes, bent, then 5.5 s after their release
            if (chunk == 40)
                for (Engine *e : {&fast, &plain})
                    e->midi({0xE1, 0x00, 0x70});
            if (chunk == 100)
                notes(0, round);
            const std::vector<float> a = fast.render(441), b = plain.render(441);
            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would count as
            // different.
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << round << " " << chunk;
        }
    }
    // Without this the comparison could pass with the effects never having gone to sleep. More
    // than a second of idle samples must have built up over the two silences.
    EXPECT_GT(fast->idle_samples, 44100u); // the idle mix ran
}

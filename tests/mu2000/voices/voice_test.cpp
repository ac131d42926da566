// The voice manager: allocation and stealing, key-on scheduling, timers on their grids, and the
// pitch the kit's voice sounds at.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/mu2000/fixture.h"

using mu2000_test::element;
using mu2000_test::Engine;

namespace {

// Dispatches a note-on the way the event dispatcher does, at voice-manager time t.
void note_on_at(zez2000::native_engine &e, uint64_t t, int note)
{
    e.vm.clock = t + 24;
    e.vm.key_on_slack = 24;
    e.vm.note_on(0, note, 100);
    e.vm.clock -= e.vm.key_on_slack;
    e.vm.key_on_slack = 0;
}

int voice_of(zez2000::native_engine &e, int note)
{
    for (int v = 0; v < zez2000::kVoices; ++v)
        if (e.vm.voices[v].active && e.vm.voices[v].note == note)
            return v;
    return -1;
}

// Frequency of the left channel from its rising zero crossings.
double frequency(const std::vector<float> &interleaved, double rate)
{
    int first = -1, last = -1, count = 0;
    for (size_t i = 2; i < interleaved.size(); i += 2)
        if (interleaved[i - 2] < 0 && interleaved[i] >= 0) {
            const int at = int(i / 2);
            if (first < 0)
                first = at;
            last = at;
            ++count;
        }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

} // namespace

TEST(Mu2000Voices, AChordStartsItsVoicesAPipelineStepApart)
{
    Engine e;
    const uint64_t t = 100000;
    for (int note : {60, 64, 67})
        note_on_at(*e, t, note);
    EXPECT_EQ(e->vm.voices[voice_of(*e, 60)].key_on_time, t + 24);
    EXPECT_EQ(e->vm.voices[voice_of(*e, 64)].key_on_time, t + 56);
    EXPECT_EQ(e->vm.voices[voice_of(*e, 67)].key_on_time, t + 88);
    EXPECT_EQ(e->vm.pending_count, 3);
}

TEST(Mu2000Voices, StealingTakesFreeThenOldestReleasedThenOldestActive)
{
    Engine e;
    auto &vm = e->vm;
    vm.clock = 1000;
    for (int i = 0; i < 128; ++i)
        vm.allocate_voice(0, i);
    // All 128 active: the oldest active is stolen.
    EXPECT_EQ(vm.allocate_voice(0, 1), 0);
    // Releases within the last 8 s: the oldest released wins over any active voice.
    vm.voices[70].active = 0;
    vm.voices[70].released = 1;
    vm.voices[70].released_at = 900;
    vm.voices[40].active = 0;
    vm.voices[40].released = 1;
    vm.voices[40].released_at = 950;
    EXPECT_EQ(vm.allocate_voice(0, 2), 40);
    // A free voice wins first, found in round-robin order from the voice after the last one.
    vm.voices[20].active = 0;
    vm.voices[100].active = 0;
    EXPECT_EQ(vm.allocate_voice(0, 3), 100);
    EXPECT_EQ(vm.next_allocation_start, 101);
    // Released more than 8 s ago counts as free.
    vm.clock = 950 + 352801;
    EXPECT_EQ(vm.allocate_voice(0, 4), 20);
}

TEST(Mu2000Voices, AStolenVoiceLosesItsStaleKeyOns)
{
    Engine e;
    auto &vm = e->vm;
    note_on_at(*e, 100000, 60);
    const int v = voice_of(*e, 60);
    ASSERT_EQ(vm.pending_count, 1);
    vm.next_allocation_start = v;
    for (int i = 0; i < 128; ++i)
        vm.voices[i].active = 1; // nothing free: voice v (the oldest) is stolen
    vm.voices[v].allocation_number = 0;
    EXPECT_EQ(vm.allocate_voice(0, 70), v);
    EXPECT_EQ(vm.pending_count, 0);
}

TEST(Mu2000Voices, NoteOffBeforeKeyOnReleasesRightAfterTheStart)
{
    Engine e;
    e.render(1000);
    e.midi({0x90, 69, 100, 0x80, 69, 0});
    e.render(60); // the note-on is due, its voice waits for its key-on time
    int v = -1;
    for (int i = 0; i < 128; ++i)
        if (e->vm.voices[i].part == 0 && e->vm.voices[i].note == 69)
            v = i;
    ASSERT_GE(v, 0);
    e.render(200);
    EXPECT_EQ(e->vm.voices[v].keyed_on, 1);
    EXPECT_EQ(e->vm.voices[v].active, 0);
    EXPECT_EQ(e->vm.voices[v].released, 1);
}

TEST(Mu2000Voices, FilterTicksRunOnTheGroupGrid)
{
    Engine e;
    e.render(5000);
    e.midi({0x90, 69, 100});
    e.render(2000);
    const int v = voice_of(*e, 69);
    ASSERT_GE(v, 0);
    const auto &r = e->vm.voices[v];
    const uint64_t g = ((441ull * uint64_t(v / 32) + e->vm.tick_phase_b + 2) >> 2) % 441;
    EXPECT_EQ(r.feg_next_tick % 441, g);
    const uint64_t before = r.feg_next_tick;
    e.render(441);
    EXPECT_EQ(r.feg_next_tick, before + 441);
}

TEST(Mu2000Voices, LfoDelayAndRandomPitchStepOn882)
{
    // An element with an LFO delay, a fade and sample-and-hold pitch.
    Engine e(element({{9, 2}, {11, 60}, {12, 8}, {13, 3}, {14, 40}, {16, 10}}));
    e.render(5000);
    e.midi({0x90, 69, 100});
    e.render(100);
    const int v = voice_of(*e, 69);
    ASSERT_GE(v, 0);
    const auto &r = e->vm.voices[v];
    EXPECT_EQ(r.fade_target, 40);
    EXPECT_EQ(r.fade_step, (40 - 1) / 3);
    EXPECT_EQ(r.delay_counter, (3 * 8 >> 2) + 3);
    EXPECT_EQ(r.random_counter, 4);
    const uint64_t lfo = r.lfo_next_tick, random = r.random_next_time;
    // Three steps of each: at their first tick and 882 and 1,764 samples later.
    const uint64_t until = std::max(lfo, random) + 2 * 882 + 10;
    e.render(int(until - e->sample_clock));
    EXPECT_EQ(r.lfo_next_tick, lfo + 882 * 3);
    EXPECT_EQ(r.random_next_time, random + 882 * 3);
    EXPECT_EQ(r.random_counter, 1);
    EXPECT_EQ(r.delay_counter, (3 * 8 >> 2) + 3 - 3);
    EXPECT_EQ(r.random_pitch, 0); // the first value comes at the fourth step
    e.render(882);
    EXPECT_EQ(r.random_counter, 64 - 60);
}

TEST(Mu2000Voices, FadeStepOfASmallDepthIsOne)
{
    for (int depth : {0, 1, 2}) {
        Engine e(element({{12, 4}, {13, 5}, {14, depth}, {16, 4}}));
        e.render(1000);
        e.midi({0x90, 69, 100});
        e.render(100);
        const int v = voice_of(*e, 69);
        ASSERT_GE(v, 0);
        EXPECT_EQ(e->vm.voices[v].fade_step, 1) << depth;
    }
}

TEST(Mu2000Voices, Key69SoundsAt441HzAndBendAddsTwoSemitones)
{
    Engine e;
    e.render(1000);
    e.midi({0x90, 69, 100});
    e.render(4410);
    const double f0 = frequency(e.render(22050), 44100.0);
    EXPECT_NEAR(f0, zez2000::kit::kKey69Hz, 0.01 * zez2000::kit::kKey69Hz);
    e.midi({0xE0, 0x7F, 0x7F});
    e.render(4410);
    const double f1 = frequency(e.render(22050), 44100.0);
    EXPECT_NEAR(1200.0 * std::log2(f1 / f0), 200.0, 2.0);
    e.midi({0xE0, 0x00, 0x00});
    e.render(4410);
    const double f2 = frequency(e.render(22050), 44100.0);
    EXPECT_NEAR(1200.0 * std::log2(f2 / f0), -200.0, 2.0);
}

TEST(Mu2000Voices, HoldKeepsAVoiceUntilThePedalRises)
{
    Engine e;
    e.render(1000);
    e.midi({0xB0, 64, 127, 0x90, 69, 100});
    e.render(500);
    e.midi({0x80, 69, 0});
    e.render(500);
    const int v = voice_of(*e, 69);
    ASSERT_GE(v, 0);
    EXPECT_EQ(e->vm.voices[v].held, 1);
    e.midi({0xB0, 64, 0});
    e.render(500);
    EXPECT_EQ(e->vm.voices[v].active, 0);
    // All sound off ignores the pedal.
    e.midi({0xB0, 64, 127, 0x90, 70, 100});
    e.render(500);
    const int w = voice_of(*e, 70);
    ASSERT_GE(w, 0);
    e.midi({0xB0, 120, 0});
    e.render(500);
    EXPECT_EQ(e->vm.voices[w].active, 0);
    EXPECT_EQ(e->vm.voices[w].forced_off, 1);
}

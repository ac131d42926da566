// Real-time properties: the idle skips change nothing in the output, and neither rendering
// nor MIDI handling allocates once the engine is built.
#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"
#include "tests/sc88pro/fixtures.h"

namespace {

using namespace sc88test;

// Plays a 16-second script of notes, controllers, system exclusive, resets and effect changes
// with stretches of silence between, in calls of 64 samples; returns the left channel.
std::vector<float> play(gs88::Engine &e, bool countAllocations)
{
    // Each pass appends 64 left samples and then 64 right ones, so the result holds 2 x 512,000
    // values and a comparison of two runs covers both channels.
    std::vector<float> out;
    std::vector<float> l(64), r(64);
    // Converts seconds to a sample index at 32 kHz: 0.5 s becomes 16,000.
    auto at = [](double seconds) { return uint64_t(seconds * 32000); };
    struct Step {
        uint64_t time;
        std::function<void(gs88::Engine &)> action;
    };
    // The messages are built here, before counting starts, because building a vector allocates;
    // the steps then only pass their bytes on to the engine.
    const std::vector<uint8_t> reset = dataSet(0x40007F, {0});
    const std::vector<uint8_t> chorusMacro = dataSet(0x400138, {3});
    const std::vector<uint8_t> reverbCharacter = dataSet(0x400131, {2});
    const std::vector<uint8_t> delayMacro = dataSet(0x400150, {4});
    const std::vector<uint8_t> noDelayFeedback = dataSet(0x400159, {64}); // one repeat: the tail ends
    const std::vector<uint8_t> eq = dataSet(0x400201, {70});
    const std::vector<uint8_t> efxType = dataSet(0x400300, {0x01});
    const std::vector<uint8_t> efxLsb = dataSet(0x400301, {0x00});
    const std::vector<uint8_t> insertion = dataSet(0x404122, {1});
    const std::vector<uint8_t> display = dataSet(0x100000, {'H', 'e', 'l', 'l', 'o'}, 0x10, 0x45);
    // Steps must stay in ascending time order: the loop below stops at the first one not yet due.
    // The actions hold the messages by reference, so both must live in this function.
    const std::vector<Step> script = {
        {at(0.0), [&](gs88::Engine &g) {
             send(g, noDelayFeedback);
             for (int c = 0; c < 4; ++c) {
                 g.handleProgramChange(c, c % 3, 0);
                 g.handleControlChange(c, 91, 100, 0);
                 g.handleControlChange(c, 93, 70, 0);
                 g.handleControlChange(c, 94, 60, 0);
             }
             // Spreads keys 50 to 61 over four channels, so channel 0 gets 50, 54 and 58; the
             // note-offs at 1.0 s repeat the same formula to match them.
             for (int k = 0; k < 12; ++k)
                 g.handleNoteOn(k % 4, 50 + k, 90, 0);
             g.handleNoteOn(9, 36, 100, 0);
             g.handleNoteOn(9, 42, 100, 0);
         }},
        {at(0.5), [&](gs88::Engine &g) {
             g.handlePitchBend(0, 12000, 0);
             g.handleControlChange(1, 1, 100, 0);
             send(g, chorusMacro);
         }},
        {at(1.0), [](gs88::Engine &g) {
             for (int k = 0; k < 12; ++k)
                 g.handleNoteOff(k % 4, 50 + k, 0);
         }},
        {at(4.0), [&](gs88::Engine &g) {
             send(g, reverbCharacter);
             send(g, delayMacro);
             // Sent again after the macro so that this feedback value is the last one written.
             send(g, noDelayFeedback);
             send(g, eq);
             send(g, display);
             // With the hold pedal down, key 72's note-off at 4.6 s arrives while it is held; the
             // pedal lifts at 5.2 s. Channel 2 has no pedal.
             g.handleControlChange(0, 64, 127, 0);
             g.handleNoteOn(0, 72, 110, 0);
             g.handleNoteOn(2, 48, 70, 0);
         }},
        {at(4.6), [](gs88::Engine &g) {
             g.handleNoteOff(0, 72, 0);
             g.handleNoteOff(2, 48, 0);
         }},
        {at(5.2), [](gs88::Engine &g) { g.handleControlChange(0, 64, 0, 0); }},
        {at(8.0), [&](gs88::Engine &g) {
             send(g, efxType);
             send(g, efxLsb);
             send(g, insertion);
             g.handleNoteOn(1, 60, 100, 0);
         }},
        {at(8.4), [&](gs88::Engine &g) {
             g.handleNoteOff(1, 60, 0);
             send(g, reset);
         }},
    };
    size_t next = 0;
    const uint64_t total = at(16.0);
    for (uint64_t t = 0; t < total; t += 64) {
        // Counting covers the actions and the render call but ends before the inserts, whose
        // growing vector would allocate.
        alloc_counter::counting = countAllocations;
        // A step runs once, at the first block starting at or after its time; a time of 147,199
        // would fire at 147,200.
        while (next < script.size() && script[next].time <= t)
            script[next++].action(e);
        e.render(l.data(), r.data(), nullptr, nullptr, 64);
        alloc_counter::counting = false;

        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

TEST(Sc88proRealtime, IdleSkipsChangeNothing)
{
    auto skipping = audibleEngine();
    auto plain = audibleEngine();
    // The only difference between the two engines, so any mismatch comes from the skipping.
    plain->setIdleSkipping(false);
    std::vector<float> a = play(*skipping, false);
    std::vector<float> b = play(*plain, false);
    ASSERT_EQ(a.size(), b.size());
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ += a[i] != b[i];
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(skipping->idleSamples(), 8000u); // the final silence was skipped
    EXPECT_EQ(plain->idleSamples(), 0u);
    // Two silent runs would also compare equal, so the script must be shown to make sound.
    double energy = 0;
    for (float x : a)
        energy += double(x) * x;
    EXPECT_GT(energy, 1.0);
}

TEST(Sc88proRealtime, RenderAndMidiDoNotAllocate)
{
    auto e = audibleEngine();
    play(*e, false); // warm-up: every path once
    // The counter is global, so earlier tallies are cleared before the measured pass.
    alloc_counter::allocations = 0;
    play(*e, true);
    EXPECT_EQ(alloc_counter::allocations.load(), 0);
}

} // namespace

/*
 * Plays one note through the engine, its release and a bent repeat, printing level, voice count
 * and pitch for reading by eye; only the first note's peak is asserted.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/sc88pro/fixtures.h"

// Estimates pitch from upward zero crossings; 'to' must not exceed the size of x.
static double freq(const std::vector<float> &x, int from, int to)
{
    int crossings = 0, first = -1, last = -1;
    for (int i = from + 1; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    // N crossings span N - 1 periods: crossings at 100, 172 and 245 give 2 * 32000 / 145, about
    // 441 Hz. Fewer than two give 0.
    return crossings > 1 ? (crossings - 1) * 32000.0 / (last - first) : 0;
}

TEST(Sc88proSmoke, NoteSounds)
{
    auto e = sc88test::audibleEngine();
    e->handleNoteOn(0, 69, 100, 0);
    std::vector<float> l = sc88test::render(*e, 32000);
    double peak = 0;
    for (float x : l)
        peak = std::max(peak, double(std::fabs(x)));
    printf("peak %f voices %d f %f\n", peak, e->layer().activeVoiceCount(), freq(l, 3200, 32000));
    e->handleNoteOff(0, 69, 0);
    for (int s = 0; s < 10; ++s) {
        std::vector<float> t = sc88test::render(*e, 32000);
        double p = 0;
        for (float x : t)
            p = std::max(p, double(std::fabs(x)));
        printf("after %d s: peak %g voices %d idle %llu\n", s + 1, p, e->layer().activeVoiceCount(),
               (unsigned long long)e->idleSamples());
    }
    // 16383 is the top of the 14-bit bend range.
    e->handlePitchBend(0, 16383, 0);
    e->handleNoteOn(0, 69, 100, 0);
    l = sc88test::render(*e, 32000);
    printf("bent f %f\n", freq(l, 3200, 32000));
    EXPECT_GT(peak, 0.01);
}

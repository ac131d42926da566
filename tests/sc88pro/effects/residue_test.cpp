// Effect residues after the sound has ended. Legal GS values can leave a DC blocker's held
// value circulating through a stage's feedback, or a small limit cycle; once a stage's input
// has been silent for the long-quiet time, such a residue is cleared: the output is exactly
// zero and the engine idles, with idle skipping on or off alike.
#include <gtest/gtest.h>

#include "tests/sc88pro/fixtures.h"

namespace {

using namespace sc88test;

struct ResidueCase {
    const char *name;
    std::vector<std::vector<uint8_t>> setup; // data sets sent before the notes
    int channel;
    std::vector<std::pair<int, int>> controls; // controller, value, before the notes
    std::vector<int> keys;
};

std::ostream &operator<<(std::ostream &os, const ResidueCase &k) { return os << k.name; }

constexpr int kRate = 32000;
// Seconds rendered after All Sound Off: the tails decay first, then a stage holding only its
// residue for the long-quiet time (about 4 s) is cleared.
constexpr int kAfter = 36;

struct Played {
    std::vector<float> out;  // both channels, interleaved
    uint64_t idleBeforeLast; // idle samples before the last second
};

// Renders the case's timeline in calls of 256 samples: setup at 0.5 s, notes at 1.25 s, All
// Sound Off on every channel at 5.3 s, then kAfter seconds.
Played play(gs88::Engine &e, const ResidueCase &k)
{
    Played p;
    std::vector<float> l(256), r(256);
    auto run = [&](double seconds) {
        for (int n = int(seconds * kRate); n > 0; n -= 256) {
            const int m = std::min(n, 256);
            e.render(l.data(), r.data(), nullptr, nullptr, m);
            for (int i = 0; i < m; ++i) {
                p.out.push_back(l[size_t(i)]);
                p.out.push_back(r[size_t(i)]);
            }
        }
    };
    run(0.5);
    for (const std::vector<uint8_t> &m : k.setup)
        send(e, m);
    run(0.75);
    for (auto [controller, value] : k.controls)
        e.handleControlChange(k.channel, controller, value, 0);
    for (int key : k.keys)
        e.handleNoteOn(k.channel, key, 110, 0);
    run(4.05);
    for (int c = 0; c < 16; ++c)
        e.handleControlChange(c, 120, 0, 0);
    run(kAfter - 1);
    p.idleBeforeLast = e.idleSamples();
    run(1);
    return p;
}

class Sc88proResidue : public ::testing::TestWithParam<ResidueCase> {};

TEST_P(Sc88proResidue, ClearsAfterTheLongQuietTimeAndIdles)
{
    auto skipping = audibleEngine();
    auto plain = audibleEngine();
    plain->setIdleSkipping(false);
    const Played a = play(*skipping, GetParam());
    const Played b = play(*plain, GetParam());

    EXPECT_EQ(skipping->activePartials(), 0);
    size_t loud = 0;
    for (size_t i = a.out.size() - 2 * kRate; i < a.out.size(); ++i)
        loud += a.out[i] != 0.0f;
    EXPECT_EQ(loud, 0u) << "the last second is not silent";
    EXPECT_EQ(skipping->idleSamples() - a.idleBeforeLast, uint64_t(kRate)) << "the last second was not skipped";
    EXPECT_EQ(plain->idleSamples(), 0u);

    ASSERT_EQ(a.out.size(), b.out.size());
    size_t differ = 0;
    for (size_t i = 0; i < a.out.size(); ++i)
        differ += a.out[i] != b.out[i];
    EXPECT_EQ(differ, 0u) << "idle skipping changed the output";
}

const std::vector<uint8_t> kAllAt7F(200, 0x7F);

INSTANTIATE_TEST_SUITE_P(
    Cases, Sc88proResidue,
    ::testing::Values(
        // The whole block from 40 01 00 at 7F (reverb, chorus and delay at their extremes), then a
        // drum note: a reverb DC residue wandering too widely for the 4096-sample rule.
        ResidueCase{"gs_block_at_7f", {dataSet(0x400100, kAllAt7F)}, 9, {}, {45}},
        // Only reverb level, time and delay feedback at 7F.
        ResidueCase{"reverb_level_time_delay_feedback",
                    {dataSet(0x400133, {0x7F}), dataSet(0x400134, {0x7F}), dataSet(0x400159, {0x7F})},
                    9,
                    {},
                    {45}},
        // Chorus feedback 127: its DC blocker's held value comes out about 120 times larger.
        ResidueCase{"chorus_feedback", {dataSet(0x40013B, {0x7F})}, 0, {{91, 0}, {93, 100}}, {48, 60}},
        // Delay feedback 15 (negative) on the delay alone.
        ResidueCase{"delay_feedback", {dataSet(0x400159, {0x0F})}, 0, {{91, 0}, {94, 127}}, {48, 60}},
        // An insertion program whose feedback keeps a residue on its output.
        ResidueCase{"insertion_gtr_multi_2",
                    {dataSet(0x400300, {0x04, 0x01}), dataSet(0x404122, {1}), dataSet(0x404022, {1})},
                    0,
                    {{91, 100}, {93, 100}},
                    {48, 60, 67}},
        // The 3D types: a limit cycle of a few units in the crosstalk network's feedback.
        ResidueCase{"insertion_3d_auto",
                    {dataSet(0x400300, {0x01, 0x70}), dataSet(0x404122, {1})},
                    0,
                    {{91, 127}, {93, 127}, {94, 127}},
                    {36, 48, 60, 69, 84}},
        ResidueCase{"insertion_3d_manual",
                    {dataSet(0x400300, {0x01, 0x71}), dataSet(0x404122, {1})},
                    0,
                    {{91, 127}, {93, 127}, {94, 127}},
                    {36, 48, 60, 69, 84}}),
    [](const ::testing::TestParamInfo<ResidueCase> &info) { return std::string(info.param.name); });

} // namespace

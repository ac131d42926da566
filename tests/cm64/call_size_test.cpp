// Render calls of any size through the module's own interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/cm64/module_fixture.h"

namespace {

// Notes on both sections, released into a long silence (the output falls silent), then chords
// again; messages arrive only where every call size has a call boundary.
std::vector<int16_t> play(const std::string &model, uint32_t call)
{
    constexpr uint64_t kEvery = 43680; // a multiple of every call size tried (0.91 s)
    constexpr uint64_t kSpans = 16;
    constexpr uint64_t kFrames = kSpans * kEvery;
    ModuleLoad l = load_kit(model);
    EXPECT_TRUE(l.ok) << l.message;
    modules::Module *m = l.module.get();
    std::vector<std::vector<uint8_t>> at[kSpans];
    at[0] = {{0x91, 60, 100}, {0x92, 67, 90}, {0x99, 36, 100}, {0xBA, 7, 100}, {0x9A, 69, 100}};
    at[1] = {{0xB1, 123, 0}, {0xB2, 123, 0}, {0xBA, 123, 0}};
    for (uint8_t key = 48; key < 72; key += 3) {
        at[12].push_back({0x91, key, 120});
        at[12].push_back({0x92, uint8_t(key + 7), 100});
        at[12].push_back({0x9A, key, 110});
        at[12].push_back({0x9B, uint8_t(key + 12), 90});
    }
    at[13] = {{0xE1, 0x00, 0x50}, {0xEA, 0x7F, 0x7F}};
    at[14] = {{0xB1, 123, 0}, {0xB2, 123, 0}, {0xBA, 123, 0}, {0xBB, 123, 0}};
    std::vector<int16_t> out(2 * kFrames);
    for (uint64_t frame = 0; frame < kFrames; frame += call) {
        if (frame % kEvery == 0) {
            for (const std::vector<uint8_t> &message : at[frame / kEvery])
                EXPECT_EQ(m->midi_in(message.data(), int32_t(message.size())), int32_t(message.size()));
        }
        m->render(out.data() + 2 * frame, int32_t(std::min<uint64_t>(call, kFrames - frame)));
    }
    return out;
}

TEST(RenderCalls, AnyCallSizeGivesTheBytesOf96FrameCalls)
{
    for (const char *model : {"cm64", "mt32"}) {
        const std::vector<int16_t> reference = play(model, 96);
        ASSERT_NE(std::count(reference.begin(), reference.end(), 0), ptrdiff_t(reference.size())) << model;
        for (uint32_t call : {1u, 2u, 3u, 7u, 13u, 480u}) {
            const std::vector<int16_t> out = play(model, call);
            size_t differ = 0;
            for (size_t i = 0; i < out.size(); ++i)
                differ += out[i] != reference[i];
            EXPECT_EQ(differ, 0u) << model << " in calls of " << call;
        }
    }
}

} // namespace

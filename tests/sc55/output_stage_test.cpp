/*
 * Feeds the same random chunks to resample_engine_frames and resample_engine_frames_plain, each
 * with a resampler state of its own, and compares samples and history byte for byte. The states
 * carry over from chunk to chunk, so a chunk also meets the history left by earlier ones. The
 * fixed seed repeats the same sequence on each run.
 */
#include "modules/sc55/output_stage.h"
#include "modules/sc55/kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace sc55;

// The silence shortcut renders and leaves the history as the resampler does for every frame:
// chunks of silence, of one quiet frame and of full-scale noise, with zeros of both signs in
// the history.
TEST(Sc55OutputStage, SilenceShortcutResamplesAsThePlainStage)
{
    modules::resampler_2to3_state fast, plain;
    modules::init_resampler_2to3(&fast);
    modules::init_resampler_2to3(&plain);
    for (int i = 0; i < 5; ++i) {
        modules::push_2to3(fast, -0.0f, 0.0f);
        modules::push_2to3(plain, -0.0f, 0.0f);
    }
    std::mt19937 rng(3);
    int32_t work[128][2];
    int16_t a[192 * 2], b[192 * 2];
    int shortcuts = 0;
    for (int chunk = 0; chunk < 3000; ++chunk) {
        // Even, from 2 to 128 frames. Two frames in give three stereo frames out, so n * 3 samples
        // are compared: 128 frames fill all 384.
        const int32_t n = 2 * int32_t(1 + rng() % 64);
        std::memset(work, 0, sizeof work);
        switch (rng() % 4) {
        case 0:
            work[rng() % n][rng() % 2] = int32_t(rng() % 3) - 1;
            break;
        case 1:
            for (int32_t i = 0; i < n; ++i)
                for (int32_t &x : work[i])
                    x = int32_t(rng());
            break;
        default: // silence
            break;
        }
        bool silent_history = true;
        // -0.0f == 0 holds, so zeros of either sign count as silent here, while the memcmp below
        // still tells them apart.
        for (int i = 0; i < 32; ++i)
            silent_history = silent_history && fast.left[i] == 0 && fast.right[i] == 0;
        shortcuts += silent_history;
        resample_engine_frames(*sc55::kernels().resampler, fast, work, n, a);
        resample_engine_frames_plain(plain, work, n, b);
        ASSERT_EQ(std::memcmp(a, b, size_t(n) * 3 * sizeof *a), 0) << "chunk " << chunk;
        ASSERT_EQ(fast.newest, plain.newest);
        ASSERT_EQ(std::memcmp(fast.left, plain.left, sizeof fast.left), 0) << "chunk " << chunk;
        ASSERT_EQ(std::memcmp(fast.right, plain.right, sizeof fast.right), 0) << "chunk " << chunk;
    }
    // Counts chunks that began with a silent history, so the comparison cannot pass without
    // meeting that state often.
    EXPECT_GT(shortcuts, 100);
}

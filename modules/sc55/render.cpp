// The render entry: the engine's 32 kHz integer output, scaled and resampled to 48 kHz.
#include <cstring>

#include "modules/common/resampler_2to3_carry.h"
#include "modules/sc55/engine/engine.h"
#include "modules/sc55/front_state.h"
#include "modules/sc55/internal.h"
#include "modules/sc55/output_stage.h"

using namespace sc55;

// Input without an engine is dropped but reported as fully taken, so a caller does not offer it
// again.
int32_t sc55_midi_in(module_state &m, const uint8_t *bytes, int32_t length)
{
    if (length <= 0 || !bytes || !m.instance || !m.instance->engine)
        return length > 0 ? length : 0;
    return accept_midi_bytes(*m.instance->engine, bytes, length);
}

void sc55_render(module_state &m, int16_t *out, int32_t frames)
{
    if (frames <= 0 || !out)
        return;
    synth_instance *instance = m.instance.get();
    if (!instance) {
        // Frames left over from an earlier call are discarded, so they cannot sound later.
        m.carry.count = 0;
        std::memset(out, 0, size_t(frames) * 2 * sizeof *out);
        return;
    }
    modules::render_in_groups_of_3(m.carry, out, frames, [&](int16_t *groups, int32_t whole) {
        int32_t work[64][2];
        std::memset(work, 0, sizeof work);
        for (int32_t done = 0; done < whole;) {
            // 96 output frames need 64 engine frames, the size of work; whole groups of three keep
            // 2 * chunk / 3 exact.
            int32_t chunk = whole - done < 96 ? whole - done : 96;
            int32_t n = 2 * chunk / 3;
            // Failure is latched, and silence still goes through the resampler, so its history
            // runs out smoothly.
            if (instance->failed || instance_failed(*instance)) {
                std::memset(work, 0, sizeof work);
                instance->failed = 1;
            } else {
                render_context context{instance, &work[0][0], 0};
                run_engine(*instance->engine, n, context);
                if (context.produced < n) {
                    // The frames that were produced are still played; only the missing rest is
                    // silenced.
                    std::memset(work[context.produced], 0, size_t(n - context.produced) * sizeof work[0]);
                    instance->failed = 1;
                }
            }
            resample_engine_frames(*instance->kernels->resampler, *m.resampler, work, n, groups + 2 * done);
            done += chunk;
        }
    });
    // Published after the audio, so the snapshot shows the state at the end of this call.
    publish_panel_snapshot(m, *instance);
}

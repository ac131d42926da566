// The render entry: the engine's 32 kHz integer output, scaled and resampled to 48 kHz.
#include <bit>
#include <cstring>

#include "modules/sc55/engine/engine.h"
#include "modules/sc55/front_state.h"
#include "modules/sc55/internal.h"
#include "modules/common/resampler_2to3_lanes.h"

using namespace sc55;

namespace {

// 1.99526 / 2^31 as the single-precision constant of the output scale.
const float kOutputScale = std::bit_cast<float>(0x307F64AEu);

} // namespace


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
    int32_t whole = frames / 3 * 3;
    int32_t work[64][2];
    std::memset(work, 0, sizeof work);
    synth_instance *instance = m.instance.get();
    if (!instance) {
        std::memset(out, 0, size_t(frames) * 2 * sizeof *out);
        return;
    }
    float left[64], right[64];
    for (int32_t done = 0; done < whole;) {
        int32_t chunk = whole - done < 96 ? whole - done : 96;
        int32_t n = 2 * chunk / 3;
        if (instance->failed || instance_failed(*instance)) {
            std::memset(work, 0, sizeof work);
            instance->failed = 1;
        } else {
            render_context context{instance, &work[0][0], 0};
            run_engine(*instance->engine, n, context);
            if (context.produced < n) {
                std::memset(work[context.produced], 0, size_t(n - context.produced) * sizeof work[0]);
                instance->failed = 1;
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            left[i] = float(work[i][0]) * kOutputScale;
            right[i] = float(work[i][1]) * kOutputScale;
        }
        modules::resample_pairs_2to3_chosen(*m.resampler, left, right, n / 2, out + 2 * done);
        done += chunk;
    }
    std::memset(out + 2 * whole, 0, size_t(frames - whole) * 2 * sizeof *out);
    publish_panel_snapshot(m, *instance);
}


// A YM2151 with a recording interface, for the engine tests.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/sound/fm_ym2151.h"

struct RecordingInterface : fm::chip_interface {
    struct TimerStart {
        uint32_t timer;
        int32_t clocks;
    };
    std::vector<TimerStart> timers;
    std::vector<bool> irq;
    std::vector<uint8_t> external;
    void start_timer(uint32_t timer, int32_t clocks) override { timers.push_back({timer, clocks}); }
    void set_irq_line(bool asserted) override { irq.push_back(asserted); }
    void write_external(uint32_t, uint32_t, uint8_t data) override { external.push_back(data); }
};

struct TestChip {
    RecordingInterface intf;
    Ym2151 chip{intf};

    TestChip() { chip.reset(); }
    void write(uint8_t reg, uint8_t value)
    {
        chip.set_address(reg);
        chip.write_data(value);
    }
    Ym2151::engine_type &engine() { return chip.engine(); }
    void sample(int32_t out[2]) { chip.generate(out, 1); }
    // One sample of the channel sums before the DAC stage.
    void raw_sample(int32_t out[2])
    {
        out[0] = out[1] = 0;
        engine().clock(0xff);
        engine().output(out, 0, 32767, 0xff);
    }
    std::vector<int32_t> render_left(uint32_t n)
    {
        std::vector<int32_t> left(n);
        for (uint32_t i = 0; i < n; ++i) {
            int32_t out[2];
            chip.generate(out, 1);
            left[i] = out[0];
        }
        return left;
    }
    // Channel c: algorithm 7 on both sides; operator 1 (M1) loud with an instant attack and
    // sustain at full level; the other operators silent.
    void simple_voice(uint32_t c, uint8_t kc, uint8_t kf = 0)
    {
        write(uint8_t(0x20 + c), 0xc7);
        write(uint8_t(0x28 + c), kc);
        write(uint8_t(0x30 + c), kf);
        for (uint32_t slot = 0; slot < 4; ++slot) {
            uint8_t op = uint8_t(c + 8 * slot);
            write(uint8_t(0x40 + op), 0x01);
            write(uint8_t(0x60 + op), slot == 0 ? 0x00 : 0x7f);
            write(uint8_t(0x80 + op), 0x1f);
            write(uint8_t(0xa0 + op), 0x00);
            write(uint8_t(0xc0 + op), 0x00);
            write(uint8_t(0xe0 + op), 0x0f);
        }
    }
    void key_on(uint32_t c, uint8_t slots = 0x1) { write(0x08, uint8_t((slots << 3) | c)); }
    void key_off(uint32_t c) { write(0x08, uint8_t(c)); }
};

// Frequency of a periodic signal from its rising zero crossings (linearly interpolated).
inline double measure_frequency(const std::vector<int32_t> &x, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            crossings++;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) / (last - first) * rate;
}

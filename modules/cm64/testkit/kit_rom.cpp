#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/cm64/cm32l/data/control_rom.h"
#include "modules/cm64/cm32l/reverb/reverb.h"
#include "modules/cm64/cm32p/testkit/kit.h"
#include "modules/cm64/testkit/kit.h"

namespace cm64::kit {

void put16(Bytes &image, uint32_t address, uint16_t value)
{
    image[address] = uint8_t(value);
    image[address + 1] = uint8_t(value >> 8);
}

void putBytes(Bytes &image, uint32_t address, const std::vector<uint8_t> &bytes)
{
    std::copy(bytes.begin(), bytes.end(), image.begin() + address);
}

Bytes pcm_bytes(const std::vector<uint16_t> &words)
{
    Bytes out(words.size() * 2);
    for (size_t n = 0; n < words.size(); ++n) {
        uint16_t w = words[n];
        uint8_t e = uint8_t(((w >> 6) & 0x7F) | ((w >> 14) & 1) << 7);
        uint8_t o = uint8_t((w & 0x3F) | ((w >> 13) & 1) << 6);
        out[2 * n] = e;
        out[2 * n + 1] = o;
    }
    return out;
}

uint16_t pcm_word(double amplitude)
{
    double a = std::fabs(amplitude);
    uint16_t sign = amplitude < 0 ? 0x4000 : 0;
    if (a <= 0)
        return sign;
    double m = std::floor(16383.0 + 1024.0 * std::log2(std::min(a, 1.0)) + 0.5);
    return uint16_t(sign | uint16_t(std::clamp(m, 0.0, 16383.0)));
}

Bytes cm32l_pcm_rom()
{
    std::vector<uint16_t> words(524288, 0);
    const double pi = 3.14159265358979323846;
    for (int n = 0; n < 2048; ++n)
        words[size_t(n)] = pcm_word(std::sin(2 * pi * (n + 0.5) / 2048.0));
    for (int n = 0; n < 16384; ++n)
        words[16384 + size_t(n)] = pcm_word(std::exp(-n / 3000.0) * std::sin(2 * pi * n / 64.0));
    // The second half, which only the CM-32L reads, holds a quieter copy of the sine.
    for (int n = 0; n < 2048; ++n)
        words[262144 + size_t(n)] = pcm_word(0.5 * std::sin(2 * pi * (n + 0.5) / 2048.0));
    // The second quarter, which no wave reads, a quieter copy of the tone: every piece of a
    // split dump holds more than one byte value, as a real one does.
    for (int n = 0; n < 16384; ++n)
        words[131072 + size_t(n)] = pcm_word(0.25 * std::exp(-n / 3000.0) * std::sin(2 * pi * n / 64.0));
    return pcm_bytes(words);
}

void encode_reverb_step(const ReverbStep &s, uint8_t out[4])
{
    uint8_t g1 = s.gate1 & 15, g2 = s.gate2 & 15;
    out[0] = uint8_t(s.address);
    out[1] = uint8_t((s.from_input ? 1 : 0) | (s.write ? 0 : 2) | (s.value_half ? 4 : 0) | (s.negate_keep ? 8 : 0) |
                     (s.keep_acc ? 0x10 : 0) | (g1 & 0x0E) << 4);
    out[2] = uint8_t(((s.address >> 8) & 0x3F) | (g2 & 1) << 6 | (g1 & 1) << 7);
    out[3] = uint8_t((s.negate_end ? 8 : 0) | (s.keep_end ? 0x10 : 0) | (g2 & 0x0E) << 4);
}

Bytes reverb_rom_of(const std::vector<ReverbStep> &program)
{
    Bytes image(kReverbRomSize, 0);
    uint8_t bytes[kReverbProgramBytes] = {};
    for (size_t s = 0; s < kReverbProgramSteps; ++s) {
        ReverbStep step;
        if (s < program.size()) {
            step = program[s];
        } else {
            // Keep the accumulator unchanged: no write, no read, no gates.
            step.value_half = true;
            step.keep_acc = true;
            step.keep_end = true;
        }
        encode_reverb_step(step, bytes + 4 * s);
    }
    for (uint32_t block = 0; block < kReverbProgramBlocks; ++block)
        std::memcpy(image.data() + kReverbProgramBase + block * kReverbProgramBytes, bytes, kReverbProgramBytes);
    return image;
}

std::vector<ReverbStep> feedback_delay(uint16_t write_address, uint16_t delay, bool half_feedback)
{
    ReverbStep hold; // keeps the accumulator: no write, no gate
    hold.value_half = true;
    hold.keep_acc = true;
    hold.keep_end = true;
    std::vector<ReverbStep> p(kReverbProgramSteps, hold);
    // Step 0: input 1 to a scratch word; ACC = it.
    p[0] = ReverbStep{};
    p[0].address = uint16_t((write_address + 0x2000) & 0x3FFF);
    p[0].write = true;
    p[0].from_input = true;
    p[0].gate2 = 15;
    // Step 32: input 0 to another scratch word, added.
    p[32] = hold;
    p[32].value_half = false;
    p[32].address = uint16_t((write_address + 0x2100) & 0x3FFF);
    p[32].write = true;
    p[32].from_input = true;
    p[32].gate2 = 15;
    // Step 33: read the delayed word (PREV = half of it).
    p[33] = hold;
    p[33].value_half = false;
    p[33].address = uint16_t((write_address - delay) & 0x3FFF);
    // Step 34: add PREV and HALF: 0.75 (or 0.5) of the delayed word.
    p[34] = hold;
    p[34].gate1 = 15;
    p[34].gate2 = half_feedback ? 0 : 15;
    // Step 35: the sum into the delay line; ACC = the written word, the output.
    p[35] = ReverbStep{};
    p[35].address = write_address;
    p[35].write = true;
    p[35].gate2 = 15;
    return p;
}

Bytes cm32l_reverb_rom() { return reverb_rom_of(feedback_delay(0x1000, 1500, false)); }

Bytes mt32_reverb_rom() { return reverb_rom_of(feedback_delay(0x0800, 1900, true)); }

void split_interleaved(const Bytes &image, Bytes &half0, Bytes &half1)
{
    half0.resize(image.size() / 2);
    half1.resize(image.size() / 2);
    for (size_t j = 0; j < half0.size(); ++j) {
        half0[j] = image[2 * j];
        half1[j] = image[2 * j + 1];
    }
}

Bytes cm32p_program_rom() { return cm32p_kit::program_rom(cm32p_kit::default_program()); }

Bytes cm32p_wave_rom(int chip) { return cm32p_kit::wave_dump(chip); }

} // namespace cm64::kit

// A CM-32L section built from the kit, fed with MIDI at sample times and run block by block.
#pragma once

#include <memory>
#include <vector>

#include "modules/cm64/front.h"
#include "tests/cm64/kit_profile_fixture.h"

struct KitSection {
    std::unique_ptr<cm64::Cm32lSection> section = std::make_unique<cm64::Cm32lSection>();
    explicit KitSection(bool mt32 = false)
    {
        cm64::Cm32lSection &s = *section;
        cm64::Cm64RomImages images;
        if (mt32) {
            images.slot[cm64::kSlotMt32Control] = cm64::kit::mt32_control_rom(0);
            images.slot[cm64::kSlotMt32Reverb] = cm64::kit::mt32_reverb_rom();
            cm64::Bytes pcm = cm64::kit::cm32l_pcm_rom();
            pcm.resize(524288);
            images.slot[cm64::kSlotMt32Pcm] = pcm;
        } else {
            images.slot[cm64::kSlotCm32lControl] = cm64::kit::cm32l_control_rom();
            images.slot[cm64::kSlotCm32lPcm] = cm64::kit::cm32l_pcm_rom();
            images.slot[cm64::kSlotCm32lReverb] = cm64::kit::cm32l_reverb_rom();
        }
        EXPECT_TRUE(cm64::cm32l_section_build(s, images, mt32, cm64::kit::kit_profile()));
    }
    cm64::Cm32lRuntime &rt() { return *section->runtime; }
    cm64::Cm32lState &state() { return *section->firmware->state; }
    cm64::Cm32lGenerator &gen() { return *section->generator; }
    cm64::Cm32lFirmware &fw() { return *section->firmware; }
    // A copy of the 58-byte partial block of timbre temporary area t (after its 14 common bytes).
    std::vector<uint8_t> partialBlock(int t)
    {
        const uint8_t *b = state().memory.timbre_temp[t] + 14;
        return std::vector<uint8_t>(b, b + 58);
    }
    // The kinds of the firmware's queued writes, in order.
    std::vector<uint8_t> queuedKinds()
    {
        std::vector<uint8_t> kinds;
        for (uint64_t i = 0; i < fw().queue->count; ++i)
            kinds.push_back(fw().queue->records[i].kind);
        return kinds;
    }
    void send(uint64_t sample, std::vector<uint8_t> bytes)
    {
        cm64::cm32l_serial_write(rt().serial, sample, bytes.data(), uint32_t(bytes.size()));
    }
    // Renders 'samples' more samples of the section; returns the left channel.
    std::vector<float> run(uint32_t samples, std::vector<float> *right = nullptr)
    {
        std::vector<float> l(samples), r(samples);
        cm64::cm32l_section_render(*section, l.data(), r.data(), samples);
        if (right)
            *right = r;
        return l;
    }
};

inline float peakOf(const std::vector<float> &v)
{
    float p = 0;
    for (float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

#include "modules/cm64/cm32l/generator/generator.h"
#include "modules/cm64/testkit/kit.h"

namespace cm64::kit {

namespace {

void apply(Cm32lGenerator &g, uint8_t kind, std::initializer_list<uint8_t> bytes)
{
    Cm32lWrite w{};
    w.kind = kind;
    int i = 0;
    for (uint8_t b : bytes)
        w.b[i++] = b;
    cm32l_apply_write(g, w);
}

} // namespace

void start_tone(Cm32lGenerator &g, uint16_t pitch, bool synth)
{
    apply(g, kWriteConfig, {0x02, 0x00});
    apply(g, kWriteConfig, {0x03, 0x00});
    apply(g, kWriteConfig, {0x00, 0x00});
    apply(g, kWriteConfig, {0x01, 0xC0});
    for (uint8_t p = 0; p < 64; ++p)
        apply(g, kWritePitch, {p, 0, 0xFF, 0xFF});
    for (uint8_t j = 0; j < 8; ++j) {
        apply(g, kWriteGroup, {j, 0, 0x00, 0x00});
        apply(g, kWriteGroup, {j, 1, 0x00, 0x80});
        apply(g, kWriteGroup, {j, 2, 0xFF, 0xFF});
    }
    if (synth) {
        // Square wave on bus 2, centre pan; cutoff byte 178, pulse width 128; level on ramp B.
        apply(g, kWriteSetup5, {0, 0, 0, 0, 2, 3, 0, 0});
        apply(g, kWriteBytes2, {0, 178, 128});
        apply(g, kWriteRampA, {0, 0, 0, 0});
        apply(g, kWriteRampB, {0, 255, 0, 0x7F});
    } else {
        // One interpolated wave, looped, of 2,048 words at base 0; level on ramp A.
        apply(g, kWriteSetup6, {0, 1, 1, 0, 2, 3, 0x08, 0x08});
        apply(g, kWriteBytes3, {0, 0, 0xD3});
        apply(g, kWriteRampB, {0, 0, 0, 0});
        apply(g, kWriteRampA, {0, 255, 0, 0x7F});
    }
    apply(g, kWritePitch, {0, 0, uint8_t(pitch), uint8_t(pitch >> 8)});
}

} // namespace cm64::kit

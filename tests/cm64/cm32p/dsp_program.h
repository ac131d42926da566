// Microprograms for the DSP engine tests, built field by field.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32p/dsp/engine_internal.h"

namespace cm32p_test {

struct Program {
    uint32_t w[256] = {};

    Program &coef(int k, int c, bool shift4 = false)
    {
        w[k] = (w[k] & ~0x1FFu) | (uint32_t(c) & 0xFFu) | (shift4 ? 0x100u : 0u);
        return *this;
    }
    Program &reg(int k, int r)
    {
        w[k] = (w[k] & ~(31u << 9)) | (uint32_t(r & 31) << 9);
        return *this;
    }
    Program &offset(int slot, uint16_t o)
    {
        for (int i = 0; i < 4; ++i) {
            uint32_t nib = (o >> (12 - 4 * i)) & 15u;
            w[4 * slot + i] = (w[4 * slot + i] & ~(15u << 14)) | nib << 14;
        }
        return *this;
    }
    void load(cm64::Cm32pDspEngine &e) const
    {
        for (int k = 0; k < 256; ++k)
            cm64::cm32p_dsp_write_microprogram_word(e, k, w[k]);
    }
};

// Lane 0 into register 16, read out as output word 0 and cleared every sample: word 0 = s >> 2.
inline Program passThrough()
{
    Program p;
    p.coef(4, 8).reg(4, 16).reg(6, 16).reg(25, 16).reg(27, 16).coef(28, 8);
    return p;
}

} // namespace cm32p_test

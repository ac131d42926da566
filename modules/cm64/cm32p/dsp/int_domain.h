// The exact domain of the DSP schedule: 24-bit values over an engine's registers and delay RAM.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32p/dsp/arith.h"
#include "modules/cm64/cm32p/dsp/engine.h"

namespace cm64 {

// Evaluates the DSP schedule on real 24-bit integers, one sample per pass. begin() moves the write
// pointer and converts the lanes, the accessors then serve the steps, and end() stores in the core
// what the next sample reads back. Registers live in this struct while samples run, so the caller
// copies them in before the first sample and back after the last, and sets row and out for each
// sample.
struct IntDomain {
    using V = int32_t;

    Cm32pDspCore &c;
    int32_t *__restrict mem;
    const int32_t *__restrict coef;
    const int32_t *__restrict shift;
    const uint8_t *__restrict ri;
    const uint16_t *__restrict off;
    const int32_t *row = nullptr;
    int16_t *out = nullptr;
    uint32_t mask = 0;
    uint32_t k = 0;       // input conversion word
    uint16_t outputsOn = 0;
    uint32_t w = 0;       // write pointer of this sample
    bool loud = false;
    int32_t reg[32];      // the register file while the samples run
    int32_t lane[32];

    void begin()
    {
        c.writePointer = uint16_t(c.writePointer - 1);
        w = c.writePointer;
        int32_t any = 0;
        for (int i = 0; i < 32; ++i) {
            // A lane outside the mask enters as raw 0, whatever its row holds, and still passes
            // through the conversion.
            uint32_t raw = (mask >> i) & 1 ? uint32_t(row[i]) : 0u;
            lane[i] = dspConvertInput(raw, k);
            any |= lane[i];
        }
        loud = any != 0;
    }
    V in(int i) const { return lane[i]; }
    V rd(int k) const { return reg[ri[k]]; }
    void wr(int k, V v) { reg[ri[k]] = v; }
    void wrReg(int r, V v) { reg[r] = v; }
    int latchedTarget() const { return c.latchedTarget; }
    V pendingA() const { return c.pendingA; }
    V pendingB() const { return c.pendingB; }
    V prevBase() const { return c.prevBase; }
    V prevReg255() const { return c.prevReg255; }
    V interpA() const { return c.interpA; }
    V interpB() const { return c.interpB; }
    V M(int k, V x) const { return stepProduct(coef[k], shift[k], x); }
    static V add(V a, V b) { return sat24(a + b); }
    static V sub(V a, V b) { return sat24(a - b); }
    static V addabs(V a, V m) { return sat24(a + (m < 0 ? -m : m)); }
    static V subabs(V a, V m) { return sat24(a - (m < 0 ? -m : m)); }
    static V ltSel(V a, V b, V other) { return a < b ? a : other; }
    static V gain(V base, V x, V greg)
    {
        // The gain is the signed top byte of the 24-bit register: 400000h gives 64.
        int32_t g = int8_t(uint32_t(greg) >> 16);
        return sat24(base + round8((x * g) >> 4));
    }
    uint32_t address(int j) const
    {
        // Slot 0 takes its top four bits from the last sample's latch, so a change there acts one
        // sample late: offset 2345h with latch 1000h addresses 1345h.
        uint32_t o = off[j];
        if (j == 0)
            o = (o & 0x0FFFu) | c.latchedHigh;
        return (w + o) & (kDspRamWords - 1);
    }
    V ram(int j) const { return mem[address(j)]; }
    void ramWrite(int j, V v)
    {
        uint32_t a = address(j);
        mem[a] = v;
        mem[a + kDspRamWords] = v;
    }
    V late() const { return mem[c.latchedEnd & (kDspRamWords - 1)]; }
    V interp(V x, uint32_t base) const
    {
        // Bits 12 and up count whole words, bits 5-11 are the fraction and bit 23 its sign: 3800h
        // gives word 3 and fraction 64.
        uint32_t q = base + (uint32_t(x) >> 12);
        int32_t d0 = mem[q & (kDspRamWords - 1)];
        int32_t d1 = mem[(q + 1) & (kDspRamWords - 1)];
        int32_t f = int8_t(((uint32_t(x) >> 16) & 0x80u) | ((uint32_t(x) >> 5) & 0x7Fu));
        return sat24(sat24(d0 - round8((f * d0) >> 4)) + round8((f * d1) >> 4));
    }
    // The pointer falls by one per sample, so w + 1 is the previous sample's base.
    V interpPrev(V x) const { return interp(x, w + 1); }
    V interpNow(V x) const { return interp(x, w); }
    void output(int i, V v)
    {
        int32_t o = v >> 8;
        // Judged before outputsOn is applied, so muted outputs still count as sound; values from
        // -256 to 511 do not.
        loud |= o < -1 || o > 1;
        out[i] = int16_t(uint16_t(o) & outputsOn);
    }
    void end(V y2, V y228, V y236, V y254, V y255, V rd255)
    {
        c.pendingA = y254;
        c.pendingB = y255;
        c.prevBase = y2;
        c.interpA = y228;
        c.interpB = y236;
        c.prevReg255 = rd255;
        c.latchedTarget = ri[0];
        c.latchedHigh = uint16_t(off[0] & 0xF000u);
        c.latchedEnd = uint16_t(w + off[63]);
        c.silence = loud ? 0 : c.silence + 1;
        c.blockDone = 1;
    }
};

} // namespace cm64

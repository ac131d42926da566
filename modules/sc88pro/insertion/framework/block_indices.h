// The coefficient numbers of a building block by role. The generated layouts define one
// such struct per block whose coefficients fit it (tables/gen_descriptors.py, FORMS); a role a
// block lacks is -1, which names no coefficient.
#pragma once

namespace gs88::fx {

struct Iir1Idx {
    int b0, b1, a1;
};
// A first-order section with Low bytes.
struct Iir1LowIdx {
    int b0, b0Low, b1, b1Low, a1, a1Low;
};
struct Mix2Idx {
    int gain, gain2;
};
// A two-term mix with an offset pair.
struct Mix2OffsetIdx {
    int offset, offsetLow, gain, gain2;
};
struct ShelfPairIdx {
    int b0, b0Low, b1, b1Low, a1, a1Low, b02, b02Low, b12, b12Low, a12, a12Low;
};
// The DC blocker's input term (gain2, gain2Low), state term (gain) and state update.
struct DcIdx {
    int in, inLow, state, k, kLow, unity;
};
// The state-variable filter's three topologies.
struct Svf2AIdx {
    int gain, gain2, k, unity, gain3, gain4, gain5, unity2, k2;
};
struct Svf2BIdx {
    int k, kLow, unity, gain, gain2, gain3, gain4, unity2, k2, k2Low;
};
struct Svf2CIdx {
    int k, kLow, unity, gain, gain2, gain3, gain4, gain4Low, gain5, k2, k2Low, unity2;
};
// A second-order section; the Low bytes and the side input are optional.
struct BiquadIdx {
    int b0, b0Low, b1, b1Low, b2, b2Low, a1, a1Low, a2, a2Low, side;
};
// An interpolating tap; base and base2 are delay-position numbers.
struct TapIdx {
    int offset, offsetLow, offset2, offset2Low, gain, gainLow, gain2;
    int base, base2;
};
// An interpolating tap with one whole-sample offset byte.
struct ByteTapIdx {
    int offset, gain, gainLow, gain2, base, base2;
};
// An oscillator's step coefficients.
struct LfoIdx {
    int unity, rate, rateLow;
};
// The two-output LFO of the chorus and flanger stages.
struct ChorusLfoIdx {
    LfoIdx lfo;
    int gain, gain2, gain3, gain4, offset, offsetLow, gain5, gain6, gain7;
};
// The two-output modulation LFO of the multi-effects.
struct ModLfoIdx {
    int unity, rate, rateLow, gain, gain2, gain3, value, valueLow, gain4, gain5, gain6, gain7, gain8;
};
// The phaser's LFO.
struct PhaserLfoIdx {
    int unity, rate, rateLow, gain, gain2, gain2Low, gain3, offset, offsetLow, gain4, gain4Low, gain5;
};
// The five-waveform tremolo LFO.
struct TremoloIdx {
    int unity, rate, rateLow, offset, gain, gain2, gain3, offset2, gain4, gain5, value, value2, gain6, gain7, gain8,
        gain9, gain10, gain11, b0, b0Low, a1, a1Low, gain12, gain13, offset3, offset4, offset5, gain14, offset6, gain15;
};
// A rotary speed glide.
struct GlideIdx {
    int offset, offsetLow, gain, offset2, offset2Low, gain2, gain2Low, k, unity;
};
// A delay return.
struct ReturnIdx {
    int gain, coefficient, gainLow, gain2;
};

} // namespace gs88::fx

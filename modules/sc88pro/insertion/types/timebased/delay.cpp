// 01/50 "Stereo Delay", 01/51 "Mod Delay", 01/52 "3 Tap Delay", 01/53 "4 Tap Delay" and
// 01/54 "Tm Ctrl Delay".
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/delay_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"

namespace gs88::insertion_types {

using namespace fx;

namespace {

// The two lines with crossable feedback: each takes its own feedback (gain), the other's
// (gain2) and its input (gain3) through a DC blocker.
struct LinesIdx {
    int left[3], right[3];
    DcIdx dcLeft, dcRight;
    // These index Area::delayPosition, whereas the gain entries above index coefficients; the two
    // kinds are plain ints and the compiler will not catch a swap.
    int writeLeft, writeRight;
};
// The right blocker's Low byte stands in the right write position's Low slot.
#define VONTA_DELAY_LINES                                                                          \
    LinesIdx{{mix_1_gain, mix_1_gain2, mix_1_gain3},                                               \
             {mix_2_gain, mix_2_gain2, mix_2_gain3},                                               \
             {dcBlocker_1_gain2, dcBlocker_1_gain2Low, dcBlocker_1_gain, dcBlocker_1_k,            \
              dcBlocker_1_kLow, dcBlocker_1_unity},                                                \
             {dcBlocker_2_gain2, delayWrite_2_writePositionLow, dcBlocker_2_gain, dcBlocker_2_k,   \
              dcBlocker_2_kLow, dcBlocker_2_unity},                                                \
             at_delayWrite_1_writePosition,                                                        \
             at_delayWrite_2_writePosition}

// Each line's return: its tap through a damping filter (b0 and a1 pairs); the damped value
// times the feedback gain feeds the lines next sample.
struct DampIdx {
    // An index into the delay positions, unlike the coefficient indices that follow it.
    int tap;
    int a1, a1Low, b0, b0Low;
    int feedback;
};
// State of one return. damp is both the filter's memory and its output, and feedback is that
// output after the feedback gain, kept for the next call of LinesState::write(). The shelf state
// also serves the right channel as a one-sample output store.
struct BranchState {
    int32_t damp = 0, feedback = 0;
    ShelfState shelf;
    bool zero() const { return (damp | feedback) == 0 && shelf.zero(); }
};

// Shared by the stereo and the modulated delay. In each sample write() has to run before damp():
// it uses up the feedback that damp() left in the previous sample.
struct LinesState {
    int32_t dcL = 0, dcR = 0;
    BranchState left, right;
    bool zero() const { return (dcL | dcR) == 0 && left.zero() && right.zero(); }

    // Writes both lines from the feedback of the previous sample and the current inputs. The own
    // and crossed weights set the echo pattern: with the own weights at zero and the crossed ones
    // nonzero, an echo from the left line enters the right line next, then the left again.
    [[gnu::always_inline]] void write(const Terms &k, InsertionDelayMemory &m, const LinesIdx &i, int32_t leftIn,
                                      int32_t rightIn) {
        const int32_t fbL = left.feedback, fbR = right.feedback;
        // The three products are summed in 64 bits and clipped once, before the blocker, so a
        // strong feedback setting limits at the 24-bit range and does not wrap around.
        const int32_t lineL = sat24(k(i.left[0], fbL) + k(i.left[1], fbR) + k(i.left[2], leftIn));
        delayWrite(m, k.a.delayPosition[i.writeLeft], dcBlocker(k, i.dcLeft, dcL, lineL));
        const int32_t lineR = sat24(k(i.right[0], fbR) + k(i.right[1], fbL) + k(i.right[2], rightIn));
        delayWrite(m, k.a.delayPosition[i.writeRight], dcBlocker(k, i.dcRight, dcR, lineR));
    }
};

// One-pole low-pass on the line's tap: new = b0 * tap + a1 * old, each coefficient split into a
// main and a Low product. Besides returning the damped value it stores the feedback for the next
// sample, so it must be called exactly once per branch and sample.
[[gnu::always_inline]] inline int32_t damp(const Terms &k, const InsertionDelayMemory &m, const DampIdx &d,
                                           BranchState &s) {
    const int32_t tap = delayTap(m, k.a.delayPosition[d.tap]);
    // The old s.damp is needed by both a1 products, and the four products are clipped only as a
    // whole.
    s.damp = sat24(k(d.b0, tap) + k(d.b0Low, tap) + k(d.a1, s.damp) + k(d.a1Low, s.damp));
    s.feedback = sat24(k(d.feedback, s.damp));
    return s.damp;
}

} // namespace

// Two lines with damped, crossable feedback; Mod Delay adds a modulated line after each.
namespace type_0150_Stereo_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// Coefficient and position indices of one side, so that branch() can serve left and right with the
// same code.
struct Branch {
    DampIdx damp;
    Mix2Idx wet, out;
    ShelfPairIdx shelf;
};
constexpr Branch kLeftBranch{{at_delayTap_1_tapPosition, iir1_1_a1, iir1_1_a1Low, iir1_1_b0, iir1_1_b0Low, gain_1_gain},
                             mix_3, mix_4, shelfPair_1};
constexpr Branch kRightBranch{{at_delayTap_2_tapPosition, iir1_2_a1, iir1_2_a1Low, iir1_2_b0, iir1_2_b0Low, gain_2_gain},
                              mix_5, mix_6, shelfPair_2};

class Program final : public InsertionProgram {
public:
    // Writes the lines, then runs each side's return. The left output is made from the left input
    // held since the last call, while the right is computed now and sent in the next call, so both
    // channels come out one sample late.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        lines_.write(k, m, VONTA_DELAY_LINES, leftIn_, rightIn);
        out[0] = kLeft.output(a, branch(k, m, kLeftBranch, lines_.left, leftIn_));
        // Reads the shelf result of the previous call and must stay ahead of the right branch()
        // call, which overwrites it.
        out[1] = kRight.output(a, lines_.right.shelf.y2);
        // The result is dropped on purpose: the call is made for its state, and the sample waits
        // in shelf.y2 until the next call sends it.
        branch(k, m, kRightBranch, lines_.right, rightIn);
        leftIn_ = kLeft.input(a, left(input));
    }
    // Counts the lines' contents as well as the filter and feedback states, so repeats that are
    // still circulating keep the program running.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && leftIn_ == 0 && lines_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    // With no LFO phase to preserve, the whole object can be replaced by a fresh one.
    void reset() override { *this = Program(); }

private:
    static int32_t branch(const Terms &k, const InsertionDelayMemory &m, const Branch &b, BranchState &s,
                          int32_t dry) {
        const int32_t damped = damp(k, m, b.damp, s);
        // damp() has to run first, as it refreshes s.feedback. The wet signal therefore mixes the
        // damped tap and its feedback value from the same sample.
        const int32_t wet = mix2(k, b.wet, damped, s.feedback);
        return shelfPair(k, b.shelf, s.shelf, mix2(k, b.out, dry, wet));
    }

    LinesState lines_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0150_Stereo_Delay

namespace type_0151_Mod_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// The damping filters' a1 Low bytes stand in the modulation lines' write position Low slots.
struct Branch {
    // The damped tap goes into a second line at modWrite, and mod reads that line back at a moving
    // position. The wet gain then applies to the modulated signal alone, while the feedback is
    // taken before the modulation.
    DampIdx damp;
    int modWrite;
    TapIdx mod;
    int wet;
    Mix2Idx out;
    ShelfPairIdx shelf;
};
constexpr Branch kLeftBranch{
    {at_delayTap_1_tapPosition, iir1_1_a1, delayWrite_3_writePositionLow, iir1_1_b0, iir1_1_b0Low, gain_1_gain},
    at_delayWrite_3_writePosition, interpTap_1, gain_3_gain, mix_3,
    shelfPair_1};
constexpr Branch kRightBranch{
    {at_delayTap_2_tapPosition, iir1_2_a1, delayWrite_4_writePositionLow, iir1_2_b0, iir1_2_b0Low, gain_2_gain},
    at_delayWrite_4_writePosition, interpTap_2, gain_4_gain, mix_4,
    shelfPair_2};

// The main lines work as in the stereo delay, but the damped taps pass a modulated line before
// they are heard. Feedback leaves ahead of that stage, so repeats do not pick up more modulation
// on each round.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        lines_.write(k, m, VONTA_DELAY_LINES, leftIn_, rightIn);
        // Each damped tap into its modulation line.
        delayWrite(m, a.delayPosition[kLeftBranch.modWrite], damp(k, m, kLeftBranch.damp, lines_.left));
        // Both modulation lines are written before either is read by modulated() below, so the
        // moving taps see the current sample.
        delayWrite(m, a.delayPosition[kRightBranch.modWrite], damp(k, m, kRightBranch.damp, lines_.right));
        phase_ = lfoStep(a, lfo_1, phase_);
        // The left tap uses the plain magnitude of the phase, the right a version with its own
        // offset and gains; both come from a single LFO step.
        const int32_t tri = magnitude(phase_, k[lfo_1_gain]);
        const int32_t tri2 = lfoOutput(a, phase_, lfo_1_gain2, lfo_1_offset, lfo_1_offsetLow, lfo_1_gain3);
        out[0] = kLeft.output(a, modulated(k, a, m, kLeftBranch, lines_.left, tri, leftIn_));
        // Sends the right sample of the previous call, which the modulated() call below then
        // replaces in shelf.y2; its return value is not needed.
        out[1] = kRight.output(a, lines_.right.shelf.y2);
        modulated(k, a, m, kRightBranch, lines_.right, tri2, rightIn);
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && leftIn_ == 0 && lines_.zero();
    }
    // Only the LFO moves while idle; the lines and filters are left as they are.
    void idleOutput(int32_t out[2], const Area &a) override {
        phase_ = lfoStep(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    // Reads the modulation line, applies the wet gain and mixes with the dry sample ahead of the
    // shelves. The parameter named control hides the function control() inside this body.
    static int32_t modulated(const Terms &k, const Area &a, const InsertionDelayMemory &m, const Branch &b,
                             BranchState &s, int32_t control, int32_t dry) {
        const int32_t wet = sat24(k(b.wet, interpTap(a, m, b.mod, control)));
        return shelfPair(k, b.shelf, s.shelf, mix2(k, b.out, dry, wet));
    }

    LinesState lines_;
    int32_t phase_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0151_Mod_Delay

// A mono line with a damped centre feedback tap and left and right taps.
namespace type_0152_3_Tap_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr DcIdx kDc = dcBlocker_1;

// Only the first tap feeds back, and the damping filter sits in the feedback path alone. The first
// echo is thus heard undamped and each further round through the line loses more highs.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        const int32_t mono = mix2(k, mix_1, leftIn_, rightIn);
        // damp_ still holds the value from the previous sample here, which closes the loop with
        // one sample of extra delay.
        const int32_t fed = mix2(k, mix_2, sat24(k(gain_1_gain, damp_)), mono);
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition], dcBlocker(k, kDc, dc_, fed));
        const int32_t tap = delayTap(m, a.delayPosition[at_delayTap_1_tapPosition]);
        damp_ = sat24(k(iir1_1_b0, tap) + k(iir1_1_b0Low, tap) + k(iir1_1_a1, damp_) + k(iir1_1_a1Low, damp_));
        // Takes the raw tap and not damp_, and is shared by both sides as the centre echo.
        const int32_t centre = sat24(k(gain_2_gain, tap));
        // Each side mixes the common centre with a tap of its own, then applies its level; the
        // second and third taps are read only here and do not reach the feedback.
        const int32_t l = sat24(k(gain_3_gain, mix2(k, mix_3, centre,
                                                    delayTap(m, a.delayPosition[at_delayTap_2_tapPosition]))));
        const int32_t r = sat24(k(gain_4_gain, mix2(k, mix_5, centre,
                                                    delayTap(m, a.delayPosition[at_delayTap_3_tapPosition]))));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_4, leftIn_, l),
                     mix2(k, mix_6, rightIn, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc_ | damp_ | leftIn_) == 0 && shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { *this = Program(); }

private:
    int32_t dc_ = 0, damp_ = 0;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0152_3_Tap_Delay

// A mono line with four taps mixed to each side and a filtered feedback from the first.
namespace type_0153_4_Tap_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr DcIdx kDc = dcBlocker_1;

// The four taps go to both sides with separate weights. The feedback comes from the first tap
// only, as a low-passed part plus a direct part.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        const int32_t mono = mix2(k, mix_1, leftIn_, rightIn);
        const int32_t fed = mix2(k, mix_2, sat24(k(gain_1_gain, feedback_)), mono);
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition], dcBlocker(k, kDc, dc_, fed));
        // The raw tap is kept apart from t1, because the feedback filter works on the signal
        // before the tap's level gain while the direct feedback part uses it after.
        const int32_t raw = delayTap(m, a.delayPosition[at_delayTap_1_tapPosition]);
        const int32_t t1 = sat24(k(gain_2_gain, raw));
        const int32_t t2 = sat24(k(gain_3_gain, delayTap(m, a.delayPosition[at_delayTap_2_tapPosition])));
        const int32_t t3 = sat24(k(gain_4_gain, delayTap(m, a.delayPosition[at_delayTap_3_tapPosition])));
        const int32_t t4 = sat24(k(gain_5_gain, delayTap(m, a.delayPosition[at_delayTap_4_tapPosition])));
        // One-pole filter, memory_ weighted by mix_3_gain and the raw tap by mix_3_gain2. The Low
        // half of the latter stands in the slot named delayTap_3_tapPositionLow, which is used
        // here as a coefficient and not as a position.
        const int64_t filtered = k(mix_3_gain, memory_) + k(mix_3_gainLow, memory_) + k(mix_3_gain2, raw) +
                                 k(delayTap_3_tapPositionLow, raw);
        // The filter keeps its result without the direct part. If feedback_ were used as the
        // memory, t1 would be smoothed into the filter too.
        memory_ = sat24(filtered);
        // Adds t1 to the unclipped 64-bit sum, so the total is clipped just once.
        feedback_ = sat24(filtered + k(mix_3_gain3, t1));
        const int32_t l = sat24(k(gain_6_gain, sat24(k(mix_4_gain, t1) + k(mix_4_gain2, t2) + k(mix_4_gain3, t3) +
                                                     k(mix_4_gain4, t4))));
        const int32_t r = sat24(k(gain_7_gain, sat24(k(mix_6_gain, t1) + k(mix_6_gain2, t2) + k(mix_6_gain3, t3) +
                                                     k(mix_6_gain4, t4))));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_5, leftIn_, l),
                     mix2(k, mix_7, rightIn, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    // memory_ and feedback_ are tested separately because they differ by the direct part and one
    // can be zero while the other is not.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc_ | memory_ | feedback_ | leftIn_) == 0 &&
               shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { *this = Program(); }

private:
    int32_t dc_ = 0, memory_ = 0, feedback_ = 0;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0153_4_Tap_Delay

// A mono line read at a delay that glides toward its target.
namespace type_0154_Tm_Ctrl_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr DcIdx kDc = dcBlocker_1;

// Moves the delay time one step toward the target: e is the target plus the weighted old value, b
// is e scaled by the glide rate, and the result is the old value plus b. With control_1_gain
// acting as -1, k and unity as 1 and a rate of 1/10, a target of 1000 gives 0, 100, 190 and so on,
// slowing as it nears.
int32_t glideTime(const Area &a, int32_t value) {
    const Terms k{a, kShift};
    // The target is the sum of two offsets, each with a Low byte for the finer bits. An offset of
    // 100 with a Low byte of 64 gives 100 * 32768 + 64 * 128 = 3284992.
    const int64_t target = int64_t(k[control_1_offset]) * (1 << 15) + lowByte(a, control_1_offsetLow) * (1 << 7) +
                           int64_t(k[control_1_offset2]) * (1 << 15) + lowByte(a, control_1_offset2Low) * (1 << 7);
    const int32_t e = sat24(target + k(control_1_gain, value));
    const int32_t b = sat24(k(control_1_gain2, e) + k(control_1_gain2Low, e));
    return sat24(k(control_1_k, b) + k(control_1_unity, value));
}

// The delay time is smoothed in each sample and turned into a fractional read position, so a
// changed setting bends the pitch of the echoes for a while and does not make the read position
// jump.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        const int32_t mono = mix2(k, mix_1, leftIn_, rightIn);
        // damp_ is the filtered tap of the previous sample; it is fed back straight through mix_2,
        // with no separate feedback gain.
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   dcBlocker(k, kDc, dc_, mix2(k, mix_2, damp_, mono)));
        time_ = glideTime(a, time_);
        // The read position in 1/32768 samples: whole samples d >> 15, fraction (d >> 8) & 0x7F.
        const int64_t d = int64_t(time_) * k[interpTap_1_gain];
        // For d = 100000, i = 3 and f = 390 & 127 = 6, so the read lies 3 and 6/128 samples from
        // the base. The bits below 1/128 are dropped.
        const int64_t i = d >> 15;
        const int64_t f = (d >> 8) & 0x7F;
        // Two neighbouring words are fetched by adding the same whole part i to two bases.
        // m.address() has to be applied after the addition, since the sum is a position and not
        // yet an index into the memory.
        const int64_t A = int64_t(m.word[m.address(uint32_t(a.delayPosition[at_interpTap_1_secondTapBase] + i))]) * 16;
        const int64_t B = int64_t(m.word[m.address(uint32_t(a.delayPosition[at_interpTap_1_secondTapBase2] + i))]) * 16;
        // Linear interpolation: with interpTap_1_gain2 acting as one, this is A * f/128 + B * (1 -
        // f/128). For f = 32, A = 1000 and B = 2000 it gives 250 + 2000 - 500 = 1750; f = 0 gives
        // B alone.
        const int32_t tap = sat24(((f * A) >> 7) + k(interpTap_1_gain2, B) - ((f * B) >> 7));
        // The damped value is both what is heard and what is fed back, so the first echo is
        // already filtered, unlike in the 3 Tap Delay.
        damp_ = sat24(k(iir1_1_b0, tap) + k(iir1_1_b0Low, tap) + k(iir1_1_a1, damp_) + k(iir1_1_a1Low, damp_));
        const int32_t l = sat24(k(gain_1_gain, damp_));
        const int32_t r = sat24(k(gain_2_gain, damp_));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_3, leftIn_, l),
                     mix2(k, mix_4, rightIn, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc_ | damp_ | leftIn_) == 0 && shelves_.zero();
    }
    // The glide goes on during a pause, so the delay time can reach its target before sound
    // returns.
    void idleOutput(int32_t out[2], const Area &a) override {
        time_ = glideTime(a, time_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // Keeps the smoothed time, since clearing it would send the next echoes through a glide up
    // from zero.
    void reset() override { resetKeeping(*this, &Program::time_); }

private:
    int32_t dc_ = 0;
    int32_t time_ = 0; // the smoothed delay time
    int32_t damp_ = 0;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0154_Tm_Ctrl_Delay

} // namespace gs88::insertion_types

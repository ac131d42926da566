// The parameter conversion interpreter: instructions that turn the value register into
// coefficient, flag and delay-position writes, register moves and program calls.
#include <algorithm>

#include "modules/sc88pro/insertion/insertion_internal.h"

namespace gs88 {

namespace {

constexpr int kStepTable = 224;      // per-step coefficient bytes of the kind-5 ramps
// Index of the last entry: the table holds 10678 bytes, so 0 to 10677 are valid.
constexpr int64_t kStepTableLast = 10677;
constexpr int kPitchFraction = 225;  // 100 entries per octave
constexpr int kPitchScale = 226;     // one per pitch range
constexpr int kPitchOctave = 227;    // 37 entries

// Shifting a 32-bit value by 32 or more is undefined in C++, so such counts give 0 here.
uint32_t shiftRight(uint32_t v, unsigned n) { return n >= 32 ? 0 : v >> n; }
uint32_t shiftLeft(uint32_t v, unsigned n) { return n >= 32 ? 0 : v << n; }

} // namespace

// One instruction against the host's registers, coefficient area, program stack, step wait
// and direct mode, in three groups of kinds: writes, program flow and register moves.
class ConversionRun {
public:
    // The value register is bound by reference, so assigning r20_ changes the host at once. The
    // host's running_ pointer is dereferenced here and must be set before an instruction runs.
    ConversionRun(InsertionHost &host, const ConversionInstruction &in)
        : host_(host), in_(in), type_(*host.running_), r20_(host.registers_[InsertionHost::kValueRegister]) {}

    void run() {
        if (in_.kind <= 8)
            write();
        else if (in_.kind <= 19)
            flow();
        else
            moveRegister();
    }

    // Starts from a table element picked by the value register (source 1) or from the constant k,
    // then applies offset, shifts and an optional register term. It is static and needs no running
    // program.
    static int32_t value(const InsertionHost &host, const ConversionInstruction &in) {
        uint32_t x;
        if (in.source == 1) {
            const int32_t r = host.registers_[InsertionHost::kValueRegister];
            x = host.tables_.element(in.t, r); // 0 outside the table
        } else {
            x = uint32_t(in.k);
        }
        // The sum wraps to 16 bits before the shifts: 10 less 20 becomes 65526, and a right shift
        // then brings in zeros. The left shift works in 32 bits and may pass bit 15.
        uint32_t v = uint16_t(x + in.addend - in.subtrahend);
        v = shiftLeft(shiftRight(v, in.rightShift), in.leftShift);
        // A q of -1 means there is no register term; otherwise m times that register is added
        // modulo 2^32, after the shifts.
        if (in.q != -1)
            v += uint32_t(in.m) * uint32_t(host.regValue(in.q));
        return int32_t(v);
    }

    // Builds a 16-bit word from a position in hundredths of a step (r9 above the bias, shifted by
    // r8) and a range number in r10. Bits 0-14 hold the scaled table result and bit 15 marks
    // positions above 2400.
    static uint16_t pitch(const InsertionHost &host, const ConversionInstruction &in) {
        const int32_t a = host.regValue(in.r8);
        const int32_t cents = int32_t(uint32_t(host.regValue(in.r9) - in.bias) * 100u);
        int32_t b;
        if (a > 114) {
            b = uint16_t(uint32_t(cents) + 100u);
        } else {
            // Each unit of r8 counts for 2, centred on 64: 14 gives -100, 64 gives 0 and 114 gives
            // +100. Values outside 14 to 114 are held at those ends.
            const int32_t a2 = a < 14 ? 0 : a - 14;
            const int16_t c = int16_t(uint32_t(cents) + uint32_t(2 * a2) - 100u);
            // Below the centre a negative position is held at 0. From the centre up it is read as
            // unsigned, so -100 becomes 65436 and meets the cap of 3600 below.
            b = a2 >= 50 ? int32_t(uint16_t(c)) : std::max<int32_t>(c, 0);
        }
        // The cap keeps the quotient at 36 or less, the last of that table's 37 entries. A
        // position of 1250 reads entry 12 there and entry 50 of the fraction table.
        const int32_t n = std::min(b, 3600);
        const int32_t octave = n / 100;
        const uint64_t d = host.tables_.element(kPitchFraction, n - 100 * octave);
        const uint64_t e = host.tables_.element(kPitchOctave, octave);
        const int32_t f = host.regValue(in.r10);
        // Tested on the uncapped position, so it does not depend on the limit of 3600.
        const uint16_t g = b > 2400 ? 0x8000 : 0;
        // The scale table has six entries, 0 to 5; a higher range number yields the top bit alone.
        if (f > 5)
            return g;
        // Subtracting 16385 and inverting below amounts to 16384 minus the product: a product of
        // 8192 gives 8192, and 16384 gives 0.
        const uint16_t inner = uint16_t(uint32_t(e * d >> 14) - 16385u);
        const uint32_t scale = host.tables_.element(kPitchScale, f);
        // The mask keeps the scaled part out of bit 15. With a scale of 4 and a difference of 8192
        // the result is 4096.
        return uint16_t(((scale * uint32_t(uint16_t(~inner))) >> 3 & 0x7FFF) | g);
    }

private:
    // Kinds 0-8: ramps and writes of coefficients, flags, pairs and delay positions.
    void write() {
        switch (in_.kind) {
        case 0:
            host_.rampSigned(in_.c, int8_t(value(host_, in_)));
            break;
        case 1:
            host_.writeCoefficient(in_.c, uint8_t(value(host_, in_)));
            break;
        case 2:
            highLow(uint32_t(value(host_, in_)), true);
            break;
        case 3:
            highLow(uint32_t(value(host_, in_)), false);
            break;
        case 4: {
            // The product's low seven bits are a step size and bit 7 is its direction: 0x85 means
            // 5 down, which takes a value register of 3 to 0 because of the clamp.
            const int32_t d = int32_t(uint32_t(in_.m2) * uint32_t(host_.regValue(in_.r1)));
            const int32_t step = d & 0x7F;
            r20_ = std::clamp((d & 0x80) ? r20_ - step : r20_ + step, 0, 127);
            // Uses the value register just updated. The entry loses its low four bits, so 0x7FF0
            // becomes 0x07FF: 0x07 is ramped, 0xFF written.
            highLow(tableAt(in_.t2, r20_) >> 4, true);
            break;
        }
        case 5: {
            // Summed in 64 bits so that two large registers cannot overflow before the offsets o1
            // and o2 are added.
            const int64_t u = int64_t(host_.regValue(in_.r5)) + host_.regValue(in_.r6);
            const uint32_t y1 = stepByte(u + in_.o1);
            const uint32_t y2 = stepByte(u + in_.o2);
            host_.rampSigned(in_.c, int8_t(y1));
            // The range test comes first to keep the shift defined; a bit number of 32 or more
            // clears the flag.
            host_.writeFlag(in_.c, in_.bitNumber < 32 && ((y2 >> in_.bitNumber) & 1) != 0);
            break;
        }
        case 6:
            host_.writeFlag(in_.c, tableAt(in_.t2, r20_) != 0);
            break;
        case 7:
            // Outside direct mode the five empty steps must be queued ahead of the new delay
            // position, so the order of these two calls matters.
            if (!host_.direct_)
                host_.queueEmptySteps(5);
            host_.writeDelayPosition(in_.p, uint16_t(value(host_, in_)));
            break;
        case 8:
            highLow(pitch(host_, in_), false);
            break;
        default:
            break;
        }
    }

    // Kinds 9-19: the step wait, program calls and returns, and skips.
    void flow() {
        switch (in_.kind) {
        case 9:
            // The cap keeps a large unsigned wait from turning negative in the signed field.
            host_.stepWait_ = int32_t(std::min<uint32_t>(in_.stepWait, 0x7FFFFFFF));
            break;
        case 10:
            host_.pushProgram(in_.p0);
            break;
        case 11:
            // Loaded before the push, so the called program finds its argument in the value
            // register.
            r20_ = host_.regValue(in_.r2);
            host_.pushProgram(in_.p0);
            break;
        case 12: {
            const uint32_t y = tableAt(in_.t2, r20_);
            // The coefficient is compared as an unsigned byte, so a stored -1 counts as 255. A
            // number outside 0 to 255 names no coefficient and counts as 0.
            const uint32_t current = in_.c >= 0 && in_.c < 256 ? uint8_t(host_.area_.coef[in_.c]) : 0;
            host_.pushProgram(current < y ? in_.p1 : in_.p2);
            break;
        }
        case 13:
            if (r20_ >= 0 && r20_ < in_.valueBound)
                host_.pushProgram(valueAt(int64_t(in_.valueBase) + r20_));
            break;
        case 14: {
            const int32_t u = host_.regValue(in_.r3);
            if (u >= 0 && u <= 5 && u < in_.valueBound) {
                // The selector u was copied beforehand, so it survives even if r3 is the value
                // register itself. When u is out of range the register keeps its value and nothing
                // is pushed.
                r20_ = host_.regValue(in_.r4);
                host_.pushProgram(valueAt(int64_t(in_.valueBase) + u));
            }
            break;
        }
        case 15:
            host_.setReg(in_.r1, r20_);
            host_.pushProgram(r20_ < 64 ? in_.p3 : in_.p4);
            break;
        case 16:
            // Drops the top stack entry only when the two registers match; the depth test stops
            // the count from going below 0.
            if (r20_ == host_.regValue(in_.r1) && host_.depth_ > 0)
                --host_.depth_;
            break;
        case 17: {
            // The count wraps from 255 to 0, which keeps odd and even alternating without a break.
            const int32_t count = (host_.regValue(in_.r7) + 1) & 0xFF;
            host_.setReg(in_.r7, count);
            host_.replaceTop((count & 1) ? in_.p5 : in_.p6);
            break;
        }
        case 18:
            // Lets the next instruction run for values below 64; kind 19 does so for 64 to 127.
            if (host_.regValue(in_.r1) >= 64)
                skipNext();
            break;
        case 19:
            if (host_.regValue(in_.r1) < 64 || host_.regValue(in_.r1) >= 128)
                skipNext();
            break;
        default:
            break;
        }
    }

    // Kinds 20-28: register moves and mappings.
    void moveRegister() {
        const int32_t v = host_.regValue(in_.r2);
        switch (in_.kind) {
        case 20:
            host_.setReg(in_.rd, v);
            break;
        case 21:
            host_.setReg(in_.rd, int32_t(in_.k2));
            break;
        case 22:
            host_.setReg(in_.rd, v >> 3);
            break;
        case 23:
            host_.setReg(in_.rd, (v & 0x7F) * 2);
            break;
        case 24:
            // Maps 52 to 76 onto 0 to 24 and holds values outside at the nearer end.
            host_.setReg(in_.rd, v >= 77 ? 24 : v < 52 ? 0 : v - 52);
            break;
        case 25:
            host_.setReg(in_.rd, int32_t(uint32_t(host_.regValue(in_.r11)) * 25u +
                                         uint32_t(host_.regValue(in_.r12)) * 5u));
            break;
        case 26: {
            const int32_t y = v & 0x7F;
            // A missing entry gives 0 here, not -1, because the result is a register value and not
            // a program number.
            host_.setReg(in_.rd, y < in_.valueBound ? valueAt(int64_t(in_.valueBase) + y, 0) : 0);
            break;
        }
        case 27:
            if (v <= 20)
                host_.setReg(in_.rd, v);
            break;
        case 28:
            // The result is a distance from 64, with 128 added below it: 44 gives 148, 63 gives
            // 129, 64 gives 0 and 84 gives 20. Other values leave the target register alone.
            if (v >= 44 && v <= 84)
                host_.setReg(in_.rd, v < 64 ? 192 - v : v - 64);
            break;
        default:
            break;
        }
    }

    uint32_t tableAt(int table, int64_t index) const { return host_.tables_.element(table, index); }
    // The kind-5 step table, 0 past its last entry.
    uint32_t stepByte(int64_t at) const { return at <= kStepTableLast ? tableAt(kStepTable, at) : 0; }
    // Value-list entries outside the list read 'fallback' (-1 names no program).
    int32_t valueAt(int64_t index, int32_t fallback = -1) const {
        return index >= 0 && index < int64_t(type_.valueCount) ? type_.values[index] : fallback;
    }
    // The running program moves past its next instruction.
    void skipNext() {
        if (host_.depth_ > 0) {
            InsertionHost::StackEntry &top = host_.stack_[host_.depth_ - 1];
            // At the program's end there is nothing to skip, and next must not pass end.
            if (top.next < top.end)
                ++top.next;
        }
    }
    // A 16-bit pair: the high byte ramped (wrapping) or written, then the low byte written.
    void highLow(uint32_t v, bool ramp) {
        if (ramp)
            host_.rampWrapping(in_.h, int8_t(v >> 8));
        else
            host_.writeCoefficient(in_.h, uint8_t(v >> 8));
        // The low byte follows the high byte in both modes and is never ramped.
        host_.writeCoefficient(in_.l, uint8_t(v));
    }

    InsertionHost &host_;
    const ConversionInstruction &in_;
    const InsertionTypeDescriptor &type_;
    int32_t &r20_;
};

int32_t conversionValue(const InsertionHost &host, const ConversionInstruction &in) {
    return ConversionRun::value(host, in);
}

uint16_t pitchWord(const InsertionHost &host, const ConversionInstruction &in) {
    return ConversionRun::pitch(host, in);
}

// The temporary holds references only, so every lasting effect is in the host.
void runInstruction(InsertionHost &host, const ConversionInstruction &in) { ConversionRun(host, in).run(); }

} // namespace gs88

// The parameter conversion interpreter: instructions that turn the value register into
// coefficient, flag and delay-position writes, register moves and program calls.
#include <algorithm>

#include "modules/sc88pro/insertion/insertion_host.h"

namespace gs88 {

namespace {

constexpr int kStepTable = 224;      // per-step coefficient bytes of the kind-5 ramps
constexpr int64_t kStepTableLast = 10677;
constexpr int kPitchFraction = 225;  // 100 entries per octave
constexpr int kPitchScale = 226;     // one per pitch range
constexpr int kPitchOctave = 227;    // 37 entries

uint32_t shiftRight(uint32_t v, unsigned n) { return n >= 32 ? 0 : v >> n; }
uint32_t shiftLeft(uint32_t v, unsigned n) { return n >= 32 ? 0 : v << n; }

} // namespace

int32_t conversionValue(const InsertionHost &host, const ConversionInstruction &in) {
    uint32_t x;
    if (in.source == 1) {
        const int32_t r = host.registers_[InsertionHost::kValueRegister];
        x = host.tables_.element(in.t, r); // 0 outside the table
    } else {
        x = uint32_t(in.k);
    }
    uint32_t v = uint16_t(x + in.addend - in.subtrahend);
    v = shiftLeft(shiftRight(v, in.rightShift), in.leftShift);
    if (in.q != -1)
        v += uint32_t(in.m) * uint32_t(host.regValue(in.q));
    return int32_t(v);
}

uint16_t pitchWord(const InsertionHost &host, const ConversionInstruction &in) {
    const int32_t a = host.regValue(in.r8);
    const int32_t cents = int32_t(uint32_t(host.regValue(in.r9) - in.bias) * 100u);
    int32_t b;
    if (a > 114) {
        b = uint16_t(uint32_t(cents) + 100u);
    } else {
        const int32_t a2 = a < 14 ? 0 : a - 14;
        const int16_t c = int16_t(uint32_t(cents) + uint32_t(2 * a2) - 100u);
        b = a2 >= 50 ? int32_t(uint16_t(c)) : std::max<int32_t>(c, 0);
    }
    const int32_t n = std::min(b, 3600);
    const int32_t octave = n / 100;
    const uint64_t d = host.tables_.element(kPitchFraction, n - 100 * octave);
    const uint64_t e = host.tables_.element(kPitchOctave, octave);
    const int32_t f = host.regValue(in.r10);
    const uint16_t g = b > 2400 ? 0x8000 : 0;
    if (f > 5)
        return g;
    const uint16_t inner = uint16_t(uint32_t(e * d >> 14) - 16385u);
    const uint32_t scale = host.tables_.element(kPitchScale, f);
    return uint16_t(((scale * uint32_t(uint16_t(~inner))) >> 3 & 0x7FFF) | g);
}

void runInstruction(InsertionHost &host, const ConversionInstruction &in) {
    const InsertionTypeDescriptor &type = *host.running_;
    int32_t &r20 = host.registers_[InsertionHost::kValueRegister];
    auto tableAt = [&](int table, int64_t index) { return host.tables_.element(table, index); };
    // Value-list entries outside the list read 'fallback' (-1 names no program).
    auto valueAt = [&](int64_t index, int32_t fallback = -1) -> int32_t {
        return index >= 0 && index < int64_t(type.valueCount) ? type.values[index] : fallback;
    };
    auto top = [&]() -> InsertionHost::StackEntry * {
        return host.depth_ > 0 ? &host.stack_[host.depth_ - 1] : nullptr;
    };
    auto skipNext = [&]() {
        if (auto *t = top(); t != nullptr && t->next < t->end)
            ++t->next;
    };
    auto highLow = [&](uint32_t v, bool ramp) {
        if (ramp)
            host.rampWrapping(in.h, int8_t(v >> 8));
        else
            host.writeCoefficient(in.h, uint8_t(v >> 8));
        host.writeCoefficient(in.l, uint8_t(v));
    };

    switch (in.kind) {
    case 0:
        host.rampSigned(in.c, int8_t(conversionValue(host, in)));
        break;
    case 1:
        host.writeCoefficient(in.c, uint8_t(conversionValue(host, in)));
        break;
    case 2:
        highLow(uint32_t(conversionValue(host, in)), true);
        break;
    case 3:
        highLow(uint32_t(conversionValue(host, in)), false);
        break;
    case 4: {
        const int32_t d = int32_t(uint32_t(in.m2) * uint32_t(host.regValue(in.r1)));
        const int32_t step = d & 0x7F;
        r20 = std::clamp((d & 0x80) ? r20 - step : r20 + step, 0, 127);
        const uint32_t y = tableAt(in.t2, r20) >> 4;
        highLow(y, true);
        break;
    }
    case 5: {
        const int64_t u = int64_t(host.regValue(in.r5)) + host.regValue(in.r6);
        auto stepByte = [&](uint32_t offset) -> uint32_t {
            const int64_t at = u + offset;
            return at <= kStepTableLast ? tableAt(kStepTable, at) : 0;
        };
        const uint32_t y1 = stepByte(in.o1);
        const uint32_t y2 = stepByte(in.o2);
        host.rampSigned(in.c, int8_t(y1));
        host.writeFlag(in.c, in.bitNumber < 32 && ((y2 >> in.bitNumber) & 1) != 0);
        break;
    }
    case 6:
        host.writeFlag(in.c, tableAt(in.t2, r20) != 0);
        break;
    case 7:
        if (!host.direct_)
            host.queueEmptySteps(5);
        host.writeDelayPosition(in.p, uint16_t(conversionValue(host, in)));
        break;
    case 8:
        highLow(pitchWord(host, in), false);
        break;
    case 9:
        host.stepWait_ = int32_t(std::min<uint32_t>(in.stepWait, 0x7FFFFFFF));
        break;
    case 10:
        host.pushProgram(in.p0);
        break;
    case 11:
        r20 = host.regValue(in.r2);
        host.pushProgram(in.p0);
        break;
    case 12: {
        const uint32_t y = tableAt(in.t2, r20);
        const uint32_t current = in.c >= 0 && in.c < 256 ? uint8_t(host.area_.coef[in.c]) : 0;
        host.pushProgram(current < y ? in.p1 : in.p2);
        break;
    }
    case 13:
        if (r20 >= 0 && r20 < in.valueBound)
            host.pushProgram(valueAt(int64_t(in.valueBase) + r20));
        break;
    case 14: {
        const int32_t u = host.regValue(in.r3);
        if (u >= 0 && u <= 5 && u < in.valueBound) {
            r20 = host.regValue(in.r4);
            host.pushProgram(valueAt(int64_t(in.valueBase) + u));
        }
        break;
    }
    case 15:
        host.setReg(in.r1, r20);
        host.pushProgram(r20 < 64 ? in.p3 : in.p4);
        break;
    case 16:
        if (r20 == host.regValue(in.r1) && host.depth_ > 0)
            --host.depth_;
        break;
    case 17: {
        const int32_t count = (host.regValue(in.r7) + 1) & 0xFF;
        host.setReg(in.r7, count);
        host.replaceTop((count & 1) ? in.p5 : in.p6);
        break;
    }
    case 18:
        if (host.regValue(in.r1) >= 64)
            skipNext();
        break;
    case 19:
        if (host.regValue(in.r1) < 64 || host.regValue(in.r1) >= 128)
            skipNext();
        break;
    case 20:
        host.setReg(in.rd, host.regValue(in.r2));
        break;
    case 21:
        host.setReg(in.rd, int32_t(in.k2));
        break;
    case 22:
        host.setReg(in.rd, host.regValue(in.r2) >> 3);
        break;
    case 23:
        host.setReg(in.rd, (host.regValue(in.r2) & 0x7F) * 2);
        break;
    case 24: {
        const int32_t v = host.regValue(in.r2);
        host.setReg(in.rd, v >= 77 ? 24 : v < 52 ? 0 : v - 52);
        break;
    }
    case 25:
        host.setReg(in.rd, int32_t(uint32_t(host.regValue(in.r11)) * 25u +
                                   uint32_t(host.regValue(in.r12)) * 5u));
        break;
    case 26: {
        const int32_t y = host.regValue(in.r2) & 0x7F;
        host.setReg(in.rd, y < in.valueBound ? valueAt(int64_t(in.valueBase) + y, 0) : 0);
        break;
    }
    case 27:
        if (host.regValue(in.r2) <= 20)
            host.setReg(in.rd, host.regValue(in.r2));
        break;
    case 28: {
        const int32_t v = host.regValue(in.r2);
        if (v >= 44 && v <= 84)
            host.setReg(in.rd, v < 64 ? 192 - v : v - 64);
        break;
    }
    default:
        break;
    }
}

} // namespace gs88

// Properties every insertion program shares, over the whole type table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/sc88pro/insertion/program_rig.h"

using insertion_test::Out;
using insertion_test::Rig;

namespace {

struct Noise {
    uint32_t state = 0x2468ACE1;
    int32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int32_t(state << 8) >> 8;
    }
};

std::string label(const gs88::InsertionTypeDescriptor &t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02X/%02X %s", t.msb, t.lsb, t.name);
    return buf;
}

template <class F> void forEachType(F f) {
    const gs88::InsertionTypeTable table = gs88::insertionTypeTable();
    for (size_t i = 0; i < table.count; ++i) {
        const gs88::InsertionTypeDescriptor &t = *table.entries[i];
        if (t.create == nullptr)
            continue;
        SCOPED_TRACE(label(t));
        f(t);
    }
}

// Types whose idle path is not the plain "control words as with a zero input".
bool specialIdle(const gs88::InsertionTypeDescriptor &t) {
    return t.msb == 0x01 && (t.lsb == 0x72 || t.lsb == 0x73);
}

// Ten seconds of full-scale noise: every output stays a 24-bit value and the delay memory's
// bookkeeping stays exact.
TEST(AllTypes, FullScaleNoiseStaysBounded) {
    forEachType([](const gs88::InsertionTypeDescriptor &t) {
        Rig rig(t.msb, t.lsb);
        Noise n;
        for (int i = 0; i < 320000; ++i) {
            const Out o = rig.run(n.next(), n.next());
            ASSERT_GE(o.left, -0x800000);
            ASSERT_LE(o.left, 0x7FFFFF);
            ASSERT_GE(o.right, -0x800000);
            ASSERT_LE(o.right, 0x7FFFFF);
        }
        const int32_t *w = rig.memory.word;
        EXPECT_EQ(rig.memory.nonZeroCount,
                  std::count_if(w, w + gs88::InsertionDelayMemory::kWords, [](int32_t v) { return v != 0; }));
    });
}

// The idle path moves the control words exactly as the program does on a zero input, so a
// program woken from idling sounds as one that ran on silence.
TEST(AllTypes, IdleMovesControlsAsSilenceDoes) {
    forEachType([](const gs88::InsertionTypeDescriptor &t) {
        if (specialIdle(t))
            return;
        Rig ran(t.msb, t.lsb), idled(t.msb, t.lsb);
        for (int i = 0; i < 5000; ++i) {
            const Out o = ran.run(0, 0);
            const Out d = idled.idle();
            ASSERT_EQ(o, d) << i;
        }
        Noise n;
        for (int i = 0; i < 3000; ++i) {
            const int32_t l = n.next(), r = n.next();
            ASSERT_EQ(ran.run(l, r), idled.run(l, r)) << i;
        }
    });
}

// Sound wakes a program; a reset and an empty delay memory put it back to rest.
TEST(AllTypes, InputWakesResetRests) {
    forEachType([](const gs88::InsertionTypeDescriptor &t) {
        if (specialIdle(t))
            return;
        Rig rig(t.msb, t.lsb);
        EXPECT_TRUE(rig.silent());
        EXPECT_FALSE(rig.silent(Rig::pack(0x40, 0)));
        for (int i = 0; i < 200; ++i)
            rig.run(0x200000, -0x180000);
        EXPECT_FALSE(rig.silent());
        rig.program->reset();
        rig.memory.clear();
        EXPECT_TRUE(rig.silent());
    });
}

} // namespace

/*
 * Builds the constant tables that describe the three DSP templates, computing most of them with
 * constexpr functions from short step lists. makeTemplate turns the lists into per-step
 * requirements, and fillRoutes spreads lane ranges into a per-lane route table. makeMarking
 * combines template 0 with the lane MAC rows to say what a microprogram write at a step affects.
 * The access lists mirror the delay RAM reads and writes of networkFull and networkNoTaps in
 * template.cpp, so a change to either kernel has to be matched here.
 */
#include "modules/cm64/cm32p/dsp/tables.h"

#include <initializer_list>

namespace cm64 {

namespace {

// Sparse form of a register rule: a step that is not listed keeps 0xFF in DspTemplate::reg and
// accepts any register.
struct StepReg {
    uint8_t step, reg;
};

// Register indices template 0 requires (templates 1 and 2 differ at steps 201, 204, 209, 214).
constexpr StepReg kTemplateRegs[] = {
    {2, 1},    {3, 0},    {8, 17},   {10, 17},  {11, 3},   {16, 0},   {17, 0},   {18, 0},   {19, 0},
    {25, 16},  {27, 16},  {28, 2},   {29, 0},   {31, 0},   {46, 16},  {48, 6},   {49, 6},   {50, 0},
    {51, 16},  {56, 5},   {58, 0},   {59, 3},   {61, 5},   {65, 0},   {72, 0},   {73, 18},  {74, 0},
    {76, 18},  {77, 0},   {79, 0},   {90, 18},  {91, 18},  {92, 2},   {105, 0},  {106, 0},  {108, 0},
    {109, 0},  {110, 0},  {113, 0},  {122, 19}, {123, 19}, {124, 2},  {129, 0},  {130, 0},  {131, 0},
    {134, 0},  {136, 0},  {138, 0},  {141, 0},  {144, 0},  {146, 0},  {148, 0},  {154, 20}, {155, 20},
    {156, 2},  {161, 0},  {162, 0},  {164, 0},  {168, 0},  {176, 0},  {177, 0},  {183, 0},  {185, 0},
    {186, 0},  {187, 21}, {188, 2},  {189, 21}, {199, 4},  {200, 0},  {201, 6},  {204, 6},  {209, 5},
    {210, 4},  {211, 0},  {214, 5},  {219, 22}, {220, 2},  {221, 22}, {227, 1},  {228, 0},  {229, 1},
    {230, 1},  {231, 0},  {232, 0},  {233, 0},  {234, 4},  {235, 1},  {236, 0},  {237, 0},  {238, 0},
    {249, 23}, {251, 23}, {252, 2},
};

constexpr uint8_t kZeroSteps[] = {1,   2,   3,   8,   16,  17,  19,  25,  47,  59,  60,  66,
                                  77,  89,  104, 105, 109, 121, 124, 134, 146, 153, 156, 176,
                                  187, 188, 193, 201, 203, 209, 211, 219, 220, 227, 249, 252};
constexpr uint8_t kMinusOneSteps[] = {9,   24,  29,  73,  74,  75,  106, 111, 130, 132, 139, 155,
                                      162, 178, 184, 186, 198, 202, 228, 232, 233, 235, 236};
constexpr uint8_t kOneSteps[] = {28, 49, 58, 92, 210, 229, 230};
// Every step of kMinusOneSteps is also in this list and every step of kOneSteps is in
// kShift0Steps, so a coded coefficient comes with a fixed shift. Steps such as 11 or 18 fix the
// shift and leave the coefficient free. A step belongs in one shift list only, since the later
// loop would overwrite the earlier.
constexpr uint8_t kShift4Steps[] = {9,   11,  15,  24,  29,  31,  35,  50,  57,  63,  65,  67,  73,
                                    74,  75,  79,  82,  84,  93,  95,  98,  106, 107, 111, 112, 117,
                                    120, 123, 130, 132, 138, 139, 141, 148, 152, 155, 162, 178, 184,
                                    186, 198, 200, 202, 212, 228, 232, 233, 235, 236};
constexpr uint8_t kShift0Steps[] = {18, 28, 38, 49, 58, 92, 115, 210, 229, 230};

constexpr DspTemplate makeTemplate(int mode)
{
    DspTemplate t{};
    for (int k = 0; k < 256; ++k) {
        // No requirement has to be 0xFF here, because 0 is a real register index and a real shift.
        t.reg[k] = 0xFF;
        t.shift[k] = 0xFF;
    }
    for (const StepReg &sr : kTemplateRegs)
        t.reg[sr.step] = sr.reg;
    const uint8_t varying = mode == 0 ? 0xFF : mode == 1 ? 16 : 0;
    // Must follow the shared list, whose entries it replaces. Mode 0 keeps registers 6, 6, 5, 5 at
    // steps 201, 204, 209, 214; mode 1 asks for 16, 16, 18, 18, which matches runTemplateChunk
    // adding p200 to register 16 and p212 to register 18. Mode 2 asks for register 0 at these
    // steps and uses neither product.
    if (mode != 0) {
        t.reg[201] = varying;
        t.reg[204] = varying;
        t.reg[209] = mode == 1 ? 18 : 0;
        t.reg[214] = mode == 1 ? 18 : 0;
    }
    for (uint8_t k : kZeroSteps)
        t.zero[k] = 1;
    for (uint8_t k : kMinusOneSteps)
        t.code[k] = 0xFF;
    for (uint8_t k : kOneSteps)
        t.code[k] = 1;
    for (uint8_t k : kShift4Steps)
        t.shift[k] = 4;
    for (uint8_t k : kShift0Steps)
        t.shift[k] = 0;
    t.lane28 = mode == 2 ? 1 : 0;
    return t;
}

// Lane bounds are inclusive. A register changes record where the schedule adds something between
// two lanes: in template 0, lanes 7 to 25 reach register 5 through record 7 and lanes 26 to 30
// through record 8, because step 212's product is added between lane 25 (steps 205 to 208) and
// lane 26 (215 to 218).
struct LaneRange {
    uint8_t first, last;
    DspRoute route[4];
};

// Records for registers 5, 6, 16, 18, then the route stages (the same for all templates).
constexpr LaneRange kRoutes0[] = {
    {0, 2, {{3, 5}, {2, 3}, {0, 0}, {4, 7}}},     {3, 5, {{3, 5}, {2, 3}, {1, 1}, {4, 7}}},
    {6, 6, {{3, 5}, {6, 4}, {10, 2}, {4, 7}}},    {7, 8, {{7, 6}, {6, 4}, {10, 2}, {4, 7}}},
    {9, 10, {{7, 6}, {6, 4}, {10, 2}, {5, 8}}},   {11, 24, {{7, 6}, {6, 4}, {10, 2}, {11, 9}}},
    {25, 25, {{7, 6}, {9, 4}, {10, 2}, {11, 9}}}, {26, 30, {{8, 6}, {9, 4}, {10, 2}, {11, 9}}},
};
constexpr LaneRange kRoutes1[] = {
    {0, 2, {{3, 5}, {2, 3}, {0, 0}, {4, 7}}},     {3, 5, {{3, 5}, {2, 3}, {1, 1}, {4, 7}}},
    {6, 6, {{3, 5}, {9, 4}, {6, 2}, {4, 7}}},     {7, 8, {{8, 6}, {9, 4}, {6, 2}, {4, 7}}},
    {9, 10, {{8, 6}, {9, 4}, {6, 2}, {5, 8}}},    {11, 24, {{8, 6}, {9, 4}, {6, 2}, {7, 9}}},
    {25, 25, {{8, 6}, {9, 4}, {10, 2}, {7, 9}}},  {26, 30, {{8, 6}, {9, 4}, {10, 2}, {11, 9}}},
};
constexpr LaneRange kRoutes2[] = {
    {0, 2, {{3, 5}, {2, 3}, {0, 0}, {4, 7}}},   {3, 5, {{3, 5}, {2, 3}, {1, 1}, {4, 7}}},
    {6, 6, {{3, 5}, {7, 4}, {8, 2}, {4, 7}}},   {7, 8, {{6, 6}, {7, 4}, {8, 2}, {4, 7}}},
    {9, 10, {{6, 6}, {7, 4}, {8, 2}, {5, 8}}},  {11, 30, {{6, 6}, {7, 4}, {8, 2}, {9, 9}}},
};

template <int N>
constexpr void fillRoutes(DspRoute (&out)[32][4], const LaneRange (&ranges)[N])
{
    // Lanes without MACs keep -1 in both fields. Lane 28 lies inside the last range of each list,
    // so the dspLaneHasMacs test below is what leaves it unrouted.
    for (int lane = 0; lane < 32; ++lane)
        for (int c = 0; c < 4; ++c)
            out[lane][c] = {-1, -1};
    for (const LaneRange &r : ranges)
        for (int lane = r.first; lane <= r.last; ++lane)
            if (dspLaneHasMacs(lane))
                for (int c = 0; c < 4; ++c)
                    out[lane][c] = r.route[c];
}

// Wraps the array because a function cannot return one by value.
struct RouteTables {
    DspRoute t[3][32][4];
};

constexpr RouteTables makeRoutes()
{
    RouteTables r{};
    fillRoutes(r.t[0], kRoutes0);
    fillRoutes(r.t[1], kRoutes1);
    fillRoutes(r.t[2], kRoutes2);
    return r;
}
constexpr RouteTables kRouteTables = makeRoutes();

// Listed in the order networkFull works, not by schedule time: slot 26 (time 138) precedes slot 12
// (time 67) because its whole run is read ahead of the per-sample loop. Stage 3 is marked inOrder
// since that loop finishes one sample before it starts the next.
constexpr DspAccess kFullList[] = {
    {0, 31, 0, 0, 0},    {1, 32, 0, 0, 0},    {2, 33, 0, 0, 0},    {3, 34, 0, 0, 0},
    {4, 35, 0, 0, 0},    {5, 56, 1, 0, 0},    {6, 57, 1, 0, 0},    {7, 58, 1, 0, 0},
    {8, 59, 1, 0, 0},    {9, 60, 1, 0, 0},    {26, 138, 2, 0, 0},  {12, 67, 3, 1, 0},
    {11, 69, 3, 1, 0},   {15, 76, 3, 1, 1},   {17, 87, 3, 1, 1},   {25, 136, 3, 1, 0},
    {29, 146, 3, 1, 1},  {53, 251, 3, 1, 1},  {16, 85, 4, 0, 0},   {18, 99, 4, 0, 0},
    {19, 100, 4, 0, 0},  {20, 105, 4, 0, 1},  {21, 106, 4, 0, 1},  {22, 113, 4, 0, 0},
    {24, 116, 4, 0, 1},  {27, 141, 5, 0, 0},  {30, 147, 5, 0, 1},  {31, 148, 5, 0, 1},
    {32, 178, 6, 0, 0},  {33, 179, 6, 0, 0},  {34, 180, 6, 0, 0},  {35, 181, 6, 0, 0},
    {36, 186, 6, 0, 1},  {37, 187, 6, 0, 1},  {38, 188, 6, 0, 1},  {39, 190, 6, 0, 1},
};
// Slots that networkSample writes and networkFull does not. Slots 13, 43 and 44 would get zero;
// slot 28 would get y112, which the kernel hands on in a local array.
constexpr DspLeftOut kFullLeftOut[] = {{13, 73}, {28, 145}, {43, 215}, {44, 217}};

constexpr DspAccess kShortList[] = {
    {0, 31, 0, 0, 0},   {5, 56, 1, 0, 0},   {26, 138, 2, 0, 0}, {12, 67, 3, 1, 0},
    {11, 69, 3, 1, 0},  {15, 76, 3, 1, 1},  {17, 87, 3, 1, 1},  {22, 113, 3, 1, 0},
    {27, 141, 3, 1, 0}, {29, 146, 3, 1, 1}, {30, 147, 3, 1, 1}, {53, 251, 3, 1, 1},
};
constexpr DspLeftOut kShortLeftOut[] = {{13, 73},  {20, 105}, {21, 106}, {24, 116},
                                        {28, 145}, {31, 148}, {36, 186}, {37, 187},
                                        {38, 188}, {39, 190}, {43, 215}, {44, 217}};

// Each lane has two rows, and the base step cannot be derived from the coefficient step: it is
// usually the same, but lane 7's second row has coefficient 64 and base 63. Lanes 28 and 31 hold
// filler, so callers must test dspLaneHasMacs first.
constexpr DspLaneMac kLaneMacs[32][2] = {
    {{4, 6, 4, 4, 6}, {5, 7, 5, 5, 7}},
    {{12, 14, 12, 11, 13}, {13, 15, 13, 12, 14}},
    {{21, 23, 21, 19, 21}, {22, 24, 22, 20, 22}},
    {{32, 34, 32, 28, 30}, {33, 35, 33, 29, 31}},
    {{36, 38, 36, 32, 34}, {37, 39, 37, 33, 35}},
    {{42, 44, 42, 36, 38}, {43, 45, 43, 37, 39}},
    {{52, 54, 52, 45, 47}, {53, 55, 53, 46, 48}},
    {{62, 64, 62, 54, 55}, {64, 66, 63, 53, 57}},
    {{68, 70, 68, 58, 60}, {69, 71, 69, 59, 61}},
    {{76, 78, 75, 65, 68}, {80, 82, 80, 70, 71}},
    {{85, 87, 85, 72, 74}, {86, 88, 86, 73, 75}},
    {{94, 96, 94, 79, 81}, {96, 98, 95, 80, 82}},
    {{100, 102, 100, 83, 85}, {101, 103, 101, 84, 86}},
    {{113, 115, 112, 92, 95}, {114, 116, 114, 94, 96}},
    {{118, 120, 118, 97, 99}, {119, 121, 119, 98, 100}},
    {{125, 127, 125, 104, 106}, {126, 128, 126, 105, 107}},
    {{133, 135, 133, 112, 113}, {137, 139, 137, 116, 117}},
    {{140, 142, 140, 118, 120}, {143, 145, 143, 122, 123}},
    {{147, 149, 147, 125, 127}, {150, 152, 150, 128, 129}},
    {{157, 159, 157, 133, 135}, {158, 160, 158, 134, 136}},
    {{164, 166, 163, 139, 141}, {167, 169, 167, 143, 144}},
    {{171, 173, 171, 145, 147}, {172, 174, 172, 146, 148}},
    {{179, 181, 179, 151, 153}, {180, 182, 180, 152, 154}},
    {{191, 193, 191, 161, 163}, {192, 194, 192, 162, 164}},
    {{195, 197, 195, 165, 167}, {196, 198, 196, 166, 168}},
    {{205, 207, 205, 173, 175}, {206, 208, 206, 174, 176}},
    {{215, 217, 215, 181, 183}, {216, 218, 216, 182, 184}},
    {{223, 225, 223, 188, 190}, {224, 226, 224, 189, 191}},
    {{0, 0, 0, -1, -1}, {0, 0, 0, -1, -1}},
    {{239, 241, 239, 203, 205}, {240, 242, 240, 204, 206}},
    {{245, 247, 245, 207, 209}, {246, 248, 246, 208, 210}},
    {{0, 0, 0, -1, -1}, {0, 0, 0, -1, -1}},
};

constexpr DspMarking makeMarking()
{
    // Template 0 can stand for all three, because the modes differ in which register steps 201,
    // 204, 209 and 214 need, not in which steps are constrained.
    const DspTemplate t = makeTemplate(0);
    DspMarking m{};
    for (int k = 0; k < 256; ++k) {
        m.regGroup[k] = -1;
        m.zeroGroup[k] = -1;
    }
    for (int lane = 0; lane < 32; ++lane) {
        if (!dspLaneHasMacs(lane))
            continue;
        for (const DspLaneMac &mac : kLaneMacs[lane]) {
            for (int step : {int(mac.coef), int(mac.dest), int(mac.base)}) {
                m.regClass[step] = 2;
                m.regGroup[step] = int8_t(lane);
            }
            m.coefClass[mac.coef] = 2;
            m.zeroGroup[mac.coef] = int8_t(lane);
        }
    }
    // Group 31 is free for these steps because lane 31 has no MAC rows. They carry its feed: 254
    // and 255 name the source registers, 0 and 1 the destinations.
    for (int step : {0, 1, 254, 255}) {
        m.regClass[step] = 2;
        m.regGroup[step] = 31;
    }
    for (int step : {254, 255}) {
        m.coefClass[step] = 2;
        m.zeroGroup[step] = 31;
    }
    // Runs after the lane pass so that template rules win. Step 113 is lane 13's coefficient step
    // and first gets class 2, but the template needs register 0 there, so its register class
    // becomes 1 and its group -1. Its coefficient class stays 2.
    for (int k = 0; k < 256; ++k) {
        if (t.reg[k] != 0xFF && k != 230) {
            m.regClass[k] = 1;
            m.regGroup[k] = -1;
        }
        if (t.zero[k] || t.code[k] || t.shift[k] != 0xFF)
            m.coefClass[k] = 1;
        // A coded step watches the low nine bits of the word, a step with only a fixed shift just
        // bit 8: step 9 gets 0x01FF, step 11 gets 0x0100. A step that only needs a zero
        // coefficient keeps mask 0 and relies on coefClass.
        if (t.code[k])
            m.mask[k] = 0x01FF;
        else if (t.shift[k] != 0xFF)
            m.mask[k] = 0x0100;
    }
    for (int k : kDspTapSteps)
        m.coefClass[k] = 1;
    for (int k : {7, 27, 46, 56})
        m.coefClass[k] = 1;
    return m;
}

} // namespace

const DspTemplate kDspTemplates[3] = {makeTemplate(0), makeTemplate(1), makeTemplate(2)};



const DspLaneMac (&kDspLaneMacs)[32][2] = kLaneMacs;
const DspRoute (&kDspRoutes)[3][32][4] = kRouteTables.t;

// Index 0 belongs to networkFull and index 1 to networkNoTaps.
const DspAccessList kDspAccessLists[2] = {
    {kFullList, int(sizeof kFullList / sizeof kFullList[0]), kFullLeftOut,
     int(sizeof kFullLeftOut / sizeof kFullLeftOut[0])},
    {kShortList, int(sizeof kShortList / sizeof kShortList[0]), kShortLeftOut,
     int(sizeof kShortLeftOut / sizeof kShortLeftOut[0])},
};

const DspMarking kDspMarking = makeMarking();

} // namespace cm64

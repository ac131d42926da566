// The compressed-code decoder's lane forms against its code-by-code form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/mu2000/voices/wave_codes.h"
#include "modules/mu2000/voices/wave_generator.h"

using zez2000::code_lanes;

namespace {

struct decoder_state {
    int32_t y, g, h;
};

// Codes of a kind: random bytes, small steps that never clamp, and runs into each rail and back
// with code 128 among them.
std::vector<uint8_t> make_codes(int kind, int count, uint32_t seed)
{
    std::vector<uint8_t> codes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const uint8_t random = uint8_t(seed >> 24);
        switch (kind) {
        case 0: codes[size_t(i)] = random; break;
        case 1: codes[size_t(i)] = uint8_t((random & 15) | (random & 0x80)); break;
        default: codes[size_t(i)] = (i & 15) == 5 ? 128 : (i / 24) % 2 ? 127 : 255; break;
        }
    }
    return codes;
}

// One case per lane form and the level it needs; a form the processor does not run is skipped.
struct lane_form {
    const char *name;
    code_lanes form;
    vonta::CpuLevel level;
};
const lane_form kForms[] = {{"narrow", code_lanes::narrow, vonta::CpuLevel::sse2},
                            {"wide", code_lanes::wide, vonta::CpuLevel::avx2}};

class Mu2000WaveCodes : public ::testing::TestWithParam<lane_form> {};

} // namespace

TEST_P(Mu2000WaveCodes, LaneFormsMatchCodeByCode)
{
    const code_lanes form = GetParam().form;
    if (!vonta::processor_runs(GetParam().level))
        GTEST_SKIP() << "this processor does not run " << vonta::cpu_level_name(GetParam().level);
    // Every scale and predictor; starts in range, at a rail and with another predictor's
    // prediction; counts around the lane groups; codes ending at the last readable byte.
    struct start {
        int32_t y, g, h;
    };
    const start starts[] = {{0, 0, 0}, {12000, 0, 0}, {-32768, 0, 0}, {32767, 0, 0}, {-3000, 700, 3}, {5000, -9000, 1}};
    const int counts[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 257};
    uint32_t seed = 5;
    for (int c = 0; c < 8; ++c)
        for (int m = 0; m < 4; ++m)
            for (const start &s : starts)
                for (int count : counts)
                    for (int kind = 0; kind < 3; ++kind) {
                        seed = seed * 69069u + 1u;
                        const std::vector<uint8_t> codes = make_codes(kind, count, seed);
                        // y holds a multiple of 2^c, as the decoder leaves it.
                        const int32_t y0 = s.y / (1 << c) * (1 << c);
                        int16_t want[300 + 16];
                        decoder_state p{y0, s.g, s.h};
                        zez2000::decode_codes(codes.data(), count, count, c, m, p.y, p.g, p.h, want,
                                              code_lanes::plain);
                        int16_t got[300 + 16];
                        decoder_state f{y0, s.g, s.h};
                        zez2000::decode_codes(codes.data(), count, count, c, m, f.y, f.g, f.h, got, form);
                        const auto where = ::testing::Message() << "c " << c << " m " << m << " y " << s.y
                                                                << " count " << count << " kind " << kind;
                        ASSERT_EQ(std::memcmp(got, want, sizeof(int16_t) * size_t(count)), 0) << where;
                        ASSERT_EQ(f.y, p.y) << where;
                        ASSERT_EQ(f.g, p.g) << where;
                        ASSERT_EQ(f.h, p.h) << where;
                    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Mu2000WaveCodes, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<lane_form> &info) { return std::string(info.param.name); });

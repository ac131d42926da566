// 00/00 "Thru": each channel through the wrapper and one coarse gain, one sample late.
#include "modules/sc88pro/insertion/blocks.h"
#include "modules/sc88pro/insertion/types/eq_layout.h"
#include "modules/sc88pro/insertion/types/programs.h"

namespace gs88::insertion_types::type_0000_Thru {

using namespace fx;

namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// Each channel waits one call, but at a different point: the right sample is gained and then held,
// the left is held and gained on its way out. A sample taken in call n leaves both channels in
// call n + 1.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const int32_t r = sat24(coarse(kRight.input(a, right(input)), a.coef[gain_2_gain]));
        // Must read rightOut_ before the next line replaces it, or the right channel would run one
        // sample ahead of the left.
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = r;
        out[0] = kLeft.output(a, sat24(coarse(leftIn_, a.coef[gain_1_gain])));
        leftIn_ = kLeft.input(a, left(input));
    }
    // Both held samples count, so a last sample still waiting to go out keeps the program from
    // being reported silent.
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        return input == 0 && leftIn_ == 0 && rightOut_ == 0;
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        out[0] = kLeft.idle(a);
        out[1] = kRight.idle(a);
    }
    void reset() override { leftIn_ = rightOut_ = 0; }

private:
    int32_t leftIn_ = 0;
    int32_t rightOut_ = 0;
};

} // namespace

InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }

} // namespace gs88::insertion_types::type_0000_Thru

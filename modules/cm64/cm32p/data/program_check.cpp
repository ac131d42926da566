#include "modules/cm64/cm32p/data/program_check.h"

#include "modules/cm64/cm32p/data/program_map.h"
#include "modules/cm64/cm32p/data/rom_set.h"
#include "modules/common/message_text.h"

namespace cm64 {

namespace {

using namespace cm32p_rom;

constexpr uint32_t kPartBytes = 21, kSystemBytes = 17;

struct Reader {
    const uint8_t *image;
    size_t length;
    uint8_t byte(uint64_t a) const { return a < length ? image[a] : 0xFF; }
    uint16_t word(uint64_t a) const { return uint16_t(byte(a) | byte(a + 1) << 8); }
};

} // namespace

std::string cm32p_program_rom_problem(const uint8_t *image, size_t length)
{
    if (!image || length != kCm32pProgramSize)
        return modules::message_text("%zu bytes, not %zu", length, kCm32pProgramSize);
    const Reader r{image, length};

    // Maxima of bytes that index a table: reverb mode (the lists of modes 0-2 and mode 3), time
    // and level (eight entries each); detune amount and LFO speed (128 entries each).
    const struct {
        uint32_t at;
        uint8_t largest;
        const char *what;
    } bounds[] = {
        {kSystemMaxima + 1, 3, "reverb mode"},  {kSystemMaxima + 2, 7, "reverb time"},
        {kSystemMaxima + 3, 7, "reverb level"}, {kPartMaxima + 12, 127, "LFO speed"},
        {kPartMaxima + 18, 127, "detune"},
    };
    for (const auto &b : bounds)
        if (r.byte(b.at) > b.largest)
            return modules::message_text("the %s maximum is %u, above %u", b.what, r.byte(b.at), b.largest);

    // The power-on parameter memory and the patches lie within the maxima.
    for (uint32_t k = 0; k < kSystemBytes; ++k)
        if (r.byte(kCm32pRomSystem + k) > r.byte(kSystemMaxima + k))
            return modules::message_text("power-on system byte %u is above its maximum", k);
    for (uint32_t p = 0; p < 6; ++p)
        for (uint32_t j = 0; j < kPartBytes; ++j)
            if (r.byte(kCm32pRomPartSetup + kPartBytes * p + j) > r.byte(kPartMaxima + j))
                return modules::message_text("byte %u of power-on part %u is above its maximum", j, p + 1);
    for (uint32_t p = 0; p < 64; ++p)
        for (uint32_t j = 0; j < 19; ++j)
            if (r.byte(kPatches + 19 * p + j) > r.byte(kPartMaxima + j))
                return modules::message_text("byte %u of patch %u is above its maximum", j, p + 1);
    for (uint32_t j = 2; j < 19; ++j)
        if (r.byte(kCardPatch + j - 2) > r.byte(kPartMaxima + j))
            return modules::message_text("byte %u of the card patch is above its maximum", j);

    // The parameter lists of reverb modes 0-2 (mode x 8 + time) lie inside the image.
    for (uint32_t i = 0; i < 24; ++i) {
        if (uint64_t(r.word(kList31 + 2 * i)) + 2 * 31 > length)
            return modules::message_text("the gain list of reverb mode %u, time %u lies past the end", i / 8, i % 8);
        if (uint64_t(r.word(kList29 + 2 * i)) + 2 * 29 > length)
            return modules::message_text("the delay list of reverb mode %u, time %u lies past the end", i / 8, i % 8);
    }

    // Each voice of an engine has its own two mix-level steps.
    uint32_t owner[256];
    for (uint32_t &o : owner)
        o = 0xFFFFFFFFu;
    for (uint32_t v = 0; v < 64; ++v) {
        const uint8_t step = r.byte((v < 32 ? kMixStepA : kMixStepB) + v % 32);
        if (owner[step] != 0xFFFFFFFFu)
            return modules::message_text("voices %u and %u share a mix-level step", owner[step] % 32, v % 32);
        owner[step] = v;
    }
    return {};
}

} // namespace cm64

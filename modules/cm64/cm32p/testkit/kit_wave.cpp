/*
 * Makes the kit's wave images and its card. A sine is encoded as delta bytes and placed with a
 * sample descriptor, and tone records that use sample 0 are added. The linear image then goes
 * through permute_dump to become a chip dump. The card follows the same path, and its profile is
 * made from the digest of the finished dump, so it matches whatever card_dump returns.
 */
#include <cmath>
#include <cstring>

#include "modules/cm64/cm32p/data/wave_map.h"
#include "modules/cm64/cm32p/generator/voice_generator.h"
#include "modules/cm64/cm32p/testkit/kit.h"
#include "modules/common/startup_const.h"

namespace cm64::cm32p_kit {

namespace {

constexpr uint32_t kSineAt = 0x8001; // loop start: one more than a multiple of four
constexpr int kAmplitude = 1000;

// Keeps the low 12 bits as a signed value, so 2047 stays and 2048 becomes -2048.
int32_t wrap12(int32_t v) { return int32_t(uint32_t(v) << 20) >> 20; }

// One period of the sine as wave bytes: each byte the step to the next sample, closed so that
// the period returns exactly to its start.
std::vector<uint8_t> sineBytes()
{
    // One entry more than the period, because byte i is chosen to reach target[i + 1].
    std::vector<int32_t> target(kSinePeriod + 1);
    for (int i = 0; i <= kSinePeriod; ++i)
        target[i] = int32_t(std::lround(kAmplitude * std::sin(2.0 * M_PI * i / kSinePeriod)));
    std::vector<uint8_t> bytes(kSinePeriod);
    int32_t acc = 0;
    for (int i = 0; i < kSinePeriod; ++i) {
        int best = 0;
        int32_t err = 1 << 30;
        for (int b = 0; b < 256; ++b) {
            // The error is measured from the value actually reached, so rounding errors do not add
            // up along the period. Of equal candidates the lowest byte stays.
            const int32_t e = std::abs(wrap12(acc + kCm32pDeltaTable[b]) - target[i + 1]);
            if (e < err) {
                err = e;
                best = b;
            }
        }
        bytes[i] = uint8_t(best);
        acc = wrap12(acc + kCm32pDeltaTable[best]);
    }
    // Close the period: correct one small (exact) step near the peak so that the steps of
    // a period sum to zero.
    int32_t sum = 0;
    for (uint8_t b : bytes)
        sum += kCm32pDeltaTable[b];
    // Tries bytes 14 to 18. With a sum of 3, a step of 10 would be exchanged for one of 7; a sum
    // of zero skips the loop.
    for (int i = kSinePeriod / 4 - 2; i <= kSinePeriod / 4 + 2 && sum != 0; ++i)
        for (int b = 0; b < 256; ++b)
            if (kCm32pDeltaTable[b] == kCm32pDeltaTable[bytes[i]] - sum) {
                bytes[i] = uint8_t(b);
                sum = 0;
                break;
            }
    return bytes;
}

// The name is padded with spaces to ten characters and must not be longer. Both blocks get the
// same contents, although the structure set here uses block 0.
void putTone(Bytes &w, uint32_t number, const char *name, uint8_t attack, uint8_t decay, uint8_t sustain,
              uint8_t speed)
{
    uint8_t *t = &w[cm32pToneRecord(number)];
    std::memset(t, ' ', 10);
    std::memcpy(t, name, std::strlen(name));
    t[kToneStructure] = 0; // one voice from block 0
    t[11] = 0;
    t[kToneVelocityBalance] = 64;
    t[kToneVelocitySwitch] = 64;
    t[kToneVelocityCurves] = 0;
    t[kToneVelocityCurves + 1] = 0;
    for (int block = 0; block < 2; ++block) {
        uint8_t *b = t + kToneBlocks + kToneBlockBytes * block;
        std::memset(b + kBlockSplitPoints, 127, 11); // every key
        std::memset(b + kBlockSamples, 0, 12);       // sample 0 everywhere (and for the last index)
        const uint8_t env[kBlockEnvelopeBytes] = {attack, 100, decay, speed, sustain, speed, 0, 83, 0};
        std::memcpy(b + kBlockEnvelope, env, kBlockEnvelopeBytes);
    }
}

void putSine(Bytes &w, uint8_t bank)
{
    const std::vector<uint8_t> bytes = sineBytes();
    std::memcpy(&w[kSineAt], bytes.data(), bytes.size());
    uint8_t *d = &w[cm32pSampleDescriptor(0)];
    d[0] = uint8_t(kSineAt);
    d[1] = uint8_t(kSineAt >> 8);
    // The top two address bits share this byte with the bank: address 8001h gives 01h, 80h, then
    // 00h for bank 0 or 08h for bank 2.
    d[2] = uint8_t(((kSineAt >> 16) & 3) | bank << 2);
    const uint32_t length = kSinePeriod - 1, loop = kSinePeriod;
    d[3] = uint8_t(length);
    d[4] = uint8_t(length >> 8);
    d[5] = uint8_t(loop);
    d[6] = uint8_t(loop >> 8);
    d[7] = 64; // no loop pitch offset
    d[8] = kSineRootKey;
    d[9] = 64; // no fine offset
}

} // namespace

Bytes wave_linear(int chip)
{
    Bytes w(kCm32pChipSize, 0xFF);
    if (chip == 0) {
        putSine(w, 0);
        putTone(w, 0, "KIT SINE", 125, 125, 125, 64);
        putTone(w, 1, "KIT DECAY", 125, 110, 100, 127);
    } else {
        // The ramp steps by 5 for chip 1 and by 7 for chip 2, modulo 256, so the two images differ
        // from address 1 on.
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = uint8_t(i * (3 + 2 * chip));
    }
    return w;
}

Bytes wave_dump(int chip) { return permute_dump(wave_linear(chip)); }

Cm64RomImages rom_images(const ProgramRom &p)
{
    Cm64RomImages im;
    im.slot[kSlotCm32pProgram] = program_rom(p);
    // Relies on the three wave slots being numbered in a row from ic18.
    for (int c = 0; c < 3; ++c)
        im.slot[kSlotCm32pIc18 + c] = wave_dump(c);
    return im;
}

Bytes card_dump()
{
    Bytes quarter(131072, 0xFF);
    putSine(quarter, 2);
    putTone(quarter, 0, "CARD SINE", 125, 125, 125, 64);
    Bytes linear(kCm32pChipSize);
    // permute_dump works on a whole 512 KiB chip, so the 128 KiB image is repeated four times and
    // the first quarter of the result is kept.
    for (size_t i = 0; i < linear.size(); ++i)
        linear[i] = quarter[i % quarter.size()];
    Bytes dump = permute_dump(linear);
    dump.resize(quarter.size());
    return dump;
}

const Cm32pCardProfile &card_profile()
{
    MODULES_STARTUP_CONST(profile)
    static const Cm32pCardProfile profile = [] {
        // Built once, on the first call; later calls return the same object. Fields other than the
        // first digest stay zero.
        Cm32pCardProfile p{};
        const Bytes c = card_dump();
        p.digests[0] = sha256_digest(c.data(), c.size());
        return p;
    }();
    return profile;
}

} // namespace cm64::cm32p_kit

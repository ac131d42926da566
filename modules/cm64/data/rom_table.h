// The CM-64 ROM table: the 27 images the CM-64 family is built from, each known by its SHA-256.
// The digests of the real chips are not known here: the built-in table's digests are all zero,
// which matches no file. A profile with other digests (a test kit's) can be put in its place.
// Where the table does not know a row, the file with the row's documented name fills it, and
// the profile that load's checks use is completed with that file's digest.
#pragma once

#include <cstdint>

#include "modules/common/sha256.h"

namespace cm64 {

using Digest = modules::Sha256Digest;
using modules::sha256_digest;

struct RomTableEntry {
    Digest digest;    // all zero: unknown, matches nothing
    uint32_t slot;    // ROM slot the image belongs to
    uint8_t pair;     // half pair of a half image; 0xFF for a whole image
    uint8_t half;     // 0 or 1 within the pair (0 for a whole image)
    uint8_t reserved[2];
};

constexpr int kRomTableSize = 27;
constexpr uint8_t kWholeImage = 0xFF;

struct RomProfile {
    RomTableEntry entries[kRomTableSize];
};

// Entries of the whole MT-32 control images, newest version first, and their labels.
constexpr int kMt32VersionCount = 5;
constexpr int kMt32WholeEntry[kMt32VersionCount] = {12, 15, 18, 21, 24};
constexpr const char *kMt32VersionLabel[kMt32VersionCount] = {"v1.07", "v1.06", "v1.05", "v1.04",
                                                              "Blue Ridge"};

// The layout of the table; every profile keeps it and differs only in its digests.
constexpr RomProfile kBuiltInRomProfile{{
    {{}, 0, kWholeImage, 0, {}}, // 0 CM-32L control ROM
    {{}, 2, kWholeImage, 0, {}}, // 1 CM-32L reverb ROM
    {{}, 1, 1, 0, {}},           // 2 first 512 KiB of the CM-32L PCM ROM
    {{}, 1, 1, 1, {}},           // 3 second 512 KiB of the CM-32L PCM ROM
    {{}, 1, kWholeImage, 0, {}}, // 4 CM-32L PCM ROM, whole 1 MiB
    {{}, 3, kWholeImage, 0, {}}, // 5 CM-32P program ROM
    {{}, 4, kWholeImage, 0, {}}, // 6 CM-32P wave ROM ic18
    {{}, 5, kWholeImage, 0, {}}, // 7 CM-32P wave ROM ic19
    {{}, 6, kWholeImage, 0, {}}, // 8 CM-32P wave ROM ic20
    {{}, 1, 0, 0, {}},           // 9 half 0 of pair 0
    {{}, 1, 0, 1, {}},           // 10 half 1 of pair 0
    {{}, 9, kWholeImage, 0, {}}, // 11 MT-32 reverb ROM
    {{}, 7, kWholeImage, 0, {}}, // 12 MT-32 control "v1.07", whole
    {{}, 7, 2, 0, {}},           // 13
    {{}, 7, 2, 1, {}},           // 14
    {{}, 7, kWholeImage, 0, {}}, // 15 MT-32 control "v1.06", whole
    {{}, 7, 3, 0, {}},           // 16
    {{}, 7, 3, 1, {}},           // 17
    {{}, 7, kWholeImage, 0, {}}, // 18 MT-32 control "v1.05", whole
    {{}, 7, 4, 0, {}},           // 19
    {{}, 7, 4, 1, {}},           // 20
    {{}, 7, kWholeImage, 0, {}}, // 21 MT-32 control "v1.04", whole
    {{}, 7, 5, 0, {}},           // 22
    {{}, 7, 5, 1, {}},           // 23
    {{}, 7, kWholeImage, 0, {}}, // 24 MT-32 control "Blue Ridge", whole
    {{}, 7, 6, 0, {}},           // 25
    {{}, 7, 6, 1, {}},           // 26
}};

// The documented file name of each row (any case, any one extension) and what it is.
constexpr const char *kRomFileName[kRomTableSize] = {
    "cm32l_control",          "cm32l_reverb",           "cm32l_pcm_ic9",         "cm32l_pcm_ic8",
    "cm32l_pcm",              "cm32p_program",          "cm32p_wave_ic18",       "cm32p_wave_ic19",
    "cm32p_wave_ic20",        "cm32l_pcm_ic9_low",      "cm32l_pcm_ic9_high",    "mt32_reverb",
    "mt32_control_v1.07",     "mt32_control_v1.07_even", "mt32_control_v1.07_odd", "mt32_control_v1.06",
    "mt32_control_v1.06_even", "mt32_control_v1.06_odd", "mt32_control_v1.05",    "mt32_control_v1.05_even",
    "mt32_control_v1.05_odd", "mt32_control_v1.04",     "mt32_control_v1.04_even", "mt32_control_v1.04_odd",
    "mt32_control_blueridge", "mt32_control_blueridge_even", "mt32_control_blueridge_odd",
};
constexpr const char *kRomLabel[kRomTableSize] = {
    "CM-32L control ROM",
    "CM-32L reverb ROM",
    "CM-32L PCM ROM ic9, first half",
    "CM-32L PCM ROM ic8, second half",
    "CM-32L PCM ROM",
    "CM-32P program ROM",
    "CM-32P wave ROM ic18",
    "CM-32P wave ROM ic19",
    "CM-32P wave ROM ic20",
    "first half of CM-32L PCM ROM ic9",
    "second half of CM-32L PCM ROM ic9",
    "MT-32 reverb ROM",
    "MT-32 control ROM v1.07",
    "MT-32 control ROM v1.07, even bytes",
    "MT-32 control ROM v1.07, odd bytes",
    "MT-32 control ROM v1.06",
    "MT-32 control ROM v1.06, even bytes",
    "MT-32 control ROM v1.06, odd bytes",
    "MT-32 control ROM v1.05",
    "MT-32 control ROM v1.05, even bytes",
    "MT-32 control ROM v1.05, odd bytes",
    "MT-32 control ROM v1.04",
    "MT-32 control ROM v1.04, even bytes",
    "MT-32 control ROM v1.04, odd bytes",
    "MT-32 control ROM Blue Ridge",
    "MT-32 control ROM Blue Ridge, even bytes",
    "MT-32 control ROM Blue Ridge, odd bytes",
};
// The size of each row's file: a whole image as its chip, a half image half of what its pair makes.
constexpr uint32_t kRomFileSize[kRomTableSize] = {
    65536, 32768, 524288, 524288, 1048576, 65536, 524288, 524288, 524288, 262144, 262144, 32768, 65536, 32768,
    32768, 65536, 32768,  32768,  65536,   32768, 32768,  65536,  32768,  32768,  65536,  32768, 32768,
};

// False for an all-zero digest, which stands for an unknown image.
bool rom_digest_known(const Digest &digest);

} // namespace cm64

// Recognition data of the SC-55 v1.21 ROM set: the SHA-256 digests of the five dumps and of
// the native sound data that the converter makes from the genuine pair. The recognition code
// takes its table as a profile; the program's built-in table knows none of the values.
#pragma once

#include <cstdint>

namespace sc55 {

constexpr uint32_t PROGRAM_ROM_SIZE = 32768;
constexpr uint32_t CONTROL_ROM_SIZE = 262144;
constexpr uint32_t WAVE_ROM_SIZE = 1048576;
constexpr uint32_t NATIVE_DATA_SIZE = 184480;

struct known_digest {
    bool known; // false: matches nothing
    uint8_t sha256[32];
};

struct recognition_profile {
    known_digest roms[5]; // program ROM, control ROM, wave ROMs 1-3
    known_digest native_data;
};

// The dumps' digests are not known here: every entry is unknown and matches nothing.
inline constexpr recognition_profile BUILT_IN_PROFILE{};

// The profile recognition uses (the built-in one unless a tool installed another).
const recognition_profile &active_profile();
// Installs a profile (null: the built-in one). The program never calls it; the test kit's
// tools and tests do, before loading. The profile must outlive its use.
void use_recognition_profile(const recognition_profile *profile);

bool profile_matches(const known_digest &expected, const uint8_t digest[32]);

} // namespace sc55

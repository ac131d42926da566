// Recognition data of the SC-55 v1.21 ROM set: the SHA-256 digests of the five dumps and of
// the native sound data that the converter makes from the genuine pair. The recognition code
// takes its table as a profile; the program's built-in table knows none of the values. Where
// the table does not know a slot, the file with the slot's documented name fills it, and the
// profile in use is completed with that file's digest.
#pragma once

#include <cstdint>
#include <vector>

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

// The documented file names of the five slots (any case, any one extension).
inline constexpr const char *ROM_FILE_NAMES[5] = {"sc55_program", "sc55_control", "sc55_wave1", "sc55_wave2",
                                                  "sc55_wave3"};

// What a module's recognition uses: the table files are recognised by (the built-in one unless
// a tool installed another) and its completion with the digests of the dumps the last load took
// by name.
struct recognition_state {
    const recognition_profile *table = &BUILT_IN_PROFILE;
    recognition_profile completed = BUILT_IN_PROFILE; // in use while a slot was taken by name
    bool by_name[5] = {};
};

const recognition_profile &recognition_table(const recognition_state &r);
// The profile the checks after recognition use: the table completed with the digests of the
// dumps the last load took by name.
const recognition_profile &active_profile(const recognition_state &r);
// Installs a table (null: the built-in one) and drops any completion. The program never calls
// it; the test kit's tools and tests do, before loading. The table must outlive its use.
void use_recognition_profile(recognition_state &r, const recognition_profile *profile);
// Completes the table with the digests of the slots a load took by name (the others as the
// table has them).
void complete_profile(recognition_state &r, const bool by_name[5], const std::vector<uint8_t> roms[5]);
// Whether the program ROM or the control ROM in use was taken by name: the digest of the data
// converted from them is then not compared.
bool pair_taken_by_name(const recognition_state &r);
// Whether any dump in use was taken by name.
bool dumps_taken_by_name(const recognition_state &r);

bool profile_matches(const known_digest &expected, const uint8_t digest[32]);

} // namespace sc55

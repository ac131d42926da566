#include "modules/sc55/data/recognition.h"

#include <cstring>

#include "modules/sc55/data/sha256.h"

namespace sc55 {

namespace {

const recognition_profile *gTable = &BUILT_IN_PROFILE;
recognition_profile gCompleted = BUILT_IN_PROFILE; // in use while a slot was taken by name
bool gByName[5] = {};

} // namespace

const recognition_profile &recognition_table() { return *gTable; }

const recognition_profile &active_profile() { return dumps_taken_by_name() ? gCompleted : *gTable; }

void use_recognition_profile(const recognition_profile *profile)
{
    gTable = profile ? profile : &BUILT_IN_PROFILE;
    std::memset(gByName, 0, sizeof gByName);
}

void complete_profile(const bool by_name[5], const std::vector<uint8_t> roms[5])
{
    gCompleted = *gTable;
    for (int k = 0; k < 5; ++k) {
        gByName[k] = by_name[k] && !gTable->roms[k].known;
        if (!gByName[k])
            continue;
        gCompleted.roms[k].known = true;
        sha256_of(roms[k].data(), uint32_t(roms[k].size()), gCompleted.roms[k].sha256);
    }
}

bool pair_taken_by_name() { return gByName[0] || gByName[1]; }

bool dumps_taken_by_name()
{
    for (bool b : gByName)
        if (b)
            return true;
    return false;
}

bool profile_matches(const known_digest &expected, const uint8_t digest[32])
{
    return expected.known && std::memcmp(expected.sha256, digest, 32) == 0;
}

} // namespace sc55

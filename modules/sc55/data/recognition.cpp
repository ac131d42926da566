#include "modules/sc55/data/recognition.h"

#include <cstring>

#include "modules/sc55/data/sha256.h"

namespace sc55 {

namespace {

const recognition_profile *g_table = &BUILT_IN_PROFILE;
recognition_profile g_completed = BUILT_IN_PROFILE; // in use while a slot was taken by name
bool g_by_name[5] = {};

} // namespace

const recognition_profile &recognition_table() { return *g_table; }

const recognition_profile &active_profile() { return dumps_taken_by_name() ? g_completed : *g_table; }

void use_recognition_profile(const recognition_profile *profile)
{
    g_table = profile ? profile : &BUILT_IN_PROFILE;
    std::memset(g_by_name, 0, sizeof g_by_name);
}

void complete_profile(const bool by_name[5], const std::vector<uint8_t> roms[5])
{
    g_completed = *g_table;
    for (int k = 0; k < 5; ++k) {
        g_by_name[k] = by_name[k] && !g_table->roms[k].known;
        if (!g_by_name[k])
            continue;
        g_completed.roms[k].known = true;
        sha256_of(roms[k].data(), uint32_t(roms[k].size()), g_completed.roms[k].sha256);
    }
}

bool pair_taken_by_name() { return g_by_name[0] || g_by_name[1]; }

bool dumps_taken_by_name()
{
    for (bool b : g_by_name)
        if (b)
            return true;
    return false;
}

bool profile_matches(const known_digest &expected, const uint8_t digest[32])
{
    return expected.known && std::memcmp(expected.sha256, digest, 32) == 0;
}

} // namespace sc55

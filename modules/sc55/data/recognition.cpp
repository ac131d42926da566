#include "modules/sc55/data/recognition.h"

#include <cstring>

namespace sc55 {

namespace {
const recognition_profile *g_profile = &BUILT_IN_PROFILE;
}

const recognition_profile &active_profile() { return *g_profile; }

void use_recognition_profile(const recognition_profile *profile) { g_profile = profile ? profile : &BUILT_IN_PROFILE; }

bool profile_matches(const known_digest &expected, const uint8_t digest[32])
{
    return expected.known && std::memcmp(expected.sha256, digest, 32) == 0;
}

} // namespace sc55

/*
 * Keeps the digest table in use and, after a load by name, a copy completed with the hashes of the
 * loaded files, which later checks then compare against.
 */
#include "modules/sc55/data/recognition.h"

#include <cstring>

#include "modules/common/sha256.h"

namespace sc55 {

const recognition_profile &recognition_table(const recognition_state &r) { return *r.table; }

const recognition_profile &active_profile(const recognition_state &r)
{
    // With no flag set, completed may be left over from an earlier load, so the table is used.
    return dumps_taken_by_name(r) ? r.completed : *r.table;
}

void use_recognition_profile(recognition_state &r, const recognition_profile *profile)
{
    r.table = profile ? profile : &BUILT_IN_PROFILE;
    std::memset(r.by_name, 0, sizeof r.by_name);
}

void complete_profile(recognition_state &r, const bool by_name[5], const std::vector<uint8_t> roms[5])
{
    // Starting from the table drops digests an earlier load filled in.
    r.completed = *r.table;
    for (int k = 0; k < 5; ++k) {
        // A slot the table knows keeps its digest and never counts as taken by name.
        r.by_name[k] = by_name[k] && !r.table->roms[k].known;
        if (!r.by_name[k])
            continue;
        r.completed.roms[k].known = true;
        modules::sha256_of(roms[k].data(), uint32_t(roms[k].size()), r.completed.roms[k].sha256);
    }
}

bool pair_taken_by_name(const recognition_state &r) { return r.by_name[0] || r.by_name[1]; }

bool dumps_taken_by_name(const recognition_state &r)
{
    for (bool b : r.by_name)
        if (b)
            return true;
    return false;
}

bool profile_matches(const known_digest &expected, const uint8_t digest[32])
{
    return expected.known && std::memcmp(expected.sha256, digest, 32) == 0;
}

} // namespace sc55

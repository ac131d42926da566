#include <atomic>

#include "modules/cm64/rom_table.h"

namespace cm64 {

namespace {

std::atomic<const RomProfile *> gProfile{&kBuiltInRomProfile};
// Loading thread only.
RomProfile gCompleted = kBuiltInRomProfile;
bool gHasCompleted = false;

} // namespace

const RomProfile &cm64_rom_profile() { return *gProfile.load(); }

void cm64_use_rom_profile(const RomProfile *profile)
{
    gProfile.store(profile ? profile : &kBuiltInRomProfile);
    gHasCompleted = false;
}

const RomProfile &cm64_checked_profile() { return gHasCompleted ? gCompleted : cm64_rom_profile(); }

void cm64_set_checked_profile(const RomProfile *completed)
{
    gHasCompleted = completed != nullptr;
    if (completed)
        gCompleted = *completed;
}

bool rom_digest_known(const Digest &digest)
{
    for (uint8_t b : digest)
        if (b)
            return true;
    return false;
}

} // namespace cm64

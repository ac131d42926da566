// Loading the kit's ROM set through the module's identify and load entries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/sc55/sc55.h"
#include "modules/sc55/testkit/kit.h"

namespace sc55_test {

// The kit's profile on, its five ROMs identified one by one, then the set loaded.
inline void load_kit_roms()
{
    sc55::testkit::use_kit_profile();
    synth::Sc55RomSet set;
    for (int k = 0; k < 5; ++k) {
        std::vector<uint8_t> bytes = sc55::testkit::kit_rom(k);
        std::string verdict;
        ASSERT_TRUE(sc55_identify_rom(set, sc55::testkit::kKitFileNames[k], bytes, verdict));
    }
    std::string message;
    ASSERT_TRUE(sc55_load_roms(set, message, nullptr)) << message;
}

} // namespace sc55_test

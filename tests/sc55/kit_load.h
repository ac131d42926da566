// Loading the kit's ROM set through the module's identify and load entries, into the test
// program's module state.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/sc55/internal.h"
#include "modules/sc55/testkit/kit.h"

namespace sc55_test {

// The module's state for the test program, as a module instance holds it.
inline sc55::module_state &front()
{
    static sc55::module_state *state = new sc55::module_state;
    return *state;
}

// The kit's profile on, its five ROMs identified one by one, then the set loaded.
inline void load_kit_roms()
{
    sc55::testkit::use_kit_profile(front().recognition);
    sc55::rom_set set;
    for (int k = 0; k < 5; ++k) {
        std::vector<uint8_t> bytes = sc55::testkit::kit_rom(k);
        std::string verdict;
        ASSERT_TRUE(sc55_identify_rom(front(), set, sc55::testkit::kKitFileNames[k], bytes, verdict));
    }
    std::string message;
    ASSERT_TRUE(sc55_load_roms(front(), set, message, nullptr)) << message;
}

} // namespace sc55_test

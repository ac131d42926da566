// Tests that recognise the kit's images: a front state with the kit's profile in place.
#pragma once

#include <gtest/gtest.h>

#include "modules/cm64/front.h"
#include "modules/cm64/romset.h"
#include "modules/cm64/testkit/kit.h"

class KitProfileTest : public ::testing::Test {
protected:
    void SetUp() override { cm64::cm64_use_rom_profile(front, &cm64::kit::kit_profile()); }

    cm64::FrontState front;
};

// A ROM set over the kit's profile, as cm64_romset_new makes one for a front that uses it.
inline cm64::Cm64RomSet kit_set()
{
    cm64::Cm64RomSet set;
    set.profile = cm64::kit::kit_profile();
    return set;
}

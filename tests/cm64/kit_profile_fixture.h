// Tests that recognise the kit's images: the kit's profile in place, module-wide words cleared.
#pragma once

#include <gtest/gtest.h>

#include "modules/cm64/romset.h"
#include "modules/cm64/testkit/kit.h"

class KitProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cm64::cm64_use_rom_profile(&cm64::kit::kit_profile());
        cm64::cm64_clear_availability();
        cm64::cm64_set_model_number(0);
    }
    void TearDown() override
    {
        cm64::cm64_use_rom_profile(nullptr);
        cm64::cm64_clear_availability();
        cm64::cm64_set_model_number(0);
    }
};

#include "tests/handheld/handheld_fixture.h"
TEST_F(HandheldTest, Placeholder) {}

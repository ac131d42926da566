// Runs one case on the core over a flat 16 MiB RAM and compares the result.
#pragma once

#include "tools/cpu-conformance/case_file.h"

#include <string>

namespace conformance {

struct Outcome {
    bool state_exact = false;
    bool cycle_exact = false;
    int cycles = 0;
};

// Prepares the core; call once before run_case.
void init_core();

// Runs the case's instruction; when `diff` is given, a description of every difference is
// appended to it. The RAM is left all zero again afterwards.
Outcome run_case(const Case &c, std::string *diff);

} // namespace conformance

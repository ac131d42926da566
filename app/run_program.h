// The program: start-up, the main loop with its render step and self-test check, shut-down.
#pragma once

#include <string>
#include <vector>

namespace app {

// The whole program; the process's exit code.
int run_program(const std::vector<std::string> &arguments);

} // namespace app

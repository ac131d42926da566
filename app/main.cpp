#include <string>
#include <vector>

#include "app/run_program.h"
#include "common/cpu_level.h"

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return app::run_program(arguments);
}

#include <string>
#include <vector>

#include "app/run_program.h"

int main(int argc, char **argv)
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return app::run_program(arguments);
}

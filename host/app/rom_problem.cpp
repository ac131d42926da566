#include "host/app/rom_problem.h"

#include "host/platform/files.h"

namespace app {

std::string machine_rom_problem(const std::string &folder, const std::string &name)
{
    std::string path = folder + "/" + name;
    if (platform::kindOfPath(path.c_str()) == platform::FileKind::Missing)
        return name + " is missing";
    const char *size = name == "iplrom.dat" ? "131,072" : name == "cgrom.dat" ? "786,432" : nullptr;
    if (!size)
        return name + " cannot be used";
    return name + " has the wrong size (it must be " + size + " bytes)";
}

} // namespace app

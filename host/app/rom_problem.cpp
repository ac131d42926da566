/*
 * Turns the one ROM file name the machine reported into text for the user. machine_rom_files_wrong
 * extends that name to a list, machine_rom_problem words one file's fault from what is on disk
 * now, and machine_rom_problems joins the faults into a clause. The files are not opened here;
 * kind and size decide.
 */
#include "host/app/rom_problem.h"

#include <sys/stat.h>

#include "host/platform/files.h"

namespace app {

namespace {

struct RomFile {
    const char *name;
    long long bytes;
    const char *shown; // the size as the text gives it
};

// In the order the machine reads them.
constexpr RomFile kRomFiles[] = {{"iplrom.dat", 131072, "131,072"}, {"cgrom.dat", 786432, "786,432"}};

const RomFile *romFile(const std::string &name)
{
    for (const RomFile &file : kRomFiles) {
        if (name == file.name)
            return &file;
    }
    return nullptr;
}

// True when the file is there as a plain file of its size.
bool sizeFits(const std::string &path, const RomFile &file)
{
    struct stat st{};
    // stat follows symbolic links, so a link to a plain file of the right size fits, while a
    // folder does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == file.bytes;
}

} // namespace

std::string machine_rom_problem(const std::string &folder, const std::string &name)
{
    std::string path = folder + "/" + name;
    if (platform::kindOfPath(path.c_str()) == platform::FileKind::Missing)
        return name + " is missing";
    // A name outside the table has no expected size to compare with, hence the general wording.
    const RomFile *file = romFile(name);
    if (!file)
        return name + " cannot be used";
    // Kind and size are right, yet the machine refused the file, which leaves reading it as the
    // problem.
    if (sizeFits(path, *file))
        return name + " cannot be read";
    return name + " has the wrong size (it must be " + file->shown + " bytes)";
}

std::vector<std::string> machine_rom_files_wrong(const std::string &folder, const std::string &named)
{
    std::vector<std::string> names{named};
    bool after = false;
    for (const RomFile &file : kRomFiles) {
        if (after && !sizeFits(folder + "/" + file.name, file))
            names.push_back(file.name);
        // Updated after the test, so the named file is not listed twice. Naming iplrom.dat gets
        // cgrom.dat checked as well; naming cgrom.dat, the last entry, adds nothing.
        after = after || named == file.name;
    }
    return names;
}

std::string machine_rom_problems(const std::string &folder, const std::string &named)
{
    const std::vector<std::string> names = machine_rom_files_wrong(folder, named);
    std::vector<std::string> problems;
    bool all_missing = true;
    for (const std::string &name : names) {
        problems.push_back(machine_rom_problem(folder, name));
        // Compares with the exact wording of machine_rom_problem, as selftest_missing_lines does
        // too; a change to that text must be made in these places together.
        all_missing = all_missing && problems.back() == name + " is missing";
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += " and ";
        // When all are missing the bare names are joined and the verb follows once at the end;
        // otherwise each problem brings its own verb.
        text += all_missing ? names[i] : problems[i];
    }
    if (all_missing)
        text += names.size() > 1 ? " are missing" : " is missing";
    return text;
}

} // namespace app

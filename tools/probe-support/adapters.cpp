/*
 * Looks up the adapter that a command line names, builds the usage text and offers helpers for
 * reading counters and refusing flags. The lookup and the usage text walk the same list, so an
 * adapter added there can be selected and is documented at once. List order is also the order in
 * the usage.
 */
#include <cerrno>
#include <cstdlib>

#include "tools/options.h"
#include "tools/probe-support/probe.h"

namespace probe {

int64_t counter_number(const modules::Counters &counters, const std::string &name)
{
    for (const modules::Counter &c : counters.list())
        if (c.name == name) {
            char *end = nullptr;
            errno = 0;
            const long long v = std::strtoll(c.value.c_str(), &end, 10);
            // Text that is not wholly a number, or overflows, gives 0, the same as a name that is
            // not found.
            return errno || end == c.value.c_str() || *end ? 0 : int64_t(v);
        }
    return 0;
}

bool no_flags(const std::vector<std::string> &flags, std::string &message)
{
    tools::Options args("", "", flags);
    // One step is enough, since whatever argument comes first is already an error.
    if (args.next())
        args.unknown();
    message = args.error();
    return !args.failed();
}

const std::vector<const Adapter *> &all_adapters()
{
    static const std::vector<const Adapter *> list{&sc55_adapter, &sc88pro_adapter, &cm64_adapter, &mu2000_adapter};
    return list;
}

const Adapter *find_adapter(const std::string &name)
{
    for (const Adapter *a : all_adapters())
        if (name == a->name)
            return a;
    return nullptr;
}

std::string usage_text()
{
    std::string text = "usage: module-probe MODULE play DIR [--synthetic] [--stats] [--sf2 FILE] [--card FILE]\n"
                       "                    [--smf FILE.mid] [--events \"MS:HEX HEX ...;MS:...\"] [--panel-at MS,...]\n"
                       "                    [--timing] [--wire-rate] [--block N] --seconds S [--wav OUT.wav]\n";
    std::string names;
    for (const Adapter *a : all_adapters()) {
        // Each line of commands becomes one usage line: "a\nb" gives two, and a newline at the end
        // adds no empty one.
        for (const char *line = a->commands; *line;) {
            const char *end = line;
            while (*end && *end != '\n')
                ++end;
            text += std::string("       module-probe ") + a->name + " " + std::string(line, end) + "\n";
            line = *end ? end + 1 : end;
        }
        names += std::string(names.empty() ? "" : ", ") + a->name;
    }
    return text + "MODULE: " + names + "\n";
}

} // namespace probe

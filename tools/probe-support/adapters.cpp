#include <cerrno>
#include <cstdlib>

#include "tools/probe-support/probe.h"

namespace probe {

int64_t counter_number(const modules::Counters &counters, const std::string &name)
{
    for (const modules::Counter &c : counters.list())
        if (c.name == name) {
            char *end = nullptr;
            errno = 0;
            const long long v = std::strtoll(c.value.c_str(), &end, 10);
            return errno || end == c.value.c_str() || *end ? 0 : int64_t(v);
        }
    return 0;
}

const Adapter *find_adapter(const std::string &name)
{
    for (const Adapter *a : {&sc55_adapter, &sc88pro_adapter, &cm64_adapter, &mu2000_adapter})
        if (name == a->name)
            return a;
    return nullptr;
}

} // namespace probe

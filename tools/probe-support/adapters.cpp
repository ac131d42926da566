#include "tools/probe-support/probe.h"

namespace probe {

const Adapter *find_adapter(const std::string &name)
{
    for (const Adapter *a : {&sc55_adapter, &sc88pro_adapter, &cm64_adapter, &mu2000_adapter})
        if (name == a->name)
            return a;
    return nullptr;
}

} // namespace probe

// The MU2000 sound module as the host sees it.
#pragma once

#include <memory>

#include "modules/api/module.h"

namespace zez2000 {

std::unique_ptr<modules::Module> make_module();

} // namespace zez2000

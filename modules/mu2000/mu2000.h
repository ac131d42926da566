// The MU2000 sound module as the host sees it.
#pragma once

#include <memory>

#include "modules/api/facts.h"
#include "modules/api/module.h"

namespace zez2000 {

std::unique_ptr<modules::Module> make_module();
// Its facts, without an instance.
const modules::ModuleFacts &facts();

} // namespace zez2000

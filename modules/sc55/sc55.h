// The SC-55 sound module as the host sees it.
#pragma once

#include <memory>

#include "modules/api/facts.h"
#include "modules/api/module.h"

namespace sc55 {

std::unique_ptr<modules::Module> make_module();
// Its facts, without an instance.
const modules::ModuleFacts &facts();

} // namespace sc55

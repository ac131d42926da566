// The CM-64 family sound module (CM-64, CM-32L, MT-32) as the host sees it.
#pragma once

#include <memory>

#include "modules/api/facts.h"
#include "modules/api/module.h"

namespace cm64 {

std::unique_ptr<modules::Module> make_module();
// Its facts, without an instance.
const modules::ModuleFacts &facts();

} // namespace cm64

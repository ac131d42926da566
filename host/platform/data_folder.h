// The user's data folder.
#pragma once

#include <string>

namespace platform {

// "$XDG_DATA_HOME/Vonta", or "$HOME/.local/share/Vonta" when XDG_DATA_HOME is unset, empty or
// not absolute; created (with its parents) on first use. Empty when no folder can be made or
// its path would not be shorter than 300 bytes.
std::string dataFolder();

} // namespace platform

// The check of every path the insert and launch calls accept, with its reason.
#pragma once

#include <string>

namespace mac {

// Why the machine cannot take the file at path, as a clause ("its path is longer than 299
// bytes", "there is no such file", "it is a folder", ...); "" when it can, and for no path (an
// eject).
std::string path_problem(const char *path);

} // namespace mac

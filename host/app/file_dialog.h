// The open-file dialog as the user interface asks for it: requested at any time, shown at the
// next render step, answered with the chosen UTF-8 paths (none when cancelled or when no
// dialog could be shown). UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

using FileDialogCallback = std::function<void(std::vector<std::string>)>;

// Ignored (the callback is dropped) while a dialog is pending or open.
void request_file_dialog(bool multi, FileDialogCallback callback);
// Render-step work: shows a pending dialog, or hands a closed one's paths to its callback.
// -2 when nothing was pending and no dialog closed.
int run_file_dialog();

} // namespace app

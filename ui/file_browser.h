// The open-file dialog: a file browser drawn with the GUI, for both user-interface forms.
// UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

using FileDialogCallback = std::function<void(std::vector<std::string>)>;

// Asks for the dialog at the next render step; the callback gets the chosen paths (empty when
// cancelled). Dropped while a dialog is pending or open.
void request_file_dialog(bool multi, FileDialogCallback callback);
// Opens a pending dialog; -2 when nothing was pending or a dialog is already open, else 0.
int run_file_dialog();
// Takes the pending request instead of opening it (a host with a dialog of its own answers it
// through the callback): false when none is pending.
bool take_file_dialog_request(bool &multi, FileDialogCallback &callback);
// Draws the open dialog (called every GUI frame); 'handheld' fills the screen.
void file_browser_draw(bool handheld);
bool file_browser_open();

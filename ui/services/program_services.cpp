/*
 * Binds the interface's service entries to the program's own functions; http_get and open_url are
 * not set here and stay as they were.
 */
#include "ui/services/program_services.h"

#include "host/app/program.h"
#include "host/platform/shell.h"
#include "host/synth/synth_host.h"
#include "ui/desktop_ui.h"
#include "ui/file_browser.h"
#include "ui/ui_seams.h"

void ui_connect_services()
{
    ui::UiSeams &seams = ui::ui_seams();
    seams.data_folder = [] { return app::data_folder(); };
    // std::move hands the caller's callback on without copying the paths handler or what it holds.
    seams.request_file_dialog = [](bool multi, std::function<void(std::vector<std::string>)> callback) {
        request_file_dialog(multi, std::move(callback));
    };
    seams.synth_scan_folders = [] { synth_scan_folders(); };
    seams.show_toast = [](const std::string &text) { ui_show_toast(text); };
    seams.language_is_japanese = [] { return platform::ui_language_is_japanese(); };
}

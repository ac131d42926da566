/*
 * Carries one dialog request at a time from pending to open to answered. request_file_dialog only
 * records the request; run_file_dialog, called repeatedly, starts the chooser and on later calls
 * collects its paths.
 */
#include "host/app/file_dialog.h"

#include "host/platform/shell.h"

namespace app {

namespace {

struct Request {
    bool pending = false;
    bool multi = false;
    FileDialogCallback callback;
    FileDialogCallback waiting; // the callback of the open dialog
    platform::FileChooser chooser;
};

Request &request()
{
    static Request r;
    return r;
}

} // namespace

void request_file_dialog(bool multi, FileDialogCallback callback)
{
    Request &r = request();
    if (r.pending || r.chooser.open())
        return;
    r.pending = true;
    r.multi = multi;
    r.callback = std::move(callback);
}

int run_file_dialog()
{
    Request &r = request();
    std::vector<std::string> paths;
    if (r.chooser.open()) {
        // Still on screen: reported as nothing done, so the caller keeps polling.
        if (!r.chooser.finished(paths))
            return -2;
        FileDialogCallback callback = std::move(r.waiting);
        r.waiting = nullptr;
        if (callback)
            callback(std::move(paths));
        return 0;
    }
    if (!r.pending)
        return -2;
    // The request is cleared before the chooser starts, so a callback run below on failure does
    // not find its own request still pending.
    r.pending = false;
    FileDialogCallback callback = std::move(r.callback);
    r.callback = nullptr;
    if (r.chooser.start(r.multi)) {
        r.waiting = std::move(callback);
        return 0;
    }
    if (callback)
        callback({});
    return 0;
}

} // namespace app

/*
 * Lists one folder at a time in an ImGui window and hands the chosen paths to a callback. A
 * request only parks its callback in the single static Browser; after that either run_file_dialog
 * opens the built-in window or take_file_dialog_request passes the request to its caller, and both
 * clear the pending mark. While the window is open, file_browser_draw changes folder through
 * list() and ends through finish(), which answers with the paths on OPEN and with an empty list on
 * cancel.
 */
#include "ui/file_browser.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <imgui.h>

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;
    bool folder = false;
};

struct Browser {
    bool pending = false;
    bool open = false;
    bool multi = false;
    FileDialogCallback requested; // stored by the request
    FileDialogCallback active;    // taken out when the dialog opens
    std::string folder;
    std::vector<Entry> entries;
    // Bare names within the current folder, not paths; list() empties the set because the names
    // mean nothing in another folder.
    std::set<std::string> selected;
    bool unreadable = false;
};

Browser &browser()
{
    static Browser state;
    return state;
}

void list(const std::string &folder)
{
    Browser &b = browser();
    b.folder = folder;
    b.entries.clear();
    b.selected.clear();
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    b.unreadable = bool(error);
    // An error while stepping ends the walk, but the entries gathered so far are kept and sorted.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        Entry entry;
        entry.name = it->path().filename().string();
        std::error_code kind_error;
        // Both kind tests follow symbolic links, so a link to a folder can be entered. A broken
        // link or a device is neither kind and is left out.
        entry.folder = it->is_directory(kind_error);
        if (!entry.folder && !it->is_regular_file(kind_error))
            continue;
        b.entries.push_back(entry);
    }
    // Folders come first, then names in byte order, so "Z" sorts before "a".
    std::sort(b.entries.begin(), b.entries.end(), [](const Entry &x, const Entry &y) {
        if (x.folder != y.folder)
            return x.folder;
        return x.name < y.name;
    });
}

// The folder of the previous dialog survives in the static state and is reused while it still
// exists; then HOME is tried, then the root.
std::string startFolder()
{
    Browser &b = browser();
    std::error_code error;
    if (!b.folder.empty() && fs::is_directory(b.folder, error))
        return b.folder;
    const char *home = std::getenv("HOME");
    if (home && *home && fs::is_directory(home, error))
        return home;
    return "/";
}

std::string joined(const std::string &folder, const std::string &name) { return (fs::path(folder) / name).string(); }

// Closes before calling, so the callback may itself request another dialog. The callback is moved
// to a local and the member reset, as a moved-from std::function is in an unspecified state.
void finish(std::vector<std::string> paths)
{
    Browser &b = browser();
    b.open = false;
    FileDialogCallback callback = std::move(b.active);
    b.active = nullptr;
    if (callback)
        callback(std::move(paths));
}

// Walks the entries rather than the set, so paths come out in the displayed order. With nothing
// selected the dialog stays open.
void confirm()
{
    Browser &b = browser();
    std::vector<std::string> paths;
    for (const Entry &entry : b.entries) {
        if (!entry.folder && b.selected.count(entry.name))
            paths.push_back(joined(b.folder, entry.name));
    }
    if (!paths.empty())
        finish(std::move(paths));
}

} // namespace

void request_file_dialog(bool multi, FileDialogCallback callback)
{
    Browser &b = browser();
    if (b.pending || b.open)
        return;
    b.pending = true;
    b.multi = multi;
    b.requested = std::move(callback);
}

int run_file_dialog()
{
    Browser &b = browser();
    if (!b.pending || b.open)
        return -2;
    b.pending = false;
    b.open = true;
    b.active = std::move(b.requested);
    b.requested = nullptr;
    list(startFolder());
    return 0;
}

bool take_file_dialog_request(bool &multi, FileDialogCallback &callback)
{
    Browser &b = browser();
    if (!b.pending)
        return false;
    b.pending = false;
    multi = b.multi;
    callback = std::move(b.requested);
    b.requested = nullptr;
    return true;
}

bool file_browser_open() { return browser().open; }

void file_browser_draw(bool handheld)
{
    Browser &b = browser();
    if (!b.open)
        return;
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    const float font = ImGui::GetFontSize();
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse;
    if (handheld) {
        ImGui::SetNextWindowPos(viewport->Pos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(viewport->Size, ImGuiCond_Always);
        flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
    } else {
        ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                                ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(40 * font, 28 * font), ImGuiCond_FirstUseEver);
    }
    // Repeated every frame, so the dialog stays in front of the other windows.
    ImGui::SetNextWindowFocus();
    bool keep = true;
    // ImGui takes the window's identity from the part after "###", so both titles share one window
    // with its size and position.
    if (ImGui::Begin(b.multi ? "OPEN FILES###file_browser" : "OPEN FILE###file_browser", &keep, flags)) {
        if (ImGui::Button("UP")) {
            fs::path parent = fs::path(b.folder).parent_path();
            if (!parent.empty())
                list(parent.string());
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(b.folder.c_str());
        // A negative child height leaves that much room below the list, here for the button row.
        float footer = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
        ImGui::BeginChild("##entries", ImVec2(0, -footer), true);
        if (b.unreadable)
            ImGui::TextDisabled("This folder cannot be read.");
        // Entering a folder waits until the loop is over, because list() rebuilds the entries
        // being iterated.
        std::string enter;
        bool open_now = false;
        for (const Entry &entry : b.entries) {
            std::string shown = entry.folder ? entry.name + "/" : entry.name;
            bool marked = b.selected.count(entry.name) != 0;
            if (ImGui::Selectable(shown.c_str(), marked, ImGuiSelectableFlags_AllowDoubleClick)) {
                if (entry.folder) {
                    enter = entry.name;
                } else {
                    // A plain click replaces the selection, while Ctrl in multi mode toggles one
                    // name: with a selected, Ctrl-click on b gives a and b, and Ctrl-click on a
                    // then leaves b. The earlier 'marked' is needed because the set may have just
                    // been cleared.
                    if (!(b.multi && ImGui::GetIO().KeyCtrl))
                        b.selected.clear();
                    if (marked && b.multi && ImGui::GetIO().KeyCtrl)
                        b.selected.erase(entry.name);
                    else
                        b.selected.insert(entry.name);
                    open_now = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
                }
            }
        }
        ImGui::EndChild();
        if (!enter.empty())
            list(joined(b.folder, enter));
        ImGui::BeginDisabled(b.selected.empty());
        if (ImGui::Button("OPEN") || open_now)
            confirm();
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("CANCEL"))
            keep = false;
    }
    ImGui::End();
    // OPEN has already answered and cleared 'open', so this test keeps the callback from running
    // twice.
    if (!keep && b.open)
        finish({});
}

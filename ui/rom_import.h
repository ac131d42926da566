// ROM importer: copies chosen machine ROMs, module ROM files, folders and ".zip" archives
// into the data folder on a worker thread, and keeps a log of the last import.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

// Shared with the GUI thread; guarded by rom_import_mutex, which is never held over file work.
extern std::mutex rom_import_mutex;
extern std::vector<std::string> rom_import_log;
extern bool rom_import_busy;
extern bool rom_import_finished;
// The data folder's subfolder the last finished job wrote files into; empty when it wrote none
// there (machine ROMs, or nothing imported).
extern std::string rom_import_folder;

struct RomImportJob {
    std::vector<std::string> paths;  // as the file dialog returned them
    std::string target;              // empty for machine ROMs, else a module folder name
    std::string data_folder;
};

// Starts a job on the worker unless one runs (then the request is dropped). GUI thread.
void rom_import_start(std::vector<std::string> paths, std::string target);

// Asks a running job to stop at its next step and waits for the worker. Called at exit.
void rom_import_shutdown();

// What runs on the worker after each import into a module folder: the program rescans the
// sound-module folders. Set before any import starts.
void rom_import_set_rescan(std::function<void()> hook);

// The worker body: imports every path and publishes the log.
void rom_import_job(std::unique_ptr<RomImportJob> job);

// Copies a machine ROM recognised by its exact size; the name written ("iplrom.dat",
// "cgrom.dat", "scsiexrom.dat") or an empty text.
std::string rom_import_machine_file(const std::string& data_folder, const std::string& path);

// Imports a file, a folder tree or a ".zip" archive into data_folder/target; the number of
// files written, or -1.
int rom_import_archive(const std::string& data_folder, const std::string& target,
                       const std::string& path);

// Largest file the sound-module host reads from a target folder (0 for an unknown target).
std::uint64_t rom_folder_max_file_size(const std::string& target);
// How many files of that largest size an archive for the target may hold at most: an archive
// whose members add up to more is refused before anything is inflated (0 for an unknown one).
std::uint64_t rom_folder_expected_files(const std::string& target);

} // namespace ui

// A scratch data folder and source folder for importer tests; the folder rescans are counted.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "tests/ui_roms/zip_builder.h"
#include "ui/rom_import.h"

namespace fs = std::filesystem;

// Each test gets a fresh object and its own folder tree, so files and counts do not carry over
// between tests.
class ImportTest : public ::testing::Test {
protected:
    fs::path root, data, src;
    // Atomic because the rescan callback runs on the import's worker thread while the test reads
    // the count.
    std::atomic<int> scans{0};

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vonta-roms-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        // The data folder is the program's own: "Vonta" in the data home.
        ::setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
        data = root / "home" / "Vonta";
        src = root / "src";
        fs::create_directories(data);
        fs::create_directories(src);
        ui::rom_import_set_rescan([this] { ++scans; });
    }
    void TearDown() override {
        // The callback holds this object's address, so it is taken out before the fixture goes
        // away.
        ui::rom_import_set_rescan(nullptr);
        ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The name may contain folders, which are made first; the returned path is what the import
    // calls take.
    std::string write(const std::string& rel, const zipfix::Bytes& bytes) {
        const fs::path p = src / rel;
        fs::create_directories(p.parent_path());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    static zipfix::Bytes read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return zipfix::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Every file under the data folder, relative to it.
    std::set<std::string> data_files() const {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(data))
            if (!e.is_directory()) out.insert(fs::relative(e.path(), data).string());
        return out;
    }
    // Starts an import and waits (bounded) until it has finished; the log.
    static std::vector<std::string> run_job(std::vector<std::string> paths, std::string target) {
        ui::rom_import_start(std::move(paths), std::move(target));
        // At most 2000 waits of 5 ms, about 10 s. The sleep lies outside the locked block so that
        // the worker can take the mutex and finish.
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard<std::mutex> lock(ui::rom_import_mutex);
                if (ui::rom_import_finished) {
                    // Cleared so that the next run_job waits for its own job instead of returning
                    // at once with this one's log.
                    ui::rom_import_finished = false;
                    return ui::rom_import_log;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "import did not finish";
        return {};
    }
};

// The CM-64 family through the host's folder scan, as the program runs it: the model the user
// interface names follows the folder, and a scan under way never shows a half-scanned folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/synth/synth_host.h"
#include "host/synth/synth_state.h"
#include "modules/cm64/testkit/kit.h"
#include "tests/host/temp_dir.h"

namespace {

void writeFile(const std::string &path, const cm64::Bytes &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

constexpr int32_t kCm64Kind = 3;

TEST(Cm64HostScan, TheInterfaceSeesOnlyFinishedScans)
{
    TempDir dir;
    const std::string folder = dir.path("cm64");
    std::filesystem::create_directories(folder);
    // A CM-32L with its PCM ROM as the two chips' dumps, taken by name.
    for (const cm64::kit::KitFile &f : cm64::kit::kit_files("cm32l")) {
        if (f.name != "cm32l_pcm.rom") {
            writeFile(folder + "/" + f.name, f.bytes);
            continue;
        }
        writeFile(folder + "/cm32l_pcm_ic9.rom", cm64::Bytes(f.bytes.begin(), f.bytes.begin() + 524288));
        writeFile(folder + "/cm32l_pcm_ic8.rom", cm64::Bytes(f.bytes.begin() + 524288, f.bytes.end()));
    }
    synth_stop();
    synth::install_modules(synth::built_in_modules());
    synth_set_rom_folder(dir.path().c_str());
    EXPECT_STREQ(synth_kind_name(kCm64Kind), "CM-32L");
    EXPECT_FALSE(synth_has_cm64());

    // The user interface asks while the folder is scanned again and again.
    std::atomic<bool> done{false};
    std::atomic<int> asked{0}, wrong{0};
    std::thread ui([&] {
        while (!done.load()) {
            const bool cm32l = std::strcmp(synth_kind_name(kCm64Kind), "CM-32L") == 0;
            wrong.fetch_add(cm32l && !synth_has_cm64() ? 0 : 1);
            asked.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i)
        synth_scan_folders();
    done.store(true);
    ui.join();
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(wrong.load(), 0);

    std::filesystem::remove_all(folder);
    synth_scan_folders();
    EXPECT_STREQ(synth_kind_name(kCm64Kind), "CM-64"); // an empty folder allows none: the family's name
    synth_set_rom_folder("");
}

} // namespace

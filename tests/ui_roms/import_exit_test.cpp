#include "tests/ui_roms/import_fixture.h"

// At exit a running job is told to stop and waited for; it does not go on to further paths.
TEST_F(ImportTest, ShutdownCancelsAndJoinsTheWorker) {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    ui::rom_import_set_rescan([&] {
        inside = true;
        for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const std::string a = write("A.BIN", zipfix::pattern(10));
    const std::string b = write("B.BIN", zipfix::pattern(10));
    ui::rom_import_start({a, b}, "sc55");
    for (int i = 0; i < 2000 && !inside; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    ui::rom_import_shutdown();  // returns only once the worker has ended
    releaser.join();
    std::lock_guard<std::mutex> lock(ui::rom_import_mutex);
    EXPECT_FALSE(ui::rom_import_busy);
    EXPECT_TRUE(ui::rom_import_finished);
    EXPECT_EQ(ui::rom_import_log, (std::vector<std::string>{"sc55/A.BIN"}));
    EXPECT_FALSE(fs::exists(data / "sc55/B.BIN"));
}

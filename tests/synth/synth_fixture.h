// A running sound-module host over the test modules and a fresh ROM folder.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/audio/audio_output.h"
#include "host/synth/synth_host.h"
#include "host/synth/synth_state.h"
#include "tests/host/temp_dir.h"
#include "tests/synth/test_modules.h"

inline bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Frames in the module ring are dropped; returns how many.
inline uint32_t drainModuleRing() { return mac::module_audio_ring().drop(mac::AudioRing::kFrames); }

class SynthHostTest : public ::testing::Test {
protected:
    void SetUp() override { startWith(testmod::all_modules()); }
    void TearDown() override
    {
        testmod::hold_loads.store(false);
        synth_stop();
    }

    void startWith(const synth::ModuleSet &modules)
    {
        synth_stop();
        testmod::reset();
        synth::install_modules(modules);
        synth_set_rom_folder(dir.path().c_str());
        synth_set_volume_db(0);
        synth_select_soundfont(-1);
        synth_select_card(-1);
        mac::raise_audio_target(1024);
        synth_set_kind(0);
        synth_start();
        ASSERT_TRUE(waitFor([] { return synth::state().ring.empty() && synth_active_kind() == 0; }));
        drainModuleRing();
    }

    std::string file(const std::string &relative, const std::string &content)
    {
        std::string path = dir.path(relative);
        testmod::write_file(path, content);
        return path;
    }

    // Five recognisable SC-55 files.
    void sc55Roms()
    {
        for (int i = 0; i < 5; ++i)
            file("sc55/rom" + std::to_string(i) + ".bin", "SC55-" + std::to_string(i) + " image");
    }

    // Selects a kind and waits until it is active (or the status text tells why not).
    bool select(int kind)
    {
        synth::set_status("pending"); // a handled request clears it
        synth_set_kind(kind);
        return waitFor([kind] {
            return synth_active_kind() == kind && synth_loading_kind() == 0 && std::string(synth_status_text()).empty();
        });
    }

    // Selects a kind expected to fail and returns the status text.
    std::string selectFailing(int kind)
    {
        synth::set_status("");
        synth_set_kind(kind);
        waitFor([] { return synth_loading_kind() == 0 && std::string(synth_status_text()) != ""; });
        return synth_status_text();
    }

    TempDir dir;
};

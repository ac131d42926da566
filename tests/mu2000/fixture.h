// An engine loaded from the test kit, driven by MIDI bytes and rendered at 44.1 kHz.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/internal.h"
#include "modules/mu2000/testkit/kit.h"

namespace mu2000_test {

// The kit's ROM files, built once per test program.
const zez2000::kit::rom_files &kit();
// The kit's file of a slot (program flash, LCD font, wave ROMs ic49, ic50, ic53, ic54).
const std::vector<uint8_t> &kitFile(int slot);
// The kit as the module front's ROM set.
zez2000::rom_file_set kitSet();

// A flash patch: the kit's element (both voices) with some bytes changed.
std::function<void(std::vector<uint8_t> &)> element(std::initializer_list<std::pair<int, int>> bytes);

class Engine {
public:
    Engine();
    // An engine over the kit with its program flash patched first.
    explicit Engine(const std::function<void(std::vector<uint8_t> &)> &patch);
    zez2000::native_engine &operator*() { return *engine_; }
    zez2000::native_engine *operator->() { return engine_.get(); }

    // MIDI bytes on port 0.
    void midi(std::initializer_list<uint8_t> bytes);
    // A system exclusive message given without F0 and F7, through the MIDI parser.
    void sysex(std::initializer_list<uint8_t> body);
    // The same handled at once, as a message from outside.
    void handle(std::initializer_list<uint8_t> body);
    // Renders n samples; returns them interleaved (left, right).
    std::vector<float> render(int n);

private:
    std::unique_ptr<zez2000::native_engine> engine_;
};

} // namespace mu2000_test

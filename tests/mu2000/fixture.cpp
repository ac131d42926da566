/*
 * Builds the ROM kit once and wraps an engine around it for the tests. Each Engine loads its own
 * copy of the program flash, which a patch may change first. Input then goes either through the
 * MIDI parser, to take effect as samples are rendered, or straight to the sysex handler, whose
 * results can be checked without rendering.
 */
#include "tests/mu2000/fixture.h"

#include <gtest/gtest.h>

namespace mu2000_test {

const zez2000::kit::rom_files &kit()
{
    static const zez2000::kit::rom_files files = zez2000::kit::build();
    return files;
}

const std::vector<uint8_t> &kitFile(int slot)
{
    // The pointers lead into the static kit, so the returned reference outlives this call. The
    // slot must be 0 to 5.
    const zez2000::kit::rom_files &k = kit();
    const std::vector<uint8_t> *files[6] = {&k.program, &k.font, &k.ic49, &k.ic50, &k.ic53, &k.ic54};
    return *files[slot];
}

zez2000::rom_file_set kitSet()
{
    const zez2000::kit::rom_files &k = kit();
    zez2000::rom_file_set set;
    set.roms[0] = k.program;
    set.roms[1] = k.font;
    set.roms[2] = k.ic49;
    set.roms[3] = k.ic50;
    set.roms[4] = k.ic53;
    set.roms[5] = k.ic54;
    return set;
}

std::function<void(std::vector<uint8_t> &)> element(std::initializer_list<std::pair<int, int>> bytes)
{
    // The pairs are copied into the closure because the initializer list's storage ends before the
    // patch runs. The two bases are 0x200EEC and 0x200F4C, so {19, 6} writes 6 at 0x200EFF and
    // 0x200F5F.
    return [changes = std::vector<std::pair<int, int>>(bytes)](std::vector<uint8_t> &flash) {
        for (uint32_t at : {0x200EECu, 0x200EE0u + 12 + 84 + 12})
            for (auto [i, v] : changes)
                flash[at + uint32_t(i)] = uint8_t(v);
    };
}

Engine::Engine() : Engine([](std::vector<uint8_t> &) {}) {}

Engine::Engine(const std::function<void(std::vector<uint8_t> &)> &patch)
{
    engine_.reset(new zez2000::native_engine());
    // A copy, so that patches never reach the shared kit.
    zez2000::kit::rom_files f = kit();
    patch(f.program);
    EXPECT_TRUE(engine_->load(std::move(f.program), f.ic49, f.ic50, f.ic53, f.ic54, zez2000::kit::profile()));
}

void Engine::midi(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        engine_->push_midi_byte(b, 0);
}

void Engine::sysex(std::initializer_list<uint8_t> body)
{
    engine_->push_midi_byte(0xF0, 0);
    for (uint8_t b : body)
        engine_->push_midi_byte(b, 0);
    engine_->push_midi_byte(0xF7, 0);
}

void Engine::handle(std::initializer_list<uint8_t> body)
{
    std::vector<uint8_t> m(body);
    engine_->panel_hook_flag = 0;
    engine_->handle_sysex(m.data(), int(m.size()));
}

std::vector<float> Engine::render(int n)
{
    std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n)), out;
    engine_->render(l.data(), r.data(), n, nullptr, nullptr);
    out.reserve(size_t(2 * n));
    // Sample i lands at 2i (left) and 2i + 1 (right).
    for (int i = 0; i < n; ++i) {
        out.push_back(l[size_t(i)]);
        out.push_back(r[size_t(i)]);
    }
    return out;
}

} // namespace mu2000_test

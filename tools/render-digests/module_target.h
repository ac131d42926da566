// The one seam between the scripted renders and the program's module path: a module's kit
// written to a folder, loaded through the host's own identify and load calls, fed through its
// MIDI-in entry, rendered in 96-frame chunks through its render entry, and its display read at
// a moment. When the host's module interface changes, only host_target.cpp follows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace digests {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kChunkFrames = 96;

// What a load reads: the module's ROM folder and the files chosen beside it ("" for none).
struct LoadFiles {
    std::string folder;
    std::string soundfont; // SC-55
    std::string card;      // CM-64 family
};

// The display at a moment: its text (as module-probe prints it) and its whole state as bytes
// in a fixed field order.
struct PanelView {
    std::string text;
    Bytes state;
};

class ModuleTarget {
public:
    virtual ~ModuleTarget() = default;
    // Writes the module's synthetic kit into 'dir' (created when missing), with the kit
    // writer's flags; false with a message.
    virtual bool write_kit(const std::string &dir, const std::vector<std::string> &flags, std::string &message) = 0;
    // Loads with the kit's recognition profile; false with the module's message. A load that
    // succeeds may leave a status text in 'message'.
    virtual bool load(const LoadFiles &files, std::string &message) = 0;
    // Offers one whole message to the MIDI-in entry; what the module does not take waits, with
    // every later message behind it, and is offered again before the next chunk.
    virtual void midi_in(const Bytes &message) = 0;
    // The next 96 frames as interleaved 16-bit stereo.
    virtual void render(int16_t *interleaved) = 0;
    // The display now, 'ms' milliseconds after the load (the chunks up to it are rendered).
    virtual PanelView panel(uint64_t ms) = 0;
};

// "sc55", "sc88pro", "cm64" or "mu2000"; null for another name.
std::unique_ptr<ModuleTarget> make_target(const std::string &module);

} // namespace digests

// The command queue between the machine-control calls and the thread that drives the machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>


namespace mac {

using Command = std::function<void()>;

class CommandQueue {
public:
    // Appends a command (any thread).
    void post(Command command);
    // Takes every queued command out and runs them in order on the calling thread; commands
    // posted meanwhile wait for the next drain. Returns how many ran.
    uint32_t drain();
    uint32_t queued() const { return queued_.load(); }
    uint32_t executed() const { return executed_.load(); }
    size_t pending();

private:
    std::mutex mutex_;
    std::vector<Command> commands_;
    std::atomic<uint32_t> queued_{0};
    std::atomic<uint32_t> executed_{0};
};

CommandQueue &command_queue();

void post_command(Command command);
// Host input (keys, mouse, touches, pads, NMI): queued only while the machine runs, so
// nothing piles up while it is stopped and nothing replays into a machine started later.
void post_input(Command command);
void drain_commands();

// The command inserting a copy of path (null: ejecting) with insert(slot, path); disk_slot is
// the slot's number 0-10. A file already in another slot is refused (logged).
Command with_path(const char *path, int (*insert)(int, const char *), int slot, int disk_slot);
// Emulation thread: insert(slot, path) unless the file is in a slot other than disk_slot.
int insert_unless_held(const char *path, int (*insert)(int, const char *), int slot, int disk_slot);

// Queues the machine's MIDI device number for a module kind 0-4.
void core_midi(int kind);
// Forgets held keys, pads and touches (the state of a freshly started machine); only while
// no emulation thread runs.
void reset_input_state();

} // namespace mac

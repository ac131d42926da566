/*
 * Carries work from other threads to the one that drives the machine, and inserts disks there.
 * Callers post closures; drain takes the whole list under the lock and runs it in order after
 * letting the lock go. Disk commands from with_path check again, when they run, that no other slot
 * holds the file, since slots may have changed after posting. They then refresh the slot copy that
 * other threads read.
 */
#include "host/mac/command_queue.h"

#include <string>
#include <utility>

#include "host/state/run_state.h"
#include "host/mac/disk_slots.h"
#include "host/services/host_table.h"
#include "machine/x68k.h"

namespace mac {

void CommandQueue::post(Command command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(std::move(command));
    queued_.fetch_add(1);
}

uint32_t CommandQueue::drain()
{
    std::vector<Command> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping keeps the lock short, and a command may itself post without deadlocking.
        batch.swap(commands_);
    }
    for (Command &command : batch)
        command();
    // The count rises once the entire batch has run, not command by command.
    executed_.fetch_add(uint32_t(batch.size()));
    return uint32_t(batch.size());
}

size_t CommandQueue::pending()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_.size();
}

CommandQueue &command_queue()
{
    static CommandQueue queue;
    return queue;
}

void post_command(Command command) { command_queue().post(std::move(command)); }

void post_input(Command command)
{
    // The test is made when posting; input already queued still runs if the machine stops
    // afterwards.
    if (run_state().running.load())
        command_queue().post(std::move(command));
}

void drain_commands() { command_queue().drain(); }

Command with_path(const char *path, int (*insert)(int, const char *), int slot, int disk_slot)
{
    if (!path)
        return [insert, slot] {
            insert(slot, nullptr);
            note_slot_files();
        };
    // The path is copied because the caller's buffer may be gone by the time the command runs.
    return [insert, slot, disk_slot, copy = std::string(path)] {
        insert_unless_held(copy.c_str(), insert, slot, disk_slot);
        note_slot_files();
    };
}

int insert_unless_held(const char *path, int (*insert)(int, const char *), int slot, int disk_slot)
{
    // An eject has no file to look for and goes straight to insert.
    int other = path ? machine_slot_holding(path, disk_slot) : -1;
    if (other >= 0) {
        std::string line = std::string(slot_name(disk_slot)) + ": cannot insert " + path + ": the file is already in " +
                           slot_name(other);
        host::host_log(line.c_str());
        note_slot_refusal(disk_slot, path, std::string("it is already in ") + slot_name(other));
        return -1;
    }
    int result = insert(slot, path);
    if (result != 0 && path) {
        // A floppy drive says why (the machine has logged it too); the other slots refuse only
        // what the path check lets through.
        const char *why = disk_slot < 2 ? x68k_fd_refusal(disk_slot) : "";
        note_slot_refusal(disk_slot, path, why[0] ? why : "the machine does not take it");
    }
    return result;
}

} // namespace mac

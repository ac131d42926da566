#include "host/mac/command_queue.h"

#include <string>
#include <utility>

#include "host/emu/run_state.h"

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
        batch.swap(commands_);
    }
    for (Command &command : batch)
        command();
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
    if (run_state().running.load())
        command_queue().post(std::move(command));
}

void drain_commands() { command_queue().drain(); }

Command with_path(const char *path, int (*insert)(int, const char *), int slot)
{
    if (!path)
        return [insert, slot] { insert(slot, nullptr); };
    return [insert, slot, copy = std::string(path)] { insert(slot, copy.c_str()); };
}

} // namespace mac

// The module driven through the host's own load, MIDI-in and 96-frame render calls.
#include <algorithm>
#include <cstring>

#include "host/synth/synth_state.h"
#include "tools/probe-support/probe.h"

namespace probe {

Player::Player(const Adapter &adapter) : adapter_(adapter) {}

Player::~Player()
{
    if (loaded_)
        synth::tool_unload(adapter_.kind);
}

bool Player::load(const LoadOptions &options, std::string &message)
{
    if (loaded_)
        synth::tool_unload(adapter_.kind);
    frames_ = 0;
    waiting_.clear();
    waitingPos_ = 0;
    synth::LoadSources sources{options.folder, options.soundfont, options.card};
    loaded_ = synth::tool_load(adapter_.kind, sources, message);
    return loaded_;
}

size_t Player::waiting() const
{
    size_t n = 0;
    for (const Bytes &m : waiting_)
        n += m.size();
    return n - waitingPos_;
}

void Player::send(const Bytes &message)
{
    if (!loaded_ || message.empty())
        return;
    bool blocked = !waiting_.empty();
    waiting_.push_back(message);
    if (!blocked)
        offerWaiting();
}

// Offers the waiting messages one call each; a message the module takes only part of stops
// the offers until the next chunk has been rendered.
void Player::offerWaiting()
{
    modules::Module *module = this->module();
    while (!waiting_.empty()) {
        const Bytes &m = waiting_.front();
        int32_t left = int32_t(m.size() - waitingPos_);
        int32_t taken = module ? module->midi_in(m.data() + waitingPos_, left) : left;
        waitingPos_ += size_t(std::clamp(taken, 0, left));
        if (waitingPos_ < m.size())
            return;
        waiting_.pop_front();
        waitingPos_ = 0;
    }
}

void Player::render_until(uint64_t frames, std::vector<int16_t> *out)
{
    if (!loaded_)
        return;
    modules::Module *module = this->module();
    int16_t chunk[2 * synth::kChunkFrames];
    while (frames_ < frames) {
        if (!waiting_.empty())
            offerWaiting();
        if (module)
            module->render(chunk, synth::kChunkFrames);
        else
            std::memset(chunk, 0, sizeof chunk);
        frames_ += synth::kChunkFrames;
        if (out)
            out->insert(out->end(), chunk, chunk + 2 * synth::kChunkFrames);
    }
}

size_t Player::play(const std::vector<Event> &events, size_t next, uint64_t frames, std::vector<int16_t> *out)
{
    EventList list(events, next);
    play(list, frames, out);
    return list.position();
}

void Player::play(EventSource &events, uint64_t frames, std::vector<int16_t> *out)
{
    // Messages that may wait behind one the module has not taken: a source of any length
    // plays in bounded memory.
    constexpr size_t kMaxWaiting = 4096;
    Bytes bytes;
    uint64_t ms = 0;
    while (frames_ < frames) {
        // Every event whose frame (ms x 48) falls before the end of the next chunk goes first.
        uint64_t chunkEnd = frames_ + synth::kChunkFrames;
        uint64_t dueMs = (chunkEnd + 47) / 48;
        while (waiting_.size() < kMaxWaiting && events.next_time(ms) && ms < dueMs) {
            events.take(bytes);
            send(bytes);
        }
        render_until(chunkEnd, out);
    }
}

modules::Module *Player::module() const { return synth::module_of(adapter_.kind); }

std::string Player::counters() const
{
    modules::Counters counters;
    if (modules::Module *m = module())
        m->counters(counters);
    return counters.line();
}

std::string front_panel_text(modules::Module &module, uint64_t ms)
{
    if (module.display() != modules::Display::FrontPanel)
        return std::string();
    modules::PanelState state{};
    modules::FrontPanel &panel = state.front;
    std::memset(panel.text, ' ', sizeof panel.text);
    bool data = module.panel_state(state, ms);
    return data ? std::string(panel.text, sizeof panel.text) : std::string();
}

} // namespace probe

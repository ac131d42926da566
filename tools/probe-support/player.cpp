// The module driven through the host's own load, MIDI-in and render calls.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "host/synth/synth_state.h"
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

constexpr uint64_t kWireByteUs = 320; // 10 bits at 31,250 baud
// Messages reach a module between the host's chunks of 96 frames, whatever the block size.
constexpr uint64_t kEventGrid = 96;

} // namespace

Player::Player(const Adapter &adapter, PlayOptions options)
    : adapter_(adapter), options_(options), chunk_(2 * size_t(std::max<uint32_t>(options.block, 1)))
{
    options_.block = std::max<uint32_t>(options_.block, 1);
}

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
    longestWait_ = 0;
    wireFreeUs_ = 0;
    onWire_ = false;
    renderNs_.clear();
    synth::LoadSources sources{options.folder, options.soundfont, options.card};
    loaded_ = synth::tool_load(adapter_.kind, sources, message);
    return loaded_;
}

size_t Player::waiting() const
{
    size_t n = 0;
    for (const Waiting &m : waiting_)
        n += m.bytes.size();
    return n - waitingPos_;
}

uint64_t Player::longest_wait_frames() const
{
    uint64_t longest = longestWait_;
    if (!waiting_.empty() && frames_ > waiting_.front().offered)
        longest = std::max(longest, frames_ - waiting_.front().offered);
    return longest;
}

RenderTiming Player::render_timing() const
{
    RenderTiming t;
    t.calls = renderNs_.size();
    if (renderNs_.empty())
        return t;
    std::vector<uint32_t> sorted = renderNs_;
    std::sort(sorted.begin(), sorted.end());
    size_t p99 = (sorted.size() * 99 + 99) / 100 - 1;
    t.max_us = sorted.back() / 1000;
    t.p99_us = sorted[std::min(p99, sorted.size() - 1)] / 1000;
    return t;
}

void Player::send(const Bytes &message, uint64_t offered_frame)
{
    if (!loaded_ || message.empty())
        return;
    bool blocked = !waiting_.empty();
    waiting_.push_back(Waiting{message, std::max(offered_frame, frames_)});
    if (!blocked)
        offerWaiting();
}

// Offers the waiting messages one call each; a message the module takes only part of stops
// the offers until the next chunk has been rendered.
void Player::offerWaiting()
{
    modules::Module *module = this->module();
    while (!waiting_.empty()) {
        const Waiting &m = waiting_.front();
        int32_t left = int32_t(m.bytes.size() - waitingPos_);
        int32_t taken = module ? module->midi_in(m.bytes.data() + waitingPos_, left) : left;
        waitingPos_ += size_t(std::clamp(taken, 0, left));
        if (taken > 0 && frames_ > m.offered)
            longestWait_ = std::max(longestWait_, frames_ - m.offered);
        if (waitingPos_ < m.bytes.size())
            return;
        waiting_.pop_front();
        waitingPos_ = 0;
    }
}

void Player::render_until(uint64_t frames, std::vector<int16_t> *out)
{
    while (frames_ < frames)
        renderCall(options_.block, out);
}

void Player::renderCall(uint32_t count, std::vector<int16_t> *out)
{
    if (!loaded_)
        return;
    modules::Module *module = this->module();
    int16_t *chunk = chunk_.data();
    if (!waiting_.empty())
        offerWaiting();
    if (module && options_.timing) {
        auto start = std::chrono::steady_clock::now();
        module->render(chunk, int32_t(count));
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        renderNs_.push_back(uint32_t(std::min<int64_t>(ns.count(), UINT32_MAX)));
    } else if (module)
        module->render(chunk, int32_t(count));
    else
        std::fill(chunk, chunk + 2 * size_t(count), int16_t(0));
    frames_ += count;
    if (out)
        out->insert(out->end(), chunk, chunk + 2 * size_t(count));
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
    uint64_t ms = 0;
    while (frames_ < frames) {
        // Every event whose frame (ms x 48; at wire rate, the frame its last byte has arrived)
        // falls before the end of the host's chunk holding the current frame goes first.
        uint64_t chunkEnd = (frames_ / kEventGrid + 1) * kEventGrid;
        uint64_t dueMs = (chunkEnd + 47) / 48;
        bool full = false;
        while (!(full = waiting_.size() >= kMaxWaiting)) {
            if (!onWire_) {
                // A message arrives no earlier than its time: one not due stays in the source.
                if (!events.next_time(ms) || ms >= dueMs)
                    break;
                events.take(wire_);
                wireMs_ = ms;
                onWire_ = true;
            }
            uint64_t at = wireMs_ * 48;
            if (options_.wire_rate) {
                uint64_t end = std::max(wireMs_ * 1000, wireFreeUs_) + kWireByteUs * wire_.size();
                at = end * 48 / 1000;
                if (at >= chunkEnd)
                    break;
                wireFreeUs_ = end;
            }
            send(wire_, at);
            onWire_ = false;
        }
        // Render up to the chunk in which the next message falls due, in calls of the block
        // size, the last one cut there; while messages wait, a chunk at a time, as the host
        // offers them again before each chunk.
        uint64_t until = chunkEnd;
        if (waiting_.empty() && !full) {
            uint64_t next = UINT64_MAX;
            if (onWire_)
                next = options_.wire_rate ? std::max(wireMs_ * 1000, wireFreeUs_) * 48 / 1000 : wireMs_ * 48;
            else if (events.next_time(ms))
                next = ms * 48;
            const uint64_t last = (frames + kEventGrid - 1) / kEventGrid * kEventGrid;
            until = std::max(chunkEnd, std::min(next / kEventGrid * kEventGrid, last));
        }
        while (frames_ < until)
            renderCall(uint32_t(std::min<uint64_t>(options_.block, until - frames_)), out);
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

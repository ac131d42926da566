// The CM-64 channel display: a per-MIDI-channel summary of the traffic, copied with each
// channel's name into snapshots that the render side hands to the panel through an exchange.
#pragma once

#include <atomic>
#include <cstdint>

namespace cm64 {

constexpr int kChannelRecord = 21;

struct ChannelDisplay {
    uint8_t records[16][kChannelRecord];
};

struct PanelSnapshot {
    uint8_t records[16][kChannelRecord];
};

struct Cm64Instance;
struct FrontState;
using NameFunction = void (*)(const Cm64Instance *instance, int channel, uint8_t *record);

void cm64_reset_channel_display(ChannelDisplay &model);
void cm64_track_channels(ChannelDisplay &model, const uint8_t *bytes, int32_t length);
void cm64_fill_snapshot(const ChannelDisplay &model, PanelSnapshot &snapshot, NameFunction name,
                        const Cm64Instance *instance);

// The front's snapshot exchange: publication of the front's display model with the names of
// its instance on the render side, taking on the user interface side.
void cm64_publish_snapshot(FrontState &f, NameFunction name);
// Requests a snapshot and copies the newest published one into the user interface's copy.
const PanelSnapshot &cm64_take_snapshot(FrontState &f);
// Back to the initial state.
void cm64_reset_snapshot_exchange(FrontState &f);

} // namespace cm64

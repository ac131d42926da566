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

using NameFunction = void (*)(int channel, uint8_t *record);

// The module-wide display model (sound-module thread).
ChannelDisplay &cm64_channel_display();
void cm64_reset_channel_display(ChannelDisplay &model);
void cm64_track_channels(ChannelDisplay &model, const uint8_t *bytes, int32_t length);
void cm64_fill_snapshot(const ChannelDisplay &model, PanelSnapshot &snapshot, NameFunction name);

// The snapshot exchange: publication on the render side, taking on the user interface side.
void cm64_publish_snapshot(NameFunction name);
// Requests a snapshot and copies the newest published one into the user interface's copy.
const PanelSnapshot &cm64_take_snapshot();
// Back to the initial state (tests).
void cm64_reset_snapshot_exchange();

} // namespace cm64

/*
 * Keeps a running summary of the traffic on 16 MIDI channels and hands copies of it to the
 * display. Tracking alters the model in place; publishing copies model and names into the
 * exchange's back slot, but only after a request. Taking makes that request and returns the newest
 * copy without waiting, so the result can predate the request.
 */
#include "modules/cm64/channel_display.h"

#include <cstring>

#include "modules/cm64/front.h"
#include "modules/common/triple_buffer.h"

namespace cm64 {

namespace {

// By the tracker's writes: program, volume, expression, pan, reverb send, chorus send, last
// velocity, count of held notes; the remaining bytes start at zero.
constexpr uint8_t kDefault[kChannelRecord] = {0, 100, 127, 64, 40, 0, 0, 0};

void defaults(PanelSnapshot &s)
{
    for (auto &r : s.records)
        std::memcpy(r, kDefault, kChannelRecord);
}

} // namespace

void cm64_reset_channel_display(ChannelDisplay &m)
{
    for (auto &r : m.records)
        std::memcpy(r, kDefault, kChannelRecord);
}

void cm64_track_channels(ChannelDisplay &m, const uint8_t *b, int32_t n)
{
    if (n <= 0 || !b)
        return;
    if (b[0] == 0xF0) {
        if (n < 5)
            return;
        // The device number in b[2] is not compared here or below, so a reset addressed to any
        // device restores the defaults.
        bool gs = n >= 8 && b[1] == 0x41 && b[3] == 0x42 && b[4] == 0x12 && b[5] == 0x40 && b[6] == 0x00 &&
                  b[7] == 0x7F;
        bool gm = b[1] == 0x7E && b[3] == 0x09 && b[4] == 0x01;
        bool xg = n >= 7 && b[1] == 0x43 && b[3] == 0x4C && b[4] == 0x00 && b[5] == 0x00 && b[6] == 0x7E;
        if (gs || gm || xg)
            cm64_reset_channel_display(m);
        return;
    }
    if (b[0] < 0x80 || b[0] > 0xEF || n < 2)
        return;
    uint8_t *r = m.records[b[0] & 0x0F];
    // A missing third byte reads as 0, which makes a short Note On count as a release.
    const uint8_t v = n >= 3 ? b[2] : 0;
    switch (b[0] & 0xF0) {
    case 0x90:
        if (v > 0) {
            r[6] = v;
            if (r[7] != 255)
                ++r[7];
            break;
        }
        [[fallthrough]];
    case 0x80:
        if (r[7] != 0)
            --r[7];
        break;
    case 0xB0:
        switch (b[1]) {
        case 7: r[1] = v; break;
        case 10: r[3] = v; break;
        case 11: r[2] = v; break;
        case 91: r[4] = v; break;
        case 93: r[5] = v; break;
        case 120:
        case 123: r[7] = 0; break;
        case 121: r[2] = 127; break;
        default: break;
        }
        break;
    case 0xC0: r[0] = b[1]; break;
    default: break;
    }
}

void cm64_fill_snapshot(const ChannelDisplay &m, PanelSnapshot &s, NameFunction name, const Cm64Instance *instance)
{
    for (int i = 0; i < 16; ++i) {
        // Byte 8 begins the name, empty unless the name function fills it; the zero at byte 20
        // limits it to 12 characters.
        std::memcpy(s.records[i], m.records[i], kChannelRecord);
        s.records[i][8] = 0;
        if (name)
            name(instance, i, s.records[i]);
        s.records[i][20] = 0;
    }
}

void cm64_publish_snapshot(FrontState &f, NameFunction name)
{
    if (!f.snapshots.asked())
        return;
    cm64_fill_snapshot(f.display, f.snapshots.back(), name, f.instance.get());
    f.snapshots.publish();
}

const PanelSnapshot &cm64_take_snapshot(FrontState &f)
{
    f.snapshots.ask();
    if (f.snapshots.published())
        f.copy = f.snapshots.take();
    return f.copy;
}

void cm64_reset_snapshot_exchange(FrontState &f)
{
    for (int i = 0; i < 3; ++i)
        defaults(f.snapshots.slot(i));
    defaults(f.copy);
    f.snapshots.restart();
}

} // namespace cm64

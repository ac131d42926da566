#!/usr/bin/env python3
"""Writes a hold-pedal note storm as a Standard MIDI File (format 0) for module-probe: damper on
for every channel, then note on / note off pairs over the channels in turn, each message timed
when a 31,250-baud wire has carried it (320 us per byte), then after 100 ms damper off, all
sound off and all notes off for every channel.

usage: hold_pedal_storm.py OUT.mid [--pairs N] [--channels 0,1,2,...]
   (defaults: 4,000 pairs over all 16 channels, 7.8 s)

Play it: module-probe MODULE play KIT --synthetic --smf OUT.mid --wire-rate --stats --seconds 12
"""
import argparse
import struct


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def storm(pairs, channels):
    """[(us, message bytes), ...]: each message at the time its last byte has arrived."""
    events = []
    wire = 0

    def add(message):
        nonlocal wire
        wire += 320 * len(message)
        events.append((wire, bytes(message)))

    for c in channels:
        add([0xB0 | c, 64, 127])
    for i in range(pairs):
        c = channels[i % len(channels)]
        key = 36 + (i * 7) % 60
        add([0x90 | c, key, 100])
        add([0x80 | c, key, 0])
    wire += 100000
    for c in channels:
        add([0xB0 | c, 64, 0])
        add([0xB0 | c, 120, 0])
        add([0xB0 | c, 123, 0])
    return events


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--pairs", type=int, default=4000)
    parser.add_argument("--channels", default=",".join(str(c) for c in range(16)))
    args = parser.parse_args()
    channels = [int(c) for c in args.channels.split(",")]
    if not channels or any(c < 0 or c > 15 for c in channels) or args.pairs < 0:
        parser.error("channels 0-15, pairs >= 0")
    # 1,000 ticks per quarter note at 1,000 us per quarter note: one tick per microsecond.
    track = bytearray(b"\x00\xff\x51\x03" + struct.pack(">I", 1000)[1:])
    last = 0
    events = storm(args.pairs, channels)
    for us, message in events:
        track += vlq(us - last) + message
        last = us
    track += b"\x00\xff\x2f\x00"
    with open(args.out, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 1000))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
    print("%s: %d messages, last at %.1f ms" % (args.out, len(events), last / 1000.0))


if __name__ == "__main__":
    main()

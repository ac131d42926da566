// Standard MIDI Files of format 0 or 1: every track's events merged into one timeline.
#include <algorithm>
#include <cstdio>
#include <map>

#include "tools/probe-support/probe.h"

namespace probe {

namespace {

constexpr uint64_t kMaxFileBytes = 64ull << 20;

struct Reader {
    const Bytes &data;
    size_t pos;
    size_t end;
    bool ok = true;

    uint8_t byte()
    {
        if (pos >= end) {
            ok = false;
            return 0;
        }
        return data[pos++];
    }
    uint32_t be(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | byte();
        return v;
    }
    // A variable-length quantity of at most four bytes.
    uint32_t vlq()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = byte();
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80))
                return v;
        }
        ok = false;
        return 0;
    }
};

// Data bytes that follow a channel status.
int dataBytes(uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

struct TickEvent {
    uint64_t tick;
    size_t order;
    Bytes bytes;
    uint32_t tempo; // non-zero: a tempo change (microseconds per quarter note)
};

bool readTrack(Reader r, size_t &order, std::vector<TickEvent> &out, std::string &message)
{
    uint64_t tick = 0;
    uint8_t running = 0;
    while (r.ok && r.pos < r.end) {
        tick += r.vlq();
        uint8_t b = r.byte();
        if (!r.ok)
            break;
        if (b == 0xFF) {
            uint8_t type = r.byte();
            uint32_t length = r.vlq();
            if (!r.ok || length > r.end - r.pos)
                break;
            if (type == 0x2F)
                return true;
            if (type == 0x51 && length == 3) {
                uint32_t tempo = uint32_t(r.data[r.pos]) << 16 | uint32_t(r.data[r.pos + 1]) << 8 | r.data[r.pos + 2];
                if (tempo)
                    out.push_back(TickEvent{tick, order++, {}, tempo});
            }
            r.pos += length;
            continue;
        }
        if (b == 0xF0 || b == 0xF7) {
            uint32_t length = r.vlq();
            if (!r.ok || length > r.end - r.pos)
                break;
            Bytes m;
            if (b == 0xF0)
                m.push_back(0xF0);
            m.insert(m.end(), r.data.begin() + long(r.pos), r.data.begin() + long(r.pos + length));
            r.pos += length;
            running = 0;
            if (!m.empty())
                out.push_back(TickEvent{tick, order++, std::move(m), 0});
            continue;
        }
        uint8_t status = b;
        Bytes m;
        if (b < 0x80) {
            if (!running) {
                message = "a data byte without a status in a track";
                return false;
            }
            status = running;
            m = {status, b};
        } else {
            if (b >= 0xF0) {
                message = "an unexpected system message in a track";
                return false;
            }
            running = status;
            m = {status};
            m.push_back(r.byte());
        }
        if (dataBytes(status) == 2)
            m.push_back(r.byte());
        if (!r.ok)
            break;
        out.push_back(TickEvent{tick, order++, std::move(m), 0});
    }
    message = "a track is cut short";
    return false;
}

} // namespace

bool read_smf(const std::string &path, std::vector<Event> &events, std::string &message)
{
    events.clear();
    Bytes data;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        message = "cannot open " + path;
        return false;
    }
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && data.size() <= kMaxFileBytes)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    if (data.size() > kMaxFileBytes) {
        message = "the MIDI file is too large";
        return false;
    }

    Reader header{data, 0, data.size()};
    uint32_t magic = header.be(4), headerLength = header.be(4);
    uint32_t format = header.be(2), tracks = header.be(2), division = header.be(2);
    if (!header.ok || magic != 0x4D546864 || headerLength < 6) {
        message = "not a Standard MIDI File";
        return false;
    }
    if (format > 1) {
        message = "only MIDI files of format 0 or 1 are played";
        return false;
    }
    if (division == 0) {
        message = "the MIDI file's time division is 0";
        return false;
    }
    header.pos = 8 + size_t(headerLength);

    std::vector<TickEvent> all;
    size_t order = 0;
    for (uint32_t t = 0; t < tracks && header.pos + 8 <= data.size(); ++t) {
        uint32_t id = header.be(4), length = header.be(4);
        if (!header.ok || length > data.size() - header.pos) {
            message = "a track is cut short";
            return false;
        }
        size_t begin = header.pos;
        header.pos += length;
        if (id != 0x4D54726B)
            continue;
        if (!readTrack(Reader{data, begin, begin + length}, order, all, message))
            return false;
    }
    std::stable_sort(all.begin(), all.end(), [](const TickEvent &a, const TickEvent &b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });

    // Ticks to microseconds: by tempo for metrical time, fixed for SMPTE time.
    double usPerTick;
    bool smpte = division & 0x8000;
    double quarterTicks = double(division & 0x7FFF);
    if (smpte) {
        int fps = 256 - int(division >> 8);
        double perFrame = double(division & 0xFF);
        usPerTick = 1e6 / ((fps == 29 ? 29.97 : double(fps)) * (perFrame > 0 ? perFrame : 1));
    } else {
        usPerTick = 500000.0 / quarterTicks;
    }
    double us = 0;
    uint64_t lastTick = 0;
    for (TickEvent &e : all) {
        us += double(e.tick - lastTick) * usPerTick;
        lastTick = e.tick;
        if (e.tempo) {
            if (!smpte)
                usPerTick = double(e.tempo) / quarterTicks;
            continue;
        }
        events.push_back(Event{uint64_t(us / 1000.0), std::move(e.bytes)});
    }
    return true;
}

} // namespace probe

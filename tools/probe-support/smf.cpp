// Standard MIDI Files of format 0 or 1: every track's events merged into one timeline.
#include "tools/probe-support/smf.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace probe {

namespace {

constexpr uint64_t kMaxFileBytes = 64ull << 20;
constexpr uint32_t kHeaderId = 0x4D546864; // "MThd"
constexpr uint32_t kTrackId = 0x4D54726B;  // "MTrk"

constexpr const char *kCut = "the track ends inside an event";

// Reads n bytes, at most four, with the highest first: 01 E0 gives 480. There is no bounds check,
// so callers must know that pos + n lies inside the data.
uint32_t be(const Bytes &d, size_t pos, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | d[pos + size_t(i)];
    return v;
}

// Data bytes that follow a channel status.
size_t dataBytes(uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

// A variable-length quantity of at most four bytes at 'pos', which moves past it; the fault
// or null.
const char *readVlq(const Bytes &d, size_t &pos, size_t end, uint32_t &v, const char *tooLong)
{
    // Each byte adds seven bits, and a clear top bit ends the number: 81 48 gives 1 * 128 + 72 =
    // 200. 'pos' moves even when a fault is returned, which is why the callers pass a copy of the
    // cursor's position.
    v = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end)
            return kCut;
        uint8_t b = d[pos++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return nullptr;
    }
    return tooLong;
}

using Cursor = SmfReader::Cursor;

enum class Kind { Message, Tempo, Skip, End };

// One decoded event: a message is 'head' followed by the file's bytes [span, span + spanLength).
struct Decoded {
    Kind kind = Kind::Skip;
    uint8_t head[3] = {};
    size_t headLength = 0;
    size_t span = 0;
    size_t spanLength = 0;
    uint32_t tempo = 0;
};

// The delta time at the cursor, added to its tick; the fault or null.
const char *readDelta(const Bytes &d, Cursor &c)
{
    // Running out here, between two events, means the end-of-track event is missing; running out
    // later is a cut event and gets the other message.
    if (c.pos >= c.end)
        return "the track has no end-of-track event";
    size_t pos = c.pos;
    uint32_t delta = 0;
    if (const char *fault = readVlq(d, pos, c.end, delta, "a delta time longer than four bytes"))
        return fault;
    // The delta is at most 28 bits but the sum has 64, so long tracks do not wrap. The cursor
    // changes only after a successful read.
    c.tick += delta;
    c.pos = pos;
    return nullptr;
}

// The event at the cursor (after its delta time), which moves past it; the fault or null.
const char *readEvent(const Bytes &d, Cursor &c, Decoded &e)
{
    // checkTrack reuses one Decoded for a whole track, so the old fields are cleared first.
    // 'tempo' is not, and holds a value for this event only when kind is Tempo.
    e.kind = Kind::Skip;
    e.headLength = 0;
    e.span = 0;
    e.spanLength = 0;
    size_t pos = c.pos;
    if (pos >= c.end)
        return kCut;
    uint8_t b = d[pos++];
    uint32_t length = 0;
    if (b == 0xFF) {
        if (pos >= c.end)
            return kCut;
        uint8_t type = d[pos++];
        if (const char *fault = readVlq(d, pos, c.end, length, "a meta event length longer than four bytes"))
            return fault;
        // Comparing with the bytes left, rather than adding length to pos, cannot overflow; pos
        // never exceeds end here.
        if (length > c.end - pos)
            return "a meta event runs past the end of the track";
        if (type == 0x2F) {
            e.kind = Kind::End;
        } else if (type == 0x51) {
            if (length != 3)
                return "a tempo event whose length is not 3";
            // Microseconds a quarter note: 07 A1 20 gives 500000, or 120 quarter notes a minute.
            e.tempo = be(d, pos, 3);
            if (e.tempo == 0)
                return "a tempo of 0 microseconds a quarter note";
            e.kind = Kind::Tempo;
        }
        // A meta event leaves the running status as it was, unlike a system exclusive, so a data
        // byte after it still continues the earlier channel status.
        c.pos = pos + length;
        return nullptr;
    }
    if (b == 0xF0 || b == 0xF7) {
        if (const char *fault = readVlq(d, pos, c.end, length, "a system exclusive length longer than four bytes"))
            return fault;
        if (length > c.end - pos)
            return "a system exclusive runs past the end of the track";
        // The file stores the F0 before the length, outside the counted bytes, so it is put back
        // through head. An F7 event sends its counted bytes alone, and with a length of 0 it has
        // nothing to send and is skipped.
        if (b == 0xF0)
            e.head[e.headLength++] = 0xF0;
        e.span = pos;
        e.spanLength = length;
        e.kind = e.headLength + length ? Kind::Message : Kind::Skip;
        c.running = 0;
        c.pos = pos + length;
        return nullptr;
    }
    uint8_t status = b;
    if (b < 0x80) {
        if (!c.running)
            return "a data byte without a status";
        // Under running status the byte just read is already the first data byte, so the position
        // steps back for the loop below to read it again.
        status = c.running;
        --pos;
    } else if (b >= 0xF0) {
        return "a system status byte other than F0, F7 or FF";
    }
    size_t n = dataBytes(status);
    if (n > c.end - pos)
        return kCut;
    e.head[e.headLength++] = status;
    for (size_t i = 0; i < n; ++i) {
        if (d[pos + i] >= 0x80)
            return "a status byte where a data byte belongs";
        e.head[e.headLength++] = d[pos + i];
    }
    e.kind = Kind::Message;
    c.running = status;
    c.pos = pos + n;
    return nullptr;
}

// Walks one track to its end-of-track event; the fault with its place, or "".
std::string checkTrack(const Bytes &d, Cursor c)
{
    Decoded e;
    for (;;) {
        // 'at' first marks the delta time and then the event itself, so the message points at
        // whichever of the two was faulty. The cursor came by value, so the caller's still stands
        // at the track's start.
        size_t at = c.pos;
        const char *fault = readDelta(d, c);
        if (!fault) {
            at = c.pos;
            fault = readEvent(d, c, e);
        }
        if (fault)
            return "track " + std::to_string(c.track + 1) + ", byte " + std::to_string(at) + ": " + fault;
        if (e.kind == Kind::End)
            return "";
    }
}

// The earliest event first; at equal ticks the earlier track's.
bool later(const Cursor &a, const Cursor &b) { return a.tick != b.tick ? a.tick > b.tick : a.track > b.track; }

} // namespace

uint64_t ms_of_us(double us)
{
    double ms = us / 1000.0;
    // The constant is 2 to the 64th; converting a double that large to uint64_t is undefined,
    // hence the test first. Fractions are cut off: 1999 us gives 1 ms.
    return ms < 18446744073709551616.0 ? uint64_t(ms) : UINT64_MAX;
}

bool SmfReader::open(const std::string &path, std::string &message)
{
    *this = SmfReader();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        message = "cannot open " + path;
        return false;
    }
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    // The size only serves to reserve memory. The limit itself is enforced by the read loop, which
    // stops once the data has passed it, and by the test after it.
    if (!ec && size <= kMaxFileBytes)
        data_.reserve(size_t(size));
    uint8_t buffer[65536];
    size_t n;
    while (data_.size() <= kMaxFileBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data_.insert(data_.end(), buffer, buffer + n);
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        message = "cannot read " + path;
        return false;
    }
    if (data_.size() > kMaxFileBytes) {
        message = "the MIDI file is too large (over 64 MiB)";
        return false;
    }

    if (data_.size() < 8 || be(data_, 0, 4) != kHeaderId) {
        message = "not a Standard MIDI File";
        return false;
    }
    uint32_t headerLength = be(data_, 4, 4);
    if (headerLength < 6) {
        message = "not a Standard MIDI File (a header of " + std::to_string(headerLength) + " bytes)";
        return false;
    }
    // With this and the minimum of 6, the three header fields at bytes 8 to 13 are known to be
    // inside the data. A longer header is accepted and its extra bytes are skipped.
    if (headerLength > data_.size() - 8) {
        message = "the MIDI file's header (" + std::to_string(headerLength) + " bytes) runs past the end of the file";
        return false;
    }
    uint32_t format = be(data_, 8, 2), tracks = be(data_, 10, 2), division = be(data_, 12, 2);
    if (format > 1) {
        message = "only MIDI files of format 0 or 1 are played";
        return false;
    }
    if (tracks == 0) {
        message = "the MIDI file has no tracks";
        return false;
    }
    // Ticks to microseconds: by tempo for metrical time, fixed for SMPTE time.
    smpte_ = division & 0x8000;
    quarterTicks_ = double(division & 0x7FFF);
    if (smpte_) {
        // The high byte is the frame rate as a negative number: E7 28 gives 256 - 231 = 25 frames
        // of 40 ticks, or 1000 us a tick.
        int fps = 256 - int(division >> 8);
        int perFrame = int(division & 0xFF);
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
            message = "the MIDI file's SMPTE time division names " + std::to_string(fps) + " frames a second";
            return false;
        }
        if (perFrame == 0) {
            message = "the MIDI file's SMPTE time division has 0 ticks a frame";
            return false;
        }
        usPerTick_ = 1e6 / ((fps == 29 ? 29.97 : double(fps)) * perFrame);
    } else if (division == 0) {
        message = "the MIDI file's time division is 0";
        return false;
    } else {
        // Until the first tempo event a quarter note lasts 500000 us; with 480 ticks in it, a tick
        // is about 1041.7 us.
        usPerTick_ = 500000.0 / quarterTicks_;
    }

    // The track chunks the header names; other chunks are skipped.
    heap_.reserve(tracks);
    size_t pos = 8 + size_t(headerLength);
    while (heap_.size() < tracks) {
        // 'pos' never passes the end of the data, because each chunk's length is tested below
        // before it is added; otherwise this subtraction would wrap.
        size_t left = data_.size() - pos;
        std::string track = "track " + std::to_string(heap_.size() + 1);
        if (left < 8) {
            message = left ? "the MIDI file ends inside the chunk header of " + track
                           : "the MIDI file ends after " + std::to_string(heap_.size()) + " of its " +
                                 std::to_string(tracks) + " tracks";
            return false;
        }
        uint32_t id = be(data_, pos, 4), length = be(data_, pos + 4, 4);
        if (length > left - 8) {
            message = (id == kTrackId ? track : "a chunk before " + track) + " (byte " + std::to_string(pos) +
                      "): its length of " + std::to_string(length) + " bytes runs past the end of the file";
            return false;
        }
        if (id == kTrackId) {
            Cursor c;
            c.pos = pos + 8;
            c.end = c.pos + length;
            c.track = uint32_t(heap_.size());
            // Walks the whole track now so that decodeNext can ignore the faults readDelta and
            // readEvent return.
            message = checkTrack(data_, c);
            if (!message.empty())
                return false;
            // Cursors in the heap stand just after a delta time, with tick already that of the
            // event to come; the heap order relies on it.
            readDelta(data_, c); // checked: the track holds at least its end-of-track event
            heap_.push_back(c);
        }
        pos += 8 + size_t(length);
    }
    // Standard heaps keep the largest element in front, so comparing with 'later' brings the
    // earliest event there.
    std::make_heap(heap_.begin(), heap_.end(), later);
    return true;
}

// Decodes events in time order until one to send; tempo changes apply on the way.
bool SmfReader::decodeNext()
{
    while (!heap_.empty()) {
        // Moves the earliest track's cursor to the back, where it can be advanced in place. It is
        // then pushed in again under its new tick, or dropped at its end-of-track event.
        std::pop_heap(heap_.begin(), heap_.end(), later);
        Cursor &c = heap_.back();
        uint64_t tick = c.tick;
        Decoded e;
        readEvent(data_, c, e); // checked when the file was opened
        if (e.kind == Kind::End) {
            heap_.pop_back();
        } else {
            readDelta(data_, c);
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
        // Skipped events leave lastTick_ alone, so their time is counted with the next message or
        // tempo event.
        if (e.kind != Kind::Message && e.kind != Kind::Tempo)
            continue;
        // The ticks gone by are converted at the old tempo before a tempo event here changes it;
        // swapping the steps would stretch or shrink the time already passed.
        us_ += double(tick - lastTick_) * usPerTick_;
        lastTick_ = tick;
        if (e.kind == Kind::Tempo) {
            // Under SMPTE time the length of a tick is fixed, so tempo events only move the time
            // on.
            if (!smpte_)
                usPerTick_ = double(e.tempo) / quarterTicks_;
            continue;
        }
        pendingBytes_.assign(e.head, e.head + e.headLength);
        pendingBytes_.insert(pendingBytes_.end(), data_.begin() + long(e.span), data_.begin() + long(e.span + e.spanLength));
        pendingMs_ = ms_of_us(us_);
        return true;
    }
    return false;
}

bool SmfReader::next_time(uint64_t &ms)
{
    // Repeated calls give the same event until take clears pending_. When all tracks have ended
    // the result is false and ms is not written.
    if (!pending_)
        pending_ = decodeNext();
    if (pending_)
        ms = pendingMs_;
    return pending_;
}

void SmfReader::take(Bytes &bytes)
{
    // Must follow a next_time that returned true; the bytes are those it decoded.
    bytes.assign(pendingBytes_.begin(), pendingBytes_.end());
    pending_ = false;
}

bool read_smf(const std::string &path, std::vector<Event> &events, std::string &message)
{
    events.clear();
    SmfReader reader;
    if (!reader.open(path, message))
        return false;
    uint64_t ms = 0;
    while (reader.next_time(ms)) {
        Event e{ms, {}};
        reader.take(e.bytes);
        events.push_back(std::move(e));
    }
    return true;
}

} // namespace probe

/*
 * Builds small MIDI files from the fixture's pieces, writes them to a temporary folder and checks
 * what the probe makes of them. read_smf gets one file per table row, and its events or its exact
 * error message are compared. ms_of_us is checked alone at the edges of its range. SmfReader is
 * opened and then drawn from with next_time and take in turn, with the shared allocation counter
 * on only around the calls being measured.
 */
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/temp_dir.h"
#include "tests/probe/smf_fixture.h"
#include "tests/support/alloc_counter.h"
#include "tools/probe-support/probe.h"
#include "tools/probe-support/smf.h"

namespace {

using probe::Bytes;
using probe::Event;
using namespace smf_fixture;

// A delta time of 0, then the end-of-track meta event FF 2F with a length of 0.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

Bytes withEnd(Bytes body)
{
    body.insert(body.end(), kEnd.begin(), kEnd.end());
    return body;
}

Bytes patched(Bytes file, size_t at, uint8_t value)
{
    file[at] = value;
    return file;
}

Bytes joined(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ProbeSmf, MalformedFilesAreRefusedNamingTheirFault)
{
    // The track body is 8 bytes, a note-on event and the end event, so good is 14 + 8 + 8 = 30
    // bytes. Byte 7, which the patched rows change, is the low byte of the header length. A second
    // track's chunk starts at byte 30 and its data at 38.
    const Bytes note = withEnd({0x00, 0x90, 60, 100});
    const Bytes good = smfFile(0, 1, {note});
    // message is compared whole, so the offsets in it matter. An overlong delta is reported at its
    // own first byte (22), other event faults at the byte after the one-byte delta (23), and a
    // missing end event where the track's data stops (22 + 4 = 26).
    struct Case {
        const char *what;
        Bytes file;
        const char *message;
    };
    // The track's data starts at byte 22 (14 of header, 8 of chunk header).
    const Case cases[] = {
        {"header past the end", patched(good, 7, 100), "the MIDI file's header (100 bytes) runs past the end of the file"},
        {"short header", patched(good, 7, 4), "not a Standard MIDI File (a header of 4 bytes)"},
        {"no header", Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 0}, "not a Standard MIDI File"},
        {"format 2", smfFile(2, 1, {note}), "only MIDI files of format 0 or 1 are played"},
        {"no tracks", smfFile(0, 0, {}), "the MIDI file has no tracks"},
        {"division 0", smfFile(0, 1, {note}, 0), "the MIDI file's time division is 0"},
        {"SMPTE 23 frames", smfFile(0, 1, {note}, 0xE928), "the MIDI file's SMPTE time division names 23 frames a second"},
        {"SMPTE 0 ticks", smfFile(0, 1, {note}, 0xE700), "the MIDI file's SMPTE time division has 0 ticks a frame"},
        {"fewer tracks", smfFile(1, 2, {note}), "the MIDI file ends after 1 of its 2 tracks"},
        {"cut chunk header", joined(smfFile(1, 2, {note}), {'M', 'T', 'r'}),
         "the MIDI file ends inside the chunk header of track 2"},
        {"track length past the end", Bytes(good.begin(), good.end() - 1),
         "track 1 (byte 14): its length of 8 bytes runs past the end of the file"},
        {"5-byte delta", smfFile(0, 1, {withEnd({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100})}),
         "track 1, byte 22: a delta time longer than four bytes"},
        {"running status without a status", smfFile(0, 1, {withEnd({0x00, 60, 100})}),
         "track 1, byte 23: a data byte without a status"},
        {"5-byte meta length", smfFile(0, 1, {withEnd({0x00, 0xFF, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00})}),
         "track 1, byte 23: a meta event length longer than four bytes"},
        {"meta past the track", smfFile(0, 1, {{0x00, 0xFF, 0x01, 0x10, 'a'}}),
         "track 1, byte 23: a meta event runs past the end of the track"},
        {"5-byte exclusive length", smfFile(0, 1, {withEnd({0x00, 0xF0, 0x81, 0x80, 0x80, 0x80, 0x00})}),
         "track 1, byte 23: a system exclusive length longer than four bytes"},
        {"exclusive past the track", smfFile(0, 1, {{0x00, 0xF0, 0x10, 0x41, 0xF7}}),
         "track 1, byte 23: a system exclusive runs past the end of the track"},
        {"tempo 0", smfFile(0, 1, {withEnd({0x00, 0xFF, 0x51, 0x03, 0, 0, 0})}),
         "track 1, byte 23: a tempo of 0 microseconds a quarter note"},
        {"tempo of 2 bytes", smfFile(0, 1, {withEnd({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})}),
         "track 1, byte 23: a tempo event whose length is not 3"},
        {"system common status", smfFile(0, 1, {withEnd({0x00, 0xF2, 0x30, 0x40})}),
         "track 1, byte 23: a system status byte other than F0, F7 or FF"},
        {"status as data", smfFile(0, 1, {withEnd({0x00, 0x90, 60, 0x90})}),
         "track 1, byte 23: a status byte where a data byte belongs"},
        {"cut event", smfFile(0, 1, {{0x00, 0x90, 60}}), "track 1, byte 23: the track ends inside an event"},
        {"no end of track", smfFile(0, 1, {{0x00, 0x90, 60, 100}}),
         "track 1, byte 26: the track has no end-of-track event"},
        {"fault in the second track", smfFile(1, 2, {note, withEnd({0x00, 60, 100})}),
         "track 2, byte 39: a data byte without a status"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        std::vector<Event> events;
        std::string message;
        EXPECT_FALSE(probe::read_smf(writeFile(dir, "bad.mid", c.file), events, message)) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        // A fault found late counts too: in the last row track 1 is well formed, and still no
        // event may be handed back.
        EXPECT_TRUE(events.empty()) << c.what;
    }
}

TEST(ProbeSmf, SmpteTimeForeignChunksAndRunningStatusAcrossMetaEvents)
{
    struct Case {
        const char *what;
        Bytes file;
        std::vector<Event> expected;
    };
    // 25 frames of 40 ticks: a tick is a millisecond, whatever the tempo says.
    Bytes smpte = withEnd({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x81, 0x7A, 0x90, 60, 100});
    // A chunk of another kind before the track does not count as one of the header's tracks.
    Bytes foreign = smfFile(0, 1, {});
    // The header announces one track, so the reader has to step over XFIH by its length and take
    // the MTrk after it as that track.
    Bytes chunks = joined(chunk("XFIH", {1, 2, 3}), chunk("MTrk", withEnd({0x00, 0xC0, 5})));
    foreign.insert(foreign.end(), chunks.begin(), chunks.end());
    // In division E728 the high byte is -25 as a signed byte and 28h is 40 ticks, giving 1000
    // ticks a second; the delta 81 7A is 128 + 122 = 250 ticks, hence 250 ms. In the last row 60h
    // is 96 ticks, one quarter note at division 96, which lasts 500 ms when no tempo is set.
    const Case cases[] = {
        {"SMPTE", smfFile(0, 1, {smpte}, 0xE728), {{250, {0x90, 60, 100}}}},
        {"foreign chunk", foreign, {{0, {0xC0, 5}}}},
        {"running status across a meta event",
         smfFile(0, 1, {withEnd({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x01, 'a', 0x60, 62, 100})}),
         {{0, {0x90, 60, 100}}, {500, {0x90, 62, 100}}}},
    };
    TempDir dir;
    for (const Case &c : cases) {
        std::vector<Event> events;
        std::string message;
        ASSERT_TRUE(probe::read_smf(writeFile(dir, "good.mid", c.file), events, message)) << c.what << ": " << message;
        ASSERT_EQ(events.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].ms, c.expected[i].ms) << c.what;
            EXPECT_EQ(events[i].bytes, c.expected[i].bytes) << c.what;
        }
    }
}

TEST(ProbeSmf, EventTimesPastTheLargestMillisecondSaturate)
{
    struct Case {
        double us;
        uint64_t ms;
    };
    // Fractions are dropped, so 1999 us is 1 ms. 2^63 ms is too large for a signed 64-bit integer
    // but fits an unsigned one; 2^64 fits neither, and converting such a double directly is
    // undefined in C++.
    const Case cases[] = {
        {0, 0},
        {1999.0, 1},
        {9223372036854775808e3, 9223372036854775808ull}, // 2^63 ms
        {18446744073709551616e3, UINT64_MAX},            // 2^64 ms
        {1e300, UINT64_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(probe::ms_of_us(c.us), c.ms) << c.us;
}

// A file of a million running-status program changes at one time (as a fuzzer makes them, but
// smaller): opening it allocates no more than opening a file of one, and drawing its events
// allocates nothing, so memory stays the file's own size whatever the events.
TEST(ProbeSmf, AFileIsReadAsItPlaysInMemoryThatDoesNotGrowWithItsEvents)
{
    // The first event carries the status C0; each later one is two bytes, a zero delta and a
    // program number masked below 128 so that it cannot be read as a status.
    auto programChanges = [](size_t count) {
        Bytes body = {0x00, 0xC0, 0x00};
        body.reserve(2 * count + 8);
        for (size_t i = 1; i < count; ++i)
            body.insert(body.end(), {0x00, uint8_t(i & 0x7F)});
        return smfFile(0, 1, {withEnd(body)});
    };
    constexpr size_t kCount = 1000000;
    TempDir dir;
    std::string small = writeFile(dir, "small.mid", programChanges(1));
    std::string large = writeFile(dir, "large.mid", programChanges(kCount));

    // message is built before counting starts and checked after it stops, so only open is
    // measured. Each call resets the counter, so the order in which EXPECT_EQ evaluates its two
    // calls does not matter.
    auto allocationsOfOpen = [](const std::string &path, probe::SmfReader &reader) {
        std::string message;
        alloc_counter::allocations.store(0);
        alloc_counter::counting.store(true);
        bool opened = reader.open(path, message);
        alloc_counter::counting.store(false);
        EXPECT_TRUE(opened) << message;
        return alloc_counter::allocations.load();
    };
    probe::SmfReader one, many;
    EXPECT_EQ(allocationsOfOpen(large, many), allocationsOfOpen(small, one));

    uint64_t ms = 0;
    Bytes bytes;
    // The first event is taken uncounted, so that bytes can get its buffer here; drawn therefore
    // starts at 1.
    ASSERT_TRUE(many.next_time(ms));
    many.take(bytes);
    size_t drawn = 1;
    alloc_counter::allocations.store(0);
    alloc_counter::counting.store(true);
    while (many.next_time(ms)) {
        many.take(bytes);
        ++drawn;
    }
    alloc_counter::counting.store(false);
    EXPECT_EQ(alloc_counter::allocations.load(), 0u);
    EXPECT_EQ(drawn, kCount);
    // The last change is number 999999, whose low seven bits are 63, and it must come back with
    // the status the file left out.
    EXPECT_EQ(bytes, (Bytes{0xC0, uint8_t((kCount - 1) & 0x7F)}));
}

} // namespace

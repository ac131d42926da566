/*
 * Checks the probe's helpers on small inputs whose results can be worked out by hand: the event
 * text parser, the MIDI file reader, the WAV reader and writer, and the frequency and level
 * analysis. Both event sources yield the same form, a time in milliseconds with the bytes of one
 * message, in time order. Refused input must give false and a message that is not empty. Audio is
 * interleaved stereo throughout, so a frame is two samples.
 */
#include <cmath>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/host/temp_dir.h"
#include "tests/probe/smf_fixture.h"
#include "tools/probe-support/analysis.h"
#include "tools/probe-support/probe.h"

namespace {

using probe::Bytes;
using probe::Event;
using namespace smf_fixture;

TEST(ProbeEvents, TimesAndBytesAreSplitIntoMessagesInTimeOrder)
{
    struct Case {
        const char *text;
        std::vector<Event> expected;
    };
    // The second row combines stray spaces, lower-case hex, a closing semicolon and times out of
    // order, and must give the same events as the first.
    const Case cases[] = {
        {"0:90 3C 64;500:80 3C 00", {{0, {0x90, 0x3C, 0x64}}, {500, {0x80, 0x3C, 0x00}}}},
        {" 500 : 80 3c 00 ; 0:90 3C 64 ;", {{0, {0x90, 0x3C, 0x64}}, {500, {0x80, 0x3C, 0x00}}}},
        // Running status stays with its message; a status byte starts the next one.
        {"10:90 3C 64 3E 64 B0 07 7F", {{10, {0x90, 0x3C, 0x64, 0x3E, 0x64}}, {10, {0xB0, 0x07, 0x7F}}}},
        {"0:F0 41 10 42 F7 F8 C0 05", {{0, {0xF0, 0x41, 0x10, 0x42, 0xF7}}, {0, {0xF8}}, {0, {0xC0, 0x05}}}},
        // A status byte inside an exclusive ends it.
        {"0:F0 41 90 3C 64", {{0, {0xF0, 0x41}}, {0, {0x90, 0x3C, 0x64}}}},
        // Equal times keep their written order.
        {"5:C0 01;5:C0 02", {{5, {0xC0, 0x01}}, {5, {0xC0, 0x02}}}},
    };
    for (const Case &c : cases) {
        std::vector<Event> events;
        std::string message;
        ASSERT_TRUE(probe::parse_events(c.text, events, message)) << c.text << ": " << message;
        // Fatal on purpose: the loop below indexes c.expected by the number of events parsed.
        ASSERT_EQ(events.size(), c.expected.size()) << c.text;
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].ms, c.expected[i].ms) << c.text;
            EXPECT_EQ(events[i].bytes, c.expected[i].bytes) << c.text;
        }
    }
}

TEST(ProbeEvents, MalformedTextIsRefusedWithAMessage)
{
    // In order: a time that is no number, a byte that is not hex, data with no status before it, a
    // missing colon, no bytes at all, a negative time and a byte of three digits.
    for (const char *text : {"x:90 3C 64", "10:ZZ", "10:3C 64", "10 90 3C", "10:", "-5:90 3C 64", "10:123"}) {
        std::vector<Event> events;
        std::string message;
        EXPECT_FALSE(probe::parse_events(text, events, message)) << text;
        EXPECT_FALSE(message.empty()) << text;
    }
}

TEST(ProbeSmf, TracksMergeWithTempoRunningStatusAndExclusives)
{
    TempDir dir;
    // Track 0: 250,000 us a quarter note from tick 0, then 1,000,000 us from tick 192.
    Bytes tempo;
    putVlq(tempo, 0);
    // The tempo is three bytes, high byte first: 03D090h = 250,000 and, below, 0F4240h = 1,000,000
    // microseconds.
    tempo.insert(tempo.end(), {0xFF, 0x51, 3, 0x03, 0xD0, 0x90});
    putVlq(tempo, 192);
    tempo.insert(tempo.end(), {0xFF, 0x51, 3, 0x0F, 0x42, 0x40});
    putVlq(tempo, 0);
    tempo.insert(tempo.end(), {0xFF, 0x2F, 0});
    // Track 1: a note at tick 96 (250 ms), a running-status note at 192 (500 ms), an exclusive
    // at 288 (500 + 1000 ms).
    Bytes notes;
    putVlq(notes, 96);
    notes.insert(notes.end(), {0x90, 60, 100});
    putVlq(notes, 96);
    // No status byte here: the reader has to repeat 90h from the note before, and the expected
    // event holds it written out.
    notes.insert(notes.end(), {62, 100});
    putVlq(notes, 96);
    // The 3 is the count of bytes that follow, F7h included. It belongs to the file format, so the
    // expected message goes from F0h straight to 41h.
    notes.insert(notes.end(), {0xF0, 3, 0x41, 0x10, 0xF7});
    putVlq(notes, 0);
    notes.insert(notes.end(), {0xFF, 0x2F, 0});
    std::string path = writeFile(dir, "a.mid", smfFile(1, 2, {tempo, notes}));

    std::vector<Event> events;
    std::string message;
    ASSERT_TRUE(probe::read_smf(path, events, message)) << message;
    // The tempo and end-of-track entries steer the reading but are not events, so three remain.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].ms, 250u);
    EXPECT_EQ(events[0].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(events[1].ms, 500u);
    EXPECT_EQ(events[1].bytes, (Bytes{0x90, 62, 100}));
    // 96 ticks make a quarter note, so ticks 192 to 288 last 1,000 ms at the second tempo. Missing
    // the change in the other track would give 750.
    EXPECT_EQ(events[2].ms, 1500u);
    EXPECT_EQ(events[2].bytes, (Bytes{0xF0, 0x41, 0x10, 0xF7}));
}

TEST(ProbeSmf, UnplayableFilesAreRefused)
{
    TempDir dir;
    Bytes note;
    putVlq(note, 0);
    note.insert(note.end(), {0x90, 60, 100});
    Bytes good = smfFile(0, 1, {note});
    Bytes cut(good.begin(), good.end() - 2);
    cut[cut.size() - 10] = 0; // keep the header, shorten what the track holds
    Bytes format2 = smfFile(2, 1, {note});
    Bytes noStatus;
    putVlq(noStatus, 0);
    // Data bytes at the very start of a track have no earlier status to repeat.
    noStatus.insert(noStatus.end(), {60, 100});
    // The files are one that ends inside its header, one of format 2, one without a status byte
    // and one with its last byte missing.
    for (const Bytes &bytes : {Bytes{'M', 'T'}, format2, smfFile(0, 1, {noStatus}), Bytes(good.begin(), good.end() - 1)}) {
        std::vector<Event> events;
        std::string message;
        EXPECT_FALSE(probe::read_smf(writeFile(dir, "b.mid", bytes), events, message));
        EXPECT_FALSE(message.empty());
    }
}

TEST(ProbeWav, RoundTripAndMonoFilesReadAsStereo)
{
    TempDir dir;
    // Holds both ends of the 16-bit range, which a conversion through a scaled value could clip or
    // round.
    std::vector<int16_t> audio = {0, 1, -1, 32767, -32768, 1234};
    std::string message;
    ASSERT_TRUE(probe::write_wav(dir.path("a.wav"), audio, message)) << message;
    std::vector<int16_t> back;
    uint32_t rate = 0;
    ASSERT_TRUE(probe::read_wav(dir.path("a.wav"), back, rate, message)) << message;
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(back, audio);

    // A mono 22,050 Hz file with an odd-sized chunk before its data.
    Bytes mono = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T', 3, 0, 0, 0, 'x', 'y', 'z', 0,
                  'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0,
                  'd', 'a', 't', 'a', 4, 0, 0, 0, 0x01, 0x00, 0xFF, 0xFF};
    // The LIST chunk has 3 bytes and one of padding, since RIFF chunks start at even offsets; a
    // reader that skips just 3 misses the next header. The rate is 5622h = 22,050, low byte first.
    ASSERT_TRUE(probe::read_wav(writeFile(dir, "m.wav", mono), back, rate, message)) << message;
    EXPECT_EQ(rate, 22050u);
    // Each mono sample, 1 and then -1, is repeated for left and right.
    EXPECT_EQ(back, (std::vector<int16_t>{1, 1, -1, -1}));
}

// Gives 'frames' stereo frames at 48 kHz. phaseRight, in radians, shifts the right channel only.
std::vector<int16_t> sine(double hz, double amplitude, size_t frames, double phaseRight = 0)
{
    std::vector<int16_t> a;
    for (size_t i = 0; i < frames; ++i) {
        double t = double(i) / 48000.0;
        a.push_back(int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * t))));
        a.push_back(int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * t + phaseRight))));
    }
    return a;
}

TEST(ProbeAnalysis, StrongestFrequencyIsInterpolatedBetweenBins)
{
    for (double hz : {250.0, 440.0, 441.89, 500.0, 840.9, 1000.0, 5000.3}) {
        std::vector<int16_t> a = sine(hz, 8000, 16800);
        // 16,800 frames give a plain transform bins about 2.86 Hz apart, so 440 and 441.89 Hz lie
        // within one step; an error of 0.02 Hz needs interpolation.
        EXPECT_NEAR(probe::strongest_frequency(a, 48000, 0, 16800), hz, 0.02) << hz;
    }
    // A weaker second tone does not move the peak; silence has none.
    std::vector<int16_t> a = sine(500, 8000, 9600), b = sine(1500, 2000, 9600);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = int16_t(a[i] + b[i]);
    // The sum peaks at no more than 8000 + 2000 = 10,000, so it does not overflow 16 bits and add
    // tones of its own.
    EXPECT_NEAR(probe::strongest_frequency(a, 48000, 0, 9600), 500.0, 0.05);
    EXPECT_EQ(probe::strongest_frequency(std::vector<int16_t>(2000, 0), 48000, 0, 1000), 0.0);
}

TEST(ProbeAnalysis, LevelsOverBothChannels)
{
    // The frames are (0, 0), (0, -300) and (100, 0). The peak is a magnitude, first_nonzero counts
    // frames and not samples, and the rms is taken over all six samples, about 129.1.
    probe::Levels l = probe::measure({0, 0, 0, -300, 100, 0});
    EXPECT_EQ(l.peak, 300);
    EXPECT_EQ(l.first_nonzero, 1);
    EXPECT_NEAR(l.rms, std::sqrt((300.0 * 300 + 100.0 * 100) / 6), 1e-9);
    // Silence gives -1, because 0 would mean that sound begins in the first frame.
    EXPECT_EQ(probe::measure({0, 0}).first_nonzero, -1);
}

} // namespace

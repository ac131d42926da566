// The MIDI ring: entries of every length, wrap-around anywhere, full and oversized messages.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "host/synth/midi_ring.h"

namespace {

using synth::MidiRing;

// Neighbouring bytes differ by 7 modulo 256, so a lost or shifted byte shows up in the comparison:
// seed 1 gives 1, 8, 15.
std::vector<uint8_t> message(int32_t length, uint8_t seed)
{
    std::vector<uint8_t> m(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i)
        m[size_t(i)] = uint8_t(seed + i * 7);
    return m;
}

TEST(MidiRing, LengthsFromOneToTheLargestComeBackWhole)
{
    auto ring = std::make_unique<MidiRing>();
    auto out = std::make_unique<uint8_t[]>(MidiRing::kSize);
    // 255 to 257 cross the point where the length needs its second byte, and 65,534 is the largest
    // message. All share one ring, so later entries start at shifted offsets.
    for (int32_t length : {1, 2, 3, 255, 256, 257, 4096, 65533, 65534}) {
        std::vector<uint8_t> m = message(length, uint8_t(length));
        ASSERT_TRUE(ring->write(m.data(), length)) << length;
        ASSERT_EQ(ring->read(out.get()), length);
        EXPECT_TRUE(std::equal(m.begin(), m.end(), out.get())) << length;
        // 0 means that no entry is left, so each message must come back as exactly one entry.
        EXPECT_EQ(ring->read(out.get()), 0);
    }
}

TEST(MidiRing, RefusesEmptyOversizedAndWhatDoesNotFit)
{
    auto ring = std::make_unique<MidiRing>();
    // One byte too many: 65,535 and the two length bytes would need 65,537.
    std::vector<uint8_t> big = message(65535, 1);
    EXPECT_FALSE(ring->write(big.data(), 65535));
    EXPECT_FALSE(ring->write(big.data(), 0));
    EXPECT_FALSE(ring->write(big.data(), -1));
    EXPECT_TRUE(ring->empty());

    // 65,534 bytes and their length fill the ring exactly: nothing more fits.
    ASSERT_TRUE(ring->write(big.data(), 65534));
    EXPECT_EQ(ring->freeSpace(), 0u);
    EXPECT_FALSE(ring->write(big.data(), 1));
    auto out = std::make_unique<uint8_t[]>(MidiRing::kSize);
    EXPECT_EQ(ring->read(out.get()), 65534);
    // Reading the entry gives its space back.
    EXPECT_TRUE(ring->write(big.data(), 1));
}

TEST(MidiRing, EntriesWrapAtEveryOffsetIncludingBetweenTheLengthBytes)
{
    auto ring = std::make_unique<MidiRing>();
    auto out = std::make_unique<uint8_t[]>(MidiRing::kSize);
    // Move the indices to just before the end so the next entries straddle it: first the
    // two length bytes split, then the data.
    for (uint32_t lead : {65535u, 65534u, 65533u, 65530u}) {
        ring = std::make_unique<MidiRing>();
        // The pad and its two length bytes take up exactly 'lead' bytes. At 65,535 the next length
        // is split across the end; at 65,534 it ends there and the data starts at 0; at 65,533 one
        // data byte comes before the wrap. At 65,530 the 3-byte message stops one short of the
        // end, so the length of the 300-byte one is split.
        std::vector<uint8_t> pad = message(int32_t(lead - 2), 9);
        ASSERT_TRUE(ring->write(pad.data(), int32_t(pad.size())));
        ASSERT_EQ(ring->read(out.get()), int32_t(pad.size()));
        for (int32_t length : {3, 300, 1}) {
            std::vector<uint8_t> m = message(length, uint8_t(lead));
            ASSERT_TRUE(ring->write(m.data(), length));
            ASSERT_EQ(ring->read(out.get()), length) << lead;
            EXPECT_TRUE(std::equal(m.begin(), m.end(), out.get())) << lead << " " << length;
        }
    }
}

TEST(MidiRing, ManyEntriesInOrderAcrossSeveralWraps)
{
    auto ring = std::make_unique<MidiRing>();
    auto out = std::make_unique<uint8_t[]>(MidiRing::kSize);
    uint32_t sent = 0, got = 0;
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 40; ++i) {
            // Length and content follow from the running number alone, so the reader can rebuild
            // each message from 'got': number 1 has 38 bytes, number 100 has 701.
            int32_t length = 1 + (sent * 37) % 3000;
            std::vector<uint8_t> m = message(length, uint8_t(sent));
            // A full ring ends the burst without raising 'sent', so the same message is tried
            // again next round, after the drain.
            if (!ring->write(m.data(), length))
                break;
            ++sent;
        }
        for (int32_t n; (n = ring->read(out.get())) > 0; ++got) {
            std::vector<uint8_t> m = message(1 + int32_t((got * 37) % 3000), uint8_t(got));
            ASSERT_EQ(n, int32_t(m.size()));
            ASSERT_TRUE(std::equal(m.begin(), m.end(), out.get()));
        }
    }
    EXPECT_EQ(got, sent);
    // Proves that the ring really went round: 600 messages of about 1,500 bytes pass its end more
    // than ten times.
    EXPECT_GT(sent, 600u);
}

} // namespace

// The snapshot triple buffer and exchange, driven from one thread the way the two sides take
// turns.
#include <gtest/gtest.h>

#include "modules/common/triple_buffer.h"

namespace {

TEST(TripleBuffer, TheConsumerTakesTheNewestPublishedSlotOnly)
{
    modules::TripleBuffer<int> b;
    EXPECT_FALSE(b.take()); // nothing published yet
    b.back() = 1;
    b.publish();
    b.back() = 2;
    b.publish(); // replaces the unread 1
    ASSERT_TRUE(b.take());
    EXPECT_EQ(b.front(), 2);
    EXPECT_FALSE(b.take()); // nothing new: the same slot stays
    EXPECT_EQ(b.front(), 2);
    // The producer never writes the consumer's slot.
    for (int v = 3; v < 10; ++v) {
        b.back() = v;
        EXPECT_NE(&b.back(), &b.front());
        b.publish();
        ASSERT_TRUE(b.take());
        EXPECT_EQ(b.front(), v);
    }
}

TEST(SnapshotExchange, PublishesOnlyWhenAskedAndKeepsTheLastSnapshot)
{
    modules::SnapshotExchange<int> x;
    EXPECT_FALSE(x.asked());
    EXPECT_FALSE(x.published());
    x.ask();
    ASSERT_TRUE(x.asked());
    EXPECT_FALSE(x.asked()); // one request, one snapshot
    x.back() = 7;
    x.publish();
    EXPECT_TRUE(x.published());
    EXPECT_EQ(x.take(), 7);
    EXPECT_EQ(x.take(), 7);
    x.restart();
    EXPECT_FALSE(x.published());
}

} // namespace

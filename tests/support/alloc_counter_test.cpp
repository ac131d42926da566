/*
 * Checks that the counter stays still while counting is off and rises by one for a plain, an
 * array, an over-aligned and a nothrow new while it is on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tests/support/alloc_counter.h"

namespace {

struct alignas(64) Wide {
    char bytes[64];
};

// The pointers escape here, so that the compiler cannot leave out an allocation nothing reads.
void *volatile sink;
void keep(const void *p) { sink = const_cast<void *>(p); }

TEST(AllocCounter, CountsEveryFormOnlyWhileCounting)
{
    alloc_counter::allocations = 0;
    auto before = std::make_unique<int>(1);
    EXPECT_EQ(alloc_counter::allocations.load(), 0u);

    alloc_counter::counting = true;
    auto one = std::make_unique<int>(2);
    auto array = std::make_unique<int[]>(10);
    auto wide = std::make_unique<Wide>();
    int *quiet = new (std::nothrow) int(3);
    keep(one.get());
    keep(array.get());
    keep(wide.get());
    keep(quiet);
    // Counting stops before the checks, so that whatever gtest allocates for them stays out of the
    // total.
    alloc_counter::counting = false;
    EXPECT_EQ(alloc_counter::allocations.load(), 4u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 64, 0u);
    delete quiet;
}

} // namespace

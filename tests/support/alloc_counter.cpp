/*
 * Replaces the global operator new and delete with forms built on malloc and aligned_alloc that
 * count allocations while a flag is set. The forms of new all pass through counted(), and the
 * throwing ones then through orThrow(), which turns null into bad_alloc. The forms of delete all
 * end in free(), which takes memory from either allocator.
 */
#include "tests/support/alloc_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace alloc_counter {

std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

namespace {

void *counted(size_t n, size_t align)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which orThrow() would report as out of memory, so an empty
    // request becomes one byte.
    if (n == 0)
        n = 1;
    if (align <= alignof(std::max_align_t))
        return std::malloc(n);
    // aligned_alloc is given a multiple of the alignment: 65 bytes at 64 become (65 + 63) / 64 *
    // 64 = 128.
    return std::aligned_alloc(align, (n + align - 1) / align * align);
}

void *orThrow(void *p)
{
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

} // namespace alloc_counter

using alloc_counter::counted;
using alloc_counter::orThrow;

// GCC pairs an inlined new-expression with the free below and warns; the pair is ours.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t n) { return orThrow(counted(n, 0)); }
void *operator new[](size_t n) { return orThrow(counted(n, 0)); }
void *operator new(size_t n, std::align_val_t a) { return orThrow(counted(n, size_t(a))); }
void *operator new[](size_t n, std::align_val_t a) { return orThrow(counted(n, size_t(a))); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return counted(n, 0); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return counted(n, 0); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }

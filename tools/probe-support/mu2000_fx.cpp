// module-probe mu2000 fx-sweep --types LIST [--seed N] [--quick]: every MU2000 effect flow of
// the list over its algorithm codes, rows and parameter values on random synthetic records.
// The program's allocations are counted here, so that the sweep can demand none from the
// effects' configure and process.
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "modules/mu2000/effects/testkit/fx_sweep.h"
#include "tools/options.h"
#include "tools/probe-support/probe.h"

namespace {

// Initialised before any constructor of a global object can allocate. Relaxed order is enough, as
// only the count itself is shared between threads.
std::atomic<uint64_t> allocation_count{0};

void *counted(size_t size)
{
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would take for a failure, so an empty request
    // asks for one byte.
    return std::malloc(size ? size : 1);
}

void *counted_aligned(size_t size, std::align_val_t align)
{
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    const size_t a = static_cast<size_t>(align);
    // The size is rounded up to a multiple of the alignment: 100 bytes at 64 become (100 + 63) /
    // 64 * 64 = 128.
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

} // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t size)
{
    if (void *p = counted(size))
        return p;
    throw std::bad_alloc();
}
// Goes through the single-object form, so an array request is counted once and throws in the same
// way.
void *operator new[](size_t size) { return operator new(size); }
// Returns null on failure instead of throwing, but is counted like the others.
void *operator new(size_t size, const std::nothrow_t &) noexcept { return counted(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return counted(size); }
void *operator new(size_t size, std::align_val_t align)
{
    if (void *p = counted_aligned(size, align))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
// Memory from malloc and aligned_alloc alike goes back through free, so all the delete forms are
// the same. Releases are not counted.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace probe {

// Allocations made by this program so far.
uint64_t mu2000_allocations() { return allocation_count.load(std::memory_order_relaxed); }

int mu2000_fx_command(const std::vector<std::string> &arguments)
{
    using namespace zez2000::fx_kit;
    std::string types = "all";
    sweep_options options;
    // The sweep gets the counter as a function, so it can read the count at any moment during a
    // run.
    options.allocations = &mu2000_allocations;
    tools::Options args("module-probe", usage_text(), arguments);
    // The option is read as a signed number from 0 to LLONG_MAX, so the cast back to unsigned
    // keeps its value; without --seed the options' own default goes through.
    long long seed = (long long)options.seed;
    while (args.next()) {
        if (args.flag("--quick")) {
            options.values_per_param = 6;
            options.rows = 2;
        } else if (!args.value("--types", types) && !args.number("--seed", 0LL, LLONG_MAX, seed)) {
            args.unknown();
        }
    }
    options.seed = uint64_t(seed);
    std::vector<const sweep_flow *> flows;
    std::string message;
    // The type list is parsed only when the options were read without error, so the first error is
    // the one reported. A bad list ends as a usage error before any flow runs.
    if (!args.failed() && !parse_sweep_types(types, flows, message))
        args.fail("--types: " + message);
    if (args.failed())
        return args.usageError();
    size_t failed = 0;
    for (const sweep_flow *flow : flows) {
        const sweep_report r = run_sweep(*flow, options);
        std::printf("fx-sweep %s: configurations=%llu samples=%llu %s\n", flow->name,
                    static_cast<unsigned long long>(r.configurations), static_cast<unsigned long long>(r.samples),
                    r.failures.empty() ? "ok" : "FAIL");
        for (const std::string &f : r.failures)
            std::printf("  %s\n", f.c_str());
        // Adds 1 for a flow with failures, however many it has: three failures in one flow still
        // count as one failed flow.
        failed += !r.failures.empty();
    }
    std::printf("fx-sweep: %zu flows, %zu failed\n", flows.size(), failed);
    return failed ? 1 : 0;
}

} // namespace probe

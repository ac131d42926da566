// Effect interface, wrappers, factories and banks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "modules/mu2000/effects/framework/kernel_builds.h"
#include "modules/mu2000/effects/native_fx.h"

// The replaced allocator hands out malloc'ed blocks.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Sizes of the allocations made while 'recording' is set.
bool recording = false;
// Null except while allocations_of runs, when it points to that function's local vector.
std::vector<size_t> *recorded = nullptr;

} // namespace

// Replaces the global allocator for the whole test program, so the test library's own allocations
// pass through here too and are merely not logged while recording is false.
void *operator new(size_t size)
{
    if (recording && recorded) {
        // Growing the log may itself allocate and come back into this operator. With the flag
        // down, that inner request is served without being logged and without recursing further.
        recording = false;
        recorded->push_back(size);
        recording = true;
    }
    // malloc(0) may return null, which would be mistaken for exhaustion, so an empty request asks
    // for one byte. The logged size is still the requested 0.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Array requests go through the scalar form, so buffers made with new[] are logged as well.
void *operator new[](size_t size) { return operator new(size); }
// All four forms end in free, matching the malloc above. The sized forms ignore the size, which
// malloc blocks do not need.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace zez2000::native_fx {
namespace {

// Runs one factory call with the log open and returns the requested byte sizes in call order. The
// object is handed out through 'out', so it is still alive when the caller inspects it.
std::vector<size_t> allocations_of(effect_owner (*make)(int32_t), int32_t index, effect_owner &out)
{
    std::vector<size_t> sizes;
    recorded = &sizes;
    recording = true;
    out = make(index);
    recording = false;
    // The vector is about to leave this function, so the global pointer must not keep referring to
    // it.
    recorded = nullptr;
    return sizes;
}

TEST(EffectFactories, EmptyEntriesAndMemorySizes)
{
    // Delay memories in 32-bit entries, in declaration order, per internal type.
    const std::vector<std::vector<size_t>> memories = {
        {131072, 65536},
        {65536, 65536},
        {},
        {65536, 1024, 1024, 1024, 1024, 256, 256},
        {},
        {},
        {16384, 8192, 8192, 8192, 8192, 2048, 2048, 2048, 2048, 2048, 2048},
        {32768, 32768},
        {},
        {8192, 8192},
        {},
        {},
        {},
        {131072},
        {131072},
        {131072},
        {},
        {8192, 8192},
        {4096, 4096},
        {4098},
        {8192, 8192},
        {},
        {4096, 4096},
        {},
        {},
        {},
        {8192, 8192},
        {65536, 65536},
        {},
        {},
        {65536},
        {128, 128, 128}};
    for (int32_t j = 0; j < 32; ++j) {
        effect_owner flow;
        const std::vector<size_t> sizes = allocations_of(make_effect_flow, j, flow);
        // These two indices have no effect: the factory gives null and must not allocate anything
        // on the way. Their empty rows in the table only keep the later rows at the right index.
        if (j == 8 || j == 12) {
            EXPECT_EQ(flow, nullptr) << j;
            EXPECT_TRUE(sizes.empty()) << j;
            continue;
        }
        ASSERT_NE(flow, nullptr) << j;
        ASSERT_GE(sizes.size(), 1u) << j;
        std::vector<size_t> expected;
        for (size_t entries : memories[j])
            expected.push_back(entries * 4);
        // The first allocation is taken as the effect object itself and left out, because its size
        // depends on the class layout. The rest must match in number, order and bytes: type 0
        // expects 131072 * 4 = 524288, then 65536 * 4 = 262144.
        EXPECT_EQ(std::vector<size_t>(sizes.begin() + 1, sizes.end()), expected) << "type " << j;
    }
    const std::vector<std::vector<size_t>> system = {{16384, 16384}, {}, {8192, 8192}, {4096, 4096}};
    for (int32_t j = 0; j < 4; ++j) {
        effect_owner flow;
        const std::vector<size_t> sizes = allocations_of(make_system_flow, j, flow);
        ASSERT_NE(flow, nullptr);
        std::vector<size_t> expected;
        for (size_t entries : system[j])
            expected.push_back(entries * 4);
        EXPECT_EQ(std::vector<size_t>(sizes.begin() + 1, sizes.end()), expected) << "kind " << j;
    }
    for (int32_t j : {-1, 32, 33, 1000})
        EXPECT_EQ(make_effect_flow(j), nullptr) << j;
    // 4 and 31 are valid effect types but lie past the four system kinds, so the two factories
    // must check different ranges.
    for (int32_t j : {-1, 4, 31})
        EXPECT_EQ(make_system_flow(j), nullptr) << j;
}

TEST(EffectBanks, HoldEveryInstanceOnce)
{
    effect_banks banks;
    create_effect_banks(banks);
    int count = 0;
    for (const effect_bank *bank :
         {&banks.system, &banks.insertion1, &banks.variation, &banks.insertion2, &banks.insertion3, &banks.insertion4})
        for (const effect_owner &e : *bank)
            count += e != nullptr;
    // 4 system kinds, plus five banks with 30 effects each (32 entries less the empty 8 and 12): 4
    // + 5 * 30 = 154.
    EXPECT_EQ(count, 154);
    for (int j = 4; j < 32; ++j)
        EXPECT_EQ(banks.system[j], nullptr);
    for (const effect_bank *bank : {&banks.insertion1, &banks.variation, &banks.insertion4}) {
        EXPECT_EQ((*bank)[8], nullptr);
        EXPECT_EQ((*bank)[12], nullptr);
    }
    // Banks must not share an object, since each instance keeps its own delay memory and state.
    EXPECT_NE(banks.variation[0].get(), banks.insertion1[0].get());
    destroy_effect_banks(banks);
    for (const effect_owner &e : banks.insertion2)
        EXPECT_EQ(e, nullptr);
}

// Notes its tag in a shared log when destroyed.
struct probe_flow final : effect_flow {
    probe_flow(std::vector<int> &log, int tag) : log(log), tag(tag) {}
    ~probe_flow() override { log.push_back(tag); }
    void process(const float *, const float *, const float *const[6], const float *, float *, float *, int32_t) override
    {
    }
    void reset() override {}
    // Held by reference, so the log must outlive every probe. The test declares it before the
    // banks for that reason.
    std::vector<int> &log;
    int tag;
};

// Within a bank, entries go from the highest index down. Across banks the order is variation,
// insertion 1, system, then the callback, then insertion 4, 3 and 2, which the tags spell out: 231
// is entry 31 of bank 2, and -1 marks the callback.
TEST(EffectBanks, DestructionOrder)
{
    std::vector<int> log;
    effect_bank bank;
    for (int j : {0, 3, 31})
        bank[j] = std::make_unique<probe_flow>(log, j);
    destroy_effect_bank(bank);
    EXPECT_EQ(log, (std::vector<int>{31, 3, 0}));

    // Bank b's entry j is tagged 100 b + j; 'between' notes -1.
    log.clear();
    effect_banks banks;
    effect_bank *order[6] = {&banks.system,     &banks.insertion1, &banks.variation,
                             &banks.insertion2, &banks.insertion3, &banks.insertion4};
    for (int b = 0; b < 6; ++b)
        for (int j : {0, 31})
            (*order[b])[j] = std::make_unique<probe_flow>(log, 100 * b + j);
    // The callback takes a context pointer, so the lambda captures nothing and gets the log back
    // by casting that pointer.
    destroy_effect_banks(
        banks, [](void *context) { static_cast<std::vector<int> *>(context)->push_back(-1); }, &log);
    EXPECT_EQ(log, (std::vector<int>{231, 200, 131, 100, 31, 0, -1, 531, 500, 431, 400, 331, 300}));
}

// A chunked flow that notes each kernel call.
struct chunk_params {
    int32_t block;
};
struct chunk_flow {
    static constexpr bool kChunked = true;
    // Pointers are kept as offsets from the buffers the test passed in, so a chunk's position can
    // be compared as a plain sample count.
    struct call {
        int32_t n;
        ptrdiff_t in, control[6], out;
    };
    void apply(const chunk_params &p)
    {
        block = p.block;
        ++applied;
    }
    // The limit on the length of one kernel call. It comes from the applied record, so the test
    // picks the chunk size through params[0].
    int32_t largest_block() const { return block; }
    void kernel(const float *in_l, const float *, const float *const c[6], const float *, float *out_l, float *out_r,
                int32_t n)
    {
        call k{n, in_l - base_in, {}, out_l - base_out};
        for (int i = 0; i < 6; ++i)
            k.control[i] = c[i] - base_control[i];
        calls.push_back(k);
        for (int32_t i = 0; i < n; ++i)
            out_l[i] = out_r[i] = 1.0f;
    }
    void reset() { ++resets; }
    int32_t block = 32;
    int applied = 0, resets = 0;
    // The test must set these before process, because the kernel subtracts them from the pointers
    // it receives.
    const float *base_in = nullptr, *base_out = nullptr, *base_control[6] = {};
    std::vector<call> calls;
};
void decode_effect(const effect_block &b, chunk_params &p, effect_result &) { p.block = b.params[0]; }

} // namespace
// The unnamed namespace is closed before this line and reopened after it, so the macro expands
// directly in zez2000::native_fx.
NATIVE_FX_KERNEL_BUILDS(chunk_flow);
namespace {

// A block of 32 with a limit of 7 must split into 7, 7, 7, 7 and 4, with chunk k starting at
// sample 7 * k in the input, the output and all six control buffers.
TEST(EffectWrappers, ChunkedProcessAdvancesEveryPointer)
{
    effect_flow_of<chunk_flow, chunk_params> effect;
    effect_block block;
    block.params[0] = 7;
    effect_result result{};
    effect.configure_effect(block, result);
    ASSERT_EQ(effect.flow().applied, 1);

    float in[32] = {}, out_l[32], out_r[32], controls[6][32] = {};
    // Six separate buffers, each with its own base, so a control pointer that fails to advance
    // shows up under its own index.
    const float *c[6] = {controls[0], controls[1], controls[2], controls[3], controls[4], controls[5]};
    chunk_flow &flow = effect.flow();
    flow.base_in = in;
    flow.base_out = out_l;
    for (int i = 0; i < 6; ++i)
        flow.base_control[i] = controls[i];
    effect.process(in, in, c, nullptr, out_l, out_r, 32);
    ASSERT_EQ(flow.calls.size(), 5u);
    const int32_t lengths[5] = {7, 7, 7, 7, 4};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(flow.calls[k].n, lengths[k]);
        EXPECT_EQ(flow.calls[k].in, 7 * k);
        EXPECT_EQ(flow.calls[k].out, 7 * k);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(flow.calls[k].control[i], 7 * k);
    }
    // The right output has no recorded offset. Finding 1.0 in all 32 places shows that its pointer
    // moved along with the chunks.
    for (float v : out_r)
        EXPECT_EQ(v, 1.0f);

    // The wrong kind's configure does nothing; reset reaches the flow.
    system_effect_block system;
    system_effect_result system_result{};
    effect.configure_system(system, system_result);
    EXPECT_EQ(flow.applied, 1);
    effect.reset();
    EXPECT_EQ(flow.resets, 1);
}

TEST(EffectWrappers, FreshInstancesAreSilentAndWrongKindConfigureIsIgnored)
{
    effect_banks banks;
    create_effect_banks(banks);
    float in[32] = {}, out_l[32], out_r[32], zero[32] = {}, aux[16] = {};
    const float *c[6] = {zero, zero, zero, zero, zero, zero};
    for (const effect_bank *bank : {&banks.system, &banks.variation})
        for (const effect_owner &e : *bank) {
            if (!e)
                continue;
            // Filled with ones beforehand, so the zeros checked below must have been written by
            // process.
            std::fill(out_l, out_l + 32, 1.0f);
            std::fill(out_r, out_r + 32, 1.0f);
            e->process(in, in, c, aux, out_l, out_r, 32);
            for (int i = 0; i < 32; ++i) {
                EXPECT_EQ(out_l[i], 0.0f);
                EXPECT_EQ(out_r[i], 0.0f);
            }
        }
    // configure_effect on a system kind and configure_system on an effect type leave the
    // results as they were.
    std::vector<uint8_t> image(4u << 20, 0x5A);
    effect_block block;
    // Every byte of the image is 0x5A, so a decoder that did run would have nonzero data to work
    // from.
    block.flash = {image.data(), image.size()};
    auto result = std::make_unique<effect_result>();
    std::memset(result.get(), 0, sizeof(effect_result));
    for (const effect_owner &e : banks.system)
        if (e)
            e->configure_effect(block, *result);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(result->lfo_words[k], 0);
    system_effect_block system;
    system.flash = block.flash;
    for (const effect_owner &e : banks.variation)
        if (e) {
            // Distinct nonzero values tell an untouched result from one that was cleared, and a
            // new result per effect keeps one failure from spreading to the next.
            system_effect_result r{{1, 2, 3, 4}};
            e->configure_system(system, r);
            EXPECT_EQ(r.lfo_words[0], 1);
            EXPECT_EQ(r.lfo_words[3], 4);
        }
    destroy_effect_banks(banks);
}

} // namespace
} // namespace zez2000::native_fx

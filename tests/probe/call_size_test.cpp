// Any render-call size renders as one call: each module, fed the same messages at the same
// output frames, gives the same bytes and the same counters in calls of 1, 2, 3, 7, 13, 96 and
// 480 frames, also across a quiet gap long enough for its idle paths and the notes after it,
// and with messages inside the program's calls of 96 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/synth/module_table.h"
#include "tests/host/temp_dir.h"
#include "tests/probe/module_io.h"
#include "tools/probe-support/probe.h"

namespace {

// A frame every call size divides: the messages arrive between calls of every size (0.91 s).
constexpr int32_t kSpan = 43680;

struct CallSizeCase {
    const char *name;
    const probe::Adapter &adapter;
    std::vector<std::string> flags; // mkroms flags
    std::vector<uint8_t> channels;  // four channels the kit sounds on
    // Spans of quiet between the span of the chords' release and the chords again: with the
    // release's span longer than the module's idle threshold (its tail and its effects' quiet
    // time), so that the chords again start while the module renders idle.
    int quiet;
    // A counter that is not 0 once the idle path has run ("" where the module shows none).
    const char *idle_counter;
};

void PrintTo(const CallSizeCase &c, std::ostream *os) { *os << c.name; }

// The quiet each module needs after the chords' release (at span 2) before it renders idle.
// SC-55: its effects network sleeps once no voice has fed it for 32,768 samples and the
// residue has faded, looked at every 16,384 quiet samples (asleep 6.7 s after the release).
// SC-88Pro: the idle runs start when every slot sleeps, the reverb tail has decayed to zero
// words and the quiet trackers have counted 4,096 samples (5.4 s). CM-64 family: the CM-32L
// reverb is idle after 32,768 quiet samples and the output silent after the filter's taps
// (under 2.7 s). MU2000: the effects are idle after 69,946 quiet samples past their tails
// (4.5 s).
const CallSizeCase kCases[] = {
    {"SC55", probe::sc55_adapter, {}, {0, 1, 2, 3}, 8, ""},
    {"SC88Pro", probe::sc88pro_adapter, {}, {0, 1, 2, 3}, 7, "idle_samples"},
    {"CM64", probe::cm64_adapter, {}, {1, 2, 10, 11}, 4, "reverb_idle"},
    {"MT32", probe::cm64_adapter, {"--model", "mt32"}, {1, 2, 3, 9}, 4, "reverb_idle"},
    {"MU2000", probe::mu2000_adapter, {}, {0, 1, 2, 3}, 6, "idle_samples"},
};

// Chords on four channels with a controller and a bend; a span later they are released and
// another begins; a span after that, everything stops.
std::vector<probe::Bytes> messagesAt(const CallSizeCase &c, int step)
{
    std::vector<probe::Bytes> m;
    for (size_t i = 0; i < c.channels.size(); ++i) {
        const uint8_t ch = c.channels[i];
        if (step == 0) {
            m.push_back({uint8_t(0xB0 | ch), 91, 100});
            m.push_back({uint8_t(0xE0 | ch), 0, uint8_t(0x40 + 8 * i)});
        }
        for (uint8_t k = 0; k < 3; ++k) {
            const uint8_t key = uint8_t(48 + 4 * k + 7 * i + 5 * step);
            if (step > 0)
                m.push_back({uint8_t(0x80 | ch), uint8_t(key - 5), 0});
            if (step < 2)
                m.push_back({uint8_t(0x90 | ch), key, uint8_t(70 + 10 * k)});
        }
    }
    return m;
}

// The chords at spans 0-2, the quiet, the chords again and a span of their tail.
int32_t totalFrames(const CallSizeCase &c) { return (6 + c.quiet) * kSpan; }

// The frame of each step's messages: the start of its span, and n x 'late' frames after it for
// the n-th step; with 'late' not a multiple of 96 they arrive inside the program's calls.
struct Timed {
    int32_t frame;
    int step;
};
std::vector<Timed> timeline(const CallSizeCase &c, int32_t late)
{
    std::vector<Timed> t;
    for (int span = 0; span < 6 + c.quiet; ++span) {
        const int step = span < 3 ? span : span - 3 - c.quiet;
        if (step >= 0 && step < 3)
            t.push_back({span * kSpan + late * int32_t(t.size()), step});
    }
    return t;
}

struct Played {
    std::vector<int16_t> out;
    std::string counters;          // the module's counters at the end
    int64_t idle_before_notes = 0; // the idle counter before the notes after the quiet
};

// Calls whose sizes cycle through 'sizes', each cut short at the next messages' frame.
Played play(const CallSizeCase &c, modules::Module &m, const std::vector<int32_t> &sizes, int32_t late)
{
    const int32_t total = totalFrames(c);
    const std::vector<Timed> t = timeline(c, late);
    Played p;
    p.out.resize(2 * size_t(total));
    size_t next = 0, call = 0;
    for (int32_t done = 0; done < total;) {
        for (; next < t.size() && t[next].frame == done; ++next) {
            if (next == 3) { // the chords again
                modules::Counters counters;
                m.counters(counters);
                p.idle_before_notes = probe::counter_number(counters, c.idle_counter);
            }
            for (const probe::Bytes &b : messagesAt(c, t[next].step))
                EXPECT_EQ(m.midi_in(b.data(), int32_t(b.size())), int32_t(b.size()));
        }
        int32_t n = std::min(sizes[call++ % sizes.size()], total - done);
        if (next < t.size())
            n = std::min(n, t[next].frame - done);
        m.render(p.out.data() + 2 * size_t(done), n);
        done += n;
    }
    modules::Counters counters;
    m.counters(counters);
    p.counters = counters.line();
    return p;
}

class CallSizeTest : public ::testing::TestWithParam<CallSizeCase> {
protected:
    void SetUp() override
    {
        std::string message;
        ASSERT_TRUE(GetParam().adapter.mkroms(dir_.path(), GetParam().flags, message)) << message;
    }
    Played played(const std::vector<int32_t> &sizes, int32_t late = 0)
    {
        const CallSizeCase &c = GetParam();
        std::unique_ptr<modules::Module> m = synth::built_in_modules().make[synth::index_of(c.adapter.kind)]();
        c.adapter.use_kit_profile(*m);
        std::string message;
        EXPECT_TRUE(probetest::load(*m, dir_.path(), message)) << message;
        return play(c, *m, sizes, late);
    }
    static void expectSame(const Played &got, const Played &expected, const std::string &calls)
    {
        size_t first = 0;
        while (first < got.out.size() && got.out[first] == expected.out[first])
            ++first;
        EXPECT_EQ(first, got.out.size()) << "calls of " << calls << " differ from frame " << first / 2;
        EXPECT_EQ(got.counters, expected.counters) << "calls of " << calls;
    }

private:
    TempDir dir_;
};

TEST_P(CallSizeTest, AnyCallSizeGivesTheBytesOfTheProgramsCalls)
{
    const CallSizeCase &c = GetParam();
    const Played expected = played({96});
    ASSERT_TRUE(std::any_of(expected.out.begin(), expected.out.end(), [](int16_t s) { return s != 0; }));
    // The notes after the quiet sound, and the module was idle before them.
    const size_t after = 2 * size_t(3 + c.quiet) * kSpan;
    ASSERT_TRUE(std::any_of(expected.out.begin() + ptrdiff_t(after), expected.out.end(), [](int16_t s) { return s != 0; }));
    if (*c.idle_counter) {
        EXPECT_GT(expected.idle_before_notes, 0) << c.idle_counter << " before the notes after the quiet";
    }
    for (int32_t call : {1, 2, 3, 7, 13, 480})
        expectSame(played({call}), expected, std::to_string(call));
}

// Messages that arrive inside the program's calls, while a note sounds and while the module is
// idle: calls cut short there, of any sizes, give the bytes of one call from message to message.
TEST_P(CallSizeTest, MessagesAtAnyFrameGiveTheBytesOfOneCall)
{
    constexpr int32_t kLate = 1001;
    const Played expected = played({INT32_MAX}, kLate);
    if (*GetParam().idle_counter) {
        EXPECT_GT(expected.idle_before_notes, 0) << GetParam().idle_counter << " before the notes after the quiet";
    }
    expectSame(played({1}, kLate), expected, "1");
    expectSame(played({1, 2, 5, 96, 13, 100, 7, 480, 4}, kLate), expected, "1, 2, 5, 96, 13, 100, 7, 480, 4");
}

INSTANTIATE_TEST_SUITE_P(Modules, CallSizeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CallSizeCase> &info) { return std::string(info.param.name); });

} // namespace

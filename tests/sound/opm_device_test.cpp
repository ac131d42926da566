/*
 * Drives the OPM device through bus writes and a private event table, checking its busy flag,
 * timers, interrupt line and outgoing events. Those events carry a sample position and go either
 * to a recording host callback or to the one shared OpmRender. The render tests push events
 * straight into that object, which queues them, applies them before their sample is generated, and
 * resamples 62500 Hz to 48000 Hz. Because the instance is shared, these tests call rebuild() first
 * and set an output level before they expect sound. Device time is in picoseconds, 16,000,000 to a
 * sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "machine/sound/opm_device.h"
#include "machine/sound/opm_render.h"

namespace {

// An OPM on its own event table; time moves only through advance().
class OpmDeviceTest : public ::testing::Test {
protected:
    // The recording lambdas capture nothing, so they write to static vectors. Those outlive each
    // test and have to be emptied here, before init() sends its reset events.
    void SetUp() override
    {
        events.clear();
        captured.clear();
        irq.clear();
        ct.clear();
        ops = x68k_host_ops{};
        // Rounds the current time up to a sample, t * 62500 / 10^12: 16,000,000 gives 1 and
        // 16,000,001 gives 2, so an event is not placed before the moment it was sent. The product
        // needs 128 bits, as it would pass 64 bits after about 295 seconds.
        callbacks.samplePosition = [](void *ctx) -> int64_t {
            auto *t = static_cast<x68k::EventTable *>(ctx);
            unsigned __int128 p = (unsigned __int128)t->currentTime() * 62500u;
            return int64_t((p + 999999999999ull) / 1000000000000ull);
        };
        callbacks.samplePositionCtx = &events;
        callbacks.irq = x68k::Signal{[](void *, int v) { irq.push_back(v); }, nullptr};
        callbacks.ctPins = x68k::Signal{[](void *, int v) { ct.push_back(v); }, nullptr};
    }
    void init(bool hostEvents)
    {
        // The host callback has to be in place before init, which already sends two events.
        // Without it the events reach OpmRender instead.
        if (hostEvents)
            ops.opm_event = [](const x68k_opm_event *e) { captured.push_back(*e); };
        opm.init(&events, &ops, callbacks);
    }
    // Fires due events up to t, as the machine does.
    void advance(uint64_t t)
    {
        while (events.earliest <= t) {
            int slot = events.nextSlot();
            x68k::Event &e = events.slots[slot];
            // A callback must see its own due time rather than t, and an overdue event must not
            // turn time back.
            if (e.due > events.now)
                events.now = e.due;
            // The slot is made idle before its callback runs, so a periodic timer can arm the same
            // slot again; clearing it afterwards would erase the new due time.
            e.due = x68k::kIdle;
            events.recompute();
            e.callback(e.context, e.argument);
        }
        if (t > events.now)
            events.now = t;
    }
    void write(uint8_t reg, uint8_t value)
    {
        opm.writeWord(0, reg, 0x00FF);
        opm.writeWord(1, value, 0x00FF);
    }

    x68k::EventTable events;
    x68k_host_ops ops{};
    x68k::Opm::Callbacks callbacks;
    x68k::Opm opm;
    static inline std::vector<x68k_opm_event> captured;
    static inline std::vector<int> irq;
    static inline std::vector<int> ct;
};

TEST_F(OpmDeviceTest, BusyFor16MicrosecondsAfterAWrite)
{
    init(true);
    advance(5000000);
    // The high byte reads as FF, and bit 7 of the low byte is the busy flag. It holds up to the
    // last picosecond before 16 microseconds and is clear at exactly that time.
    EXPECT_EQ(opm.readWord(1, 0x00FF), 0xFF00);
    opm.writeWord(1, 0x12, 0x00FF);
    EXPECT_EQ(opm.readWord(1, 0x00FF), 0xFF80);
    EXPECT_EQ(opm.readWord(0, 0x00FF), 0xFF80);
    advance(5000000 + 16000000 - 1);
    EXPECT_EQ(opm.readWord(1, 0x00FF) & 0x80, 0x80);
    advance(5000000 + 16000000);
    EXPECT_EQ(opm.readWord(1, 0x00FF), 0xFF00);
    // The address latch is not a data write; writes without the low byte are ignored.
    opm.writeWord(0, 0x20, 0x00FF);
    opm.writeWord(1, 0x55, 0xFF00);
    EXPECT_EQ(opm.readWord(1, 0x00FF), 0xFF00);
}

TEST_F(OpmDeviceTest, EventsCarryTheirSamplePosition)
{
    init(true);
    ASSERT_EQ(captured.size(), 2u); // reset: chip reset and output level 12
    EXPECT_EQ(captured[0].kind, 2);
    EXPECT_EQ(captured[1].kind, 3);
    EXPECT_EQ(captured[1].data, 12);
    advance(16000001); // just past sample 1
    write(0x28, 0x4a);
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_EQ(captured[2].sample_position, 2);
    EXPECT_EQ(captured[2].kind, 0);
    EXPECT_EQ(captured[2].reg, 0x28);
    EXPECT_EQ(captured[2].data, 0x4a);
    EXPECT_EQ(captured[2].zero, 0);
    write(0x1b, 0x80);
    EXPECT_EQ(ct.back(), 2);
    write(0x1b, 0x40);
    EXPECT_EQ(ct.back(), 1);
}

TEST_F(OpmDeviceTest, TimerAWithNa1023FiresEvery16Microseconds)
{
    init(true);
    // 10h holds the upper eight bits of NA and 11h the lower two: 0xff * 4 + 3 = 1023, one short
    // of 1024, so the period is a single 16-microsecond step.
    write(0x10, 0xff);
    write(0x11, 0x03);
    advance(1000000);
    write(0x14, 0x05);
    int slot = 0;
    uint64_t due = events.slots[slot].due;
    EXPECT_EQ(due, 1000000u + 16000000u);
    for (int i = 0; i < 5; ++i) {
        advance(due);
        EXPECT_EQ(opm.status & 1, 1);
        EXPECT_EQ(events.slots[slot].due, due + 16000000u);
        due = events.slots[slot].due;
    }
    // Five expiries give one signal: the flag stays set, and the line is reported only when it
    // changes.
    EXPECT_EQ(irq, std::vector<int>{1});
    // Rewriting 14h = 05h does not restart the timer.
    write(0x14, 0x05);
    EXPECT_EQ(events.slots[slot].due, due);
    // 10h clears flag A and stops the timer; the line drops without a timer B flag.
    write(0x14, 0x10);
    EXPECT_EQ(opm.status, 0);
    EXPECT_FALSE(events.armed(slot));
    EXPECT_EQ(irq, (std::vector<int>{1, 0}));
}

TEST_F(OpmDeviceTest, TimerBRunsOnThe256MicrosecondGrid)
{
    init(true);
    write(0x12, 0xff);
    advance(1000000000); // 1 ms: 3.9 grid steps
    write(0x14, 0x0a);
    int slot = 1;
    // Timer B counts steps of a grid fixed to time 0, not to the write. With NB = 255 it expires
    // at the next grid point, 1.024 ms, only 24 microseconds after the start at 1 ms.
    EXPECT_EQ(events.slots[slot].due, 4u * 256000000u);
    advance(4u * 256000000u);
    EXPECT_EQ(opm.status, 2);
    EXPECT_EQ(irq, std::vector<int>{1});
    EXPECT_EQ(events.slots[slot].due, 5u * 256000000u);
    // A slower count: NB = 0 is 256 steps from the grid.
    write(0x14, 0x20);
    write(0x12, 0x00);
    // 02h loads timer B without its enable bit, 08h. It is due at step 4 + 256 = 260, or 66.56 ms,
    // and leaves the status at 0.
    write(0x14, 0x02);
    EXPECT_EQ(events.slots[slot].due, (4ull + 256ull) * 256000000ull);
    EXPECT_EQ(opm.status, 0);
    // Without the enable bit no flag is set.
    advance((4ull + 256ull) * 256000000ull);
    EXPECT_EQ(opm.status, 0);
}

TEST_F(OpmDeviceTest, CsmSendsKeyOnEventsWithoutTheFlag)
{
    init(true);
    write(0x10, 0xff);
    write(0x11, 0x03);
    // 81h is CSM with timer A loaded but its flag not enabled. Expiries at 16, 32 and 48
    // microseconds fall within the 50 simulated, hence three key-on events of kind 1.
    write(0x14, 0x81);
    captured.clear();
    advance(3 * 16000000u + 2000000u);
    int keyOns = 0;
    for (const auto &e : captured)
        keyOns += e.kind == 1;
    EXPECT_EQ(keyOns, 3);
    EXPECT_EQ(opm.status, 0);
    EXPECT_TRUE(irq.empty());
}

TEST_F(OpmDeviceTest, ResetClearsTimersAndLine)
{
    init(true);
    write(0x14, 0x0f);
    advance(300000000000ull);
    EXPECT_EQ(opm.irqLine, 1);
    captured.clear();
    ct.clear();
    opm.reset();
    EXPECT_EQ(irq.back(), 0);
    EXPECT_EQ(ct, std::vector<int>{0});
    EXPECT_FALSE(events.armed(0));
    EXPECT_FALSE(events.armed(1));
    EXPECT_EQ(opm.readWord(1, 0x00FF), 0xFF00);
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].kind, 2);
    EXPECT_EQ(captured[1].kind, 3);
}

TEST_F(OpmDeviceTest, RegisterWritesReachTheEngine)
{
    init(false);
    vonta::OpmRender &r = vonta::OpmRender::instance();
    write(0x28, 0x4a);
    write(0x20, 0xc5);
    int16_t frames[2 * 64] = {};
    // Writes wait in the queue until their sample is generated, so the registers are read only
    // after a render.
    opm.render(frames, 64);
    EXPECT_EQ(r.chip().engine().regs().byte(0x28), 0x4a);
    EXPECT_EQ(r.chip().engine().regs().byte(0x20), 0xc5);
    // Output level 12, sent by init, is a gain of 10^-0.4 = 0.398, or -8 dB.
    EXPECT_NEAR(r.gain(), std::pow(10.0, -0.4), 1e-7);
    // Timer state stays in the device: the engine's copy of 14h follows the writes.
    write(0x14, 0x15);
    opm.render(frames, 64);
    EXPECT_EQ(r.chip().engine().regs().mode(), 0x15u);
}

TEST_F(OpmDeviceTest, HostRenderedOpmLeavesTheBufferAlone)
{
    init(true);
    int16_t frames[2 * 16];
    for (auto &f : frames)
        f = 77;
    opm.render(frames, 16);
    for (auto f : frames)
        EXPECT_EQ(f, 77);
}

// Builds an event for the render tests: kind 0 writes data to reg, kind 2 resets the chip and kind
// 3 sets the output level from data.
x68k_opm_event event(int32_t position, uint8_t kind, uint8_t reg, uint8_t data)
{
    return x68k_opm_event{position, kind, reg, data, 0};
}

TEST(OpmRender, EventsApplyBeforeTheirSample)
{
    vonta::OpmRender &r = vonta::OpmRender::instance();
    r.rebuild();
    r.push(event(100, 0, 0x28, 0x11));
    r.push(event(100, 0, 0x28, 0x22)); // same sample: applied in order
    r.push(event(101, 0, 0x30, 0x44));
    // Generating sample s applies the events of sample s first.
    int16_t frames[2] = {};
    while (r.generated() < 110) {
        r.render(frames, 1);
        // The value is a count: at 100, samples 0-99 exist and the events of sample 100 still
        // wait; at 101 both its writes are in and the later one, 0x22, stands.
        int32_t g = r.generated();
        EXPECT_EQ(r.chip().engine().regs().byte(0x28), g <= 100 ? 0x00 : 0x22) << g;
        EXPECT_EQ(r.chip().engine().regs().byte(0x30), g <= 101 ? 0x00 : 0x44) << g;
    }
    EXPECT_EQ(r.waiting(), 0u);
}

TEST(OpmRender, FullRingKeepsTheWriteOrder)
{
    vonta::OpmRender &r = vonta::OpmRender::instance();
    r.rebuild();
    const uint32_t n = vonta::OpmRender::kRingSize + 10;
    // Four events share each sample. A push into the full ring makes room by applying the oldest
    // entry at once, so register 28h holds the data of event 9 before anything is rendered.
    for (uint32_t i = 0; i < n; ++i)
        r.push(event(int32_t(1000 + i / 4), 0, 0x28, uint8_t(i & 0x7f)));
    EXPECT_EQ(r.waiting(), vonta::OpmRender::kRingSize);
    // The ten oldest went early, in order.
    EXPECT_EQ(r.chip().engine().regs().byte(0x28), 9);
    std::vector<int16_t> frames(2 * 2000, 0);
    r.render(frames.data(), 2000);
    EXPECT_EQ(r.waiting(), 0u);
    EXPECT_EQ(r.chip().engine().regs().byte(0x28), uint8_t((n - 1) & 0x7f));
}

TEST(OpmRender, OutputLevelEvents)
{
    vonta::OpmRender &r = vonta::OpmRender::instance();
    r.rebuild();
    // A rebuilt render is silent until a level event arrives. Level 16 is unity, and level 0 is
    // exactly zero rather than a small gain.
    EXPECT_EQ(r.gain(), 0.0f);
    r.apply(event(0, 3, 0, 16));
    EXPECT_EQ(r.gain(), 1.0f);
    r.apply(event(0, 3, 0, 12));
    EXPECT_FLOAT_EQ(r.gain(), float(std::pow(10.0, -0.4)));
    r.apply(event(0, 3, 0, 0));
    EXPECT_EQ(r.gain(), 0.0f);
}

// A tune with long rests, and the same tune with a keyed voice whose outputs are off: that voice
// keeps a channel active, so no rest is skipped, and it adds nothing to the sound.
TEST(OpmRender, SkippedRestsMatchRenderedOnes)
{
    struct Result {
        std::vector<int16_t> frames;
        int32_t generated;
        uint64_t inputPosition;
        int phase;
        uint32_t lfo, noise;
        std::vector<uint32_t> phases;
    };
    // Timer writes after a note, and resets that cut notes short, end the engine's activity while
    // the resampler still holds sound.
    auto run = [](bool mutedVoice) {
        vonta::OpmRender &r = vonta::OpmRender::instance();
        r.rebuild();
        r.apply(event(0, 3, 0, 16));
        auto voice = [&](int32_t at) {
            const uint8_t regs[][2] = {
                {0x20, 0xc7}, {0x28, 0x4a}, {0x38, 0x73}, {0x40, 0x01}, {0x60, 0x00}, {0x80, 0x1f},
                {0xe0, 0x0f}, {0x68, 0x7f}, {0x70, 0x7f}, {0x78, 0x7f}, {0x18, 0xc8}, {0x19, 0x40},
                {0x19, 0xa0}, {0x0f, 0x85},
            };
            for (const auto &v : regs)
                r.push(event(at, 0, v[0], v[1]));
            const uint8_t muted[][2] = {{0x27, 0x07}, {0x47, 0x01}, {0x87, 0x1f}, {0xe7, 0x0f}, {0x08, 0x0f}};
            if (mutedVoice)
                for (const auto &v : muted)
                    r.push(event(at, 0, v[0], v[1]));
        };
        voice(0);
        const struct {
            int32_t position;
            uint8_t kind, reg, data;
        } tune[] = {
            {100, 0, 0x08, 0x08},  {5000, 0, 0x08, 0x00},  {5350, 0, 0x10, 0x01},   {5400, 0, 0x10, 0x02},
            {5450, 0, 0x10, 0x03}, {5500, 0, 0x10, 0x04},  {40000, 0, 0x08, 0x08},  {41000, 0, 0x08, 0x00},
            {60000, 3, 0, 12},     {90001, 0, 0x08, 0x08}, {90500, 0, 0x08, 0x00},
        };
        for (const auto &e : tune)
            r.push(event(e.position, e.kind, e.reg, e.data));
        for (int32_t k = 0; k < 8; ++k) {
            // Eight notes of 600 to 691 samples, each cut by a reset instead of a key-off; for k =
            // 1 the note runs from 104037 to 104650. The voice is sent again at the same position,
            // after the reset, so that the next note finds its registers set and the second run
            // has its muted voice keyed again.
            int32_t on = 100000 + 4037 * k, off = on + 600 + 13 * k;
            r.push(event(on, 0, 0x08, 0x08));
            r.push(event(off, 2, 0, 0));
            voice(off);
        }
        Result out;
        out.frames.assign(2 * 144000, 0);
        const int chunks[] = {1, 800, 37, 128, 4000, 3, 64, 5};
        for (int done = 0, k = 0; done < 144000; ++k) {
            int n = std::min(chunks[k % 8], 144000 - done);
            r.render(out.frames.data() + 2 * done, n);
            done += n;
        }
        out.generated = r.generated();
        out.inputPosition = r.inputPosition();
        out.phase = r.phase();
        out.lfo = r.chip().engine().regs().lfo_counter();
        out.noise = r.chip().engine().regs().noise_lfsr();
        // j % 8 is the channel. Channel 7 is left out because only one run keys it, so its phases
        // may differ.
        for (uint32_t j = 0; j < 32; ++j)
            if (j % 8 != 7)
                out.phases.push_back(r.chip().engine().debug_phase(j));
        return out;
    };
    Result skipped = run(false), rendered = run(true);
    EXPECT_EQ(skipped.frames, rendered.frames);
    EXPECT_EQ(skipped.generated, rendered.generated);
    EXPECT_EQ(skipped.inputPosition, rendered.inputPosition);
    EXPECT_EQ(skipped.phase, rendered.phase);
    EXPECT_EQ(skipped.lfo, rendered.lfo);
    EXPECT_EQ(skipped.noise, rendered.noise);
    EXPECT_EQ(skipped.phases, rendered.phases);
    // Two silent runs would also compare equal, so this count, two values per frame, makes sure
    // that notes were heard.
    int sounding = 0;
    for (int16_t v : skipped.frames)
        sounding += v != 0;
    EXPECT_GT(sounding, 2 * 5000); // the four notes, 5,400 frames of them
}

TEST(OpmRender, PositionAndBank)
{
    vonta::OpmRender &r = vonta::OpmRender::instance();
    r.rebuild();
    EXPECT_EQ(r.taps(), 190);
    for (int i = 0; i < vonta::OpmRender::kPhases; ++i) {
        double sum = 0;
        for (int k = 0; k < r.taps(); ++k)
            sum += r.bankRow(i)[k];
        EXPECT_NEAR(sum, 1.0, 1e-5) << i;
    }
    std::vector<int16_t> frames(2 * 1000, 0);
    // The step is 62500 / 48000 = 125/96 of a sample, so 48 x 1000 frames advance exactly 62500
    // samples and bring the phase back to 0; an accumulated rounding error would show here.
    for (int i = 0; i < 48; ++i)
        r.render(frames.data(), 1000);
    EXPECT_EQ(r.inputPosition(), 62500u);
    EXPECT_EQ(r.phase(), 0);
    EXPECT_EQ(r.generated(), 62499); // the last frame sat at input position 62498 + 64/96
    // Rendering nothing leaves everything alone.
    frames.assign(4, 5);
    r.render(frames.data(), 0);
    EXPECT_EQ(frames[0], 5);
    EXPECT_EQ(r.inputPosition(), 62500u);
}

TEST(OpmRender, ToneLevelAndPitchAt48kHz)
{
    vonta::OpmRender &r = vonta::OpmRender::instance();
    r.rebuild();
    const uint8_t setup[][2] = {
        {0x20, 0xc7}, {0x28, 0x4a}, {0x40, 0x01}, {0x60, 0x00}, {0x80, 0x1f}, {0xe0, 0x0f},
        {0x68, 0x7f}, {0x70, 0x7f}, {0x78, 0x7f}, {0x08, 0x08},
    };
    r.apply(event(0, 3, 0, 16));
    for (const auto &s : setup)
        r.push(event(0, 0, s[0], s[1]));
    std::vector<int16_t> frames(2 * 48000, 0);
    r.render(frames.data(), 48000);
    std::vector<int32_t> left, right;
    int32_t peak = 0;
    for (int i = 4800; i < 48000; ++i) {
        left.push_back(frames[2 * size_t(i)]);
        right.push_back(frames[2 * size_t(i) + 1]);
        peak = std::max(peak, int32_t(std::abs(frames[2 * size_t(i)])));
    }
    EXPECT_EQ(left, right);
    EXPECT_NEAR(peak, 8168, 60);
    // Rising zero crossings over the tail.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < left.size(); ++i)
        if (left[i - 1] < 0 && left[i] >= 0) {
            // Places the crossing between two frames by linear interpolation: values -30 and 90
            // put it 30 / 120 = 0.25 of a frame after i - 1.
            double t = double(i - 1) + double(-left[i - 1]) / double(left[i] - left[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            crossings++;
        }
    EXPECT_NEAR((crossings - 1) / (last - first) * 48000.0, 491.6, 0.05);
}

} // namespace

namespace {

// Eight keyed voices over every algorithm with feedback, LFO AM and PM, a level change, key-offs
// and a reset, rendered in chunks of several sizes into a buffer that already holds sound (so
// the adding and its clamp count): the FNV-1a hash of the 48 kHz frames stays the one recorded,
// with every voice in the middle and with voices panned apart.
struct PannedRun {
    const char *name;
    uint8_t pan[8]; // register 0x20 bits 6-7 of each channel
    uint64_t digest;
};
// GoogleTest calls this to print the parameter; without it the struct would be dumped as raw
// bytes, pointer included.
void PrintTo(const PannedRun &run, std::ostream *os) { *os << run.name; }

class RenderedFrames : public ::testing::TestWithParam<PannedRun> {};

TEST_P(RenderedFrames, StayAsRecorded)
{
    const PannedRun &run = GetParam();
    vonta::OpmRender &r = vonta::OpmRender::instance();
    r.rebuild();
    r.apply(event(0, 3, 0, 12));
    // Register 19h takes two writes because bit 7 selects which depth is set: 30h is an AM depth,
    // and C0h a PM depth of 40h.
    const uint8_t lfo[][2] = {{0x18, 0xc8}, {0x1b, 0x02}, {0x19, 0x30}, {0x19, 0xc0}, {0x0f, 0x00}};
    for (const auto &v : lfo)
        r.push(event(0, 0, v[0], v[1]));
    for (uint8_t c = 0; c < 8; ++c) {
        int32_t at = 40 * c;
        // The low three bits choose the algorithm, so the channels cover 0-7; bits 3-5 are the
        // feedback, which repeats 0-3. In the centred run channel 5 gets C0h | 05h | 08h = CDh.
        r.push(event(at, 0, uint8_t(0x20 + c), uint8_t(run.pan[c] | (c & 7) | ((c & 3) << 3))));
        r.push(event(at, 0, uint8_t(0x28 + c), uint8_t(0x30 + c * 5)));
        r.push(event(at, 0, uint8_t(0x30 + c), uint8_t(c * 24)));
        r.push(event(at, 0, uint8_t(0x38 + c), uint8_t(0x51 + (c & 2))));
        for (uint8_t slot = 0; slot < 4; ++slot) {
            uint8_t op = uint8_t(c + 8 * slot);
            r.push(event(at, 0, uint8_t(0x40 + op), uint8_t(slot + 1)));
            r.push(event(at, 0, uint8_t(0x60 + op), uint8_t(slot == 3 ? 0x08 : 0x20)));
            r.push(event(at, 0, uint8_t(0x80 + op), 0x1a));
            r.push(event(at, 0, uint8_t(0xa0 + op), 0x85));
            r.push(event(at, 0, uint8_t(0xc0 + op), 0x03));
            r.push(event(at, 0, uint8_t(0xe0 + op), 0x27));
        }
        r.push(event(at, 0, 0x08, uint8_t(0x78 | c)));
    }
    r.push(event(70000, 3, 0, 16));
    for (uint8_t c = 0; c < 4; ++c)
        r.push(event(100000 + 3000 * c, 0, 0x08, c)); // key-offs: those voices release
    r.push(event(150000, 0, 0x0f, 0x8f));             // noise on channel 7
    r.push(event(170000, 2, 0, 0));                   // reset: every voice decays
    // 192,000 frames take 250,000 samples, so the run includes the reset at 170,000 and 80,000
    // samples after it.
    const int total = 48000 * 4;
    std::vector<int16_t> frames(2 * size_t(total));
    // A repeatable pattern spread over the int16 range: index 0 gives 0, 1 gives 20251 and 2 wraps
    // to -25033. Values near the limits make the added sound clip.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int16_t((i * 2654435761u) >> 17);
    const int chunks[] = {800, 1, 128, 37, 4000, 64, 3, 256};
    for (int done = 0, k = 0; done < total; ++k) {
        int n = std::min(chunks[k % 8], total - done);
        r.render(frames.data() + 2 * size_t(done), n);
        done += n;
    }
    uint64_t h = 1469598103934665603ull;
    for (int16_t v : frames) {
        // The cast stops sign extension: a negative value would otherwise flip all the upper bits
        // of h. The digests depend on it, and on hashing left and right in buffer order.
        h ^= uint16_t(v);
        h *= 1099511628211ull;
    }
    EXPECT_EQ(h, run.digest) << std::hex << h;
}

// The digests hold only for this event list and starting buffer; changing either calls for new
// ones. A mismatch prints the computed hash in hex.
const PannedRun kPannedRuns[] = {
    {"Centre", {0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0}, 0x9F7D5F0074A60405ull},
    {"Apart", {0x40, 0x80, 0xc0, 0x40, 0x80, 0xc0, 0x80, 0xc0}, 0xBF6FD504F69C1E28ull},
};

// The name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(OpmRender, RenderedFrames, ::testing::ValuesIn(kPannedRuns),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

#include "machine/sound/adpcm.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "machine/sound/round_even.h"

#include "machine/devices/dmac.h"

namespace x68k {

namespace {

// floor(16 x 1.1^i)
constexpr int32_t kSteps[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,  55,  60,  66,   73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337,  371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
};

constexpr int32_t kIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

} // namespace

int32_t Adpcm::step(int index) { return kSteps[std::clamp(index, 0, 48)]; }

int32_t Adpcm::difference(int32_t stepIndex, uint32_t nibble)
{
    // By masks, not branches: the nibbles of sound are close to random.
    auto bit = [nibble](int k) { return -int32_t((nibble >> k) & 1); };
    int32_t s = step(stepIndex);
    int32_t d = s / 8 + ((s / 4) & bit(0)) + ((s / 2) & bit(1)) + (s & bit(2));
    return (d ^ bit(3)) - bit(3);
}

void Adpcm::init(EventTable *events, Dmac *dmac)
{
    events_ = events;
    dmac_ = dmac;
    slot_ = events->add(&Adpcm::onEvent, this);
    reset();
}

void Adpcm::reset()
{
    playing = false;
    clock4MHz = false;
    divider = 512;
    period = 64000000;
    dataByte = 0;
    nibbleShift = 0;
    historyRead = historyWrite;
    lastValue = 0;
    previousInput = 0;
    filterState = 0;
    sample = -2;
    stepIndex = 0;
    if (events_ && !events_->armed(slot_))
        events_->schedule(slot_, 2 * period, 0);
    nextSampleTime = now() + period;
}

uint16_t Adpcm::readWord(uint32_t, uint16_t) { return playing ? 0xFF00 : 0xFF80; }

void Adpcm::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return;
    advance(now());
    if (index & 1) {
        dataByte = uint8_t(value);
        nibbleShift = 0;
    } else if ((value & 1) || !(value & 2)) {
        playing = false;
    } else if (!playing) {
        nibbleShift = 0;
        playing = true;
        sample = -2;
        stepIndex = 0;
    }
}

bool Adpcm::dmaWrite(uint8_t byte)
{
    advance(now());
    dataByte = byte;
    nibbleShift = 0;
    return true;
}

void Adpcm::setClock(bool fourMHz)
{
    advance(now());
    clock4MHz = fourMHz;
    updatePeriod();
}

void Adpcm::setRate(int select)
{
    advance(now());
    static constexpr int32_t dividers[4] = {1024, 768, 512, 512};
    divider = dividers[select & 3];
    updatePeriod();
}

void Adpcm::updatePeriod()
{
    uint64_t clock = clock4MHz ? 4000000u : 8000000u;
    period = uint64_t(divider) * 1000000000000ull / clock;
    if (events_ && !events_->armed(slot_))
        events_->schedule(slot_, 2 * period, 0);
}

void Adpcm::onEvent(void *context, uint32_t)
{
    Adpcm *a = static_cast<Adpcm *>(context);
    if (a->dmac_)
        a->dmac_->pulseRequest(kDmaChannel);
    a->events_->schedule(a->slot_, 2 * a->period, 0);
}

int32_t Adpcm::decode()
{
    uint32_t nibble = (dataByte >> nibbleShift) & 0x0F;
    nibbleShift ^= 4;
    sample = std::clamp(sample + difference(stepIndex, nibble), -512, 511);
    stepIndex = std::clamp(stepIndex + kIndexChange[nibble & 7], 0, 48);
    return sample * 16;
}

void Adpcm::append(uint64_t time, int32_t value)
{
    history[historyWrite % kHistory] = Entry{time, value};
    historyWrite++;
    if (historyWrite - historyRead > kHistory)
        historyRead = historyWrite - kHistory;
}

void Adpcm::advance(uint64_t t)
{
    while (nextSampleTime <= t) {
        append(nextSampleTime, playing ? decode() : 0);
        nextSampleTime += period;
    }
}

namespace {

// Time of 48 kHz frame k: k x 10^12 / 48,000 = k x 62,500,000 / 3.
uint64_t frameTime(uint64_t k)
{
    return k < (1ull << 36) ? k * 62500000u / 3u : uint64_t((unsigned __int128)k * 1000000000000ull / 48000u);
}

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

} // namespace

void Adpcm::addOutput(int16_t *frame, int32_t o, uint8_t pan)
{
    if (!(pan & 1))
        frame[0] = int16_t(std::clamp(int32_t(frame[0]) + o, -32768, 32767));
    if (!(pan & 2))
        frame[1] = int16_t(std::clamp(int32_t(frame[1]) + o, -32768, 32767));
}

bool Adpcm::mixZeros(int16_t *frames, int n, uint64_t firstFrame)
{
    // Stopped, the new entries are 0; with the held value and every waiting entry 0 too, each
    // frame's value is 0 whichever entries it reads.
    if (playing || lastValue != 0)
        return false;
    for (uint32_t i = historyRead; i != historyWrite; ++i)
        if (history[i % kHistory].value != 0)
            return false;
    // The entries and the read position after the last frame are those of the frame by frame
    // reading, as both only move forward with time.
    uint64_t h = frameTime(firstFrame + uint64_t(n - 1));
    uint64_t until = std::min(h, now());
    if (nextSampleTime <= until) {
        // advance() while stopped: a zero entry each period, of which the ring keeps the newest
        // kHistory.
        uint64_t count = (until - nextSampleTime) / period + 1;
        for (uint64_t k = count > kHistory ? count - kHistory : 0; k < count; ++k)
            history[(historyWrite + uint32_t(k)) % kHistory] = Entry{nextSampleTime + k * period, 0};
        historyWrite += uint32_t(count);
        nextSampleTime += count * period;
        if (historyWrite - historyRead > kHistory)
            historyRead = historyWrite - kHistory;
    }
    // The newest entry at or before t, or the read one: the entries are in time order.
    uint64_t t = h < period ? 0 : h - period;
    uint32_t r = historyWrite - 1;
    while (int32_t(r - historyRead) > 0 && history[r % kHistory].time > t)
        r--;
    if (int32_t(r - historyRead) > 0)
        historyRead = r;
    // The DC blocker with input 0, until it holds still with nothing to add.
    for (int i = 0; i < n; ++i) {
        if (sameBits(previousInput, 0.0f) && sameBits(std::fmaf(filterState, kPole, 0.0f), filterState) &&
            roundEven(filterState) == 0)
            break;
        filterState = std::fmaf(filterState, kPole, 0.0f - previousInput);
        previousInput = 0.0f;
        addOutput(frames + 2 * i, roundEven(filterState), panBits);
    }
    return true;
}

void Adpcm::mix(int16_t *frames, int n, uint64_t firstFrame)
{
    if (n <= 0 || mixZeros(frames, n, firstFrame))
        return;
#if VONTA_X86
    if (level == vonta::CpuLevel::avx2) {
        mixFrames_avx2(frames, n, firstFrame);
        return;
    }
#endif
    mixFrames_plain(frames, n, firstFrame);
}

// The frames one by one; built inline into both callers, so that the fused multiply-add is the
// instruction in the one built for it.
[[gnu::always_inline]] inline void Adpcm::mixFrames(int16_t *frames, int n, uint64_t firstFrame)
{
    uint64_t current = now();
    // The blocker's state, the held value and the pan bits stay in locals: nothing called here
    // reads or changes them.
    int32_t held = lastValue;
    float state = filterState, previous = previousInput;
    const uint8_t pan = panBits;
    for (int i = 0; i < n; ++i) {
        uint64_t h = frameTime(firstFrame + uint64_t(i));
        uint64_t until = std::min(h, current);
        if (nextSampleTime <= until)
            advance(until);
        uint64_t t = h < period ? 0 : h - period;
        while (historyWrite - historyRead >= 2 && history[(historyRead + 1) % kHistory].time <= t)
            historyRead++;
        if (historyWrite != historyRead) {
            const Entry &u = history[historyRead % kHistory];
            if (t >= u.time) {
                int64_t value = u.value;
                if (historyWrite - historyRead >= 2) {
                    const Entry &next = history[(historyRead + 1) % kHistory];
                    value += int64_t(t - u.time) * int64_t(next.value - u.value) / int64_t(next.time - u.time);
                }
                held = int32_t(value);
            }
        }
        float x = float(held) * kGain;
        state = __builtin_fmaf(state, kPole, x - previous);
        previous = x;
        addOutput(frames + 2 * i, roundEven(state), pan);
    }
    lastValue = held;
    filterState = state;
    previousInput = previous;
}

#if VONTA_X86
__attribute__((target("fma"))) void Adpcm::mixFrames_avx2(int16_t *frames, int n, uint64_t firstFrame)
{
    mixFrames(frames, n, firstFrame);
}
#endif

void Adpcm::mixFrames_plain(int16_t *frames, int n, uint64_t firstFrame) { mixFrames(frames, n, firstFrame); }

} // namespace x68k

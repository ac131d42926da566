// The machine's event scheduler: 32 timed slots on one picosecond time line.
#pragma once

#include <bit>
#include <cstdint>

namespace x68k {

constexpr uint64_t kIdle = ~uint64_t(0);

struct Event {
    void (*callback)(void *context, uint32_t argument) = nullptr;
    void *context = nullptr;
    uint64_t due = kIdle;
    uint32_t argument = 0;
};

struct EventTable {
    static constexpr int kSlots = 32;

    Event slots[kSlots];
    int32_t count = 0;
    uint64_t now = 0;
    bool inSlice = false;
    uint64_t sliceDeadline = 0;
    uint64_t (*clock)(void *context) = nullptr;
    void (*endSlice)(void *context) = nullptr;
    void *callbackContext = nullptr;
    uint64_t earliest = kIdle;
    // Bit n set while slot n may be armed (a superset: a slot idled by writing its due time
    // directly keeps its bit until the next scan), so the scans visit only those slots.
    uint32_t armedMask = 0;

    // Empties every slot; the clock and end-slice hooks are left to the caller.
    void clear()
    {
        for (Event &e : slots)
            e = Event{};
        count = 0;
        now = 0;
        inSlice = false;
        sliceDeadline = 0;
        earliest = kIdle;
        armedMask = 0;
    }

    // Registers a slot; returns its index, or -1 when all 32 are taken.
    int add(void (*callback)(void *, uint32_t), void *context)
    {
        if (count >= kSlots)
            return -1;
        Event &e = slots[count];
        e.callback = callback;
        e.context = context;
        e.due = kIdle;
        e.argument = 0;
        return count++;
    }

    uint64_t currentTime() const
    {
        if (inSlice && clock)
            return now + clock(callbackContext);
        return now;
    }

    // Arms the slot at current time + delay. Re-arming the slot that held the earliest due
    // time to a later time recomputes the cached minimum, so nothing is ever taken early.
    void schedule(int slot, uint64_t delay, uint32_t argument)
    {
        if (slot < 0 || slot >= kSlots || slot >= count)
            return;
        scheduleAt(slot, currentTime() + delay, argument);
    }

    // Arms the slot at the machine time t, which may lie before the current time when an
    // event is due inside the running instruction.
    void scheduleAt(int slot, uint64_t t, uint32_t argument)
    {
        if (slot < 0 || slot >= kSlots || slot >= count)
            return;
        Event &e = slots[slot];
        uint64_t old = e.due;
        e.argument = argument;
        e.due = t;
        armedMask |= 1u << slot;
        if (t < earliest)
            earliest = t;
        else if (old == earliest && t > old)
            recompute();
        if (inSlice && t < sliceDeadline && endSlice) {
            sliceDeadline = t;
            endSlice(callbackContext);
        }
    }

    void cancel(int slot)
    {
        if (slot < 0 || slot >= kSlots || slot >= count)
            return;
        Event &e = slots[slot];
        uint64_t old = e.due;
        e.due = kIdle;
        armedMask &= ~(1u << slot);
        if (old == earliest && old != kIdle)
            recompute();
    }

    bool armed(int slot) const { return slot >= 0 && slot < count && slots[slot].due != kIdle; }

    void recompute()
    {
        uint64_t m = kIdle;
        for (uint32_t bits = armedMask; bits; bits &= bits - 1) {
            int i = std::countr_zero(bits);
            uint64_t d = slots[i].due;
            if (d == kIdle)
                armedMask &= ~(1u << i);
            else if (d < m)
                m = d;
        }
        earliest = m;
    }

    // Takes the armed slot with the smallest due time (ties to the lowest index) and leaves
    // it idle, with the cache set to the minimum of the others; one pass. -1 when none.
    int takeNext(uint64_t *due)
    {
        int best = -1;
        uint64_t m = kIdle, second = kIdle;
        for (uint32_t bits = armedMask; bits; bits &= bits - 1) {
            int i = std::countr_zero(bits);
            uint64_t d = slots[i].due;
            if (d < m) {
                second = m;
                m = d;
                best = i;
            } else if (d < second) {
                second = d;
            }
        }
        if (best >= 0) {
            *due = m;
            slots[best].due = kIdle;
            armedMask &= ~(1u << best);
        }
        earliest = second;
        return best;
    }

    // The armed slot with the smallest due time, ties to the lowest index; -1 when none.
    int nextSlot() const
    {
        int best = -1;
        uint64_t m = kIdle;
        for (uint32_t bits = armedMask; bits; bits &= bits - 1) {
            int i = std::countr_zero(bits);
            if (slots[i].due < m) {
                m = slots[i].due;
                best = i;
            }
        }
        return best;
    }
};

} // namespace x68k

// A single-producer single-consumer triple buffer: the producer fills its own slot and
// publishes it, the consumer takes the newest published slot. Each side only ever exchanges
// its own slot number with the index word (the newest slot, plus 4 while it is unread), so a
// slot is never written while the other side reads it.
#pragma once

#include <atomic>
#include <cstdint>

namespace modules {

template <class T> class TripleBuffer {
public:
    // The producer's slot, and every slot (for setting them up before use).
    T &back() { return slots_[producer_]; }
    T &slot(int i) { return slots_[i]; }
    // The producer's slot becomes the newest; the producer takes the slot it replaced.
    void publish() { producer_ = index_.exchange(producer_ | 4, std::memory_order_acq_rel) & 3; }
    // The consumer takes the newest slot when one was published since its last take; true then.
    bool take()
    {
        if (!(index_.load(std::memory_order_acquire) & 4))
            return false;
        consumer_ = index_.exchange(consumer_, std::memory_order_acq_rel) & 3;
        return true;
    }
    // The consumer's slot.
    const T &front() const { return slots_[consumer_]; }
    // Back to the state after construction (slots untouched).
    void restart()
    {
        index_.store(1);
        producer_ = 0;
        consumer_ = 2;
    }

private:
    T slots_[3] = {};
    std::atomic<uint32_t> index_{1};
    uint32_t producer_ = 0;
    uint32_t consumer_ = 2;
};

// A panel snapshot exchange: the display side asks for a snapshot, the render side publishes
// one when asked, and the display side takes the newest.
template <class T> class SnapshotExchange {
public:
    // Display side: asks for a snapshot with the next render.
    void ask() { request_.store(1, std::memory_order_release); }
    // Render side: true (and the request cleared) when the display side asked.
    bool asked()
    {
        if (!request_.load(std::memory_order_acquire))
            return false;
        request_.store(0, std::memory_order_relaxed);
        return true;
    }
    // Render side: the slot to fill, then its publication.
    T &back() { return buffers_.back(); }
    void publish()
    {
        buffers_.publish();
        published_.store(1, std::memory_order_release);
    }
    // Display side: whether anything was published yet; the newest snapshot (taken when new).
    bool published() const { return published_.load(std::memory_order_acquire) != 0; }
    const T &take()
    {
        buffers_.take();
        return buffers_.front();
    }
    T &slot(int i) { return buffers_.slot(i); }
    void restart()
    {
        buffers_.restart();
        published_.store(0);
        request_.store(0);
    }

private:
    TripleBuffer<T> buffers_;
    std::atomic<uint32_t> request_{0};
    std::atomic<uint32_t> published_{0};
};

} // namespace modules

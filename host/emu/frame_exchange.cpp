/*
 * Passes pictures by swapping slot numbers. Writer, shared word and reader start with slots 0, 1
 * and 2, and each exchange swaps two of them, so no slot ever has two owners.
 */
#include "host/emu/frame_exchange.h"

#include <cstring>

namespace mac {

bool FrameExchange::publish(const x68k_frame &frame)
{
    if (!frame.frame_ready || !frame.pixels || frame.width < 1 || frame.height < 1)
        return false;
    // Larger pictures are cut to their top left 800 by 600 pixels.
    const int32_t width = frame.width < kMaxWidth ? frame.width : kMaxWidth;
    const int32_t height = frame.height < kMaxHeight ? frame.height : kMaxHeight;
    const int32_t stride = frame.stride > 0 ? frame.stride : width;
    Slot &slot = slots_[writer_];
    // Rows are stored without gaps, which lets take() copy the picture in one go.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(slot.pixels + size_t(y) * size_t(width), frame.pixels + size_t(y) * size_t(stride),
                    size_t(width) * sizeof(uint16_t));
    slot.width = uint32_t(width);
    slot.height = uint32_t(height);
    slot.aspect_x1000 = uint32_t(frame.aspect_x1000);
    slot.sequence = ++sequence_;
    // Handing over slot 0 stores 4 and returns 1 as the next slot to write. A picture not yet
    // taken comes back this way and is overwritten.
    writer_ = shared_.exchange(writer_ | kNewFrame, std::memory_order_acq_rel) & 3;
    return true;
}

int FrameExchange::take(PresenterFrame &destination)
{
    if (shared_.load(std::memory_order_acquire) & kNewFrame)
        reader_ = shared_.exchange(reader_, std::memory_order_acq_rel) & 3;
    const Slot &slot = slots_[reader_];
    // Sequence 0 marks a slot never written. With no destination, seen_ stays as it is, so the
    // picture can still be taken later.
    if (slot.sequence == 0 || slot.sequence == seen_ || !destination.pixels)
        return 0;
    seen_ = slot.sequence;
    std::memcpy(destination.pixels, slot.pixels, size_t(slot.width) * size_t(slot.height) * sizeof(uint16_t));
    destination.width = int32_t(slot.width);
    destination.height = int32_t(slot.height);
    destination.aspect_x1000 = int32_t(slot.aspect_x1000);
    destination.sequence = slot.sequence;
    return 1;
}

FrameExchange &frame_exchange()
{
    static FrameExchange exchange;
    return exchange;
}

} // namespace mac

// Three picture slots handed from one writer to one reader through one atomic word, so that
// neither side waits and the reader always gets the newest picture.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/present/presenter_frame.h"
#include "machine/x68k.h"

namespace mac {

class FrameExchange {
public:
    static constexpr int kMaxWidth = 800;
    static constexpr int kMaxHeight = 600;
    static constexpr uint32_t kNewFrame = 4;

    // Writer: copies the displayed rows of a ready frame into its slot and hands it over.
    // A frame that is not ready, has no pixels or no size is not published.
    bool publish(const x68k_frame &frame);
    // Reader: 1 when a picture newer than the last one taken was copied into 'destination'.
    int take(PresenterFrame &destination);

private:
    struct Slot {
        uint16_t pixels[kMaxWidth * kMaxHeight];
        uint32_t width;
        uint32_t height;
        uint32_t aspect_x1000;
        uint32_t sequence;
    };

    Slot slots_[3] = {};
    uint32_t writer_ = 0;
    std::atomic<uint32_t> shared_{1};
    uint32_t reader_ = 2;
    uint32_t sequence_ = 0;
    uint32_t seen_ = 0;
};

FrameExchange &frame_exchange();

} // namespace mac

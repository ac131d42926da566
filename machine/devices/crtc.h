// CRT controller (placeholder): registers at their reset values, the frame timing they give,
// and a frame-end event once per vertical total.
#pragma once

#include "machine/event_table.h"
#include "machine/io_device.h"

namespace x68k {

// Holds the registers that computeTiming turns into line time, frame time, picture size and
// aspect. The getters return what the last computeTiming worked out, so a register write shows in
// them only after the next such call.
class Crtc : public IoDevice {
public:
    struct Callbacks {
        Signal vdisp;       // vertical display level
        Signal rasterMatch; // raster match level
        Signal hsync;       // horizontal sync level
        Signal lineRender;  // line number to compose
        Signal frameEnd;    // end of the vertical total
    };

    // Word indexes above 0x3FFFF are outside graphic memory: reads give 0xFFFF and writes are
    // dropped.
    class Gvram : public IoDevice {
    public:
        explicit Gvram(Crtc *crtc) : crtc_(crtc) {}
        uint16_t readWord(uint32_t index, uint16_t mask) override;
        void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    private:
        Crtc *crtc_;
    };

    // Wraps its word index at 0x40000 instead of rejecting it, so index 0x40001 reaches the same
    // word as 1.
    class Tvram : public IoDevice {
    public:
        explicit Tvram(Crtc *crtc) : crtc_(crtc) {}
        uint16_t readWord(uint32_t index, uint16_t mask) override;
        void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    private:
        Crtc *crtc_;
    };

    Crtc();

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void init(EventTable *events, const Callbacks &callbacks);
    void reset();
    // Only stores the level. The next computeTiming turns divider 3 into 4 and 6 into 8, provided
    // bit 4 of reg[20] is set.
    void setHrl(bool on) { hrl_ = on; }
    static void hrlSignal(void *crtc, int level) { static_cast<Crtc *>(crtc)->setHrl(level != 0); }
    void computeTiming();

    int displayedWidth() const { return width_; }
    int displayedHeight() const { return height_; }
    int aspectX1000() const { return aspect_; }
    uint64_t horizontalTotal() const { return hTotal_; }
    int verticalTotal() const { return vTotal_; }
    uint64_t framePeriod() const { return framePeriod_; }

    uint16_t reg[24] = {};
    uint16_t operationPort = 0;
    Gvram gvram;
    Tvram tvram;

private:
    static void onEvent(void *crtc, uint32_t argument);
    void resetRegisters();

    EventTable *events_ = nullptr;
    Callbacks cb_;
    bool hrl_ = false;
    int slotStep_ = -1, slotRaster_ = -1, slotRender_ = -1, slotHsyncEnd_ = -1, slotOpEnd_ = -1;
    uint64_t hTotal_ = 0, framePeriod_ = 0;
    int vTotal_ = 0, width_ = 768, height_ = 512, aspect_ = 1333;
    // False until the first step after a reset has run; that step schedules one line less than
    // framePeriod_.
    bool started_ = false;
};

} // namespace x68k

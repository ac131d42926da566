// CRT controller: timing and scroll registers R00-R23, the operation port, raster timing on
// the event table, text raster copy, graphic fast clear, and the two video-memory windows.
#pragma once

#include <cstdint>

#include "machine/event_table.h"
#include "machine/io_device.h"

namespace x68k {

class MemoryBus;

class Crtc : public IoDevice {
public:
    struct Callbacks {
        Signal vdisp;       // vertical display level
        Signal rasterMatch; // raster match level
        Signal hsync;       // horizontal sync level
        Signal lineRender;  // line number to compose
        Signal frameEnd;    // end of the vertical total
        // Whether the horizontal-sync edges act now (absent: they always do). While they do
        // not, the end of sync is applied only when the level is looked at.
        bool (*hsyncEdgesUsed)(void *ctx) = nullptr;
        void *hsyncEdgesCtx = nullptr;
        // Whether an event due at t in the given slot has fired as seen by the running access
        // (a CPU access sees it after the instruction that reaches t). When absent, the line
        // render and the end of sync are ordinary events.
        bool (*reached)(void *ctx, uint64_t t, int slot) = nullptr;
        void *reachedCtx = nullptr;
    };

    // Event arguments.
    enum : uint32_t { kStep = 0, kRasterCompare = 1, kRender = 2, kOperationEnd = 3, kHsyncEnd = 4 };

    static constexpr uint64_t kFastClearPs = 5000000000ull;
    static constexpr uint32_t kOperationPortIndex = 576; // E80480

    // Graphic VRAM, C00000-DFFFFF, presented in the colour mode R20 selects.
    class Gvram : public IoDevice {
    public:
        explicit Gvram(Crtc *crtc) : crtc_(crtc) {}
        uint16_t readWord(uint32_t index, uint16_t mask) override;
        void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    private:
        Crtc *crtc_;
    };

    // Text VRAM, E00000-E7FFFF, with simultaneous-plane and bit-mask writes.
    class Tvram : public IoDevice {
    public:
        explicit Tvram(Crtc *crtc) : crtc_(crtc) {}
        uint16_t readWord(uint32_t index, uint16_t mask) override;
        void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    private:
        Crtc *crtc_;
    };

    // The bus holds the video memories the CRTC works on and presents.
    explicit Crtc(MemoryBus *bus);
    ~Crtc();

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void init(EventTable *events, const Callbacks &callbacks);
    void reset();
    void setHrl(bool on) { hrl_ = on; }
    static void hrlSignal(void *crtc, int level) { static_cast<Crtc *>(crtc)->setHrl(level != 0); }
    // Brings a deferred end of sync up to date before the level is looked at.
    void observeHsync();
    static void hsyncObserver(void *crtc, int) { static_cast<Crtc *>(crtc)->observeHsync(); }
    // Runs a deferred line render that is due by the given time.
    void renderDue(uint64_t until)
    {
        if (renderPending_ && renderAt_ <= until)
            renderPendingLine();
    }
    bool renderPending() const { return renderPending_; }
    uint64_t renderAt() const { return renderAt_; }
    void computeTiming();
    void rasterCopy();
    void fastClear();

    // The CRTC part of the 120-byte line record.
    void snapshot(uint8_t *record, int line) const;

    int displayedWidth() const { return width_; }
    int displayedHeight() const { return height_; }
    int aspectX1000() const { return aspect_; }
    int scanMode() const { return scanMode_; }
    uint64_t horizontalTotal() const { return hTotal_; }
    uint64_t framePeriod() const { return framePeriod_; }
    uint64_t rasterCompareOffset() const { return rasterOffset_; }
    uint64_t renderOffset() const { return renderOffset_; }
    uint64_t hsyncEndOffset() const { return hsyncEndOffset_; }
    int verticalTotal() const { return vTotal_; }
    int displayStart() const { return displayStart_; }
    int displayEnd() const { return displayEnd_; }
    int lineCounter() const { return line_; }
    bool rasterMatch() const { return rasterMatch_; }

    uint16_t reg[24] = {};
    uint16_t operationPort = 0;
    Gvram gvram;
    Tvram tvram;

private:
    static void onEvent(void *crtc, uint32_t argument);
    void horizontalStep();
    void renderLine();
    void resetRegisters();

    MemoryBus *bus_;
    EventTable *events_ = nullptr;
    Callbacks cb_;
    bool hrl_ = false;
    int slotStep_ = -1, slotRaster_ = -1, slotRender_ = -1, slotOpEnd_ = -1, slotHsyncEnd_ = -1;
    uint64_t hTotal_ = 0, framePeriod_ = 0, rasterOffset_ = 0, renderOffset_ = 0, hsyncEndOffset_ = 0;
    int vTotal_ = 0, displayStart_ = 0, displayEnd_ = 0, scanMode_ = 2;
    int width_ = 768, height_ = 512, aspect_ = 1333;
    int line_ = 0;
    bool rasterMatch_ = false;
    uint64_t lineStart_ = 0;
    uint64_t hsyncEndAt_ = 0;  // this line's end of sync
    bool hsyncDeferred_ = false; // that end is neither applied nor armed
    // The line render is not an event: it runs before the first write that follows its time,
    // at the next line step, or at the end of the device pass that reaches it.
    uint64_t renderAt_ = 0;
    bool renderPending_ = false;
    static void beforeWrite(void *crtc, int);
    void setRenderPending(bool pending);
    void renderPendingLine();
};

} // namespace x68k

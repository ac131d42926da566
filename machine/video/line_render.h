// The CRTC's line render: each display line's record, the test whether its picture changed
// (the record itself and the video-memory stamps of what it shows), and its composition into
// the 800 x 600 picture.
#pragma once

#include <cstdint>

#include "machine/video/line_compositor.h"
#include "machine/video/line_record.h"
#include "machine/x68k.h"

namespace x68k {

class Crtc;
class MemoryBus;
class Video;

class LineRender {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    // What line y was last composed from: the version of its record (see RecordMemo), the
    // video controller's change counter, and the write stamp of that time.
    struct CacheEntry {
        uint8_t valid = 0;
        uint32_t counter = 0;
        uint64_t version = 0;
        uint64_t stamp = 0;
    };

    LineRender(const Crtc &crtc, const Video &video, MemoryBus &bus) : crtc_(crtc), video_(video), bus_(bus) {}

    // Line y's record; composed into the picture when it changed (not while skipCompose);
    // then the hook sees it.
    void compose(int y);
    // Whether line y with this record must be composed again (and notes it as composed).
    bool lineChanged(const uint8_t *record, int y);
    // Every line is composed again.
    void invalidate();

    uint16_t picture[kWidth * kHeight] = {};
    uint8_t changedFlags[kHeight] = {};
    CacheEntry cache[kHeight];
    x68k_line_hook hook = nullptr;
    bool skipCompose = false;

private:
    // What a line record is made of besides its line number: the CRTC registers, width and
    // scan mode, the video controller's registers and contrast, and the BG control registers.
    // The last record of each line; version_ counts the times it differed from the one before:
    // a cache entry of the same version saw the same 120 bytes.
    static constexpr int kRecordSourceWords = 40;
    struct RecordMemo {
        uint8_t record[kLineRecordBytes];
        bool valid = false;
        bool sourcesValid = false; // record was made from sources
        uint16_t sources[kRecordSourceWords] = {};
    };

    void recordSources(uint16_t *sources) const;
    bool sourcesMoved() const;
    void makeRecord(uint8_t *record, int y) const;
    void noteRecord(const uint8_t *record, int y);
    // crtcRegs: R00-R23 of the record, in host order.
    bool changedSinceComposed(const uint16_t *crtcRegs, int y);

    const Crtc &crtc_;
    const Video &video_;
    MemoryBus &bus_;
    RecordMemo memo_[kHeight];
    uint64_t version_[kHeight] = {};
    // The sources of the last composed line, and the number of the run of lines that saw them
    // (it grows whenever they differ from the line before's). A line whose record was made or
    // checked in the current run has a record of the current sources: sourcesRun_[y] says so
    // without reading the line's memo (0: in none).
    uint16_t lastSources_[kRecordSourceWords] = {};
    uint64_t run_ = 1;
    uint64_t sourcesRun_[kHeight] = {};
    LineCompositor compositor_;
};

} // namespace x68k

// The sprite/BG part of the line record.
#include <cstring>

#include "machine/video/line_compositor.h"

namespace x68k {

namespace {

inline void put16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }

// Sprite controller registers EB0800-EB0810, as word indices of the sprite/BG area.
constexpr int kEb0800 = 0x400;

} // namespace

void snapshotSprites(uint8_t *record, int line, const uint16_t *crtc, const uint16_t *sprite)
{
    using namespace line_record;
    const uint16_t *sc = sprite + kEb0800;
    uint16_t eb0808 = sc[4], eb080c = sc[6], eb080e = sc[7], eb0810 = sc[8];
    uint16_t r20 = crtc[20];

    int s = ((eb0810 & 0x04) ? 2 : 1) - ((eb0810 & 0x10) ? 1 : 0);
    int t = ((r20 & 0x04) ? 2 : 1) - ((r20 & 0x10) ? 1 : 0);
    int32_t o = (eb0810 & 0x10) ? 0 : int32_t(crtc[6] >> t) - int32_t((eb080e & 0xFF) >> s);
    int32_t rasterLine = ((line << s) >> t) + o;
    std::memcpy(record + kSpriteLine, &rasterLine, 4);

    put16(record + kSpriteXOrigin, uint16_t((int(eb080c & 0xFF) - int(crtc[2])) * 8 - 32));
    // The division rounds towards zero, so -3 becomes -1 where a shift would give -2.
    int yo = (int(eb080e & 0xFF) - int(crtc[6])) / ((eb0810 & 0x04) ? 1 : 2);
    put16(record + kSpriteYOrigin, uint16_t(int16_t(yo)));

    // A base of 0 marks a layer whose enable bit is clear; an enabled one is nonzero.
    uint16_t base0 = !(eb0808 & 0x01) ? 0 : (eb0808 & 0x06) ? 0x6000 : 0x4000;
    uint16_t base1 = !(eb0808 & 0x08) ? 0 : (eb0808 & 0x30) ? 0x6000 : 0x4000;
    put16(record + kBgMapBase, base0);
    put16(record + kBgMapBase + 2, base1);
    uint16_t m = (eb0810 & 3) ? 0x3FF : 0x1FF;
    put16(record + kBgScrollX, sc[0] & m);
    put16(record + kBgScrollX + 2, sc[2] & m);
    put16(record + kBgScrollY, sc[1] & m);
    put16(record + kBgScrollY + 2, sc[3] & m);
    record[kBg16] = (eb0810 & 3) != 0;
    for (int i = 0; i < 9; ++i) {
        record[kSpriteRegs + 2 * i] = uint8_t(sc[i] >> 8);
        record[kSpriteRegs + 2 * i + 1] = uint8_t(sc[i]);
    }
    // The nine registers end at byte 118; clearing the last byte keeps stale data from making
    // equal records compare unequal.
    record[119] = 0;
}

} // namespace x68k

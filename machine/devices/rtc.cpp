/*
 * Answers clock register reads one nibble at a time, with the upper 12 bits set. Bit 0 of mode
 * chooses between digits computed from the host's time and the stored bank1; register 13, mode
 * itself, is reachable in both. Writes to the digits while bit 0 is clear are dropped, so the
 * running time cannot be set.
 */
#include "machine/devices/rtc.h"

#include <ctime>

namespace x68k {

void Rtc::init()
{
    mode = 8;
    for (uint8_t &r : bank1)
        r = 0;
    bank1[10] = 1;
}

uint8_t Rtc::digit(int n, int sec, int min, int hour, int wday, int mday, int mon, int year)
{
    // Years count from 1980: 2025 gives 45, read as 5 in register 11 and 4 in register 12.
    int y = year - 1980;
    switch (n) {
    case 0: return uint8_t(sec % 10);
    case 1: return uint8_t(sec / 10);
    case 2: return uint8_t(min % 10);
    case 3: return uint8_t(min / 10);
    case 4: return uint8_t(hour % 10);
    case 5: return uint8_t(hour / 10);
    case 6: return uint8_t(wday);
    case 7: return uint8_t(mday % 10);
    case 8: return uint8_t(mday / 10);
    case 9: return uint8_t(mon % 10);
    case 10: return uint8_t(mon / 10);
    case 11: return uint8_t(y % 10);
    case 12: return uint8_t(y / 10);
    default: return 0;
    }
}

uint16_t Rtc::readWord(uint32_t index, uint16_t)
{
    unsigned r = index & 15;
    uint8_t v = 0;
    if (r == 13) {
        v = mode;
    } else if (r < 13) {
        if (mode & 1) {
            v = bank1[r];
            // This register follows the host's year, whatever was written to it: 2026 gives 46 % 4
            // = 2.
            if (r == 11) {
                std::time_t t = std::time(nullptr);
                std::tm tm{};
                localtime_r(&t, &tm);
                v = uint8_t((tm.tm_year + 1900 - 1980) % 4);
            }
        } else {
            std::time_t t = std::time(nullptr);
            std::tm tm{};
            localtime_r(&t, &tm);
            v = digit(int(r), tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_wday, tm.tm_mday,
                      tm.tm_mon + 1, tm.tm_year + 1900);
        }
    }
    return uint16_t(0xFFF0 | (v & 0x0F));
}

void Rtc::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return;
    unsigned r = index & 15;
    if (r == 13)
        mode = value & 0x0F;
    else if (r < 13 && (mode & 1))
        bank1[r] = value & 0x0F;
}

} // namespace x68k

// The effect processor's delay memory: 15 lines of 65,536 words with a shared position and,
// per line, the last value written and when it last changed or was loud.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gs88 {

constexpr int kEffectLines = 15;
constexpr uint32_t kLineWords = 65536;
// Lines lie a cache line more than their length apart: the words of one position on every
// line then fall in different cache sets.
constexpr uint32_t kLineStride = kLineWords + 16;

inline int32_t sat24(int64_t x) { return int32_t(std::clamp<int64_t>(x, -0x800000, 0x7FFFFF)); }

class EffectMemory {
public:
    EffectMemory() : words_(std::size_t(kEffectLines) * kLineStride, 0) { clear(); }

    int32_t read(int line, uint32_t delay) const
    {
        return words_[std::size_t(line) * kLineStride + ((position - delay) & 0xFFFF)];
    }
    void write(int line, int64_t value)
    {
        int32_t v = sat24(value);
        words_[std::size_t(line) * kLineStride + (position & 0xFFFF)] = v;
        if (v != 0)
            allZero = 0;
        if (v >= 64 || v <= -64)
            loudTime[line] = position;
        if (v != lastValue[line]) {
            lastValue[line] = v;
            changeTime[line] = position;
        }
    }
    int32_t *lineWords(int line) { return words_.data() + std::size_t(line) * kLineStride; }
    const int32_t *lineWords(int line) const { return words_.data() + std::size_t(line) * kLineStride; }
    // A plain store that leaves the line's records alone.
    void store(int line, uint32_t at, int32_t v) { words_[std::size_t(line) * kLineStride + (at & 0xFFFF)] = v; }
    void clearLine(int line)
    {
        std::fill_n(words_.begin() + std::ptrdiff_t(std::size_t(line) * kLineStride), kLineWords, 0);
        lastValue[line] = 0;
        changeTime[line] = loudTime[line] = position - 65537;
    }
    void clear()
    {
        std::fill(words_.begin(), words_.end(), 0);
        for (int l = 0; l < kEffectLines; ++l) {
            lastValue[l] = 0;
            changeTime[l] = loudTime[l] = position - 65537;
        }
        allZero = 1;
    }
    // A tap of the line reads only words written since the line's value last changed.
    bool settled(int line, uint32_t delay) const
    {
        uint32_t d = (delay & 0xFFFF) == 0 ? 65536 : (delay & 0xFFFF);
        return d < position - changeTime[line];
    }
    bool settledLoud(int line, uint32_t delay) const
    {
        uint32_t d = (delay & 0xFFFF) == 0 ? 65536 : (delay & 0xFFFF);
        return d < position - loudTime[line];
    }

    uint32_t position = 0;
    int32_t lastValue[kEffectLines] = {};
    uint32_t changeTime[kEffectLines] = {};
    uint32_t loudTime[kEffectLines] = {};
    uint8_t allZero = 1;

private:
    std::vector<int32_t> words_;
};

} // namespace gs88

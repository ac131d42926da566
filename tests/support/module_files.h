// A module loaded from files the way the host offers a folder (one report line per file, each
// offered in turn, then the load), spoilt copies of ROM files, and whether a module's output
// returns to silence once its notes are released.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "modules/api/module.h"

namespace module_files {

struct File {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct Load {
    bool ok = false;
    std::string message;
    modules::FileReport report;

    // What the report says of a file ("" when it lists none of that name).
    std::string verdict(const std::string &name) const
    {
        for (const modules::FileLine &line : report)
            if (line.name == name)
                return line.verdict;
        return {};
    }
};

inline Load load(modules::Module &m, std::vector<File> files)
{
    Load r;
    m.begin_load();
    for (File &f : files) {
        modules::FileLine line;
        line.name = f.name;
        line.size = f.bytes.size();
        r.report.push_back(line);
        m.offer_file(f.bytes, r.report);
    }
    r.ok = m.load(modules::LoadInputs{}, r.report, r.message);
    return r;
}

// How a file is spoilt: replaced whole, or with only some ranges kept or changed.
enum class Spoil { Random, Zero, Ones, ZeroBut, Window, OnesOver, MaxOver };

struct Range {
    size_t offset, length;
};

// A row of a spoilt-file table: the file's slot, how it is spoilt, and what the load says of it
// (empty: the module loads, plays and falls silent again).
struct SpoiltCase {
    const char *name;
    int slot;
    Spoil how;
    std::vector<Range> ranges;
    std::string message;
};

inline void PrintTo(const SpoiltCase &c, std::ostream *os) { *os << c.name; }

// The test name of a table row: its 'name'.
struct RowName {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row> &info) const
    {
        return info.param.name;
    }
};

// Random: pseudo-random bytes; Zero, Ones: 00h or FFh throughout; ZeroBut: zero except the
// ranges; Window: pseudo-random bytes over the ranges; OnesOver: FFh over the ranges; MaxOver:
// 7Fh (the largest signed byte) over the ranges.
inline std::vector<uint8_t> spoilt(const std::vector<uint8_t> &bytes, Spoil how, const std::vector<Range> &ranges = {},
                                   uint32_t seed = 1)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> out = bytes;
    auto noise = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && i < out.size(); ++i)
            out[i] = uint8_t(random());
    };
    switch (how) {
    case Spoil::Random: noise(0, out.size()); break;
    case Spoil::Zero: std::fill(out.begin(), out.end(), uint8_t(0)); break;
    case Spoil::Ones: std::fill(out.begin(), out.end(), uint8_t(0xFF)); break;
    case Spoil::ZeroBut:
        std::fill(out.begin(), out.end(), uint8_t(0));
        for (const Range &r : ranges)
            std::copy(bytes.begin() + long(r.offset), bytes.begin() + long(r.offset + r.length),
                      out.begin() + long(r.offset));
        break;
    case Spoil::Window:
        for (const Range &r : ranges)
            noise(r.offset, r.offset + r.length);
        break;
    case Spoil::OnesOver:
        for (const Range &r : ranges)
            std::fill(out.begin() + long(r.offset), out.begin() + long(r.offset + r.length), uint8_t(0xFF));
        break;
    case Spoil::MaxOver:
        for (const Range &r : ranges)
            std::fill(out.begin() + long(r.offset), out.begin() + long(r.offset + r.length), uint8_t(0x7F));
        break;
    }
    return out;
}

// Offers the messages at once (rendering while the module cannot take them yet), renders
// 'held_ms', sends the releases, then renders until a whole second is silent: true when that
// happens within 'limit_ms'. 'peak' is the loudest sample before the releases.
inline bool returns_to_silence(modules::Module &m, const std::vector<std::vector<uint8_t>> &notes,
                               const std::vector<std::vector<uint8_t>> &releases, int held_ms, int limit_ms,
                               int32_t &peak)
{
    int16_t out[2 * 96];
    auto offer = [&](const std::vector<uint8_t> &msg) {
        size_t at = 0;
        for (int guard = 0; at < msg.size() && guard < 10000; ++guard) {
            at += size_t(m.midi_in(msg.data() + at, int32_t(msg.size() - at)));
            if (at < msg.size())
                m.render(out, 96);
        }
    };
    for (const std::vector<uint8_t> &msg : notes)
        offer(msg);
    peak = 0;
    for (int ms = 0; ms < held_ms; ms += 2) {
        m.render(out, 96);
        for (int16_t s : out)
            peak = std::max<int32_t>(peak, s < 0 ? -int32_t(s) : s);
    }
    for (const std::vector<uint8_t> &msg : releases)
        offer(msg);
    int quiet_ms = 0;
    for (int ms = 0; ms < limit_ms && quiet_ms < 1000; ms += 2) {
        m.render(out, 96);
        bool zero = std::all_of(out, out + 2 * 96, [](int16_t s) { return s == 0; });
        quiet_ms = zero ? quiet_ms + 2 : 0;
    }
    return quiet_ms >= 1000;
}

} // namespace module_files

// Shared fixtures of the SC-88Pro tests: the kit's ROM sets (built once per program) and
// engines over them.
#pragma once

#include <memory>

#include "modules/sc88pro/engine/engine.h"
#include "modules/sc88pro/testkit/kit.h"

namespace sc88test {

inline const sc88kit::RomFiles &audibleFiles()
{
    static const sc88kit::RomFiles files = sc88kit::audibleSet();
    return files;
}

inline const sc88kit::RomFiles &minimalFiles()
{
    static const sc88kit::RomFiles files = sc88kit::minimalSet();
    return files;
}

inline gs88::RomSet romSet(const sc88kit::RomFiles &f)
{
    std::vector<uint8_t> control = f.control;
    return gs88::RomSet(std::move(control), f.waveA, f.waveB, f.waveC);
}

inline std::unique_ptr<gs88::Engine> audibleEngine()
{
    return std::make_unique<gs88::Engine>(romSet(audibleFiles()), 64);
}

// Renders n samples at 32 kHz; returns the left channel.
inline std::vector<float> render(gs88::Engine &e, int n, std::vector<float> *right = nullptr)
{
    std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    e.render(l.data(), r.data(), nullptr, nullptr, n);
    if (right)
        *right = r;
    return l;
}

} // namespace sc88test

namespace sc88test {

// A Roland data set (DT1) for model 42h with its checksum.
inline std::vector<uint8_t> dataSet(uint32_t address, std::vector<uint8_t> data, uint8_t device = 0x10,
                                    uint8_t model = 0x42)
{
    return sc88kit::dataSet(address, data, device, model);
}

inline void send(gs88::Engine &e, const std::vector<uint8_t> &m) { e.handleSysex(m.data(), int(m.size()), 0); }

// The part record index of a GS part number 1-16 in block A.
inline int part(int number) { return number == 10 ? 0 : number < 10 ? number : number - 1; }

} // namespace sc88test

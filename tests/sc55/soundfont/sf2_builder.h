// SoundFont 2 files built in memory for the tests, and a reader over them.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sc55_test {

using bytes = std::vector<uint8_t>;

// Stores the low byte first, as RIFF files do, and drops bits above 15, so callers may pass a
// wider running count: 0x1234 becomes 34 12.
inline void put16(bytes &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(bytes &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void append(bytes &b, const bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// A chunk: id, size, data and the pad byte of an odd size.
inline bytes chunk(const char *id, const bytes &data)
{
    // Takes exactly four characters without a terminator, so the id must have at least four.
    bytes b(id, id + 4);
    put32(b, uint32_t(data.size()));
    append(b, data);
    // The size was written before the pad, so it stays odd: 3 data bytes declare 3 but fill 12
    // bytes with the header.
    if (data.size() & 1)
        b.push_back(0);
    return b;
}

inline bytes list(const char *type, const std::vector<bytes> &chunks)
{
    // The list type is part of the data, so the LIST size counts its four bytes too.
    bytes data(type, type + 4);
    for (const bytes &c : chunks)
        append(data, c);
    return chunk("LIST", data);
}

// "RIFF" size "sfbk" and the chunks; 'size_change' alters the declared size.
inline bytes riff(const std::vector<bytes> &chunks, int64_t size_change = 0)
{
    bytes data{'s', 'f', 'b', 'k'};
    for (const bytes &c : chunks)
        append(data, c);
    bytes b{'R', 'I', 'F', 'F'};
    // The declared size leaves out the 8 header bytes. Only this field follows 'size_change'; the
    // bytes themselves stay complete, which gives a file whose size disagrees with its content.
    put32(b, uint32_t(int64_t(data.size()) + size_change));
    append(b, data);
    return b;
}

enum : uint16_t {
    GEN_START = 0,
    GEN_START_COARSE = 4,
    GEN_INSTRUMENT = 41,
    GEN_KEY_RANGE = 43,
    GEN_VEL_RANGE = 44,
    GEN_KEY_NUMBER = 46,
    GEN_ATTENUATION = 48,
    GEN_COARSE_TUNE = 51,
    GEN_FINE_TUNE = 52,
    GEN_SAMPLE = 53,
    GEN_SAMPLE_MODES = 54,
    GEN_SCALE_TUNING = 56,
    GEN_ROOT_KEY = 58,
};

struct sf_gen {
    uint16_t op;
    uint16_t amount;
};
// Low key in the low byte, high key in the high byte: keys 40 to 60 give 0x3C28.
inline sf_gen key_range(int lo, int hi) { return {GEN_KEY_RANGE, uint16_t(lo | hi << 8)}; }

struct sf_zone {
    std::vector<sf_gen> gens; // a terminal instrument or sample generator ends a zone
};

struct sf_preset_def {
    uint16_t preset, bank;
    std::vector<sf_zone> zones;
};

struct sf_sample_def {
    std::vector<int16_t> data;
    // The end is one past the last looped value: 100 and 300 loop values 100 to 299.
    uint32_t loop_start = 0, loop_end = 0; // relative to the sample's first value
    uint32_t rate = 32000;
    uint8_t root = 60;
    int8_t correction = 0;
    uint16_t type = 1;
};

// Zones refer to instruments and samples by index into these vectors, and nothing checks the
// indices, so entries must keep their positions once a zone names them.
struct sf2_builder {
    std::vector<sf_preset_def> presets;
    std::vector<std::vector<sf_zone>> instruments;
    std::vector<sf_sample_def> samples;

    // Sample s's first value in "smpl" (each sample followed by 46 zero values).
    uint32_t sample_start(size_t s) const
    {
        // Counts values, not bytes: with samples of 400 values the second starts at 446 and the
        // third at 892.
        uint32_t at = 0;
        for (size_t i = 0; i < s; ++i)
            at += uint32_t(samples[i].data.size()) + 46;
        return at;
    }

    bytes smpl() const
    {
        bytes b;
        for (const sf_sample_def &s : samples) {
            for (int16_t v : s.data)
                put16(b, uint16_t(v));
            // 92 bytes are the 46 values that sample_start() adds per sample; if the two differ,
            // every header after the first points at the wrong data.
            b.insert(b.end(), 92, 0);
        }
        return b;
    }

    bytes sdta() const { return list("sdta", {chunk("smpl", smpl())}); }

    std::vector<bytes> pdta_chunks() const
    {
        bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
        auto name = [](bytes &b, const std::string &n) {
            // At most 19 characters are copied into the zeroed field, so the name always ends in a
            // zero.
            bytes field(20, 0);
            std::memcpy(field.data(), n.data(), std::min<size_t>(n.size(), 19));
            append(b, field);
        };
        // A list of zones into its bag and generator chunks, counting both.
        auto zones_into = [](bytes &bags, bytes &gens, const std::vector<sf_zone> &zones, uint32_t &bag,
                             uint32_t &gen) {
            for (const sf_zone &z : zones) {
                // A bag holds the index of its zone's first generator, so it is written before the
                // generators are counted; the next bag's index marks where the zone ends.
                put16(bags, gen);
                put16(bags, 0);
                ++bag;
                for (const sf_gen &g : z.gens) {
                    put16(gens, g.op);
                    put16(gens, g.amount);
                    ++gen;
                }
            }
        };
        auto preset_header = [&](const std::string &n, uint16_t preset, uint16_t bank, uint32_t bag) {
            name(phdr, n);
            put16(phdr, preset);
            put16(phdr, bank);
            put16(phdr, bag);
            put32(phdr, 0);
            put32(phdr, 0);
            put32(phdr, 0);
        };
        uint32_t bag = 0, gen = 0;
        for (const sf_preset_def &p : presets) {
            // The header needs the index of the preset's first bag, so it goes out before
            // zones_into() advances 'bag'.
            preset_header("preset", p.preset, p.bank, bag);
            zones_into(pbag, pgen, p.zones, bag, gen);
        }
        // The closing records carry the final counts, which give the last preset and its last zone
        // their ends.
        preset_header("EOP", 0, 0, bag);
        put16(pbag, gen);
        put16(pbag, 0);
        put32(pgen, 0);
        // Instruments index their own bag and generator chunks, so the counts restart at zero.
        bag = gen = 0;
        for (const std::vector<sf_zone> &zones : instruments) {
            name(inst, "inst");
            put16(inst, bag);
            zones_into(ibag, igen, zones, bag, gen);
        }
        name(inst, "EOI");
        put16(inst, bag);
        put16(ibag, gen);
        put16(ibag, 0);
        put32(igen, 0);
        // One all-zero modulator record of 10 bytes closes each list, matching the modulator index
        // 0 in every bag.
        pmod.assign(10, 0);
        imod.assign(10, 0);
        for (size_t s = 0; s < samples.size(); ++s) {
            const sf_sample_def &d = samples[s];
            uint32_t start = sample_start(s);
            name(shdr, "sample");
            put32(shdr, start);
            // The end is one past the last value, before the zero padding.
            put32(shdr, start + uint32_t(d.data.size()));
            put32(shdr, start + d.loop_start);
            put32(shdr, start + d.loop_end);
            put32(shdr, d.rate);
            shdr.push_back(d.root);
            shdr.push_back(uint8_t(d.correction));
            put16(shdr, 0);
            put16(shdr, d.type);
        }
        name(shdr, "EOS");
        // With the 20-byte name this makes 46 bytes, the size of a full sample header.
        shdr.insert(shdr.end(), 26, 0);
        return {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod), chunk("pgen", pgen),
                chunk("inst", inst), chunk("ibag", ibag), chunk("imod", imod), chunk("igen", igen),
                chunk("shdr", shdr)};
    }

    bytes pdta() const { return list("pdta", pdta_chunks()); }

    bytes build() const
    {
        return riff({list("INFO", {chunk("ifil", {2, 0, 1, 0})}), sdta(), pdta()});
    }

    // One preset of one instrument zone per sample index, over the given key ranges.
    void add_preset(uint16_t bank, uint16_t preset, const std::vector<std::pair<sf_gen, uint16_t>> &ranged_samples,
                    std::vector<sf_gen> instrument_gens = {})
    {
        std::vector<sf_zone> zones;
        for (auto [range, sample] : ranged_samples) {
            sf_zone z;
            // The format wants the key range first and the sample last in a zone, so the shared
            // generators go between them.
            z.gens.push_back(range);
            for (const sf_gen &g : instrument_gens)
                z.gens.push_back(g);
            z.gens.push_back({GEN_SAMPLE, sample});
            zones.push_back(z);
        }
        instruments.push_back(zones);
        // The index is that of the instrument just added, so the push above must come first. The
        // definition takes the preset before the bank, the reverse of this function's arguments.
        presets.push_back({preset, bank, {sf_zone{{{GEN_INSTRUMENT, uint16_t(instruments.size() - 1)}}}}});
    }
};

// The file the reader reads; reads touching bytes 'refuse_from' to 'refuse_to' fail.
struct memory_file {
    bytes data;
    // A negative value turns refusal off.
    int64_t refuse_from = -1;
    int64_t refuse_to = INT64_MAX;
    int reads = 0;
    int64_t largest_read = 0;

    static bool read(void *file, int32_t offset, uint8_t *destination, size_t count)
    {
        auto *f = static_cast<memory_file *>(file);
        // Counted before the checks, so refused reads show up in both figures too.
        ++f->reads;
        f->largest_read = std::max<int64_t>(f->largest_read, int64_t(count));
        // Subtracting the offset from the size, rather than adding it to the count, keeps a huge
        // count from wrapping past the check.
        if (offset < 0 || size_t(offset) > f->data.size() || count > f->data.size() - size_t(offset))
            return false;
        // Both ranges exclude their end. Refusing 100 to 200, a 10-byte read at 90 passes, one at
        // 91 fails and one at 200 passes.
        if (f->refuse_from >= 0 && int64_t(offset) + int64_t(count) > f->refuse_from && offset < f->refuse_to)
            return false;
        std::memcpy(destination, f->data.data() + offset, count);
        return true;
    }
};

// A sine of 'n' values with the given period and amplitude.
inline std::vector<int16_t> sine_values(size_t n, double period, double amplitude)
{
    std::vector<int16_t> v(n);
    // The cast cuts toward zero, and the amplitude must fit 16 bits. With period 100 the peak
    // falls at value 25.
    for (size_t i = 0; i < n; ++i)
        v[i] = int16_t(amplitude * std::sin(6.283185307179586 * double(i) / period));
    return v;
}

} // namespace sc55_test

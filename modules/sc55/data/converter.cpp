#include "modules/sc55/data/converter.h"

#include <cstring>
#include <set>

#include "modules/sc55/data/recognition.h"
#include "modules/sc55/data/rom_set.h"
#include "modules/sc55/data/sha256.h"
#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/fail.h"

namespace sc55 {

namespace {

constexpr uint32_t kBank3 = 0x30000;

// Reads of the verified pair; both are exactly their expected sizes when these run.
class Reader {
public:
    Reader(const std::vector<uint8_t> &program, const std::vector<uint8_t> &control) : p_(program), c_(control) {}

    uint8_t p(uint32_t a) const { return p_[a & (PROGRAM_ROM_SIZE - 1)]; }
    uint8_t c(uint32_t a) const { return c_[a & (CONTROL_ROM_SIZE - 1)]; }
    uint16_t c16(uint32_t a) const { return uint16_t(c(a) << 8 | c(a + 1)); }
    uint8_t bank3(uint32_t offset) const { return c(kBank3 + (offset & 0xFFFF)); }

    // n big-endian words at P[a] in host order.
    void words(uint32_t a, int n, uint8_t *&out) const
    {
        for (int i = 0; i < n; ++i, out += 2) {
            uint16_t w = uint16_t(p(a + 2 * i) << 8 | p(a + 2 * i + 1));
            std::memcpy(out, &w, 2);
        }
    }
    void raw(uint32_t first, uint32_t last, uint8_t *&out) const
    {
        for (uint32_t a = first; a <= last; ++a)
            *out++ = p(a);
    }
    // n tables of 256 bytes through the big-endian pointers at 'pointers' (read by 'ptr').
    template <class Ptr> void tables(Ptr ptr, int n, uint8_t *&out) const
    {
        for (int i = 0; i < n; ++i) {
            uint16_t base = ptr(i);
            for (int k = 0; k < 256; ++k)
                *out++ = bank3(uint32_t(base) + uint32_t(k));
        }
    }
    void control_tables(uint32_t pointers, int n, uint8_t *&out) const
    {
        tables([&](int i) { return c16(pointers + 2 * uint32_t(i)); }, n, out);
    }
    // n tables of 256 big-endian words, the same way.
    void control_word_tables(uint32_t pointers, int n, uint8_t *&out) const
    {
        for (int i = 0; i < n; ++i) {
            uint16_t base = c16(pointers + 2 * uint32_t(i));
            for (int k = 0; k < 256; ++k, out += 2) {
                uint32_t o = uint32_t(base) + 2 * uint32_t(k);
                uint16_t w = uint16_t(bank3(o) << 8 | bank3(o + 1));
                std::memcpy(out, &w, 2);
            }
        }
    }

private:
    const std::vector<uint8_t> &p_;
    const std::vector<uint8_t> &c_;
};

void read_group_entry(const Reader &r, uint16_t id, uint8_t entry[60])
{
    uint32_t bank = id < 144 ? 0x10000 : 0x20000;
    uint32_t index = id < 144 ? id : id - 144u;
    for (uint32_t k = 0; k < 60; ++k)
        entry[k] = r.c(bank + ((0xBD00 + 60 * index + k) & 0xFFFF));
}

void fill_section(const Reader &r, int n, uint8_t *out, const std::vector<uint8_t> &program,
                  const std::vector<uint8_t> &control)
{
    switch (n) {
    case 2: r.words(0x6F12, 128, out); break;
    case 3: r.raw(0x6B0F, 0x6C8E, out); break;
    case 4:
        r.words(0x67C6, 256, out);
        r.control_tables(0x3DC92, 16, out);
        r.control_tables(0x3DCB2, 16, out);
        break;
    case 5: {
        std::vector<uint8_t> s5 = copy_key_level_tables(program.data(), program.size(), control.data(), control.size());
        std::memcpy(out, s5.data(), s5.size());
        break;
    }
    case 6: r.words(0x7A32, 128, out); break;
    case 7:
        std::memset(out, 0, 512);
        out += 512;
        for (uint32_t i = 1; i < 40; ++i)
            r.control_word_tables(0x3DD32 + 2 * i, 1, out);
        break;
    case 8:
        r.words(0x78C6, 192, out);
        r.words(0x78DC, 192, out);
        r.words(0x78F2, 256, out);
        r.raw(0x79F2, 0x7AF1, out);
        break;
    case 9:
        r.raw(0x7714, 0x7813, out);
        r.words(0x7612, 129, out);
        r.raw(0x7816, 0x7895, out);
        break;
    case 10:
        r.control_word_tables(0x3DCD2, 16, out);
        r.words(0x74D2, 192, out);
        r.words(0x74FC, 192, out);
        r.words(0x7512, 256, out);
        r.control_tables(0x3DCF2, 16, out);
        r.control_tables(0x3DD12, 16, out);
        break;
    case 11: r.words(0x7012, 256, out); break;
    case 12:
        r.words(0x7112, 256, out);
        r.words(0x7212, 128, out);
        r.words(0x7312, 128, out);
        break;
    case 13: r.raw(0x6C8F, 0x6D0F, out); break;
    case 14:
        r.control_tables(0x3DD42, 16, out);
        r.control_tables(0x3DD62, 16, out);
        break;
    }
}

} // namespace

void read_descriptor_bytes(const std::vector<uint8_t> &control, uint32_t address, uint8_t out[16])
{
    uint32_t bank = address & ~0xFFFFu;
    for (uint32_t k = 0; k < 16; ++k) {
        size_t i = bank + ((address + k) & 0xFFFF);
        if (i >= control.size())
            sc55_fail_with_message("Native sound-data import requires the verified SC-55 v1.21 ROM pair");
        out[k] = control[i];
    }
}

std::vector<uint8_t> copy_key_level_tables(const uint8_t *program, size_t program_size, const uint8_t *control,
                                           size_t control_size)
{
    if (program_size != PROGRAM_ROM_SIZE || control_size != CONTROL_ROM_SIZE)
        sc55_fail_with_message("Unexpected key-level ROM size");
    std::vector<uint8_t> out(4225);
    std::memcpy(out.data(), program + 0x69C6, 129);
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t at = 0x3DC72 + 2 * i;
        uint16_t base = uint16_t(control[at] << 8 | control[at + 1]);
        for (uint32_t k = 0; k < 256; ++k)
            out[129 + 256 * i + k] = control[kBank3 + ((base + k) & 0xFFFF)];
    }
    return out;
}

std::vector<uint8_t> build_native_image(const std::vector<uint8_t> &program, const std::vector<uint8_t> &control)
{
    if (!verify_rom_pair(program, control))
        sc55_fail_with_message("Native sound-data import requires the verified SC-55 v1.21 ROM pair");
    const Reader r(program, control);
    std::unique_ptr<native_sound_data> d = make_sound_data();

    uint8_t *out = d->lookup;
    r.tables([&](int i) { return uint16_t(r.p(0x111A + 2 * uint32_t(i)) << 8 | r.p(0x111B + 2 * uint32_t(i))); }, 16,
             out);
    fill_section(r, 2, d->section_data(2), program, control);
    fill_section(r, 3, d->section_data(3), program, control);

    std::set<uint16_t> group_ids;
    const uint32_t blocks[2] = {0x10000, 0x20000};
    const int counts[2] = {FIRST_TABLE_COUNT, SECOND_TABLE_COUNT};
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < counts[b]; ++i)
            for (uint32_t partial : {32u, 124u}) {
                uint16_t id = r.c16(blocks[b] + RAW_INSTRUMENT_SIZE * uint32_t(i) + partial + 2);
                if (id != 0xFFFF)
                    group_ids.insert(id);
            }

    std::vector<group_record> groups;
    std::set<uint16_t> sample_ids;
    for (uint16_t id : group_ids) {
        group_record g{};
        g.id = id;
        read_group_entry(r, id, g.bytes);
        for (int key = 0; key < 128; ++key) {
            int z = 0;
            while (z < 16 && g.upper_key(z) < key)
                ++z;
            if (z == 16)
                sc55_fail_with_message("Imported group has an uncovered key");
            if (!(g.reference(z) & 0x8000))
                sample_ids.insert(g.reference(z));
        }
        groups.push_back(g);
    }

    std::vector<sample_record> samples;
    for (uint16_t id : sample_ids) {
        if (id & 0x8000)
            sc55_fail_with_message("Negative sample ID entered descriptor import");
        sample_record s{};
        s.id = id;
        uint32_t address = id < 532 ? 0x1DEC0 + 16u * id : 0x20000 + ((0xDEC0 + 16u * (id - 532u)) & 0xFFFF);
        read_descriptor_bytes(control, address, s.bytes);
        samples.push_back(s);
    }

    if (!build_sample_bank(d->bank, std::move(groups), std::move(samples)))
        sc55_fail_with_message("Invalid sample bank");
    if (program.size() != PROGRAM_ROM_SIZE || control.size() != CONTROL_ROM_SIZE)
        sc55_fail_with_message("Unexpected key-table ROM size");
    for (int n = 4; n <= 14; ++n)
        fill_section(r, n, d->section_data(n), program, control);

    const uint8_t *sections[13];
    for (int n = 2; n <= 14; ++n)
        sections[n - 2] = d->section_data(n);
    return write_sc55md(control.data() + 0x10000, INSTRUMENT_BLOCK_SIZE, d->lookup, d->bank, sections,
                        control.data() + 0x20000, SECOND_BLOCK_SIZE);
}

std::vector<uint8_t> convert_rom_set(const std::vector<uint8_t> &program, const std::vector<uint8_t> &control)
{
    std::vector<uint8_t> image = build_native_image(program, control);
    uint8_t digest[32];
    sha256_of(image.data(), uint32_t(image.size()), digest);
    // The expected digest is that of the genuine pair's data: a pair taken by name has no such value.
    bool verified = pair_taken_by_name() || profile_matches(active_profile().native_data, digest);
    if (image.size() != NATIVE_DATA_SIZE || !verified)
        sc55_fail_with_message("Generated native sound data failed verification");
    return image;
}

} // namespace sc55

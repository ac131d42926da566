/*
 * Builds the native sound-data image from a program ROM and a control ROM. The pair is verified
 * first; then the instrument records give the group IDs, the groups give the sample IDs and the
 * sample IDs give the descriptors, so each stage has to finish before the next starts. The table
 * sections are filled apart from that chain, by copying runs of ROM data one after another. The
 * conversion ends by checking the image's length and, unless the pair was taken by name, its
 * digest.
 */
#include "modules/sc55/data/converter.h"

#include <cstring>
#include <set>

#include "modules/sc55/data/recognition.h"
#include "modules/sc55/data/rom_map.h"
#include "modules/sc55/data/rom_set.h"
#include "modules/common/sha256.h"
#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/fail.h"

namespace sc55 {

namespace {

namespace rom = rom_map;
using rom::control::kBank3;
using rom::control::kBankMask;

// Reads of the verified pair; both are exactly their expected sizes when these run.
class Reader {
public:
    Reader(const std::vector<uint8_t> &program, const std::vector<uint8_t> &control) : p_(program), c_(control) {}

    // The mask keeps an address inside the ROM, and amounts to the address modulo the size only
    // while that size is a power of two.
    uint8_t p(uint32_t a) const { return p_[a & (PROGRAM_ROM_SIZE - 1)]; }
    uint8_t c(uint32_t a) const { return c_[a & (CONTROL_ROM_SIZE - 1)]; }
    uint16_t p16(uint32_t a) const { return uint16_t(p(a) << 8 | p(a + 1)); }
    uint16_t c16(uint32_t a) const { return uint16_t(c(a) << 8 | c(a + 1)); }
    uint8_t bank3(uint32_t offset) const { return c(kBank3 + (offset & kBankMask)); }

    // n big-endian words at P[a] in host order.
    void words(uint32_t a, int n, uint8_t *&out) const
    {
        // 'out' is the caller's pointer, left just past the last word so that the next run
        // continues there. On a little-endian host the ROM bytes 12 34 are stored as 34 12.
        for (int i = 0; i < n; ++i, out += 2) {
            uint16_t w = p16(a + 2 * uint32_t(i));
            std::memcpy(out, &w, 2);
        }
    }
    void raw(uint32_t a, int n, uint8_t *&out) const
    {
        for (int i = 0; i < n; ++i)
            *out++ = p(a + uint32_t(i));
    }
    // n tables of 256 bytes through the big-endian pointers at 'pointers' (read by 'ptr').
    template <class Ptr> void tables(Ptr ptr, int n, uint8_t *&out) const
    {
        for (int i = 0; i < n; ++i) {
            // Only the pointers come through 'ptr'; the table bytes are read from bank 3 of the
            // control ROM in every case. A table that runs over the end of the bank continues at
            // its start: with base 0xFF80, byte 0x80 comes from offset 0.
            uint16_t base = ptr(i);
            for (int k = 0; k < 256; ++k)
                *out++ = bank3(uint32_t(base) + uint32_t(k));
        }
    }
    void controlTables(uint32_t pointers, int n, uint8_t *&out) const
    {
        tables([&](int i) { return c16(pointers + 2 * uint32_t(i)); }, n, out);
    }
    // n tables of 256 big-endian words, the same way.
    void controlWordTables(uint32_t pointers, int n, uint8_t *&out) const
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
    // References, not copies: both vectors must outlive the reader.
    const std::vector<uint8_t> &p_;
    const std::vector<uint8_t> &c_;
};

// How a table section is filled: its runs in order.
enum class From : uint8_t {
    kProgramWords,    // 'count' words at P[address]
    kProgramBytes,    // 'count' raw bytes at P[address]
    kBank3Tables,     // 'count' bank-3 tables through the pointers at C[address]
    kBank3WordTables, // 'count' bank-3 word tables through the pointers at C[address]
    // Has no source, so its address is ignored. Section 7 opens with 512 such bytes, an all-zero
    // first table of 256 words, and its pointer list therefore starts one entry (2 bytes) late.
    kZero,            // 'count' zero bytes
};
struct SectionRun {
    From from;
    uint32_t address;
    int count;
};
constexpr SectionRun words(rom::Run r) { return {From::kProgramWords, r.address, r.count}; }
constexpr SectionRun bytes(rom::Run r) { return {From::kProgramBytes, r.address, r.count}; }
constexpr SectionRun curves(uint32_t pointers)
{
    return {From::kBank3Tables, pointers, rom::control::kCurvePointerCount};
}

// The runs lie end to end without padding, so their order is the layout of the section; entries
// past 'count' are not read.
struct SectionFill {
    int count;
    SectionRun runs[6];
};

namespace P = rom::program;
namespace C = rom::control;

// Sections 2-14 (index n - 2); section 5 is copy_key_level_tables.
constexpr SectionFill kSectionFills[13] = {
    {1, {words(P::kEnvelopeTimes)}},
    {2, {bytes(P::kAttenuation), bytes(P::kAmplitudeLevelCurve)}},
    {3, {words(P::kKeyFollowFactors), curves(C::kTimeKeyFollowPointers[0]), curves(C::kTimeKeyFollowPointers[1])}},
    {0, {}},
    {1, {words(P::kPortamentoRates)}},
    {2, {{From::kZero, 0, 512}, {From::kBank3WordTables, C::kPitchOffsetPointers + 2, C::kPitchOffsetTables - 1}}},
    {4,
     {words(P::kPitchEnvelopeDepth[0]), words(P::kPitchEnvelopeDepth[1]), words(P::kPitchEnvelopeDepth[2]),
      bytes(P::kPitchFilterLevelCurve)}},
    {3, {bytes(P::kResonanceLimit), words(P::kCutoffRegisters), bytes(P::kHighestCutoff)}},
    {6,
     {{From::kBank3WordTables, C::kCutoffKeyFollowPointers, C::kCurvePointerCount},
      words(P::kFilterDepth[0]),
      words(P::kFilterDepth[1]),
      words(P::kFilterDepth[2]),
      curves(C::kFilterTimeKeyFollowPointers[0]),
      curves(C::kFilterTimeKeyFollowPointers[1])}},
    {1, {words(P::kLfoRates)}},
    {3, {words(P::kLfoTimes[0]), words(P::kLfoTimes[1]), words(P::kLfoTimes[2])}},
    {1, {bytes(P::kPanTable)}},
    {2, {curves(C::kPitchEnvelopeKeyFollowPointers[0]), curves(C::kPitchEnvelopeKeyFollowPointers[1])}},
};

void readGroupEntry(const Reader &r, uint16_t id, uint8_t entry[rom::group::kSize])
{
    uint32_t at = rom::groupEntryAddress(id);
    // The entry stays in the bank it starts in, its tail wrapping to the start of that bank as
    // bank-3 tables do.
    uint32_t bank = at & ~kBankMask;
    for (uint32_t k = 0; k < uint32_t(rom::group::kSize); ++k)
        entry[k] = r.c(bank + ((at + k) & kBankMask));
}

void fillSection(const Reader &r, int n, uint8_t *out, const std::vector<uint8_t> &program,
                 const std::vector<uint8_t> &control)
{
    // Section 5 has an empty entry in kSectionFills, kept so that index n - 2 holds for the
    // others; it must be caught here or nothing would be written for it. 'n' must be 2 to 14, and
    // 'out' must have room for the whole section, as no length is checked.
    if (n == 5) {
        std::vector<uint8_t> s5 = copy_key_level_tables(program.data(), program.size(), control.data(), control.size());
        std::memcpy(out, s5.data(), s5.size());
        return;
    }
    const SectionFill &fill = kSectionFills[n - 2];
    for (int i = 0; i < fill.count; ++i) {
        const SectionRun &run = fill.runs[i];
        switch (run.from) {
        case From::kProgramWords: r.words(run.address, run.count, out); break;
        case From::kProgramBytes: r.raw(run.address, run.count, out); break;
        case From::kBank3Tables: r.controlTables(run.address, run.count, out); break;
        case From::kBank3WordTables: r.controlWordTables(run.address, run.count, out); break;
        case From::kZero:
            std::memset(out, 0, size_t(run.count));
            out += run.count;
            break;
        }
    }
}

} // namespace

void read_descriptor_bytes(const std::vector<uint8_t> &control, uint32_t address, uint8_t out[16])
{
    uint32_t bank = address & ~kBankMask;
    for (uint32_t k = 0; k < uint32_t(rom::descriptor::kSize); ++k) {
        // For address 0x2FFF8 the bank is 0x20000: bytes 0 to 7 come from 0x2FFF8 to 0x2FFFF, and
        // byte 8 from 0x20000, not 0x30000.
        size_t i = bank + ((address + k) & kBankMask);
        // Tested per byte because this function takes a control image of any size. The failure
        // call must not return, or the read below would go out of range.
        if (i >= control.size())
            sc55_fail_with_message(kPairMessage);
        out[k] = control[i];
    }
}

std::vector<uint8_t> copy_key_level_tables(const uint8_t *program, size_t program_size, const uint8_t *control,
                                           size_t control_size)
{
    // The reads below index the raw pointers without a mask, so the sizes have to be settled
    // first.
    if (program_size != PROGRAM_ROM_SIZE || control_size != CONTROL_ROM_SIZE)
        sc55_fail_with_message("Unexpected key-level ROM size");
    constexpr rom::Run kScale = rom::program::kLevelKeyFollowScale;
    // With 129 scale bytes and 16 curves this is 129 + 4,096 = 4,225 bytes, curve i starting at
    // 129 + 256 i (curve 1 at 385).
    std::vector<uint8_t> out(size_t(kScale.count) + 256 * size_t(rom::control::kCurvePointerCount));
    std::memcpy(out.data(), program + kScale.address, size_t(kScale.count));
    for (uint32_t i = 0; i < uint32_t(rom::control::kCurvePointerCount); ++i) {
        uint32_t at = rom::control::kKeyLevelCurvePointers + 2 * i;
        uint16_t base = uint16_t(control[at] << 8 | control[at + 1]);
        for (uint32_t k = 0; k < 256; ++k)
            out[size_t(kScale.count) + 256 * i + k] = control[kBank3 + ((base + k) & kBankMask)];
    }
    return out;
}

std::vector<uint8_t> build_native_image(const recognition_state &rs, const std::vector<uint8_t> &program,
                                        const std::vector<uint8_t> &control)
{
    if (!verify_rom_pair(rs, program, control))
        sc55_fail_with_message(kPairMessage);
    const Reader r(program, control);
    std::unique_ptr<native_sound_data> d = makeSoundData();

    uint8_t *out = d->lookup;
    // The lookup curves differ from the section curves in having their pointers in the program
    // ROM.
    r.tables([&](int i) { return r.p16(rom::program::kLookupCurvePointers + 2 * uint32_t(i)); },
             rom::program::kLookupCurveCount, out);
    fillSection(r, 2, d->sectionData(2), program, control);
    fillSection(r, 3, d->sectionData(3), program, control);

    // Sets drop the IDs that several partials or keys share and yield the rest in ascending order,
    // which is the order the groups and samples are handed to the bank.
    std::set<uint16_t> group_ids;
    const uint32_t blocks[2] = {rom::control::kInstrumentRecords, rom::control::kSecondInstrumentRecords};
    const int counts[2] = {kFirstTableCount, kSecondTableCount};
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < counts[b]; ++i)
            for (int partial : rom::instrument::kPartials) {
                uint16_t id =
                    r.c16(blocks[b] + uint32_t(rom::instrument::kSize * i + partial + rom::partial::kGroupId));
                // 0xFFFF marks a partial without a group.
                if (id != 0xFFFF)
                    group_ids.insert(id);
            }

    std::vector<group_record> groups;
    std::set<uint16_t> sample_ids;
    for (uint16_t id : group_ids) {
        group_record g{};
        g.id = id;
        readGroupEntry(r, id, g.bytes);
        for (int key = 0; key < 128; ++key) {
            int z = 0;
            // A key belongs to the first zone whose upper key is not below it: with upper keys 59
            // and 127, key 59 takes zone 0 and key 60 zone 1. Going key by key collects only
            // samples that some key reaches; a zone hidden behind an earlier, higher one adds
            // none.
            while (z < 16 && g.upperKey(z) < key)
                ++z;
            if (z == 16)
                sc55_fail_with_message("Imported group has an uncovered key");
            // A reference with bit 15 set names no sample to import; the group still keeps it in
            // its bytes.
            if (!(g.reference(z) & 0x8000))
                sample_ids.insert(g.reference(z));
        }
        groups.push_back(g);
    }

    std::vector<sample_record> samples;
    for (uint16_t id : sample_ids) {
        // The filter above already keeps such IDs out, so this fires only if the two fall out of
        // step.
        if (id & 0x8000)
            sc55_fail_with_message("Negative sample ID entered descriptor import");
        sample_record s{};
        s.id = id;
        read_descriptor_bytes(control, rom::sampleDescriptorAddress(id), s.bytes);
        samples.push_back(s);
    }

    if (!build_sample_bank(d->bank, std::move(groups), std::move(samples)))
        sc55_fail_with_message("Invalid sample bank");
    if (program.size() != PROGRAM_ROM_SIZE || control.size() != CONTROL_ROM_SIZE)
        sc55_fail_with_message("Unexpected key-table ROM size");
    for (int n = 4; n <= 14; ++n)
        fillSection(r, n, d->sectionData(n), program, control);

    // These point into 'd', which must stay alive until the image is written; entry 0 is section
    // 2.
    const uint8_t *sections[13];
    for (int n = 2; n <= 14; ++n)
        sections[n - 2] = d->sectionData(n);
    return write_sc55md(control.data() + rom::control::kInstrumentRecords, kInstrumentBlockSize, d->lookup, d->bank,
                        sections, control.data() + rom::control::kSecondInstrumentRecords, kSecondBlockSize);
}

std::vector<uint8_t> convert_rom_set(const recognition_state &rs, const std::vector<uint8_t> &program,
                                     const std::vector<uint8_t> &control)
{
    std::vector<uint8_t> image = build_native_image(rs, program, control);
    uint8_t digest[32];
    modules::sha256_of(image.data(), uint32_t(image.size()), digest);
    // The expected digest is that of the genuine pair's data: a pair taken by name has no such value.
    bool verified = pair_taken_by_name(rs) || profile_matches(active_profile(rs).native_data, digest);
    // The length is required of a pair taken by name too, for which it is the only check on the
    // image here.
    if (image.size() != NATIVE_DATA_SIZE || !verified)
        sc55_fail_with_message("Generated native sound data failed verification");
    return image;
}

} // namespace sc55

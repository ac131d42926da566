// The native sound data object: instrument tables, curve tables, the sample bank and the
// firmware table sections 2-14, as read from SC55MD. Read-only once built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/sc55/data/recognition.h"
#include "modules/sc55/data/rom_map.h"

namespace sc55 {

inline uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

constexpr int kPartialRecordSize = 111;
constexpr int kFirstTableCount = 224;
constexpr int kSecondTableCount = 162;
constexpr int kInstrumentBlockSize = kFirstTableCount * rom_map::instrument::kSize; // 48,384
constexpr int kSecondBlockSize = kSecondTableCount * rom_map::instrument::kSize;    // 34,992
constexpr int kLookupBlockSize = 4096;

// Partial byte numbers the engine reads (see the partial record layout).
namespace partial_byte {
constexpr int kPresent = 110;
constexpr int kGroupId = 20; // big-endian, 2 bytes
} // namespace partial_byte

struct instrument_record {
    std::string name;
    uint8_t partial[2][kPartialRecordSize];
    uint8_t common[20];
    uint32_t source_offset;
};

struct instrument_table {
    instrument_record records[256];
    int32_t count;
    uint32_t source_offset;
};

// 62 bytes: id (host order), then the group entry (12 group bytes, 16 upper keys, 16
// big-endian sample references).
struct group_record {
    uint16_t id;
    uint8_t bytes[rom_map::group::kSize];
    uint8_t upperKey(int zone) const { return bytes[rom_map::group::kUpperKeys + zone]; }
    uint16_t reference(int zone) const { return be16(bytes + rom_map::group::kSampleReferences + 2 * zone); }
};

// Record bytes 2-19 after the host-order id: the 16-byte descriptor, then the two extension
// bytes (zero in SC55SB01). bytes[n] is record byte n + 2.
struct sample_record {
    uint16_t id;
    uint8_t bytes[18];
};

struct sample_bank {
    std::vector<group_record> groups;   // sorted by id
    std::vector<sample_record> samples; // sorted by id
};

// Table sections: word sub-blocks are host-order 16-bit, raw sub-blocks bytes, back to back.
struct Section2 {
    uint16_t envelope_time[128];
};
struct Section3 {
    uint8_t attenuation[128];
    uint8_t level_curve[256];
};
struct Section4 {
    uint16_t key_follow[256];
    uint8_t time_curves[2][16][256];
};
struct Section5 {
    uint8_t scale[129];
    uint8_t key_curves[16][256];
};
struct Section6 {
    uint16_t portamento_rate[128];
};
struct Section7 {
    uint16_t pitch_offset[40][256];
};
struct Section8 {
    uint16_t depth[640];
    uint8_t level_curve[256];
}; // 192 + 192 + 256 words
struct Section9 {
    uint8_t resonance_limit[256];
    uint16_t cutoff[129];
    uint8_t highest_cutoff[128];
};
struct Section10 {
    uint16_t key_follow[16][256];
    uint16_t depth[640]; // 192 + 192 + 256 words
    uint8_t time_curves[2][16][256];
};
struct Section11 {
    uint16_t lfo_rate[256];
};
struct Section12 {
    uint16_t lfo_time[512];
}; // 256 + 128 + 128 words
struct Section13 {
    uint8_t pan[129];
};
struct Section14 {
    uint8_t curves[2][16][256];
};

// One sub-block of a section: 'count' words or bytes.
struct SubBlock {
    bool words;
    int count;
};
struct SectionLayout {
    int size; // bytes in SC55MD and in memory
    int block_count;
    SubBlock blocks[6];
};
// Layouts of sections 2-14, index section - 2.
extern const SectionLayout kSectionLayouts[13];

struct native_sound_data {
    instrument_table instruments;
    std::unique_ptr<instrument_table> second;
    uint8_t lookup[kLookupBlockSize];
    sample_bank bank;
    Section2 s2;
    uint8_t s2_present;
    Section3 s3;
    uint8_t s3_present;
    Section4 s4;
    uint8_t s4_present;
    Section5 s5;
    uint8_t s5_present;
    Section6 s6;
    uint8_t s6_present;
    Section7 s7;
    uint8_t s7_present;
    Section8 s8;
    uint8_t s8_present;
    Section9 s9;
    uint8_t s9_present;
    Section10 s10;
    uint8_t s10_present;
    Section11 s11;
    uint8_t s11_present;
    Section12 s12;
    uint8_t s12_present;
    Section13 s13;
    uint8_t s13_present;
    Section14 s14;
    uint8_t s14_present;

    // Section n (2-14) as bytes and its present flag.
    uint8_t *sectionData(int n);
    const uint8_t *sectionData(int n) const;
    uint8_t &sectionPresent(int n);
    bool present(int n) const
    {
        switch (n) {
        case 2: return s2_present != 0;
        case 3: return s3_present != 0;
        case 4: return s4_present != 0;
        case 5: return s5_present != 0;
        case 6: return s6_present != 0;
        case 7: return s7_present != 0;
        case 8: return s8_present != 0;
        case 9: return s9_present != 0;
        case 10: return s10_present != 0;
        case 11: return s11_present != 0;
        case 12: return s12_present != 0;
        case 13: return s13_present != 0;
        case 14: return s14_present != 0;
        }
        return false;
    }

    // Instrument 0-223 in the first table, 224-385 in the second; null when none.
    const instrument_record *instrument(uint32_t number) const;
};

// Zeroed storage: every name empty, counts 0, sections zero and absent.
std::unique_ptr<native_sound_data> makeSoundData();

// Sample bank (SC55SB01/02).
bool build_sample_bank(sample_bank &bank, std::vector<group_record> groups, std::vector<sample_record> samples);
std::optional<uint16_t> find_group_sample(const sample_bank &bank, uint16_t groupId, uint8_t key);
const sample_record *findSample(const sample_bank &bank, uint16_t sampleId);
bool read_sc55sb(sample_bank &bank, const uint8_t *image, size_t size);
std::vector<uint8_t> write_sc55sb(const sample_bank &bank);

// Instrument tables.
bool parse_instrument_table(instrument_table &table, const uint8_t *data, size_t size, size_t offset, int count);
void parse_partial(uint8_t record[kPartialRecordSize], const uint8_t *raw);
// The control ROM's table where the profile knows the image, else the longest run of records
// with printable names.
bool find_instrument_table(instrument_table &table, const uint8_t *data, size_t size, const recognition_profile &profile);

// SC55MD.
struct Sc55mdHeader {
    bool valid;
    int version;
    size_t second_offset;
    size_t bank_offset;
};
Sc55mdHeader check_sc55md_header(const uint8_t *image, size_t size);
bool read_sc55md(std::unique_ptr<native_sound_data> &holder, const uint8_t *image, size_t size);
// sections[n - 2]: section n as bytes in memory form, or null when absent.
std::vector<uint8_t> write_sc55md(const uint8_t *instruments, size_t instruments_size, const uint8_t *lookup,
                                  const sample_bank &bank, const uint8_t *const sections[13],
                                  const uint8_t *second, size_t second_size);

} // namespace sc55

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

namespace sc55 {

constexpr int RAW_INSTRUMENT_SIZE = 216;
constexpr int RAW_PARTIAL_SIZE = 92;
constexpr int PARTIAL_RECORD_SIZE = 111;
constexpr int FIRST_TABLE_COUNT = 224;
constexpr int SECOND_TABLE_COUNT = 162;
constexpr int INSTRUMENT_BLOCK_SIZE = FIRST_TABLE_COUNT * RAW_INSTRUMENT_SIZE;  // 48,384
constexpr int SECOND_BLOCK_SIZE = SECOND_TABLE_COUNT * RAW_INSTRUMENT_SIZE;     // 34,992
constexpr int LOOKUP_BLOCK_SIZE = 4096;

// Partial byte numbers the engine reads (see the partial record layout).
namespace partial_byte {
constexpr int PRESENT = 110;
constexpr int GROUP_ID = 20; // big-endian, 2 bytes
} // namespace partial_byte

struct instrument_record {
    std::string name;
    uint8_t partial[2][PARTIAL_RECORD_SIZE];
    uint8_t common[20];
    uint32_t source_offset;
};

struct instrument_table {
    instrument_record records[256];
    int32_t count;
    uint32_t source_offset;
};

// 62 bytes: id (host order), 12 group bytes, 16 upper keys, 16 big-endian sample references.
struct group_record {
    uint16_t id;
    uint8_t bytes[60];
    uint8_t upper_key(int zone) const { return bytes[12 + zone]; }
    uint16_t reference(int zone) const { return uint16_t(bytes[28 + 2 * zone] << 8 | bytes[29 + 2 * zone]); }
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
struct section2 { uint16_t envelope_time[128]; };
struct section3 { uint8_t attenuation[128]; uint8_t level_curve[256]; };
struct section4 { uint16_t key_follow[256]; uint8_t time_curves[2][16][256]; };
struct section5 { uint8_t scale[129]; uint8_t key_curves[16][256]; };
struct section6 { uint16_t portamento_rate[128]; };
struct section7 { uint16_t pitch_offset[40][256]; };
struct section8 { uint16_t depth[640]; uint8_t level_curve[256]; }; // 192 + 192 + 256 words
struct section9 { uint8_t resonance_limit[256]; uint16_t cutoff[129]; uint8_t highest_cutoff[128]; };
struct section10 {
    uint16_t key_follow[16][256];
    uint16_t depth[640]; // 192 + 192 + 256 words
    uint8_t time_curves[2][16][256];
};
struct section11 { uint16_t lfo_rate[256]; };
struct section12 { uint16_t lfo_time[512]; }; // 256 + 128 + 128 words
struct section13 { uint8_t pan[129]; };
struct section14 { uint8_t curves[2][16][256]; };

// One sub-block of a section: 'count' words or bytes.
struct sub_block {
    bool words;
    int count;
};
struct section_layout {
    int size; // bytes in SC55MD and in memory
    int block_count;
    sub_block blocks[6];
};
// Layouts of sections 2-14, index section - 2.
extern const section_layout SECTION_LAYOUTS[13];

struct native_sound_data {
    instrument_table instruments;
    std::unique_ptr<instrument_table> second;
    uint8_t lookup[LOOKUP_BLOCK_SIZE];
    sample_bank bank;
    section2 s2; uint8_t s2_present;
    section3 s3; uint8_t s3_present;
    section4 s4; uint8_t s4_present;
    section5 s5; uint8_t s5_present;
    section6 s6; uint8_t s6_present;
    section7 s7; uint8_t s7_present;
    section8 s8; uint8_t s8_present;
    section9 s9; uint8_t s9_present;
    section10 s10; uint8_t s10_present;
    section11 s11; uint8_t s11_present;
    section12 s12; uint8_t s12_present;
    section13 s13; uint8_t s13_present;
    section14 s14; uint8_t s14_present;

    // Section n (2-14) as bytes and its present flag.
    uint8_t *section_data(int n);
    const uint8_t *section_data(int n) const;
    uint8_t &section_present(int n);
    bool present(int n) const { return const_cast<native_sound_data *>(this)->section_present(n) != 0; }

    // Instrument 0-223 in the first table, 224-385 in the second; null when none.
    const instrument_record *instrument(uint32_t number) const;
};

// Zeroed storage: every name empty, counts 0, sections zero and absent.
std::unique_ptr<native_sound_data> make_sound_data();

// Sample bank (SC55SB01/02).
bool build_sample_bank(sample_bank &bank, std::vector<group_record> groups, std::vector<sample_record> samples);
std::optional<uint16_t> find_group_sample(const sample_bank &bank, uint16_t group_id, uint8_t key);
const sample_record *find_sample(const sample_bank &bank, uint16_t sample_id);
bool read_sc55sb(sample_bank &bank, const uint8_t *image, size_t size);
std::vector<uint8_t> write_sc55sb(const sample_bank &bank);

// Instrument tables.
bool parse_instrument_table(instrument_table &table, const uint8_t *data, size_t size, size_t offset, int count);
void parse_partial(uint8_t record[PARTIAL_RECORD_SIZE], const uint8_t *raw);
// The control ROM's table where the profile knows the image, else the longest run of records
// with printable names.
bool find_instrument_table(instrument_table &table, const uint8_t *data, size_t size, const recognition_profile &profile);

// SC55MD.
struct sc55md_header {
    bool valid;
    int version;
    size_t second_offset;
    size_t bank_offset;
};
sc55md_header check_sc55md_header(const uint8_t *image, size_t size);
bool read_sc55md(std::unique_ptr<native_sound_data> &holder, const uint8_t *image, size_t size);
// sections[n - 2]: section n as bytes in memory form, or null when absent.
std::vector<uint8_t> write_sc55md(const uint8_t *instruments, size_t instruments_size, const uint8_t *lookup,
                                  const sample_bank &bank, const uint8_t *const sections[13],
                                  const uint8_t *second, size_t second_size);

inline uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

} // namespace sc55

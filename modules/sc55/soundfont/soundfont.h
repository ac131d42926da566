// SoundFont 2 files for the SC-55's waves: the structure reader, key zones, wave placement
// and the GS preset import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace sc55 {

using SoundfontReadFn = bool (*)(void *file, int32_t offset, uint8_t *destination, size_t count);

struct SfPreset {
    uint16_t preset;
    uint16_t bank;
    uint32_t first_bag;
    uint32_t end_bag;
};

struct SfGenerator {
    uint16_t op;
    uint16_t amount;
};

struct SfSample {
    uint32_t start, end, loop_start, loop_end, rate;
    uint8_t root;
    int8_t correction;
    uint16_t type;
};

struct parsed_soundfont {
    void *file = nullptr;
    SoundfontReadFn read = nullptr;
    uint64_t sample_position = 0;
    uint32_t sample_count = 0;
    uint64_t file_end = 0; // 8 + the RIFF size: nothing past it is read
    std::vector<SfPreset> presets;
    std::vector<uint32_t> preset_bags;
    std::vector<uint32_t> instrument_bags;
    std::vector<SfGenerator> preset_generators;
    std::vector<SfGenerator> instrument_generators;
    std::vector<uint32_t> instrument_first_bags;
    std::vector<SfSample> samples;
};

// Null on success, else the message.
const char *read_soundfont(parsed_soundfont &sf, void *file, SoundfontReadFn read);
bool read_pdta(parsed_soundfont &sf, const uint8_t *data, size_t size);
void free_parsed_soundfont(parsed_soundfont &sf);
// Reads 'count' bytes at a 64-bit position: refused past the declared file end or where the
// reader's 32-bit offset cannot name the position.
bool readSoundfontBytes(const parsed_soundfont &sf, uint64_t position, uint8_t *destination, size_t count);

struct key_zone {
    int32_t start, end, loop_start, loop_end;
    uint8_t looping;
    uint8_t root_key;
    int32_t tuning;       // cents
    int16_t scale_tuning; // cents per key
    uint32_t rate;
    int16_t attenuation; // centibels 0..1440
    uint8_t key_override; // 255 = none
    uint8_t found;

    bool operator==(const key_zone &) const = default;
};

void evaluate_key_zone(const parsed_soundfont &sf, key_zone &zone, uint16_t bank, uint16_t preset, uint8_t key,
                       uint8_t velocity);

constexpr uint32_t kSfBankValues = 1u << 20;
constexpr uint32_t kSfSampleBase = 0x1000000;

struct Placement {
    uint32_t address;
    uint32_t end_offset;
    uint32_t loop_length;
    uint8_t placed;
    double level;
};

struct WaveBankList {
    std::vector<std::vector<int32_t>> banks;
    uint32_t fill = 0; // values in the last bank
    uint32_t limit = 32;
};

// Releases every bank of 'target' and takes the source's; the source is left empty.
void move_wave_bank_list(std::vector<std::vector<int32_t>> &target, std::vector<std::vector<int32_t>> &source);

// Whether 'count' values would find room (a bank of their own at most).
bool waveValuesFit(const WaveBankList &list, uint64_t count);
Placement append_wave_data(WaveBankList &list, std::vector<int32_t> values, uint32_t loop_offset, bool looping);

struct sample_record;

// RMS of a ROM sample, cached by sample id (0 when it cannot be decoded).
struct RomLevelCache {
    std::map<uint16_t, double> levels;
};
double measure_rom_sample(RomLevelCache &cache, const sample_record &sample, const uint8_t *const images[3],
                          const size_t sizes[3]);

struct PlacementContext {
    const parsed_soundfont *sf;
    WaveBankList banks;
    std::map<std::tuple<uint8_t, int32_t, int32_t, int32_t, int32_t>, Placement> cache;
    uint32_t placed_samples = 0;
    uint8_t read_failed = 0;
};

// False when the span could not be read (the context's read-failure flag is set).
bool place_soundfont_sample(PlacementContext &context, const key_zone &zone, double reference_rms, Placement &out);

// The import's counters.
struct import_status {
    uint32_t imported;
    uint32_t left_on_rom;
    uint32_t not_fitting;
    uint32_t placed_samples;
};

struct import_result {
    std::vector<uint8_t> sound_data;
    std::vector<std::vector<int32_t>> wave_banks;
    import_status status{};
    uint8_t success = 0;
};

// 'preset_map' holds 16,384 instrument numbers (bank x 128 + program); 'rhythm' the 16,552-byte
// rhythm block; 'waves' the three descrambled wave ROMs.
void import_soundfont(import_result &result, const uint8_t *sound_data, size_t size, const uint16_t *preset_map,
                      const uint8_t *rhythm, const uint8_t *const waves[3], const size_t wave_sizes[3],
                      const parsed_soundfont &sf, const char *&message, uint32_t bank_limit);

} // namespace sc55

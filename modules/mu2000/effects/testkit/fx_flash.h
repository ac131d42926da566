// Writes the effect area of a synthetic MU2000 program flash: effect parameter records with
// their row index tables and default rows, chorus records, and the shared tables. Every
// write is checked against its table's index range (the tables lie back to back, so a write
// past a table's end would land in its neighbour) and throws std::out_of_range outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/mu2000/effects/framework/flash.h"

namespace zez2000::fx_kit {

constexpr size_t kFlashSize = 4u << 20;

// A flash table: element i (first .. first + count - 1) holds 'width' bytes at
// offset + stride x i (tables may interleave: stride > width).
struct table_spec {
    const char *name;
    int64_t offset;
    int stride;
    int first;
    int count;
    int width;
};

enum class table : int {
    frequency,           // float: bilinear frequency warp per frequency index
    gain,                // float: gain per gain index (64 unity)
    shelf_gain,          // float: second-order shelf gain per gain index
    crossover,           // float: crossover frequency warp
    rate,                // byte: LFO rate code per parameter value
    phase,               // byte: LFO phase-offset code per parameter value
    delay_time,          // word: delay per parameter value, tenths of a millisecond
    drive_level,         // float
    dry_wet,             // s16: dry/wet curve
    balance,             // s16: balance curve
    variation_level,     // byte: 35 x type + row
    insertion_level,     // byte
    chorus_level,        // byte: 25 x kind + row
    tempo,               // float: note lengths, 24 = a quarter at 120 bpm
    reverb_delay,        // word: tenths of a millisecond
    echo_delay,          // word: tenths of a millisecond
    spread,              // byte: stereo spread in samples
    ladder_decay,        // word: comb loop gain x 32768
    ladder_input,        // s16: comb input gain
    decay_step,          // byte per reverb-time index
    reverb_time,         // float: seconds
    damping_index,       // byte: frequency index per damping value
    reverb_variant,      // 3 words per row: early level row, comb row, diffuser row
    comb_row,            // 12 words: (tap, length) time words of the combs
    comb_step,           // 6 bytes: ladder steps of the combs
    diffuser_row,        // 12 words: (time word, gain word) of six diffusers
    diffuser_mask,       // byte every other byte: diffuser enable bits
    early_level,         // 18 words per row; word 0 the early level
    dimension_time,      // word per dimension value
    dimension_step,      // byte per dimension value
    dimension_scale,     // 3 words per row, interleaved with the reflection choices
    reflection_choice,   // 3 words per row: reflection diffuser row per pattern
    tone_filter,         // 2 bytes per row: frequency index, gain index
    pattern,             // 18 {time word, step} per reflection pattern
    room_size,           // byte per size value
    liveness,            // byte per liveness value
    reflection_mask,     // byte every other byte
    reflection_diffuser, // 4 {time word, gain word} per row
    count_
};

const table_spec &spec(table t);
// Every registered table, the record areas included (for overlap checks).
std::vector<table_spec> all_tables();

class fx_flash {
public:
    // The image is resized to 4 MiB when it is smaller.
    explicit fx_flash(std::vector<uint8_t> &image);

    flash_image view() const { return {image_.data(), image_.size()}; }

    void put_u8(table t, int index, uint8_t v);
    void put_u16(table t, int index, uint16_t v);
    void put_s16(table t, int index, int16_t v) { put_u16(t, index, static_cast<uint16_t>(v)); }
    void put_f32(table t, int index, float v);

    // Effect parameter records of record set 'set' (0 A, 1 B, 2 C) and internal type 'type'.
    void record(int set, int type, int number, const uint16_t words[128], const uint16_t lfo[6]);
    void record_word(int set, int type, int number, int word, uint16_t v);
    void record_lfo(int set, int type, int number, int k, uint16_t v);
    void row(int set, int type, int row, uint8_t number);
    void default_row(int set, int type, int row, const uint16_t params[16]);
    // How many records, rows and default rows fit before the next table.
    int record_capacity(int set, int type) const;
    int row_capacity(int set, int type) const;
    int default_row_capacity(int set, int type) const;

    // Chorus records (112 bytes) of chorus kind 0-3.
    void chorus_record(int kind, int number, const uint16_t words[56]);
    void chorus_row(int kind, int row, uint8_t number);
    void chorus_default_row(int kind, int row, const uint16_t params[16]);
    int chorus_record_capacity(int kind) const;

    // The raw image, for the engine's own areas.
    std::vector<uint8_t> &image() { return image_; }
    // Bytes anywhere in the image (checked against its end only).
    void write_bytes(int64_t offset, const uint8_t *bytes, size_t count) { write(offset, bytes, count); }

private:
    void write(int64_t offset, const uint8_t *bytes, size_t count);
    std::vector<uint8_t> &image_;
};

// The standard effect area: frequency warps of 61 log-spaced frequencies (20 Hz to 20 kHz),
// gains in 1 dB steps around index 64, the rate, phase, delay and level curves, and for
// every type and set one row table mapping each row to a record with sane words.
void write_standard_effect_area(fx_flash &flash);

// Puts a whole row of bytes or words into a table with wide elements.
void put_row(fx_flash &flash, table t, int index, const uint16_t *words, int count);

// Frequency of frequency index a in the standard tables (Hz).
double standard_frequency(int a);

} // namespace zez2000::fx_kit

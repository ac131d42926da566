// Writes the effect area of a synthetic MU2000 program flash: effect parameter records with
// their row index tables and default rows, chorus records, and the shared tables. Every
// write is checked against its table's index range (the tables lie back to back, so a write
// past a table's end would land in its neighbour) and throws std::out_of_range outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/mu2000/effects/flash.h"

namespace zez2000::fx_kit {

constexpr size_t kFlashSize = 4u << 20;

// A flash table: elements of 'element' bytes at offset + element x index, for index
// first .. first + count - 1.
struct table_spec {
    const char *name;
    int64_t offset;
    int element;
    int first;
    int count;
};

enum class table : int {
    frequency,   // float: bilinear frequency warp per frequency index
    gain,        // float: gain per gain index (64 unity)
    shelf_gain,  // float: second-order shelf gain per gain index
    crossover,   // float: crossover frequency warp
    rate,        // byte: LFO rate code per parameter value
    phase,       // byte: LFO phase-offset code per parameter value
    delay_time,  // word: delay per parameter value, tenths of a millisecond
    drive_level, // float
    dry_wet,     // s16: dry/wet curve
    balance,     // s16: balance curve
    variation_level, // byte: 35 x type + row
    insertion_level, // byte
    chorus_level,    // byte: 25 x kind + row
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

private:
    void write(int64_t offset, const uint8_t *bytes, size_t count);
    std::vector<uint8_t> &image_;
};

// The standard effect area: frequency warps of 61 log-spaced frequencies (20 Hz to 20 kHz),
// gains in 1 dB steps around index 64, the rate, phase, delay and level curves, and for
// every type and set one row table mapping each row to a record with sane words.
void write_standard_effect_area(fx_flash &flash);

// Frequency of frequency index a in the standard tables (Hz).
double standard_frequency(int a);

} // namespace zez2000::fx_kit

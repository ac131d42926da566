/*
 * Fills the effects table from the control ROM: two runs of preset words, one record per preset
 * reached through a ROM pointer, and two macro areas copied byte for byte. ROM words are read high
 * byte first and stored in host order, which is how effectsWord reads them back.
 */
#include "modules/sc55/voicegen/effects_table.h"

#include <cstring>

#include "modules/sc55/data/rom_map.h"

namespace sc55 {

namespace {

void putWord(uint8_t *table, int offset, uint16_t w) { std::memcpy(table + offset, &w, 2); }

uint16_t romWord(const uint8_t *control, uint32_t at)
{
    // Masking each byte address keeps the read inside 256 KB; a word at 0x3FFFF takes its low byte
    // from address 0.
    return uint16_t(control[at & 0x3FFFF] << 8 | control[(at + 1) & 0x3FFFF]);
}

} // namespace

uint16_t effectsWord(const uint8_t *table, int offset, int i)
{
    uint16_t w;
    std::memcpy(&w, table + offset + 2 * i, 2);
    return w;
}

void import_effects_table(const uint8_t *control, uint8_t table[kEffectsTableSize])
{
    namespace C = rom_map::control;
    for (int i = 0; i < C::kEffectPresets; ++i) {
        putWord(table, kFxWords1 + 2 * i, romWord(control, C::kEffectWords[0] + 2 * uint32_t(i)));
        putWord(table, kFxWords2 + 2 * i, romWord(control, C::kEffectWords[1] + 2 * uint32_t(i)));
    }
    constexpr int kRecordWords = rom_map::reverb_record::kWords;
    constexpr int kRecordBytes = 2 * kRecordWords;
    for (int k = 0; k < C::kEffectPresets; ++k) {
        uint32_t at = romWord(control, C::kReverbRecordPointers + 2 * uint32_t(k));
        for (int w = 0; w < kRecordWords; ++w)
            putWord(table, kFxRecords + kRecordBytes * k + 2 * w, romWord(control, at + 2 * uint32_t(w)));
    }
    std::memcpy(table + kFxReverbMacros, control + C::kReverbMacros, C::kEffectPresets * C::kReverbMacroSize);
    std::memcpy(table + kFxChorusMacros, control + C::kChorusMacros, C::kEffectPresets * C::kChorusMacroSize);
}

} // namespace sc55

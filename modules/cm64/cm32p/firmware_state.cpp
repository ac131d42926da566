/*
 * Builds the starting state of the CM-32P firmware model and the register writes that start a DSP
 * engine. Init allocates the state and ties it to the ROMs and the generator but sends nothing;
 * reset reloads the tables, derives the parts from them, then starts both engines through
 * cm32p_apply_write. The tone lookup reads fw.part, so the tables must be loaded first.
 */
#include "modules/cm64/cm32p/firmware_state.h"

#include <cstring>

namespace cm64 {

namespace {

void load_tables(Cm32pFirmwareState &fw)
{
    // The flat buffer holds the system bytes, then the part records, as cm32p_read_program_tables
    // lays them out.
    uint8_t t[kCm32pProgramTables];
    cm32p_read_program_tables(fw.program, fw.program_length, t);
    std::memcpy(fw.system, t, kCm32pSystemBytes);
    std::memcpy(fw.part, t + kCm32pSystemBytes, sizeof fw.part);
}

void clear_voices(Cm32pFirmwareState &fw)
{
    std::memset(fw.voice, 0, sizeof fw.voice);
    for (Cm32pVoiceState &v : fw.voice) {
        v.partner = 255;
        v.mod_counter = 0xFFFF;
        v.vib_counter = 0xFFFF;
    }
    cm32p_clear_voice_sets(fw);
}

void clear_receiver(Cm32pFirmwareState &fw)
{
    fw.input_read = fw.input_write = 0;
    fw.overflow = fw.sensing_countdown = fw.sensing_seen = fw.release_all = 0;
    fw.pending_ticks = fw.accumulated_ticks = 0;
    fw.running_status = 0;
    fw.data1 = fw.data2 = 0xFF;
    fw.sysex_count = 0;
    fw.random = 0;
    fw.late_note_ons = 0;
}

} // namespace

void cm32p_clear_voice_sets(Cm32pFirmwareState &fw)
{
    for (Cm32pPartState &p : fw.parts)
        p.voice_count = 0;
    fw.active_set = fw.off_set = fw.held_set = 0;
    std::memset(fw.key_shadow, 0, sizeof fw.key_shadow);
}

void cm32p_write_list_append(Cm32pWriteList &list, const Cm32pWrite &w)
{
    // A full list drops the write and raises the caller's counter, so count stays the number
    // stored.
    if (list.count >= 0 && uint64_t(list.count) < list.capacity)
        list.items[list.count++] = w;
    else
        ++*list.overflow;
}

void cm32p_read_program_tables(const uint8_t *rom, size_t length, uint8_t out[kCm32pProgramTables])
{
    for (int k = 0; k < kCm32pSystemBytes; ++k)
        out[k] = cm32p_rom_byte(rom, length, kCm32pRomSystem + uint32_t(k));
    for (int p = 0; p < kCm32pParts; ++p)
        for (int j = 0; j < kCm32pPartBytes; ++j)
            out[kCm32pSystemBytes + kCm32pPartBytes * p + j] =
                cm32p_rom_byte(rom, length, kCm32pRomPartSetup + uint32_t(kCm32pPartBytes * p + j));
}

Cm32pFirmwareState *cm32p_firmware_init(const Cm32pRomSet &roms, Cm32pSoundGenerator &generator)
{
    // The caller owns the result. It keeps plain pointers to the ROM set, its program bytes and
    // the generator, which must all outlive it.
    Cm32pFirmwareState *fw = new Cm32pFirmwareState();
    fw->roms = &roms;
    fw->program = roms.program_rom.data();
    fw->program_length = roms.program_rom.size();
    fw->generator = &generator;
    load_tables(*fw);
    fw->memory_changed = 0;
    for (Cm32pDspController &c : fw->controller) {
        std::memset(static_cast<void *>(&c), 0, sizeof c);
        // The memset wiped the ROM pointer and length, and cm32p_build_dsp_startup later reads the
        // microprogram through them.
        c.program = fw->program;
        c.program_length = fw->program_length;
    }
    fw->voice_count = 31;
    fw->voice_limit = 31;
    clear_voices(*fw);
    const uint8_t reserves[kCm32pParts] = {2, 8, 0x15, 0, 0, 0};
    for (int p = 0; p < kCm32pParts; ++p) {
        Cm32pPartState &s = fw->parts[p];
        std::memset(&s, 0, sizeof s);
        s.expression = 100;
        s.bend = 8192;
        s.bend_range = 12;
        s.reserve = reserves[p];
        s.rpn_lsb = s.rpn_msb = s.rpn_flag = 0;
    }
    fw->input.assign(65536, 0);
    fw->input_time.assign(65536, 0);
    clear_receiver(*fw);
    std::memset(fw->sysex, 0, sizeof fw->sysex);
    return fw;
}

void cm32p_lookup_tone(Cm32pFirmwareState &fw, int p)
{
    Cm32pPartState &s = fw.parts[p];
    const uint8_t group = fw.part[p][0];
    uint8_t number = fw.part[p][1];
    // A card tone without a card mutes the part and returns early, leaving tone_group and
    // tone_number at their earlier values.
    if (group != 0 && !fw.roms->card_present) {
        s.muted = 1;
        return;
    }
    // In group 0, numbers from 84 up share record 85: 90 becomes 85, at 4096 + 80 * 85 = 10896.
    if (group == 0 && number > 83)
        number = 85;
    s.tone_group = group;
    s.tone_number = number;
    const Bytes &wave = fw.roms->wave_space;
    const uint64_t window = group == 0 ? 0 : kCm32pCardOffset;
    const uint64_t record = 4096 + 80 * uint64_t(number);
    bool blank = true;
    // Ten spaces at the record's start mark a blank tone and mute the part. Bytes out of range
    // read as 0xFF, so a record out of reach is not blank.
    for (uint64_t i = 0; i < 10; ++i) {
        const uint64_t at = record + i;
        const uint8_t b = at < kCm32pChipSize && window + at < wave.size() ? wave[window + at] : 0xFF;
        blank = blank && b == 0x20;
    }
    s.muted = blank ? 1 : 0;
}

void cm32p_append_param_writes(Cm32pWriteList &list, Cm32pDspController &c, int a, uint32_t value)
{
    value &= 0xFFFF;
    // Values from 0x4000 up are sent 0x4000 lower: 0x8000 goes out as 0x4000.
    const uint32_t v = (value & 0xC000u) == 0 ? value : (value - 0x4000u) & 0xFFFFu;
    for (int k = 0; k < 4; ++k) {
        // Four nibbles, highest first, go into bits 14 to 17 of consecutive words, whose low 14
        // bits stay. Value 5 at 68 puts 0 in words 68 to 70 and 5 in word 71.
        const uint32_t nib = (v >> (12 - 4 * k)) & 15u;
        const int step = (a + k) & 255;
        c.words[step] = (c.words[step] & 0x3FFFu) | nib << 14;
        cm32p_write_list_append(list, {2, uint8_t(step), c.words[step]});
    }
}

int32_t cm32p_build_dsp_startup(Cm32pDspController &c, Cm32pWrite *buffer, uint64_t capacity)
{
    const uint8_t *rom = c.program;
    const size_t length = c.program_length;
    std::memset(static_cast<void *>(&c), 0, sizeof c);
    c.program = rom;
    c.program_length = length;
    Cm32pWriteList list{buffer, capacity, &c.dropped, 0};
    // The full list is exactly 300 writes: 3 here, 32 registers, 256 microprogram words and 9
    // more. cm32p_firmware_reset passes that capacity, so one extra write would push out the last,
    // which returns the attenuation to 0.
    cm32p_write_list_append(list, {5, 0, 255});
    cm32p_write_list_append(list, {0, 12, 0});
    cm32p_write_list_append(list, {0, 13, 0x0C});
    for (int k = 0; k < 32; ++k)
        cm32p_write_list_append(list, {1, uint8_t(k), 0});
    for (int k = 0; k < 256; ++k) {
        const uint32_t at = kCm32pRomMicroprogram + 3 * uint32_t(k);
        const uint32_t word = uint32_t(cm32p_rom_byte(rom, length, at)) << 16 |
                              uint32_t(cm32p_rom_byte(rom, length, at + 1)) << 8 |
                              cm32p_rom_byte(rom, length, at + 2);
        c.words[k] = word;
        cm32p_write_list_append(list, {2, uint8_t(k), word});
    }
    cm32p_write_list_append(list, {0, 13, 0x4C});
    for (int k = 0; k < kCm32pSystemBytes; ++k)
        c.system[k] = cm32p_rom_byte(rom, length, kCm32pRomSystem + uint32_t(k));
    c.state = 1;
    c.change_flags = 0xFF;
    c.last_mode = c.system[1];
    c.last_time = c.system[2];
    // Words 28 and 92 replace what the ROM loop stored and sent, so they must come after it.
    c.words[28] = 0xC408;
    cm32p_write_list_append(list, {2, 28, 0xC408});
    c.words[92] = 0x408;
    cm32p_write_list_append(list, {2, 92, 0x408});
    cm32p_append_param_writes(list, c, 68, 5);
    cm32p_write_list_append(list, {0, 13, 0x4C});
    c.output_gain = 256;
    cm32p_write_list_append(list, {5, 0, 0});
    return list.count;
}

void cm32p_firmware_reset(Cm32pFirmwareState &fw, uint64_t time)
{
    load_tables(fw);
    fw.memory_changed = 0;
    clear_voices(fw);
    // The limit stays within 31 to 64: a count of 20 gives 31, 40 gives 40 and 100 gives 64.
    fw.voice_limit = fw.voice_count < 32 ? 31 : (fw.voice_count > 64 ? 64 : fw.voice_count);
    for (int p = 0; p < kCm32pParts; ++p) {
        Cm32pPartState &s = fw.parts[p];
        s.tone_word = uint16_t(fw.part[p][0] << 8 | fw.part[p][1]);
        cm32p_lookup_tone(fw, p);
        cm32p_reset_part_controllers(s);
        s.reserve = fw.system[4 + p];
    }
    clear_receiver(fw);
    for (int engine = 0; engine < 2; ++engine) {
        // The engines share one startup buffer, so each list is applied before the next is built.
        // All writes carry the same time, so they land on one block boundary.
        const int32_t n = cm32p_build_dsp_startup(fw.controller[engine], fw.startup, 300);
        for (int32_t i = 0; i < n; ++i)
            cm32p_apply_write(*fw.generator, time, fw.startup[i], engine);
    }
}

} // namespace cm64

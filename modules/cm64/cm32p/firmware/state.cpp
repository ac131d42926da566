/*
 * Creates and resets the firmware model's state, and turns tables in the program ROM into the
 * start-up writes for both DSP engines. cm32p_firmware_init allocates the state and gives it
 * defaults, but resolves no tone and sends the generator nothing; both happen in
 * cm32p_firmware_reset. The reset reloads parameter memory before it looks up tones or copies
 * reserves, since both come from those bytes. Each controller's words array mirrors the
 * microprogram steps sent to its engine, so a step is changed in the shadow and in the write list
 * together.
 */
#include "modules/cm64/cm32p/firmware/state.h"

#include <cstring>

#include "modules/cm64/cm32p/data/program_map.h"
#include "modules/cm64/cm32p/data/wave_map.h"

namespace cm64 {

namespace {

void loadTables(Cm32pFirmwareState &fw)
{
    uint8_t t[kCm32pProgramTables];
    cm32p_read_program_tables(fw.program, fw.programLength, t);
    std::memcpy(fw.system, t, kCm32pSystemBytes);
    std::memcpy(fw.part, t + kCm32pSystemBytes, sizeof fw.part);
}

// The zero fill leaves each voice in state 0, but zero is a real voice number and a real counter
// value, so the partner and the two counters need their own "none" marks afterwards.
void clearVoices(Cm32pFirmwareState &fw)
{
    std::memset(fw.voice, 0, sizeof fw.voice);
    for (Cm32pVoiceState &v : fw.voice) {
        v.partner = 255;
        v.modCounter = 0xFFFF;
        v.vibCounter = 0xFFFF;
    }
    clearVoiceSets(fw);
}

void clearReceiver(Cm32pFirmwareState &fw)
{
    fw.input_read = fw.input_write = 0;
    fw.overflow = fw.sensingCountdown = fw.sensingSeen = fw.releaseAll = 0;
    fw.pendingTicks = fw.accumulatedTicks = 0;
    fw.runningStatus = 0;
    // 0xFF cannot be a MIDI data byte, as those stop at 127, so it marks an empty slot where 0
    // would look like received data.
    fw.data1 = fw.data2 = 0xFF;
    fw.sysexCount = 0;
    fw.random = 0;
    fw.refused = 0;
}

} // namespace

void clearVoiceSets(Cm32pFirmwareState &fw)
{
    for (Cm32pPartState &p : fw.parts)
        p.voiceCount = 0;
    fw.active_set = fw.offSet = fw.heldSet = 0;
    std::memset(fw.keyShadow, 0, sizeof fw.keyShadow);
}

void appendWrite(Cm32pWriteList &list, const Cm32pWrite &w)
{
    // A full list drops the write and counts it through the overflow pointer, so that pointer must
    // be valid even when the list is expected to fit.
    if (list.count >= 0 && uint64_t(list.count) < list.capacity)
        list.items[list.count++] = w;
    else
        ++*list.overflow;
}

void cm32p_read_program_tables(const uint8_t *rom, size_t length, uint8_t out[kCm32pProgramTables])
{
    for (int k = 0; k < kCm32pSystemBytes; ++k)
        out[k] = romByte(rom, length, kCm32pRomSystem + uint32_t(k));
    for (int p = 0; p < kCm32pParts; ++p)
        for (int j = 0; j < kCm32pPartBytes; ++j)
            out[kCm32pSystemBytes + kCm32pPartBytes * p + j] =
                romByte(rom, length, kCm32pRomPartSetup + uint32_t(kCm32pPartBytes * p + j));
}

// The caller owns the returned state. The ROM set and the generator are kept as pointers, so both
// must outlive it.
Cm32pFirmwareState *cm32p_firmware_init(const Cm32pRomSet &roms, Cm32pSoundGenerator &generator)
{
    Cm32pFirmwareState *fw = new Cm32pFirmwareState();
    fw->roms = &roms;
    fw->program = roms.program_rom.data();
    fw->programLength = roms.program_rom.size();
    fw->generator = &generator;
    loadTables(*fw);
    fw->memoryChanged = 0;
    for (Cm32pDspController &c : fw->controller) {
        // The fill also wipes the ROM pointer and length, which is why they are set after it.
        std::memset(static_cast<void *>(&c), 0, sizeof c);
        c.program = fw->program;
        c.programLength = fw->programLength;
    }
    fw->voiceCount = 31;
    fw->voiceLimit = 31;
    clearVoices(*fw);
    // These reserves hold only until cm32p_firmware_reset replaces them with system bytes 4 to 9.
    const uint8_t reserves[kCm32pParts] = {2, 8, 0x15, 0, 0, 0};
    for (int p = 0; p < kCm32pParts; ++p) {
        Cm32pPartState &s = fw->parts[p];
        std::memset(&s, 0, sizeof s);
        s.expression = 100;
        s.bend = 8192;
        s.bendRange = 12;
        s.reserve = reserves[p];
        s.rpnLsb = s.rpnMsb = s.rpnFlag = 0;
    }
    // With 65,536 bytes, the 16-bit read and write indices wrap from 65535 to 0 exactly at the
    // buffer's end.
    fw->input.assign(65536, 0);
    clearReceiver(*fw);
    std::memset(fw->sysex, 0, sizeof fw->sysex);
    return fw;
}

void cm32p_lookup_tone(Cm32pFirmwareState &fw, int p)
{
    Cm32pPartState &s = fw.parts[p];
    const uint8_t group = fw.part[p][0];
    uint8_t number = fw.part[p][1];
    // A card tone without a card mutes the part and leaves toneGroup and toneNumber at the last
    // tone resolved.
    if (group != 0 && !fw.roms->card_present) {
        s.muted = 1;
        return;
    }
    if (group == 0 && number > 83)
        number = 85;
    s.toneGroup = group;
    s.toneNumber = number;
    const Bytes &wave = fw.roms->waveSpace;
    const uint64_t window = group == 0 ? 0 : kCm32pCardOffset;
    const uint64_t record = cm32pToneRecord(number);
    bool blank = true;
    for (uint64_t i = 0; i < 10; ++i) {
        const uint64_t at = record + i;
        // A tone is blank when its first ten bytes are all 20h (spaces). Positions outside the
        // chip or the wave space read as FFh, so a record that lies out of range does not count as
        // blank.
        const uint8_t b = at < kCm32pChipSize && window + at < wave.size() ? wave[window + at] : 0xFF;
        blank = blank && b == 0x20;
    }
    s.muted = blank ? 1 : 0;
}

void cm32p_append_param_writes(Cm32pWriteList &list, Cm32pDspController &c, int a, uint32_t value)
{
    value &= 0xFFFF;
    // Values of 4000h and above are lowered by 4000h, so 4000h gives 0 and C000h gives 8000h. The
    // result is split into four 4-bit pieces, highest first: for value 5 at step 68, steps 68 to
    // 70 carry 0 and step 71 carries 5.
    const uint32_t v = (value & 0xC000u) == 0 ? value : (value - 0x4000u) & 0xFFFFu;
    for (int k = 0; k < 4; ++k) {
        const uint32_t nib = (v >> (12 - 4 * k)) & 15u;
        const int step = (a + k) & 255;
        // The piece replaces everything from bit 14 up, while the low 14 bits of the step are
        // kept. The shadow word must therefore already hold the step's program.
        c.words[step] = (c.words[step] & 0x3FFFu) | nib << 14;
        appendWrite(list, {2, uint8_t(step), c.words[step]});
    }
}

int32_t cm32p_build_dsp_startup(Cm32pDspController &c, Cm32pWrite *buffer, uint64_t capacity)
{
    const uint8_t *rom = c.program;
    const size_t length = c.programLength;
    std::memset(static_cast<void *>(&c), 0, sizeof c);
    c.program = rom;
    c.programLength = length;
    // Writes that do not fit are counted in c.dropped, which the fill above has just zeroed. The
    // sequence is exactly 300 writes long, the size of fw.startup, so a write added here needs a
    // larger buffer and a larger capacity in cm32p_firmware_reset.
    Cm32pWriteList list{buffer, capacity, &c.dropped, 0};
    appendWrite(list, {5, 0, 255});
    appendWrite(list, {0, 12, 0});
    appendWrite(list, {0, 13, 0x0C});
    for (int k = 0; k < 32; ++k)
        appendWrite(list, {1, uint8_t(k), 0});
    for (int k = 0; k < 256; ++k) {
        // Each microprogram word takes three ROM bytes, highest first, so step 2 begins 6 bytes
        // into the table.
        const uint32_t at = kCm32pRomMicroprogram + 3 * uint32_t(k);
        const uint32_t word = uint32_t(romByte(rom, length, at)) << 16 |
                              uint32_t(romByte(rom, length, at + 1)) << 8 |
                              romByte(rom, length, at + 2);
        c.words[k] = word;
        appendWrite(list, {2, uint8_t(k), word});
    }
    appendWrite(list, {0, 13, 0x4C});
    for (int k = 0; k < kCm32pSystemBytes; ++k)
        c.system[k] = romByte(rom, length, kCm32pRomSystem + uint32_t(k));
    c.state = 1;
    c.changeFlags = 0xFF;
    c.lastMode = c.system[1];
    c.lastTime = c.system[2];
    // Steps 28 and 92 are overridden after the ROM program is loaded; done earlier, the loop would
    // overwrite them.
    c.words[28] = 0xC408;
    appendWrite(list, {2, 28, 0xC408});
    c.words[92] = 0x408;
    appendWrite(list, {2, 92, 0x408});
    cm32p_append_param_writes(list, c, 68, 5);
    appendWrite(list, {0, 13, 0x4C});
    c.outputGain = 256;
    appendWrite(list, {5, 0, 0});
    return list.count;
}

void cm32p_firmware_reset(Cm32pFirmwareState &fw, uint64_t time)
{
    loadTables(fw);
    fw.memoryChanged = 0;
    clearVoices(fw);
    // Brings the setting into 31 to 64: 20 gives 31, 48 stays 48 and 70 gives 64.
    fw.voiceLimit = fw.voiceCount < 32 ? 31 : (fw.voiceCount > 64 ? 64 : fw.voiceCount);
    for (int p = 0; p < kCm32pParts; ++p) {
        Cm32pPartState &s = fw.parts[p];
        s.toneWord = uint16_t(fw.part[p][0] << 8 | fw.part[p][1]);
        cm32p_lookup_tone(fw, p);
        resetPartControllers(s);
        s.reserve = fw.system[4 + p];
    }
    clearReceiver(fw);
    for (int engine = 0; engine < 2; ++engine) {
        // Both engines share fw.startup, so one engine's writes are applied before the buffer is
        // refilled for the next.
        const int32_t n = cm32p_build_dsp_startup(fw.controller[engine], fw.startup, 300);
        for (int32_t i = 0; i < n; ++i)
            cm32p_apply_write(*fw.generator, time, fw.startup[i], engine);
    }
}

} // namespace cm64

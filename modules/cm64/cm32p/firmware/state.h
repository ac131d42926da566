// The CM-32P firmware model's state: parameter memory read from the program ROM, parts, voices,
// the MIDI receiver, the two DSP program controllers and the write lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/cm64/cm32p/data/rom_set.h"
#include "modules/cm64/cm32p/generator/sound_generator.h"

namespace cm64 {

constexpr int kCm32pParts = 6;
constexpr int kCm32pPartBytes = 21;
constexpr int kCm32pSystemBytes = 17;
constexpr int kCm32pVoices = 64;

// A byte of the program ROM; FFh past its end.
inline uint8_t romByte(const uint8_t *rom, size_t length, uint32_t offset)
{
    return offset < length ? rom[offset] : 0xFF;
}

// The write list the firmware fills for the sound generator.
struct Cm32pWriteList {
    Cm32pWrite *items;
    uint64_t capacity;
    uint32_t *overflow;
    int32_t count;
};
void appendWrite(Cm32pWriteList &list, const Cm32pWrite &w);

// The program controller of one DSP engine: the microprogram shadow and the reverb load.
struct Cm32pDspController {
    const uint8_t *program = nullptr;
    size_t programLength = 0;
    uint32_t words[256];
    uint8_t system[kCm32pSystemBytes];
    uint8_t state;          // 0 rest, 1 fading out, 2 loading, 3 waiting, 4 mode program, 5 fading in
    uint8_t changeFlags;   // bit 0 feedback gain, bit 1 output gain not settled
    uint8_t lastMode, lastTime, lastLevel;
    uint16_t outputGain;   // gain of steps 46 and 56
    uint16_t fadeIn;       // gain of steps 50 and 57
    uint16_t feedbackGain; // gain of step 112 in mode 3
    uint8_t tickCount;
    uint32_t dropped;
};

struct Cm32pVoiceState {
    uint8_t state;         // 0 free, 1 attack, 2 decay, 3 toward sustain, 4 held level, 5 release, 6 cut
    uint8_t part;
    uint8_t key;
    uint8_t partner;       // 255 none
    uint8_t offPending;
    uint8_t offDelay;
    uint8_t held;
    uint8_t envTarget, envRate, sustain;
    uint8_t rhythm;
    uint8_t sampleKey;
    uint8_t velocityLevel;
    uint8_t block;
    uint8_t env[9];
    uint8_t oneShot;
    uint8_t loopEntry;
    int8_t detuneSign;
    uint16_t loopStart;   // register 7 value
    uint16_t loopPitchOffset;
    uint16_t basePitch;
    uint16_t modCounter;  // 0xFFFF not started
    uint16_t vibCounter;
    uint8_t level_a, level_b, targetA, targetB;
};

struct Cm32pPartState {
    uint8_t expression;
    uint8_t modulation;
    uint16_t bend;         // 0-16,383, centre 8,192
    uint8_t bendRange;    // in use
    uint8_t rpnLsb, rpnMsb, rpnFlag; // 0xFF none
    uint8_t hold;
    uint16_t toneWord;    // part bytes 0 and 1 as last set up
    uint8_t toneGroup, toneNumber;
    uint8_t muted;
    uint16_t lfoPhase;    // bit 0 the direction, 0 rising
    int16_t lfoValue;     // -96..95
    uint8_t voices[kCm32pVoices]; // oldest first
    uint8_t voiceCount;
    uint8_t reserve;
};

struct Cm32pFirmwareState {
    const Cm32pRomSet *roms = nullptr;
    const uint8_t *program = nullptr;
    size_t programLength = 0;
    Cm32pSoundGenerator *generator = nullptr;

    uint8_t part[kCm32pParts][kCm32pPartBytes]; // parameter memory: part area
    uint8_t system[kCm32pSystemBytes];          //                    system area
    uint8_t memoryChanged;
    Cm32pDspController controller[2];
    uint32_t voiceCount;  // the setting: 31-64
    uint32_t voiceLimit;  // in use
    Cm32pVoiceState voice[kCm32pVoices];
    Cm32pPartState parts[kCm32pParts];
    uint64_t active_set, offSet, heldSet;
    uint8_t keyShadow[8];

    // MIDI receiver. The input buffer is the receive buffer: a byte the serial line brings while
    // it is full is lost, and the byte handler then discards what it holds.
    std::vector<uint8_t> input; // 65,536 bytes
    uint16_t input_read, input_write;
    uint8_t overflow;
    uint8_t sensingCountdown;
    uint8_t sensingSeen;
    uint8_t releaseAll;
    uint8_t pendingTicks, accumulatedTicks;
    uint8_t runningStatus;
    uint8_t data1, data2;  // 0xFF none
    uint8_t sysex[266];
    uint32_t sysexCount;
    uint32_t random;
    uint64_t refused; // bytes lost to a full input buffer: those it refused and those discarded

    Cm32pWrite startup[300];
    Cm32pWrite blockWrites[193];
    Cm32pWrite voiceWrites[16];
};

// The 17 system bytes followed by the six 21-byte part setup records.
constexpr int kCm32pProgramTables = kCm32pSystemBytes + kCm32pParts * kCm32pPartBytes;
void cm32p_read_program_tables(const uint8_t *rom, size_t length, uint8_t out[kCm32pProgramTables]);
// A new firmware model state over the section's ROM set and sound generator.
Cm32pFirmwareState *cm32p_firmware_init(const Cm32pRomSet &roms, Cm32pSoundGenerator &generator);
// Resets the state and sends both DSP engines their start-up writes stamped with 'time' (units).
void cm32p_firmware_reset(Cm32pFirmwareState &fw, uint64_t time);
// Resolves the tone of part p from its setup bytes 0 and 1.
void cm32p_lookup_tone(Cm32pFirmwareState &fw, int p);
// Resets a controller and lists the engine's whole start-up microprogram (300 writes).
int32_t cm32p_build_dsp_startup(Cm32pDspController &c, Cm32pWrite *buffer, uint64_t capacity);
// Sets the delay offset word carried by steps a to a + 3 to 'value' (four writes).
void cm32p_append_param_writes(Cm32pWriteList &list, Cm32pDspController &c, int a, uint32_t value);
// Frees every voice at once: no voice sounds, no part holds voices, no key is on.
void clearVoiceSets(Cm32pFirmwareState &fw);
// A voice's held and note-off-pending flags, kept in step with their bit sets.
inline void holdVoice(Cm32pFirmwareState &fw, int v)
{
    fw.voice[v].held = 1;
    fw.heldSet |= 1ull << v;
}
inline void markVoiceOff(Cm32pFirmwareState &fw, int v)
{
    fw.voice[v].offPending = 1;
    fw.offSet |= 1ull << v;
}
// A held voice let go: no longer held, its note-off pending.
inline void letGoVoice(Cm32pFirmwareState &fw, int v)
{
    fw.voice[v].held = 0;
    fw.heldSet &= ~(1ull << v);
    markVoiceOff(fw, v);
}

// A part's controllers to their reset values: no hold, expression 100, no modulation, bend
// centred, no RPN selected.
inline void resetPartControllers(Cm32pPartState &p)
{
    p.hold = 0;
    p.expression = 100;
    p.modulation = 0;
    p.bend = 8192;
    p.rpnLsb = p.rpnMsb = p.rpnFlag = 0xFF;
}
// The part of the voice layer the CM-64 front calls: 31 (or below) to 64 voices.
void cm32p_set_voice_count(Cm32pFirmwareState &fw, int32_t count, uint64_t time);

} // namespace cm64

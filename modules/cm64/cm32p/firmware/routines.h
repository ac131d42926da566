// The CM-32P firmware model's routines: time on the unit clock, the MIDI receiver, the voice
// layer, envelopes, pitch and levels, and the DSP program controllers.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32p/data/program_map.h"
#include "modules/cm64/cm32p/firmware/runtime.h"

namespace cm64 {

// Which peripherals a charge of time services.
constexpr uint32_t sync_enable = 0x100;
// Serial bytes that have arrived by the last block boundary are taken in, at 154 units each.
constexpr uint32_t sync_midi = 0x40;
constexpr uint32_t sync_timer = 0x20;
constexpr uint32_t sync_events = 0x80;
constexpr uint32_t kSyncFull = sync_enable | sync_midi | sync_timer | sync_events;
// Without sync_events, so time passes while voice events wait for a sync that has that flag.
constexpr uint32_t kSyncNoteOn = sync_enable | sync_midi | sync_timer;
// Leaves out the timer and events: time charged with it inside a voice event does not start the
// event service again, and due ticks wait for a later sync.
constexpr uint32_t kSyncEventService = sync_enable | sync_midi;

// cm32p_sync works from the last multiple of this, so serial bytes and ticks are taken up only at
// block boundaries.
constexpr uint64_t kUnitsPerBlock = 4000;
// Highest pitch written to a voice; its high byte, 19, is the last segment used in the pitch
// tables.
constexpr uint16_t kCm32pTopPitch = 4868;

inline uint8_t rom8(const Cm32pFirmwareState &fw, uint32_t offset)
{
    return romByte(fw.program, fw.programLength, offset);
}
// Words lie low byte first: bytes 0x34, 0x12 read as 0x1234.
inline uint16_t rom16(const Cm32pFirmwareState &fw, uint32_t offset)
{
    return uint16_t(rom8(fw, offset) | rom8(fw, offset + 1) << 8);
}

// Time.
void cm32p_spend(Cm32pClock &clock, uint64_t n, uint32_t flags);
void cm32p_sync(Cm32pRuntime &rt, Cm32pClock &clock, uint32_t flags);
// Takes a byte only if it arrives before limit; on false the ring is unchanged, and time and byte
// are not set.
bool cm32p_next_serial_byte(Cm32pMidiRing &ring, uint64_t limit, uint64_t &time, uint8_t &byte);
bool cm32p_is_idle(const Cm32pFirmwareState &fw);
// True when the clock has moved, by whole idle passes and possibly past target; false means
// nothing was skipped.
bool cm32p_skip_idle(Cm32pRuntime &rt, uint64_t target);
void cm32p_main_pass(Cm32pFirmwareState &fw, Cm32pClock &clock);
void cm32p_release_all(Cm32pFirmwareState &fw);
bool eventsOutstanding(const Cm32pSoundGenerator &g);

// MIDI.
void handleByte(Cm32pFirmwareState &fw, Cm32pClock &clock);
void cm32p_note_off(Cm32pFirmwareState &fw, Cm32pClock &clock, int channel, int key);
void cm32p_note_on_message(Cm32pFirmwareState &fw, Cm32pClock &clock, int channel, int key, int velocity);
void cm32p_control_change(Cm32pFirmwareState &fw, Cm32pClock &clock, int channel, int controller, int value);
void cm32p_program_change(Cm32pFirmwareState &fw, Cm32pClock &clock);
void cm32p_system_exclusive(Cm32pFirmwareState &fw, Cm32pClock &clock, const uint8_t *msg, uint32_t length);
// Bits 0-1 part area written, bit 2 system area written, bit 3 reset all; 0 rejected.
uint32_t cm32p_parse_sysex(Cm32pFirmwareState &fw, const uint8_t *msg, uint32_t length, uint8_t &parts);
void cm32p_load_patch(Cm32pFirmwareState &fw, int part, int program);
void cm32p_update_part_levels(Cm32pFirmwareState &fw, Cm32pClock &clock, int part);
int receiveChannel(const Cm32pFirmwareState &fw, int part);

// Voices.
void cm32p_note_on(Cm32pFirmwareState &fw, Cm32pClock &clock, int part, int key, int velocity);
void cm32p_part_note_off(Cm32pFirmwareState &fw, int part, int key);
void cm32p_release_held(Cm32pFirmwareState &fw, int part);
void cm32p_free_voice(Cm32pFirmwareState &fw, Cm32pClock &clock, int v);
void cutVoice(Cm32pFirmwareState &fw, Cm32pClock &clock, int v);
void cm32p_write_key_bit(Cm32pFirmwareState &fw, Cm32pClock &clock, int v, bool on);
void cm32p_write_key_byte(Cm32pVoiceGenerator &g, int index, uint8_t value);
void writeVoiceRegister(Cm32pFirmwareState &fw, Cm32pClock &clock, int v, int reg, uint16_t value);
void recomputeSteps(Cm32pVoiceGenerator &g, int i);

// Envelopes.
extern const int32_t kCm32pTargetTable[256];
extern const int32_t kCm32pRateTable[256];
void cm32p_write_envelope(Cm32pFirmwareState &fw, Cm32pClock &clock, int v, uint8_t target, uint8_t rate);
void startAttack(Cm32pFirmwareState &fw, Cm32pClock &clock, int v);
void cm32p_voice_event(Cm32pFirmwareState &fw, Cm32pClock &clock, int v);
void cm32p_release_start(Cm32pFirmwareState &fw, Cm32pClock &clock, int v);

// Pitch, levels and the reverb program.
struct Cm32pNoteSample {
    uint8_t root;
    // Index into the signed offset table, not a pitch; a negative value reads its upper half.
    int8_t fine;
    // Index into the same table; the entry joins the base pitch once the voice reaches its loop
    // start.
    int8_t loopOffset;
};
int32_t bendTerm(const Cm32pPartState &p);
void cm32p_note_pitch(const Cm32pFirmwareState &fw, int part, int count, const int *voices, const Cm32pNoteSample *samples,
                      int32_t *pitches, uint16_t *bases, uint16_t *loopOffsets);
void cm32p_write_pitch(Cm32pFirmwareState &fw, Cm32pClock &clock, int v, int32_t pitch);
void cm32p_tick_work(Cm32pFirmwareState &fw, Cm32pClock &clock);
void cm32p_level_glides(Cm32pFirmwareState &fw, Cm32pClock &clock);
// a is rounded to nearest, b only with roundB: 200 * 101 / 256 gives 79 rounded and 78 cut off.
void mixLevels(const Cm32pFirmwareState &fw, int part, uint8_t &a, uint8_t &b, bool roundB);
void cm32p_route_voices(Cm32pFirmwareState &fw, Cm32pClock &clock, int part, const int *voices, int count);
// Returns how many entries of out to apply; the main pass does so in order before the other engine
// reuses the buffer.
int32_t cm32p_run_controller(Cm32pFirmwareState &fw, Cm32pDspController &c, Cm32pWrite *out, uint64_t capacity);
void controllerSystem(Cm32pDspController &c, const uint8_t *system, bool fullLoad);
void dspSetGain(Cm32pWriteList &list, Cm32pDspController &c, int step, uint32_t gain);

} // namespace cm64

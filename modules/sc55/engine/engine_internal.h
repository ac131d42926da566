// Internal routines of the SC-55 engine, shared between its source files.
#pragma once

#include <cstdint>

#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/engine/engine_state.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

// ---- initialisation, defaults and GS reset pieces ----
// 'engine_id' tells this engine's display messages from those of the engines before it.
void init_engine_defaults(engine_state &e, const native_sound_data *sound, voice_generator *voices,
                          const part_record parts[16], const part_channel channels[16], const uint8_t *rhythm,
                          const uint16_t *preset_map, uint64_t engine_id);
void init_part_table(part_record parts[16], part_channel channels[16]);
void applyDefaultParts(const uint8_t *defaults, part_record parts[16], part_channel channels[16]);
void loadSystemDefaults(engine_state &e);
void loadEffectDefaults(engine_state &e);
void convert_part_defaults(const uint8_t *defaults, part_block blocks[16]);
void set_portamento_start_keys(engine_state &e, int part, uint32_t word);
// Every part: bank select from its bank, its instrument word, steal mode and portamento keys.
void loadPartInstruments(engine_state &e);
void latch_reverb_params(ReverbLatch &latch, const uint8_t values[6]);
void latch_chorus_params(ChorusLatch &latch, const uint8_t values[7]);
void init_voice_section(VoiceSection &vs);
bool init_voice_table(AllocTable &t, uint32_t voices, uint32_t notes);
void init_display_ring(display_ring &ring);
void loadDrumSet(engine_state &e, int map, int set);
void rebuildDrumKeys(engine_state &e, int map);
void resetVoiceParams(VoiceParams &p);
// 0 not yet, 1 voices released, 2 rebuilt, 3 failed.
int reset_voice_section(engine_state &e, uint32_t voice_limit);

// The instrument word of (bank, program): instrument number | 0x10000, or 0 when none.
uint32_t presetLookup(const engine_state &e, int bank, int program);
const instrument_record *instrumentOf(const engine_state &e, uint32_t number);
// Steal mode of an instrument (twice its flag bit), or -1 when it has no record.
int instrumentStealMode(const engine_state &e, uint32_t number);

// ---- scheduler ----
void service_engine(engine_state &e);
void advance_engine_time(engine_state &e, uint64_t clocks);
void pump_events(engine_state &e);
void run_control_stages(engine_state &e);
bool queue_event(engine_state &e, const EventRecord &ev);
// The oldest event has been taken (it leaves the ring and the receive buffer); the ring emptied.
void take_event(engine_state &e);
void clear_event_ring(engine_state &e);

// ---- event interpreter ----
int dispatch_event(engine_state &e, const EventRecord &ev, bool deferred);
bool voiceOpsFit(const engine_state &e, int n);
void queueVoiceOps(engine_state &e, const VoiceOp *ops, int n);
VoiceOp makeNoteOp(uint32_t action, int part, int key, int velocity, uint32_t word);
VoiceOp makePedalOp(uint32_t pedal, int part, bool on);
VoiceOp makeNotesOffOp(uint32_t action, int part);
VoiceOp makeResetControllersOp(int part);
VoiceOp makeInstrumentOp(int part, uint16_t instrument);
VoiceOp makeModeOp(int part, bool poly);
void assign_part_tone(engine_state &e, int part, int program, int bank);
void note_instrument_change(engine_state &e, int part, uint32_t instrument);
void resetPartControllers(engine_state &e, int part);
void refresh_voice_parameters(engine_state &e);
int handle_channel_message(engine_state &e, const EventRecord &ev);
// Bit p set when part p takes MIDI channel 'channel' (0-15) with every receive switch of
// 'need': from the parts of the channel, kept until the channel table changes, and one part at
// a time (the plain form).
uint32_t channelReceivers(engine_state &e, int channel, uint16_t need);
uint32_t channelReceiversPlain(const engine_state &e, int channel, uint16_t need);
// The highest part of a non-empty mask, taken out of it: parts from 15 down.
inline int takeHighestPart(uint32_t &mask)
{
    const int p = 31 - __builtin_clz(mask);
    mask ^= 1u << p;
    return p;
}
int velocityCurve(int depth, int offset, int velocity); // part velocity, 0 = no note

struct NoteTest {
    uint8_t flags;
    uint8_t rx_map1, rx_map2;
    uint8_t depth, offset;
    uint8_t key_low, key_high;
    uint8_t bypass;
};
// 0 refused, 1 velocity 0, 2 rhythm key off, 3 no note, 4 outside the range, 5 with velocity.
int part_note_velocity(int part, int key, int velocity, const NoteTest &test, int &out);

// ---- system exclusive ----
int handleSysexEvent(engine_state &e, const EventRecord &ev, bool deferred);
void push_display_message(engine_state &e, int kind);
int apply_drum_setup(engine_state &e, const uint8_t *bytes, int count);
int apply_bulk_dump(engine_state &e, const uint8_t *bytes, int count);
bool voiceWorkOutstanding(const engine_state &e);

// Handler outcomes of parameter messages.
enum ParamOutcome { kParamOk = 0, kParamIgnored = 1, kParamRejected = 2 };

} // namespace sc55

// The voice allocation table and its operations: allocation, freeing, cuts, release marks,
// pedals, all sound off and voice stealing. Every change is made on a copy that is written
// back whole only when the operation succeeds.
#pragma once

#include <cstdint>

#include "modules/sc55/engine/engine_state.h"

namespace sc55 {

inline bool isNone(uint8_t index) { return index & 0x80; }

bool setupPendingOrRunning(const VoiceSection &vs);
bool setupBusy(const VoiceSection &vs); // also a reservation in state 1 or 2
bool anyShadowCommand(const VoiceSection &vs);
bool anyShadowCommandPlain(const VoiceSection &vs); // one command at a time
// Whether a note setup may start: 7 the engine or its voices failed (an unknown shadow
// command fails the voices), 1 wait (a setup, start or shadow command outstanding), 0 go.
int setupGate(const engine_state &e, VoiceSection &vs);
bool sostenutoHas(const PedalRecord &p, uint8_t key);

// The voice shadow table refreshed from the active voice records without a waiting command.
void refreshShadow(const VoiceSection &vs, CommandFields shadow[128]);

bool free_voice(AllocTable &t, uint8_t voice, uint8_t note, uint8_t part, bool to_head);
// Damping a voice: forced fast release through the louder level ramp and command 4.
void dampIntoShadow(engine_state &e, uint8_t voice, CommandFields &shadow);
// The plain form: no slot write.
void dampPlain(CommandFields &shadow);
// Cuts every voice of a note; 'ok' false on an inconsistency. Returns the next note of the part.
uint8_t cut_note_voices(engine_state &e, AllocTable &t, CommandFields shadow[128], uint8_t note, uint8_t part,
                        bool to_head, bool &ok);
uint8_t cut_note_plain(AllocTable &t, CommandFields shadow[128], uint8_t note, uint8_t part, bool to_head, bool &ok);
bool cut_part_voices(engine_state &e, int part);
bool cut_all_part_notes(engine_state &e, int part);

bool release_part_notes(engine_state &e, int part, bool rhythm, bool release_pedals, bool key_off_all);
bool release_part_pedals(AllocWithPedals &c, int part);
bool release_sostenuto_notes(AllocWithPedals &c, int part);
bool key_off_part_notes(AllocWithPedals &c, int part, bool rhythm);
// The commit rule: release marks only on active voice records, copied into their release
// request bytes. The caller writes the copy back.
bool commit_release_marks(engine_state &e, const AllocTable &copy);
void markRelease(AllocTable &t, uint8_t voice);

bool allocate_note(AllocTable &t, int part, uint8_t cls, uint8_t key, uint8_t rx, int voices, AllocResult &out);
bool add_second_voice(AllocTable &t, uint8_t note, int part, uint8_t key, uint8_t &voice);
bool release_note_by_key(AllocWithPedals &c, int part, uint8_t key, uint8_t cls);
bool note_off_event(AllocWithPedals &c, const EventRecord &ev, int part, uint8_t cls);
// false on failure; 'retrigger' the key to play again or 0xFF.
bool mono_note_off(engine_state &e, int part, uint8_t key, uint8_t &retrigger);
bool pedal_event(engine_state &e, AllocWithPedals &c, const EventRecord &ev, int part, bool apply);

int damp_voice(engine_state &e, uint8_t voice);
int sound_off_parts(engine_state &e, uint16_t mask);

bool cut_exclusive_group(engine_state &e, AllocTable &t, CommandFields shadow[128], int part, uint8_t group, int &cut);
bool cut_same_key(engine_state &e, AllocTable &t, CommandFields shadow[128], int part, uint8_t key, uint8_t cls,
                  uint8_t flags, const PedalRecord &pedals, bool &cut);
bool steal_voices(engine_state &e, int part, int needed, bool &satisfied);
bool steal_for_part(engine_state &e, AllocTable &t, CommandFields shadow[128], int part, int needed, bool &satisfied);
bool free_deferred_voice(engine_state &e, AllocTable &t);
// An ended voice leaves the voice records and the generator's active voice mask once it is
// back in the allocation table.
void retireVoice(engine_state &e, uint8_t voice);

} // namespace sc55

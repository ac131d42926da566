// MIDI channel messages: how a message on one of 16 channels reaches the 32 parts, and what
// notes, controllers (with RPN and NRPN), program changes and the mode messages do.
#include <algorithm>
#include <cstring>

#include "modules/sc88pro/engine/engine.h"
#include "modules/sc88pro/engine/gs_addresses.h"

namespace gs88 {

namespace {

// Parts listening on the channel and port, ascending.
template <class F>
void forParts(const EnginePart *parts, const uint8_t *ports, int channel, int port, F &&f)
{
    // Several parts may share a channel, so one message can reach more than one of them. A part
    // whose channel is 16 matches no MIDI channel from 0 to 15, which is how it is switched off.
    for (int p = 0; p < 32; ++p)
        if (parts[p].channel == channel && (ports[p] & 1) == port)
            f(p);
}

} // namespace

// Velocity 0 is a note-off, as running-status senders use it. The run is interrupted before any
// part changes, so the new state takes effect between samples rather than inside an idle run.
void Engine::handleNoteOn(int channel, int key, int velocity, int port)
{
    interruptRun();
    forParts(parts_, layer_.ports, channel, port, [&](int p) {
        if (velocity > 0)
            partNoteOn(p, key, velocity);
        else
            partNoteOff(p, key);
    });
}

void Engine::handleNoteOff(int channel, int key, int port)
{
    interruptRun();
    forParts(parts_, layer_.ports, channel, port, [&](int p) { partNoteOff(p, key); });
}

void Engine::handlePolyPressure(int channel, int key, int value, int port)
{
    interruptRun();
    forParts(parts_, layer_.ports, channel, port, [&](int p) {
        if (!parts_[p].receive[kRxPolyPressure])
            return;
        PartRecord &C = layer_.parts[p];
        // The whole active array is set, not just the entry for this key; the value itself goes to
        // the one key.
        std::fill(std::begin(C.polyPressureActive), std::end(C.polyPressureActive), 1);
        C.polyPressure[key & 0x7F] = uint8_t(value);
    });
}

void Engine::handleControlChange(int channel, int controller, int value, int port)
{
    interruptRun();
    forParts(parts_, layer_.ports, channel, port, [&](int p) { partControlChange(p, controller, value); });
}

// The program change switch is tested here and not in partProgramChange, so a direct call to that
// method changes the tone whatever the switch says.
void Engine::handleProgramChange(int channel, int program, int port)
{
    interruptRun();
    forParts(parts_, layer_.ports, channel, port, [&](int p) {
        if (parts_[p].receive[kRxProgramChange])
            partProgramChange(p, program);
    });
}

void Engine::handleChannelPressure(int channel, int value, int port)
{
    interruptRun();
    forParts(parts_, layer_.ports, channel, port, [&](int p) {
        if (parts_[p].receive[kRxChannelPressure])
            layer_.parts[p].channelPressure = uint8_t(value);
    });
}

void Engine::handlePitchBend(int channel, int value, int port)
{
    interruptRun();
    forParts(parts_, layer_.ports, channel, port, [&](int p) {
        // Bend is kept as 14 bits, 0 to 16383, with 8192 as the centre that resetControllers
        // restores.
        if (parts_[p].receive[kRxPitchBend])
            layer_.parts[p].bend = uint16_t(value & 0x3FFF);
    });
}

// Puts the combination's base tone back into the control layer's part. Without a valid base tone
// the part is marked toneless, and partNoteOn then drops melodic notes.
void Engine::takeBaseTone(int part)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    if (E.baseValid) {
        C.tone = E.baseTone;
        C.toneValid = 1;
    } else {
        C.toneValid = 0;
    }
    C.toneAddress = E.baseAddress;
}

void Engine::partNoteOn(int part, int key, int velocity)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    // Both key limits are inclusive. partNoteOff has no such tests, so a note begun before a mute
    // or a range change can still be released.
    if (((muteMask_ >> part) & 1) || !E.receive[kRxNoteMessages] || key < E.keyLow || key > E.keyHigh)
        return;
    int portamento = 255;
    if (E.drumMap) {
        // drumMapIndex needs a nonzero drumMap: with drumMap 1, port A gives map 0 and port B
        // gives 1 + 2 - 1 = 2, while drumMap 0 on port A would give -1.
        const DrumMap &d = drumMaps_[drumMapIndex(part)];
        if (!(d.flags[key] & 0x10) || d.keys[key].instrument == 0xFFFF)
            return;
        // Flag bit 0 decides whether the key obeys note-off. The answer is stored per part at the
        // strike, so the release follows it even if the drum map changes while the key is down.
        if (d.flags[key] & 1)
            E.noteOffIgnore.reset(key);
        else
            E.noteOffIgnore.set(key);
    } else {
        // The first held note starts the clock, and a later one at least combo[0] ticks after it
        // moves the part to the second tone. The 16-bit difference survives a wrap of the tick
        // counter: with a delay of 10, a first note at tick 65530 and another at tick 6 are 12
        // ticks apart, so the tone switches.
        if (!C.mono && E.comboActive) {
            if (E.heldNotes == 0) {
                E.firstNoteTick = ticks_;
            } else if (!E.switchedActive && uint16_t(ticks_ - E.firstNoteTick) >= E.combo[0]) {
                if (E.switchedValid) {
                    C.tone = E.switchedTone;
                    C.toneValid = 1;
                } else {
                    C.toneValid = 0;
                }
                C.toneAddress = E.switchedAddress;
                E.switchedActive = 1;
            }
            ++E.heldNotes;
        }
        if (!C.toneValid)
            return;
        // The portamento source key from controller 84 serves one melodic note and is then cleared
        // to 255, meaning none. A drum note or a note dropped earlier leaves it waiting.
        portamento = E.portamentoKey;
        E.portamentoKey = 255;
    }
    layer_.noteOn(part, key, velocity, portamento);
}

void Engine::partNoteOff(int part, int key)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    // The zero test keeps the count from wrapping on a stray note-off. When the last held note
    // goes, the base tone returns and the next phrase starts the switch delay afresh.
    if (!C.mono && E.comboActive && E.heldNotes != 0) {
        if (--E.heldNotes == 0) {
            takeBaseTone(part);
            E.switchedActive = 0;
        }
    }
    if (E.drumMap && E.noteOffIgnore.test(key))
        return;
    layer_.noteOff(part, key);
}

// Level, pan, effect sends and the tone modifiers keep their values. Setting the RPN and NRPN
// numbers to 127 deselects them, so later data entry changes nothing until a new number arrives.
void Engine::resetControllers(int part)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    layer_.damperOff(part);
    layer_.sostenutoOff(part);
    C.bend = 8192;
    std::fill(std::begin(C.polyPressure), std::end(C.polyPressure), 0);
    C.expression = 127;
    C.damper = C.soft = 0;
    C.modulation = C.channelPressure = C.assign1 = C.assign2 = 0;
    E.portamentoKey = 255;
    E.rpnMsb = E.rpnLsb = E.nrpnMsb = E.nrpnLsb = 127;
}

void Engine::partControlChange(int part, int c, int v)
{
    // Mode messages branch off before the control change switch is tested, so they work even on a
    // part that ignores controllers.
    if (c >= 120) {
        partModeMessage(part, c, v);
        return;
    }
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    if (!E.receive[kRxControlChange])
        return;
    // An assigned number does not use up the controller: with assign1Number at 1, controller 1
    // sets assign1 here and still reaches modulation below.
    if (c == E.assign1Number)
        C.assign1 = uint8_t(v);
    if (c == E.assign2Number)
        C.assign2 = uint8_t(v);
    switch (c) {
    case 0:
        // The bank is only stored; partProgramChange reads it at the next program change.
        // msbIgnore blocks the LSB of controller 32 as well.
        if (!E.msbIgnore)
            E.bankMsb = uint8_t(v);
        break;
    case 1:
        if (E.receive[kRxModulation])
            C.modulation = uint8_t(v);
        break;
    case 5:
        if (E.receive[kRxPortamento])
            C.portamentoTime = uint8_t(v);
        break;
    case 6: dataEntry(part, true, v); break;
    case 7:
        if (E.receive[kRxVolume])
            C.level = uint8_t(v);
        break;
    case 10:
        // Pan 0 is stored as 1, so this controller cannot put 0 into the field.
        if (E.receive[kRxPan])
            C.pan = uint8_t(v == 0 ? 1 : v);
        break;
    case 11:
        if (E.receive[kRxExpression])
            C.expression = uint8_t(v);
        break;
    case 32:
        if (!E.msbIgnore && !E.lsbIgnore)
            E.bankLsb = uint8_t(v);
        break;
    case 38: dataEntry(part, false, v); break;
    case 64:
        if (E.receive[kRxHold1]) {
            // The exact value is kept, while the layer's damper switches at 64: 63 releases, 64
            // holds.
            C.damper = uint8_t(v);
            if (v < 64)
                layer_.damperOff(part);
            else
                layer_.damperOn(part);
        }
        break;
    case 65:
        if (E.receive[kRxPortamento])
            C.portamentoSwitch = v >= 64;
        break;
    case 66:
        if (E.receive[kRxSostenuto]) {
            if (v < 64)
                layer_.sostenutoOff(part);
            else
                layer_.sostenutoOn(part);
        }
        break;
    case 67:
        if (E.receive[kRxSoft])
            C.soft = uint8_t(v);
        break;
    // Controllers 71 to 74 write the same modifier slots as the NRPNs with MSB 01, so whichever
    // arrives last wins.
    case 71: C.toneModifyA[kTvfResonance] = uint8_t(v); break;
    case 72: C.toneModifyA[kRelease] = uint8_t(v); break;
    case 73: C.toneModifyA[kAttack] = uint8_t(v); break;
    case 74: C.toneModifyA[kTvfCutoff] = uint8_t(v); break;
    case 84: E.portamentoKey = uint8_t(v); break;
    case 91: C.reverbSend = uint8_t(v); break;
    case 93: C.chorusSend = uint8_t(v); break;
    case 94: C.delaySend = uint8_t(v); break;
    case 98:
        // The selection moves to NRPN even when the part ignores the number itself, so data entry
        // that follows no longer reaches the RPN chosen before.
        E.nrpnSelected = 1;
        if (E.receive[kRxNrpn])
            E.nrpnLsb = uint8_t(v);
        break;
    case 99:
        E.nrpnSelected = 1;
        if (E.receive[kRxNrpn])
            E.nrpnMsb = uint8_t(v);
        break;
    case 100:
        E.nrpnSelected = 0;
        if (E.receive[kRxRpn])
            E.rpnLsb = uint8_t(v);
        break;
    case 101:
        E.nrpnSelected = 0;
        if (E.receive[kRxRpn])
            E.rpnMsb = uint8_t(v);
        break;
    default: break;
    }
}

// The last number controller received, RPN or NRPN, decides where data goes. On the RPN side an
// MSB other than 0 is ignored, including the deselected 127.
void Engine::dataEntry(int part, bool msb, int v)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    if (E.nrpnSelected) {
        nrpnDataEntry(part, msb, v);
        return;
    }
    if (E.rpnMsb != 0)
        return;
    switch (E.rpnLsb) {
    case 0:
        // Bend range is stored with 64 as zero and capped at 24 semitones: 2 becomes 66, and 30
        // becomes 88. The LSB is ignored.
        if (msb)
            C.controllerDepth[kSrcBend][kDstPitch] = uint8_t(v <= 24 ? v + 64 : 88);
        break;
    case 1: {
        // Each data byte replaces its own 7 bits and leaves the other half alone. From 8192, an
        // MSB of 80 gives 10240, split into fineTuneMsb 16 and fineTuneLsb 0; the three fields
        // must stay in step.
        uint32_t f = C.fineTune & 0x3FFF;
        f = msb ? (f & 0x7F) | uint32_t(v) << 7 : (f & 0x3F80) | uint32_t(v);
        C.fineTuneMsb = uint8_t(int(f >> 7) - 64);
        C.fineTuneLsb = uint8_t(f & 0x7F);
        C.fineTune = uint16_t(f);
        break;
    }
    case 2:
        if (msb)
            C.coarseTune = int8_t(v < 40 ? -24 : v <= 88 ? v - 64 : 24);
        break;
    default: break;
    }
}

// Part-level NRPNs are applied here; those for effects, EQ and insertion become GS address writes
// through writeParameter, so both routes share one handler. The data LSB matters for MSB 31h with
// LSB 0 alone.
void Engine::nrpnDataEntry(int part, bool msb, int v)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    const int N = E.nrpnMsb, L = E.nrpnLsb;
    const int port = layer_.ports[part] & 1;
    const uint8_t value = uint8_t(v);
    if (N == 0x01) {
        if (!msb)
            return;
        switch (L) {
        case 0x08: C.toneModifyA[kVibratoRate] = value; break;
        case 0x09: C.toneModifyA[kVibratoDepth] = value; break;
        case 0x0A: C.toneModifyA[kVibratoDelay] = value; break;
        case 0x20: C.toneModifyA[kTvfCutoff] = value; break;
        case 0x21: C.toneModifyA[kTvfResonance] = value; break;
        case 0x63: C.toneModifyA[kAttack] = value; break;
        case 0x64: C.toneModifyA[kDecay] = value; break;
        case 0x66: C.toneModifyA[kRelease] = value; break;
        default: break;
        }
    } else if (N >= 0x18 && N <= 0x1F) {
        // For drum NRPNs the MSB names the parameter and the LSB is the drum key.
        if (msb)
            drumNrpn(part, N, L, v);
    } else if (N == 0x30) {
        if (!msb)
            return;
        if ((L >= 0x30 && L <= 0x37 && L != 0x36) || (L >= 0x40 && L <= 0x5F))
            writeParameter(kGsEffectBlock | uint32_t(L), &value, port);
        else if (L >= 0x60 && L <= 0x63)
            writeParameter(kGsEqBlock | uint32_t(L - 0x60), &value, port);
    } else if (N == 0x31) {
        if (msb)
            writeParameter(kGsInsertionBlock | uint32_t(L), &value, port);
        else if (L == 0)
            writeParameter(kGsInsertionTypeLsb, &value, port);
    } else if (N == 0x40) {
        // The LSB picks the part block by going into bits 8 to 11 of the address; values above 1
        // are ignored.
        if (msb && v <= 1 && L <= 15) {
            const uint8_t on = v != 0;
            writeParameter(kGsPartInsertionSwitch | uint32_t(L) << 8, &on, port);
        }
    }
}

// Edits go into the drum map itself, so other parts using the same map hear them too, and loading
// a ROM set through selectDrumSet overwrites them.
void Engine::drumNrpn(int part, int n, int key, int v)
{
    EnginePart &E = parts_[part];
    if (!E.drumMap)
        return;
    DrumMap &d = drumMaps_[drumMapIndex(part)];
    key &= 0x7F;
    switch (n) {
    case 0x18: {
        // The value is an offset around 64 from the set's own pitch, not from the last edit, so
        // repeats do not add up. With a base of 60, 70 gives 130 and a pitch of 66; the result is
        // clamped to 0 to 127.
        int b = v + d.basePitch[key];
        d.pitch[key] = uint8_t(b < 64 ? 0 : b < 192 ? b - 64 : 127);
        break;
    }
    case 0x1A: d.level[key] = uint8_t(v); break;
    case 0x1C: d.pan[key] = uint8_t(v); break;
    case 0x1D: d.reverb[key] = uint8_t(v); break;
    case 0x1E:
        d.chorus[key] = uint8_t(v);
        // Flag 8 is shared by chorus and delay: a nonzero chorus send clears it and a nonzero
        // delay send sets it, while a zero does the opposite. The later message decides.
        d.flags[key] = uint8_t(v == 0 ? d.flags[key] | 8 : d.flags[key] & ~8);
        break;
    case 0x1F:
        d.delay[key] = uint8_t(v);
        d.flags[key] = uint8_t(v != 0 ? d.flags[key] | 8 : d.flags[key] & ~8);
        break;
    default: break;
    }
}

void Engine::partModeMessage(int part, int c, int v)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    switch (c) {
    case 120:
        if (v == 0)
            layer_.allSoundOff(part);
        break;
    case 121:
        if (v == 0)
            resetControllers(part);
        break;
    case 123:
    case 124:
    case 125:
        if (v == 0)
            layer_.allNotesOff(part);
        break;
    case 126:
        if (v <= 16) {
            // While mono is set, the note handlers skip the combination switch, so a part left on
            // its second tone would have no way back; the base tone is restored first.
            if (E.comboActive)
                takeBaseTone(part);
            C.mode &= 0x7F;
            layer_.allNotesOff(part);
            C.mono = 1;
            C.heldKeys.clear();
        }
        break;
    case 127:
        if (v == 0) {
            C.mode |= 0x80;
            layer_.allNotesOff(part);
            C.mono = 0;
            C.heldKeys.clear();
        }
        break;
    default: break;
    }
}

// Resolves bank and program to a tone or a drum set and stores it in the part. A drum part hands
// over to selectDrumSet and leaves the melodic tone untouched.
void Engine::partProgramChange(int part, int program)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    // The override comes first, then a nonzero bank LSB, then the part's default map.
    int t = mapOverride_ ? mapOverride_ : E.bankLsb ? E.bankLsb : E.defaultMap;
    if (E.drumMap) {
        if (!selectDrumSet(drumMapIndex(part), t, program))
            panel_->postStatusMessage(1, total_);
        return;
    }
    int bank = E.bankMsb;
    // These offsets return to 64 before the lookup, so they are reset even when no tone is found.
    std::fill(std::begin(C.toneModifyB), std::end(C.toneModifyB), 64);
    C.setBOffset = 64;
    E.lastMap = uint8_t(t);
    int lookupBank = bank, lookupProgram = program & 0x7F;
    bool none = false;
    if (t != 1 && (bank == 64 || bank == 65) && !layer_.compatibility) {
        // A user tone map is 11 columns of 128 bytes: map, bank, program, then eight modifiers.
        // For bank 65 and program 5, the second map's bytes 5, 133 and 261 give the tone to look
        // up, and byte 389 is the first modifier. Map 0 marks an entry without a tone.
        const uint8_t *map = userToneMap(bank - 64);
        const int pr = program & 0x7F;
        for (int i = 0; i < 8; ++i)
            C.toneModifyB[i] = map[(3 + i) * 128 + pr];
        t = map[pr];
        lookupBank = map[128 + pr];
        lookupProgram = map[256 + pr];
        none = t == 0;
    }
    ToneLookup found;
    if (!none)
        tables_.findTone(t, lookupBank & 0x7F, lookupProgram & 0x7F, layer_.compatibility != 0, found);
    const ToneRecord *chosen = nullptr;
    bool chosenValid = false;
    uint32_t chosenAddress = 0;
    if (found.found && found.hasCombination) {
        E.combination = 1;
        const uint8_t *b = found.combination.bytes;
        E.combo[0] = b[kCombinationSwitchDelay];
        E.combo[1] = 0;
        std::memcpy(E.combo + 2, b + kCombinationSubTones, 2 * kSubToneSize);
        setupCombination(part);
        // If the base tone does not resolve, chosen stays null and the change is handled like a
        // tone that was not found.
        if (E.baseValid) {
            chosen = &E.baseTone;
            chosenValid = true;
            chosenAddress = E.baseAddress;
        }
    } else if (found.found && found.hasTone) {
        chosen = &found.tone;
        chosenValid = true;
        // The address keeps the low 21 bits of the reference: 0xF41234 becomes 0x141234.
        chosenAddress = uint32_t(found.reference >> 16 & 0x1F) << 16 | (found.reference & 0xFFFF);
        E.combination = E.comboActive = E.switchedActive = 0;
    }
    if (chosen) {
        if (chosenValid) {
            C.tone = *chosen;
            C.toneValid = 1;
        } else {
            C.toneValid = 0;
        }
        C.toneAddress = chosenAddress;
        // The bank and program as requested are recorded, not those a user map redirected to.
        E.currentBank = uint8_t(bank);
        E.currentProgram = uint8_t(program);
    } else {
        // With keepTone the old tone goes on playing; otherwise the part falls silent for new
        // notes. The panel is told either way.
        if (!E.keepTone) {
            C.toneValid = 0;
            E.currentBank = uint8_t(bank);
            E.currentProgram = uint8_t(program);
        }
        panel_->postStatusMessage(0, total_);
    }
}

void Engine::setupCombination(int part)
{
    EnginePart &E = parts_[part];
    E.comboActive = 1;
    E.heldNotes = 0;
    E.switchedActive = 0;
    E.switchedValid = tables_.resolveSubTone(E.combo[5], E.combo[6] & 0x7F, E.combo[7] & 0x7F, E.switchedTone,
                                             E.switchedAddress);
    if (!E.switchedValid)
        E.switchedAddress = 0;
    E.baseValid = tables_.resolveSubTone(E.combo[2], E.combo[3] & 0x7F, E.combo[4] & 0x7F, E.baseTone, E.baseAddress);
    if (!E.baseValid)
        E.baseAddress = 0;
    // Switching needs both tones. If the base alone resolved, the part plays it as an ordinary
    // tone.
    if (!E.switchedValid || !E.baseValid)
        E.comboActive = 0;
    E.heldNotes = 0;
}

bool Engine::selectDrumSet(int map, int toneMap, int program)
{
    if (program >= 128 || map < 0 || map > 3)
        return false;
    DrumMap &d = drumMaps_[map];
    if (toneMap != 1 && (program == 64 || program == 65) && !layer_.compatibility) {
        loadUserDrumSet(map, toneMap, program);
    } else {
        DrumSetRecord set;
        // The lookup comes before any write, so a set that is not found leaves the current map as
        // it was.
        if (!tables_.findDrumSet(toneMap, program, layer_.compatibility != 0, set))
            return false;
        for (int k = 0; k < 128; ++k) {
            d.keys[k].flags = set.keyFlags[k];
            d.keys[k].spare = 0;
            d.keys[k].instrument = set.keyOffset[k];
        }
        // pitch can be edited by NRPN, while basePitch keeps the set's value as the reference
        // drumNrpn adds to.
        std::memcpy(d.pitch, set.playKey, 128);
        std::memcpy(d.basePitch, set.playKey, 128);
        std::memcpy(d.level, set.level, 128);
        std::memcpy(d.assignGroup, set.assignGroup, 128);
        std::memcpy(d.pan, set.pan, 128);
        std::memcpy(d.reverb, set.reverb, 128);
        std::memcpy(d.chorus, set.chorus, 128);
        std::memcpy(d.flags, set.flags, 128);
        std::memset(d.delay, 0, 128);
        char name[13];
        d.nameLength = uint8_t(ControlRomTables::toneName(set.name, name));
        // Blanks go in first so that a shorter name leaves nothing of the previous one behind.
        std::memset(d.name, ' ', 12);
        std::memcpy(d.name, name, d.nameLength);
        d.toneMap = uint8_t(toneMap);
        d.program = uint8_t(program);
        d.userDrumSet = -1;
        for (int k = 0; k < 128; ++k) {
            d.sourceMap[k] = uint8_t(toneMap);
            d.sourceSet[k] = uint8_t(program);
            d.sourceNote[k] = uint8_t(k);
        }
    }
    for (int p = 0; p < 32; ++p) {
        // Finds the parts using this map, the inverse of drumMapIndex. The nonzero test is needed:
        // a melodic part on port B gives 0 + 2, which would match map 1 and overwrite its current
        // program.
        if (parts_[p].drumMap && parts_[p].drumMap + 2 * (layer_.ports[p] & 1) == map + 1) {
            parts_[p].currentBank = 0;
            parts_[p].currentProgram = uint8_t(program);
        }
    }
    return true;
}

} // namespace gs88

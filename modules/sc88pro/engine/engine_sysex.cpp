// System exclusive and GS parameters: universal master volume, GM system on and off, and the
// Roland data sets of model 42h (the GS parameter map) and 45h (display data); the module
// mode, part ports, drum maps and the GS resets.
#include <algorithm>
#include <cstring>

#include "modules/sc88pro/engine/engine.h"
#include "modules/sc88pro/engine/gs_addresses.h"

namespace gs88 {

// Returns the number of bytes written, or 0 when the length is negative or the buffer too small.
// The 10 bytes beside the data are five of header, three of address, the checksum and the closing
// F7. Address and data bytes are cut to 7 bits, so that none can be taken for a status byte.
int buildDataSet(uint32_t address, uint8_t device, const uint8_t *data, int length, uint8_t *out, int capacity)
{
    if (length < 0 || capacity < length + 10)
        return 0;
    int n = 0;
    out[n++] = 0xF0;
    out[n++] = 0x41;
    out[n++] = device;
    out[n++] = 0x42;
    out[n++] = 0x12;
    uint32_t sum = 0;
    for (int shift : {16, 8, 0}) {
        out[n] = uint8_t((address >> shift) & 0x7F);
        sum += out[n++];
    }
    for (int i = 0; i < length; ++i) {
        out[n] = data[i] & 0x7F;
        sum += out[n++];
    }
    // The checksum brings address, data and itself to a multiple of 128. Address 40 00 7F with
    // data 00 sums to 191, 191 % 128 is 63, and 128 - 63 gives 65 (41h). The outer modulo turns
    // 128 into 0 when the sum is already a multiple.
    out[n++] = uint8_t((128 - sum % 128) % 128);
    out[n++] = 0xF7;
    return n;
}

// Takes a complete message starting with F0; the closing F7 may be absent. The device byte of a
// message is not compared, so a message for another device number is obeyed as well.
void Engine::handleSysex(const uint8_t *m, int n, int port)
{
    interruptRun();
    if (!m || n < 2 || m[0] != 0xF0)
        return;
    const uint8_t *body = m + 1;
    int length = n - 1;
    if (length > 0 && body[length - 1] == 0xF7)
        --length;
    if (length <= 0)
        return;
    // One byte with bit 7 set refuses the whole message before anything is changed. The writers
    // below therefore receive values from 0 to 127, which several of them store without a further
    // check.
    for (int i = 0; i < length; ++i)
        if (body[i] & 0x80)
            return;
    // Port 1 has a block of its own only in two-port mode; otherwise both ports act on block 0.
    const int block = (layer_.twoPort && port == 1) ? 1 : 0;
    // Universal master volume carries 14 bits, low byte first. The low byte in body[4] is dropped,
    // so 7F 7F 04 01 00 64 sets the volume to 100.
    if (length == 6 && body[0] == 0x7F && body[2] == 0x04 && body[3] == 0x01) {
        layer_.system[block].masterVolume = body[5];
        return;
    }
    // GM on resets with type 2 and GM off with type 1, the same type as a GS reset;
    // initPartDefaults holds the differences.
    if (length == 4 && body[0] == 0x7E && body[2] == 0x09) {
        if (body[3] == 0x01)
            resetPorts(block, 2);
        else if (body[3] == 0x02)
            resetPorts(block, 1);
        return;
    }
    // Eight bytes are the shortest data set: maker, device, model, command, three of address and
    // the checksum. Such a message has a data count of 0.
    if (length < 8 || body[0] != 0x41 || (body[2] != 0x42 && body[2] != 0x45) || body[3] != 0x12)
        return;
    // The sum includes the received checksum, so a sound message gives a multiple of 128: 40 00 7F
    // 00 41 adds up to 256. A mismatch is reported on the panel and nothing is written.
    uint32_t sum = 0;
    for (int i = 4; i < length; ++i)
        sum += body[i];
    if (sum % 128 != 0) {
        panel_->postStatusMessage(2, total_);
        return;
    }
    const uint32_t address = uint32_t(body[4]) << 16 | uint32_t(body[5]) << 8 | body[6];
    const uint8_t *data = body + 7;
    const int count = length - 8;
    if (body[2] == 0x45)
        panel_->postDisplayData(address, data, count, total_);
    else
        writeParameters(address, data, count, port);
}

// Routes a data set by its address. Ranges with a layout of their own are handled whole; the
// others are cut into single parameters for writeParameter. A write stops at the end of its
// 128-byte row and does not carry into the next middle address byte.
void Engine::writeParameters(uint32_t address, const uint8_t *d, int n, int port)
{
    const int hh = (address >> 16) & 0xFF, mm = (address >> 8) & 0xFF, ll = address & 0xFF;
    if (address == kGsModeSet) {
        if (n == 1 && d[0] <= 1)
            setModuleMode(d[0] == 1);
        return;
    }
    // Ports are applied one by one, so an invalid value ends the write but leaves the parts before
    // it changed.
    if (hh == 0 && mm == 1) {
        for (int j = 0; j < n && ll + j < 32; ++j) {
            if (d[j] > 1)
                break;
            setPartPort(ll + j, d[j]);
        }
        return;
    }
    if (hh == 0x28 || hh == 0x29) {
        bulkWrite(address, d, n);
        return;
    }
    if (hh == 0x0C && mm == 0x20) {
        copyCommand(address, d, n);
        return;
    }
    if (n <= 0)
        return;
    if (hh == 0x40 || hh == 0x50) {
        int offset = ll;
        int i = 0;
        // Walks through the data by parameter rather than by byte, because some parameters span
        // several addresses and must reach writeParameter complete. In a part block, three bytes
        // from offset 0 become the tone (two bytes) and then the channel at offset 2.
        while (i < n && offset <= 0x7F) {
            int take = 1;
            bool skip = false;
            if (mm == 0) {
                take = offset == 0 ? 4 : 1;
                // These offsets lie inside a longer parameter. Data that begins there has lost the
                // parameter's first byte, so the rest is passed over: four bytes from offset 1 of
                // the system block skip three and write the last as master volume at offset 4.
                skip = offset >= 1 && offset <= 3;
            } else if (mm >= 0x10 && mm <= 0x1F) {
                take = (offset == 0 || offset == 0x17 || offset == 0x2A) ? 2 : 1;
                skip = offset == 1 || offset == 0x18 || offset == 0x2B;
            }
            if (skip) {
                ++i;
                ++offset;
                continue;
            }
            // A parameter cut short by the end of the data is dropped, which also keeps
            // writeParameter from reading past the buffer.
            if (i + take > n)
                break;
            writeParameter(uint32_t(hh) << 16 | uint32_t(mm) << 8 | uint32_t(offset), d + i, port);
            i += take;
            offset += take;
        }
        return;
    }
    for (int i = 0; i < n && ll + i <= 0x7F; ++i)
        writeParameter(uint32_t(hh) << 16 | uint32_t(mm) << 8 | uint32_t(ll + i), d + i, port);
}

// Writes one parameter. The caller must supply as many bytes at d as the parameter spans: four for
// the master tune, two for a part's tone, fine pitch offset and fine tune, and one otherwise.
void Engine::writeParameter(uint32_t address, const uint8_t *d, int port)
{
    const int hh = (address >> 16) & 0xFF, mm = (address >> 8) & 0xFF, ll = address & 0xFF;
    const uint8_t v = d[0];
    if (hh == 0x21) {
        writeUserDrumSet(address, v);
        return;
    }
    if (hh == 0x20) {
        writeUserToneMap(address, v);
        return;
    }
    if (hh == 0) {
        // The routing is kept in the layer and passed to the effects too; both must change
        // together, as they do in setModuleMode.
        if (mm == 0 && ll == 5 && v <= 1) {
            layer_.insertionRouting[2] = v;
            effects_.setSecondOutputRouting(v);
        }
        return;
    }
    if (hh != 0x40 && hh != 0x41 && hh != 0x50 && hh != 0x51)
        return;
    // The top address byte names a block relative to the receiving port: 40h is the port's own and
    // 50h the other one. From port 1, 50h gives 1 ^ 1 = 0, the block of port 0. In single mode the
    // system and effect rows exist once, so 40h goes to block 0 from either port and 50h is
    // ignored.
    int block;
    if (!layer_.twoPort && hh == 0x40 && mm <= 0x0F)
        block = 0;
    else if (!layer_.twoPort && hh == 0x50 && mm <= 0x0F)
        return;
    else
        block = ((hh >> 4) & 1) ^ (port == 1 ? 1 : 0);
    if (hh == 0x41 || hh == 0x51) {
        if (mm > 0x1F)
            return;
        // Two drum maps belong to a block, so 51h with middle byte 12h from port 0 reaches map 2 *
        // 1 + 1 = 3, parameter 2.
        writeDrumSetup(2 * block + (mm >> 4), mm & 0x0F, ll, v);
        return;
    }
    if (mm == 0) {
        writeSystem(block, ll, d);
    } else if (mm == 1 || mm == 2) {
        // The address is rebuilt on the 40h base and the block passed separately, so the effects
        // need not know which top byte was used.
        effects_.handleEffectSysex(kGsSystemBlock | uint32_t(mm) << 8 | uint32_t(ll), v, block);
    } else if (mm == 3) {
        // The insertion effect is addressed as block 0 whatever port or top byte the message used.
        effects_.handleEffectSysex(kGsInsertionBlock | uint32_t(ll), v, 0);
    } else if ((mm & 0xF0) == 0x10) {
        // The low nibble is the part within the block: middle byte 12h in block 1 is part 18.
        writePart((mm & 0x0F) + 16 * block, ll, d);
    } else if ((mm & 0xF0) == 0x20) {
        writeControllerDepth((mm & 0x0F) + 16 * block, ll, v);
    } else if ((mm & 0xF0) == 0x40) {
        writePart2((mm & 0x0F) + 16 * block, ll, v);
    }
}

void Engine::writeSystem(int block, int offset, const uint8_t *d)
{
    SystemRecord &s = layer_.system[block];
    switch (offset) {
    case 0x00: {
        // The tune comes as four nibbles, high first: 00 04 00 00 gives 0x0400, the centre that a
        // reset sets. The limits 0x0018 and 0x07E8 lie 1000 steps to either side of it.
        int tune = (((d[0] & 0x0F) << 4 | d[1]) << 8) | ((d[2] & 0x0F) << 4 | d[3]);
        s.masterTune = uint16_t(std::clamp(tune, 0x0018, 0x07E8));
        break;
    }
    case 0x04: s.masterVolume = d[0]; break;
    case 0x05: s.masterKeyShift = std::clamp<uint8_t>(d[0], 40, 88); break;
    case 0x06: s.masterPan = std::clamp<uint8_t>(d[0], 1, 127); break;
    // Both accepted values perform the same reset. In single mode it covers both blocks, through
    // resetPorts.
    case 0x7F:
        if (d[0] == 0x00 || d[0] == 0x7F)
            resetPorts(block, 1);
        break;
    default: break;
    }
}

// A receive switch; switching one off also resets what it received.
void Engine::writeReceiveSwitch(int part, int s, uint8_t v)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    // The switch is stored before the reset below. Switching one on changes nothing else, so a
    // controller stays at its rest value until it is received again.
    E.receive[s] = v != 0;
    if (v != 0)
        return;
    switch (s) {
    case kRxPitchBend: C.bend = 8192; break;
    case kRxChannelPressure: C.channelPressure = 0; break;
    // Control changes carry many of the other switches' values, so this case resets them together.
    // The parameter numbers become 127, the null selection, so that a later data entry has no old
    // target.
    case kRxControlChange:
        layer_.damperOff(part);
        layer_.sostenutoOff(part);
        C.modulation = 0;
        C.expression = 127;
        E.portamentoKey = 255;
        C.damper = C.soft = 0;
        C.assign1 = C.assign2 = 0;
        E.rpnMsb = E.rpnLsb = E.nrpnMsb = E.nrpnLsb = 127;
        break;
    case kRxPolyPressure: std::fill(std::begin(C.polyPressure), std::end(C.polyPressure), 0); break;
    case kRxNoteMessages: layer_.allSoundOff(part); break;
    case kRxRpn: E.rpnMsb = E.rpnLsb = 127; break;
    case kRxNrpn: E.nrpnMsb = E.nrpnLsb = 127; break;
    case kRxModulation: C.modulation = 0; break;
    case kRxExpression: C.expression = 127; break;
    case kRxHold1:
        C.damper = 0;
        layer_.damperOff(part);
        break;
    case kRxPortamento: C.portamentoSwitch = 0; break;
    case kRxSostenuto: layer_.sostenutoOff(part); break;
    case kRxSoft: C.soft = 0; break;
    default: break;
    }
}

void Engine::writePart(int part, int offset, const uint8_t *d)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    const uint8_t v = d[0];
    if (offset >= kGsPartReceiveSwitches && offset <= kGsPartReceiveSwitchesEnd) {
        writeReceiveSwitch(part, offset - kGsPartReceiveSwitches, v);
        return;
    }
    if (offset >= kGsPartToneModify && offset <= kGsPartToneModifyEnd) {
        C.toneModifyA[offset - kGsPartToneModify] = v;
        return;
    }
    // A tuning value has eight bits but a data byte only seven, so bit 7 has its own address
    // range. Each of the two writes keeps the other's bits, and they may come in either order: 10h
    // here and a nonzero byte there make 90h.
    if (offset >= kGsPartScaleTuning && offset <= kGsPartScaleTuningEnd) {
        uint8_t &s = C.scaleTuning[offset - kGsPartScaleTuning];
        s = uint8_t((s & 0x80) | (v & 0x7F));
        return;
    }
    if (offset >= kGsPartScaleTuningHigh && offset <= kGsPartScaleTuningHighEnd) {
        uint8_t &s = C.scaleTuning[offset - kGsPartScaleTuningHigh];
        s = uint8_t((s & 0x7F) | (v != 0 ? 0x80 : 0));
        return;
    }
    switch (offset) {
    case kGsPartTone:
        if (!E.msbIgnore)
            E.bankMsb = d[0];
        // On a drum part a nonzero bank is stored but the program is not changed.
        if (!(E.drumMap && d[0] != 0))
            partProgramChange(part, d[1]);
        break;
    case kGsPartChannel: E.channel = std::min<uint8_t>(v, 16); break;
    case kGsPartPolyMode:
        // Bit 7 of the mode and the mono flag say the same thing in opposite senses and must be
        // kept in step. Notes are released and the held keys forgotten, since those keys belong to
        // the mode being left.
        C.mode = uint8_t(v != 0 ? C.mode | 0x80 : C.mode & 0x7F);
        layer_.allNotesOff(part);
        C.mono = v == 0;
        C.heldKeys.clear();
        break;
    case kGsPartAssignMode: C.mode = uint8_t((C.mode & ~3) | std::min<uint8_t>(v, 2)); break;
    case kGsPartDrumMap: setDrumMapNumber(part, std::min<uint8_t>(v, 2)); break;
    case kGsPartKeyShift: C.keyShift = std::clamp<uint8_t>(v, 40, 88); break;
    // Two nibbles make one byte, 08 00 being the centre 128; the limits allow 120 steps either
    // way.
    case kGsPartPitchOffsetFine: C.pitchOffsetFine = uint8_t(std::clamp((((d[0] << 4) & 0xFF) | d[1]), 8, 248)); break;
    case kGsPartLevel: C.level = v; break;
    case kGsPartVelocityDepth: C.velocityDepth = v; break;
    case kGsPartVelocityOffset: C.velocityOffset = v; break;
    case kGsPartPan: C.pan = v; break;
    case kGsPartKeyLow: E.keyLow = v; break;
    case kGsPartKeyHigh: E.keyHigh = v; break;
    // The value received from the former controller is cleared, as it says nothing about the new
    // one.
    case kGsPartAssign1Number:
        E.assign1Number = std::min<uint8_t>(v, 95);
        C.assign1 = 0;
        break;
    case kGsPartAssign2Number:
        E.assign2Number = std::min<uint8_t>(v, 95);
        C.assign2 = 0;
        break;
    case kGsPartChorusSend: C.chorusSend = v; break;
    case kGsPartReverbSend: C.reverbSend = v; break;
    // Refusing the bank MSB clears both bank bytes, while refusing the LSB below clears the LSB
    // alone.
    case kGsPartReceiveBankMsb:
        E.msbIgnore = v == 0;
        if (v == 0)
            E.bankMsb = E.bankLsb = 0;
        break;
    case kGsPartReceiveBankLsb:
        E.lsbIgnore = v == 0;
        if (v == 0)
            E.bankLsb = 0;
        break;
    case kGsPartKeepTone: E.keepTone = v != 0; break;
    case kGsPartSecondFlag: E.secondFlag = v != 0; break;
    // The 14-bit value is stored whole and split, with the MSB made relative to 64. For 40 00, f
    // is 8192 and the MSB 0, which agrees with the defaults in initPartDefaults.
    case kGsPartFineTune: {
        uint32_t f = uint32_t(d[0]) << 7 | d[1];
        C.fineTuneMsb = uint8_t(int(f >> 7) - 64);
        C.fineTuneLsb = uint8_t(f & 0x7F);
        C.fineTune = uint16_t(f);
        break;
    }
    case kGsPartDelaySend: C.delaySend = v; break;
    case kGsPartOffset: C.offset = v; break;
    default: break;
    }
}

// The offset is a source in the high nibble and a destination in the low one, checked against six
// sources and eleven destinations before it indexes the table.
void Engine::writeControllerDepth(int part, int offset, uint8_t v)
{
    const int source = offset >> 4, destination = offset & 0x0F;
    if (offset > 0x5F || destination > 10)
        return;
    PartRecord &C = layer_.parts[part];
    // Pitch depths are centred on 64. Bend accepts 0 to 24 steps upwards, the other sources 24
    // steps either way.
    if (destination == kDstPitch)
        v = source == kSrcBend ? std::clamp<uint8_t>(v, 64, 88) : std::clamp<uint8_t>(v, 40, 88);
    C.controllerDepth[source][destination] = v;
    if (source == kSrcPolyPressure)
        C.polyPressureActive[destination] = 1;
}

// The insertion effect is enabled while at least one of the parts is routed to it. Code that
// changes an insertionFlag has to call this afterwards, or the effects keep the old state.
void Engine::updateInsertionEnable()
{
    bool any = false;
    for (const PartRecord &C : layer_.parts)
        any = any || C.insertionFlag;
    effects_.setInsertionEnabled(any);
}

void Engine::writePart2(int part, int offset, uint8_t v)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    // Set when a combination parameter was accepted, so that the follow-up after the switch runs
    // for those alone.
    bool combination = false;
    switch (offset) {
    case 0x00: E.bankLsb = v; break;
    case 0x01:
        if (v >= 1 && v <= 3)
            E.defaultMap = v;
        break;
    case 0x19: C.level2 = v; break;
    case 0x20: C.insertion = uint8_t((C.insertion & ~1) | (v != 0)); break;
    case 0x21:
        if (v <= 3)
            C.select = v;
        break;
    case 0x22:
        if (v <= 1) {
            C.insertionFlag = v;
            updateInsertionEnable();
        }
        break;
    case 0x40:
        if (v <= 1) {
            E.combination = v;
            combination = true;
        }
        break;
    case 0x41:
        E.combo[0] = v;
        combination = true;
        break;
    case 0x42:
        if (v == 0) {
            E.combo[1] = v;
            combination = true;
        }
        break;
    default:
        if (offset >= 0x30 && offset <= 0x37) {
            C.toneModifyB[offset - 0x30] = v;
        } else if (offset == 0x38) {
            C.setBOffset = v;
        } else if (offset >= 0x43 && offset <= 0x48) {
            // Addresses 43h to 48h continue the array after its first two entries: 43h is combo[2]
            // and 48h combo[7].
            E.combo[2 + offset - 0x43] = v;
            combination = true;
        }
        break;
    }
    // A drum part keeps the new combination values but sets nothing up from them.
    if (!combination || E.drumMap)
        return;
    if (offset == 0x40 && E.combination == 0) {
        E.combination = E.comboActive = E.switchedActive = 0;
    } else if (offset == 0x40 || E.comboActive) {
        setupCombination(part);
        takeBaseTone(part);
    }
}

void Engine::writeDrumSetup(int map, int n, int key, uint8_t v)
{
    DrumMap &d = drumMaps_[map & 3];
    key &= 0x7F;
    switch (n) {
    case 0:
        if (key < 12) {
            // A shorter name is first padded to its full 12 characters, so that a character
            // written beyond its end leaves no undefined gap. With a length of 8, a write to
            // position 10 puts spaces in 8 to 11 first.
            for (int i = d.nameLength; i < 12; ++i)
                d.name[i] = ' ';
            d.nameLength = 12;
            d.name[key] = char(std::clamp<uint8_t>(v, 32, 127));
        }
        break;
    case 1: d.pitch[key] = v; break;
    case 2: d.level[key] = v; break;
    case 3: d.assignGroup[key] = v; break;
    case 4: d.pan[key] = v; break;
    case 5: d.reverb[key] = v; break;
    case 6:
        d.chorus[key] = v;
        // Bit 3 is shared by chorus, delay and parameter 0xF, so the last write decides. Chorus 0
        // sets it and delay 0 clears it; sending the two in the other order gives the opposite
        // result.
        d.flags[key] = uint8_t(v == 0 ? d.flags[key] | 8 : d.flags[key] & ~8);
        break;
    case 7: d.flags[key] = uint8_t(v != 0 ? d.flags[key] | 1 : d.flags[key] & ~1); break;
    case 8: d.flags[key] = uint8_t(v != 0 ? d.flags[key] | 0x10 : d.flags[key] & ~0x10); break;
    case 9:
        d.delay[key] = v;
        d.flags[key] = uint8_t(v != 0 ? d.flags[key] | 8 : d.flags[key] & ~8);
        break;
    case 0xF: d.flags[key] = uint8_t(v != 0 ? d.flags[key] | 8 : d.flags[key] & ~8); break;
    default: break;
    }
}

// Sounds are stopped and the effects switched only when the mode really changes, but both blocks
// are reset even if it does not. The new mode is stored before the resets because resetBlock tests
// it.
void Engine::setModuleMode(bool twoPort)
{
    const uint8_t mode = twoPort ? 1 : 0;
    if (layer_.twoPort != mode) {
        for (int p = 0; p < 32; ++p)
            layer_.allSoundOff(p);
        effects_.setMode(mode);
        insertionReturn_ = 0;
        layer_.twoPort = mode;
    }
    layer_.insertionRouting[2] = 0;
    effects_.setSecondOutputRouting(0);
    resetBlock(1, 1);
    resetBlock(0, 1);
    panel_->postStatusMessage(mode ? 4 : 3, total_);
}

// In two-port mode, moving a part to port 1 also takes it off the insertion effect and clears its
// bit in the send mask.
void Engine::setPartPort(int part, int v)
{
    if (v == layer_.ports[part])
        return;
    if (v == 1 && layer_.twoPort) {
        layer_.sendMask &= ~(1u << part);
        layer_.parts[part].insertionFlag = 0;
        updateInsertionEnable();
    }
    layer_.ports[part] = uint8_t(v);
    // Runs after the new port is stored, to bind a drum part to its map afresh.
    if (parts_[part].drumMap)
        setDrumMapNumber(part, parts_[part].drumMap);
}

void Engine::setDrumMapNumber(int part, int number)
{
    EnginePart &E = parts_[part];
    PartRecord &C = layer_.parts[part];
    E.drumMap = uint8_t(number);
    if (number == 0) {
        C.drum = 0;
        C.mode &= uint8_t(~0x70);
    } else {
        // Bits 4 to 6 of the mode mirror the drum map number: 0x30 for map 1, 0x50 for map 2 and
        // zero for a normal part.
        C.mode = uint8_t((C.mode & ~0x70) | (number == 1 ? 0x30 : 0x50));
        const int index = drumMapIndex(part);
        C.drumSet = &drumMaps_[index];
        C.drum = 1;
        // If another part already uses this map, its bank and program are adopted and no program
        // change follows, so the drum set that part is playing stays loaded.
        for (int q = 0; q < 32; ++q) {
            if (q == part || !parts_[q].drumMap || drumMapIndex(q) != index)
                continue;
            E.currentBank = parts_[q].currentBank;
            E.currentProgram = parts_[q].currentProgram;
            E.bankLsb = parts_[q].bankLsb;
            E.defaultMap = parts_[q].defaultMap;
            return;
        }
    }
    partProgramChange(part, 0);
}

void Engine::resetPorts(int block, int type)
{
    // In single mode the reset covers both blocks whichever was asked for. Block 0 comes last
    // because its reset then updates the insertion enable for both.
    if (!layer_.twoPort) {
        resetBlock(1, type);
        resetBlock(0, type);
    } else {
        resetBlock(block, type);
    }
}

// Sounds stop before the drum maps and part records they may use are rewritten. The defaults go in
// before the program changes, which then see bank 0 and the right drum assignment.
void Engine::resetBlock(int b, int type)
{
    const int first = 16 * b;
    for (int p = first; p < first + 16; ++p) {
        layer_.allSoundOff(p);
        resetControllers(p);
    }
    selectDrumSet(2 * b, 3, 0);
    selectDrumSet(2 * b + 1, 3, 0);
    SystemRecord &s = layer_.system[b];
    s.masterTune = 0x0400;
    s.masterVolume = 127;
    s.masterKeyShift = 64;
    s.masterPan = 64;
    if (type == 1 || type == 2)
        effects_.resetModule(b);
    for (int p = first; p < first + 16; ++p)
        initPartDefaults(p, type);
    // A part of the other block that listened to this port is put on channel 16, one past the last
    // real channel, so that it does not double the restored parts. Resetting block 0 alone thus
    // silences part 20 if it was on port 0.
    for (int p = 0; p < 32; ++p)
        if (p / 16 != b && layer_.ports[p] == b)
            parts_[p].channel = 16;
    for (int p = first; p < first + 16; ++p)
        partProgramChange(p, 0);
    if ((type == 1 || type == 2) && (b == 0 || layer_.twoPort))
        updateInsertionEnable();
}

void Engine::initPartDefaults(int i, int type)
{
    PartRecord &C = layer_.parts[i];
    EnginePart &E = parts_[i];
    C.mode = 0x81;
    C.keyShift = 64;
    C.pitchOffsetFine = 128;
    C.level = 100;
    C.pan = 64;
    C.velocityDepth = C.velocityOffset = 64;
    C.chorusSend = 0;
    C.reverbSend = 40;
    C.delaySend = 0;
    std::fill(std::begin(C.toneModifyA), std::end(C.toneModifyA), 64);
    std::fill(std::begin(C.scaleTuning), std::end(C.scaleTuning), 64);
    C.fineTuneMsb = C.fineTuneLsb = 0;
    C.fineTune = 8192;
    C.coarseTune = 0;
    for (int s = 0; s < 6; ++s) {
        // Destinations that work both ways rest at 64, the others at 0. The next lines then give
        // modulation a vibrato depth of 10 and bend a range of 66 - 64 = 2.
        uint8_t *t = C.controllerDepth[s];
        std::fill(t, t + 11, 0);
        t[kDstPitch] = t[kDstCutoff] = t[kDstAmplitude] = t[kDstLfo1Rate] = t[kDstLfo2Rate] = 64;
    }
    C.controllerDepth[kSrcModulation][kDstLfo1Pitch] = 10;
    C.controllerDepth[kSrcBend][kDstPitch] = 66;
    C.insertion = 1;
    C.insertionNext = 0;
    C.level2 = 127;
    C.offset = 64;
    C.select = 0;
    C.insertionFlag = 0;
    std::fill(std::begin(C.toneModifyB), std::end(C.toneModifyB), 64);
    C.setBOffset = 64;
    C.bend = 8192;
    C.modulation = C.channelPressure = C.assign1 = C.assign2 = 0;
    std::fill(std::begin(C.polyPressure), std::end(C.polyPressure), 0);
    C.expression = 127;
    C.portamentoTime = C.damper = C.soft = 0;
    C.portamentoSwitch = 0;
    C.mono = 0;
    C.heldKeys.clear();

    const int c = i % 16;
    // The first part of a block is the drum part on channel 10 (stored as 9). Parts 1 to 9 move
    // down to channels 0 to 8, and 10 to 15 keep their number.
    E.channel = uint8_t(c == 0 ? 9 : c <= 9 ? c - 1 : c);
    std::fill(std::begin(E.receive), std::end(E.receive), 1);
    // The types differ here: type 1 alone receives NRPNs, type 2 ignores the bank MSB, and type 0
    // alone restores the default tone map, which otherwise survives the reset.
    E.receive[kRxNrpn] = type == 1;
    E.bankMsb = E.bankLsb = 0;
    if (type == 0)
        E.defaultMap = 3;
    E.msbIgnore = type == 2;
    E.lsbIgnore = 0;
    E.keepTone = 1;
    E.secondFlag = 0;
    E.keyLow = 0;
    E.keyHigh = 127;
    E.assign1Number = 16;
    E.assign2Number = 17;
    E.rpnMsb = E.rpnLsb = E.nrpnMsb = E.nrpnLsb = 127;
    E.portamentoKey = 255;
    E.noteOffIgnore.clear();
    E.combination = E.comboActive = E.switchedActive = 0;
    const uint8_t combo[8] = {0, 0, 3, 0, 1, 3, 0, 1};
    std::memcpy(E.combo, combo, 8);
    E.baseValid = E.switchedValid = 0;
    E.heldNotes = 0;
    E.drumMap = c == 0 ? 1 : 0;

    // The home port must be stored before the drum map is chosen from it: part 0 gets map 0 and
    // part 16 map 2.
    layer_.ports[i] = uint8_t(i / 16);
    if (c == 0) {
        C.mode = uint8_t((C.mode & ~0x70) | 0x30);
        C.drum = 1;
        C.drumSet = &drumMaps_[2 * layer_.ports[i]];
    } else {
        C.mode &= uint8_t(~0x70);
        C.drum = 0;
    }
}

} // namespace gs88

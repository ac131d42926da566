// The front panel's buttons: the scan with long presses, pairs and auto-repeat, and what each
// button and pair does: part and system edits, tone steps, map selection, the tone-modify
// pages, mute and solo, the preview note, the confirm dialogs and the system parameters.
#include <algorithm>
#include <cstddef>

#include "modules/sc88pro/engine/gs_addresses.h"
#include "modules/sc88pro/panel/front_panel.h"

namespace gs88 {

namespace {

// Buttons that act together when pressed almost at once. Some entries, such as 13 with 14, have no
// action in pairAction, but being listed still uses up both presses, so neither button steps on
// its own.
constexpr uint8_t kPairs[22][2] = {{0, 1},   {2, 3},   {4, 5},   {7, 8},   {9, 10},  {11, 12}, {13, 14}, {15, 16},
                                   {17, 18}, {19, 20}, {21, 22}, {23, 24}, {25, 26}, {27, 28}, {1, 4},   {2, 14},
                                   {5, 13},  {7, 16},  {10, 12}, {22, 23}, {24, 25}, {26, 27}};

// Toggles, the preview button and the buttons with hold or release functions must act once per
// press. If button 5 repeated, for example, all mode would flip on and off while it was held.
bool autoRepeats(int b) { return !(b == 0 || b == 1 || b == 4 || b == 5 || b == 6 || b == 21 || b == 22); }

// Minimum and maximum of each system-parameter row, indexed by systemRow_. Rows 8 and 10 allow
// only 0, so the value buttons cannot change them.
constexpr int kSystemRanges[13][2] = {{0, 127}, {1, 127}, {0, 7}, {0, 3}, {1, 16}, {0, 1}, {0, 1},
                                      {0, 1},   {0, 0},   {0, 1}, {0, 0}, {0, 1},  {0, 1}};

// Byte offsets of a part entry's fields in the status frame.
constexpr size_t kPartField(int block, int index)
{
    // With parts at offset 27 and 34 bytes per part, the bank of block 1 is at 27 + 34 + 17 = 78.
    return offsetof(StatusFrame, parts) + size_t(block) * sizeof(StatusPart) + size_t(index);
}
// These must match the member order of StatusPart.
constexpr int kFieldLevel = 0, kFieldPan = 1, kFieldReverb = 2, kFieldChorus = 3, kFieldDelay = 4, kFieldKeyShift = 5,
              kFieldToneModify = 6, kFieldChannel = 14, kFieldPort = 15, kFieldBank = 17, kFieldProgram = 18,
              kFieldBankLsb = 19;

} // namespace

bool FrontPanel::formsPair(int a, int b)
{
    for (const auto &p : kPairs)
        if ((p[0] == a && p[1] == b) || (p[0] == b && p[1] == a))
            return true;
    return false;
}

// Runs three passes in a fixed order: long presses, auto-repeat, then edges. A press is thus first
// recorded and acts later, either when its hold matures or on release, which leaves time for a
// partner to arrive and turn both into a pair.
void FrontPanel::scanButtons()
{
    for (Button &b : buttons_)
        if (b.repeatDelay > 0)
            --b.repeatDelay;
    for (int i = 0; i < 29; ++i) {
        Button &B = buttons_[i];
        // The press edge sets the delay to 22. The next two scans see 21 and 20 and wait; the
        // third sees 19 and turns the hold into a long press. Until then a partner can still form
        // a pair.
        if (!B.held || B.repeatDelay >= 20)
            continue;
        B.held = 0;
        B.repeating = 1;
        if (B.paired)
            continue;
        // Look for a partner that is already in its long press. The new button then makes no press
        // of its own here but sets the partner's fast-repeat flag.
        int partner = -1;
        for (int j = 0; j < 29; ++j)
            if (j != i && buttons_[j].repeating && !buttons_[j].paired && formsPair(i, j))
                partner = j;
        if (partner >= 0) {
            B.partner = uint8_t(partner);
            buttons_[partner].partnerPaired = 1;
        } else {
            press(i);
        }
    }
    for (int i = 0; i < 29; ++i) {
        Button &B = buttons_[i];
        // Repeats start when the delay reaches 0, 22 scans after the edge, and come on every
        // fourth step, or on every step while a partner is held as well.
        if (B.repeating && !B.paired && !B.stop && B.repeatDelay == 0 && autoRepeats(i) &&
            (B.partnerPaired || stepCount_ % 4 == 0))
            press(i);
    }
    for (int i = 0; i < 29; ++i) {
        Button &B = buttons_[i];
        if (B.pressed && !B.previous) {
            if (i != 0)
                othersSince0_ = true;
            if (i != 22)
                othersSince22_ = true;
            // A new hold of button 0 starts its own count and forgets earlier presses, so
            // release() judges this hold alone.
            if (i == 0) {
                othersSince0_ = false;
                button0Steps_ = 0;
                button0Hold_ = 0;
            }
            if (i == 22)
                othersSince22_ = false;
            B.held = 1;
            B.repeatDelay = 22;
            B.partner = 0xFF;
            for (int j = 0; j < 29; ++j) {
                // Only a partner still in its waiting time qualifies, because a long press has
                // already acted. When both edges fall in one scan, the lower button is recorded
                // first and the higher one finds it.
                if (j != i && buttons_[j].held && !buttons_[j].paired && formsPair(i, j)) {
                    B.paired = buttons_[j].paired = 1;
                    pairAction(j, i);
                    break;
                }
            }
        } else if (!B.pressed && B.previous) {
            // Saved before the reset below wipes them, because they decide what the release still
            // has to do.
            const bool paired = B.paired, held = B.held;
            if (B.partner != 0xFF)
                buttons_[B.partner].partnerPaired = 0;
            B = Button{};
            // A pair has already acted, so its buttons skip both calls. Otherwise a short tap,
            // still held, makes its press now, ahead of the release; for button 6 this puts the
            // kind 3 command before kind 4.
            if (!paired) {
                if (held)
                    press(i);
                release(i);
            }
        }
        B.previous = B.pressed;
    }
    // Counted after the edges, so the scan that sees the press already counts as one.
    if (buttons_[0].pressed)
        ++button0Steps_;
}

uint32_t FrontPanel::partAddress(int offset) const
{
    // The port goes into the top byte, so only the low four bits of the block belong in the middle
    // one: block 17 on port B gives 0x501100 plus the offset.
    const int block = partBlock(currentPart_) & 15;
    return uint32_t(portB() ? 0x50 : 0x40) << 16 | uint32_t(0x10 | block) << 8 | uint32_t(offset);
}

uint32_t FrontPanel::systemAddress(uint32_t address) const
{
    // Only the top byte changes, so 0x400004 becomes 0x500004. systemEdit tests the same condition
    // to pick the status byte; the two must agree, or the display would change for the wrong port.
    return (work_.twoPort && portB()) ? (address & 0x00FFFF) | 0x500000 : address;
}

// A bank LSB of 0 selects no map itself and falls back to the part's default map.
int FrontPanel::partMap(const StatusPart &e) const { return e.bankLsb ? e.bankLsb : e.defaultMap; }

// Shows an edit at once and records it for applyOverrides. Callers push the command first, so
// commandSequence_ is read after the push. The ring keeps the newest 256 entries and overwrites
// the oldest.
void FrontPanel::overrideField(uint16_t field, uint8_t value)
{
    reinterpret_cast<uint8_t *>(&work_)[field] = value;
    overrides_[overrideWrite_] = {commandSequence_, field, value};
    overrideWrite_ = (overrideWrite_ + 1) % 256;
}

void FrontPanel::applyOverrides(uint64_t executed)
{
    // The next slot to be written holds the oldest entry, so this runs from oldest to newest and
    // the latest edit of a field wins. With executed at 5, an entry tagged 7 is applied and one
    // tagged 5 is not. Unused slots have sequence 0 and never pass the test.
    for (int k = 0; k < 256; ++k) {
        const Override &o = overrides_[(overrideWrite_ + k) % 256];
        if (o.sequence > executed && o.field < sizeof(StatusFrame))
            reinterpret_cast<uint8_t *>(&work_)[o.field] = o.value;
    }
}

void FrontPanel::sendValue(uint32_t address, uint8_t value)
{
    PanelCommand c;
    c.kind = 0;
    c.word = int32_t(address);
    c.data0 = value;
    c.count = 1;
    pushCommand(c);
}

// Sends variation and program as two bytes of one command at the start of the part's block, then
// shows both on the panel straight away.
void FrontPanel::sendTone(int block, int variation, int program)
{
    PanelCommand c;
    c.kind = 0;
    c.word = int32_t(uint32_t(portB() ? 0x50 : 0x40) << 16 | uint32_t(0x10 | (block & 15)) << 8);
    c.data0 = uint8_t(variation);
    c.data1 = uint8_t(program);
    c.count = 2;
    pushCommand(c);
    overrideField(uint16_t(kPartField(block, kFieldBank)), uint8_t(variation));
    overrideField(uint16_t(kPartField(block, kFieldProgram)), uint8_t(program));
}

// Steps one part value: offset addresses it in the engine, field is its byte in StatusPart. Pass
// -1 as stopAt when there is no centre; a clamped value never equals it.
void FrontPanel::partEdit(int offset, int field, int step, int minimum, int maximum, int stopAt, int button)
{
    const int block = partBlock(currentPart_);
    const int v = reinterpret_cast<const uint8_t *>(&work_)[kPartField(block, field)];
    const int next = std::clamp(v + step, minimum, maximum);
    // Already at the limit, so nothing is sent and no override slot is used.
    if (next == v)
        return;
    sendValue(partAddress(offset), uint8_t(next));
    overrideField(uint16_t(kPartField(block, field)), uint8_t(next));
    // Stepping pan up from 63 gives 64, the centre, and ends the repeat there, so a held button
    // does not run past it.
    if (next == stopAt || next == minimum || next == maximum)
        buttons_[button].stop = 1;
}

void FrontPanel::systemEdit(uint32_t address, int sysField, int step, int minimum, int maximum, int stopAt, int button)
{
    // Port B's six bytes follow port A's, and are used only in two-port operation.
    const size_t field = offsetof(StatusFrame, system) + ((work_.twoPort && portB()) ? 6 : 0) + size_t(sysField);
    const int v = reinterpret_cast<const uint8_t *>(&work_)[field];
    const int next = std::clamp(v + step, minimum, maximum);
    if (next == v)
        return;
    sendValue(systemAddress(address), uint8_t(next));
    overrideField(uint16_t(field), uint8_t(next));
    if (next == stopAt || next == minimum || next == maximum)
        buttons_[button].stop = 1;
}

// In all mode this sets or, when the same map is chosen again, clears the override for all parts.
// Otherwise it changes the current part's map and sends its tone again.
void FrontPanel::selectMap(int map)
{
    if (allMode_) {
        PanelCommand c;
        c.kind = 5;
        c.word = work_.mapOverride == map ? 0 : map;
        pushCommand(c);
        work_.mapOverride = uint8_t(c.word);
        return;
    }
    const int block = partBlock(currentPart_);
    const StatusPart &e = work_.parts[block];
    const uint32_t base = uint32_t(portB() ? 0x50 : 0x40) << 16 | uint32_t(0x40 | (block & 15)) << 8;
    sendValue(base | 0x00, 0);
    // Choosing the map the part already uses sends 3 instead. This must be worked out before the
    // override below, because e refers to the working frame and its bankLsb is about to become 0.
    const int value = partMap(e) == map ? 3 : map;
    sendValue(base | 0x01, uint8_t(value));
    overrideField(uint16_t(kPartField(block, kFieldBankLsb)), 0);
    sendTone(block, e.drumMap ? 0 : e.bank, e.program);
}

void FrontPanel::stepProgram(int direction)
{
    const int block = partBlock(currentPart_);
    const StatusPart &e = work_.parts[block];
    const int map = work_.mapOverride ? work_.mapOverride : partMap(e);
    int program = e.program;
    if (!e.drumMap) {
        if (program + direction < 0 || program + direction > 127)
            return;
        sendTone(block, e.bank, program + direction);
        return;
    }
    // Drum programs have gaps, so the search goes on in the same direction to the next existing
    // set. Programs 64 and 65 are user sets, accepted without a table entry unless map 1 is in use
    // or user maps are disabled. If nothing is found, the part keeps its set.
    for (program += direction; program >= 0 && program <= 127; program += direction) {
        const bool user = (program == 64 || program == 65) && map != 1 && !work_.userMapsDisabled;
        if (user || (tables_ && tables_->hasDrumSet(map, program, work_.userMapsDisabled != 0))) {
            sendTone(block, 0, program);
            return;
        }
    }
}

void FrontPanel::stepVariation(int direction)
{
    const int block = partBlock(currentPart_);
    const StatusPart &e = work_.parts[block];
    if (e.drumMap)
        return;
    const int map = work_.mapOverride ? work_.mapOverride : partMap(e);
    // Searches like stepProgram, but over variations of the same program. The timer starts only
    // when a tone was found.
    for (int variation = e.bank + direction; variation >= 0 && variation <= 127; variation += direction) {
        const bool user = (variation == 64 || variation == 65) && map != 1 && !work_.userMapsDisabled;
        if (user || (tables_ && tables_->hasTone(map, variation, e.program, work_.userMapsDisabled != 0))) {
            sendTone(block, variation, e.program);
            variationTimer_ = 30;
            return;
        }
    }
}

void FrontPanel::stepChannel(int direction, int button)
{
    if (allMode_) {
        allChannel_ = std::clamp(allChannel_ + direction, 0, 33);
        return;
    }
    const int block = partBlock(currentPart_);
    const StatusPart &e = work_.parts[block];
    if (!work_.twoPort) {
        partEdit(kGsPartChannel, kFieldChannel, direction, 0, 16, 16, button);
        return;
    }
    // Port and channel form one scale with 17 values per port. Port 0 channel 16 is 16, and one
    // step up gives 17, which splits into port 1 channel 0.
    const int combined = std::clamp(e.port * 17 + e.channel + direction, 0, 33);
    const int port = combined / 17, channel = combined % 17;
    sendValue(kGsPartPorts | uint32_t(block), uint8_t(port));
    sendValue(partAddress(kGsPartChannel), uint8_t(channel));
    overrideField(uint16_t(kPartField(block, kFieldPort)), uint8_t(port));
    overrideField(uint16_t(kPartField(block, kFieldChannel)), uint8_t(channel));
    // Pause the repeat at the border between the ports, from whichever side it is reached.
    if ((direction > 0 && combined == 16) || (direction < 0 && combined == 17))
        buttons_[button].stop = 1;
}

void FrontPanel::toneModifyEdit(int parameter, int direction, int button)
{
    // Rows are pages and columns the three button pairs 23/24, 25/26 and 27/28; -1 means the pair
    // has no parameter on that page.
    static constexpr int kParameters[4][3] = {{-1, -1, -1}, {0x30, 0x31, 0x37}, {0x32, 0x33, -1}, {0x34, 0x35, 0x36}};
    const int offset = kParameters[toneModifyPage_][parameter];
    if (offset >= 0)
        partEdit(offset, kFieldToneModify + offset - kGsPartToneModify, direction, 0, 127, -1, button);
}

// Called for long presses, repeats and taps alike. The checks run from the most to the least
// exclusive state, so an open dialog or setup screen keeps its buttons from editing a part.
void FrontPanel::press(int b)
{
    if (booting_)
        return;
    if (mode_ == 2) {
        pressSystemSetup(b);
        return;
    }
    if (mode_ == 1) {
        pressConfirm(b);
        return;
    }
    if (buttons_[22].repeating && !allMode_ && pressConfirmShortcut(b))
        return;
    pressNormal(b);
}

void FrontPanel::pressSystemSetup(int b)
{
    if (b == 0)
        systemRow_ = std::min(systemRow_ + 1, 12);
    else if (b == 1)
        systemRow_ = std::max(systemRow_ - 1, 0);
    else if (b == 2 || b == 3)
        systemValues_[systemRow_] = std::clamp(systemValues_[systemRow_] + (b == 3 ? 1 : -1),
                                               kSystemRanges[systemRow_][0], kSystemRanges[systemRow_][1]);
}

void FrontPanel::pressConfirm(int b)
{
    if (b == 4)
        mode_ = 0;
    else if (b == 5)
        execute();
}

bool FrontPanel::pressConfirmShortcut(int b)
{
    // Buttons 2, 11, 19 and 20 are taken without effect, so they do not edit the part while button
    // 22 is held. The rest fall through to their normal function.
    switch (b) {
    case 3: confirmAction_ = 1; mode_ = 1; return true;
    case 14: confirmAction_ = 0; mode_ = 1; return true;
    case 15: confirmAction_ = 2; mode_ = 1; return true;
    case 16: confirmAction_ = 3; mode_ = 1; return true;
    case 2:
    case 11:
    case 19:
    case 20: return true;
    default: return false;
    }
}

void FrontPanel::pressNormal(int b)
{
    // In each down/up pair the higher-numbered button steps up.
    const bool delayInstead = buttons_[0].pressed;
    switch (b) {
    case 0: break; // its hold: see the step and the release
    case 1: selectMap(1); break;
    case 2:
    case 3:
        if (!allMode_)
            stepProgram(b == 3 ? 1 : -1);
        break;
    case 4:
        if (allMode_)
            allMute_ = !allMute_;
        else
            partMute_[currentPart_] = !partMute_[currentPart_];
        break;
    case 5: allMode_ = !allMode_; break;
    case 6: {
        PanelCommand c;
        c.kind = 3;
        c.data0 = uint8_t(systemValues_[0]);
        c.data1 = uint8_t(systemValues_[1]);
        c.partOrPort = uint8_t(partBlock(currentPart_));
        pushCommand(c);
        break;
    }
    case 7:
    case 8: stepChannel(b == 8 ? 1 : -1, b); break;
    case 9:
    case 10:
        if (allMode_)
            systemEdit(kGsChorusLevel, kSysChorus, b == 10 ? 1 : -1, 0, 127, -1, b);
        else
            partEdit(kGsPartChorusSend, kFieldChorus, b == 10 ? 1 : -1, 0, 127, -1, b);
        break;
    case 11:
    case 12:
        if (allMode_)
            systemEdit(kGsMasterPan, kSysPan, b == 12 ? 1 : -1, 1, 127, 64, b);
        else
            partEdit(kGsPartPan, kFieldPan, b == 12 ? 1 : -1, 0, 127, 64, b);
        break;
    case 13:
    case 14:
        // Stays within the 16 parts of the current port: part 15 does not step on to 16. The pair
        // 5 and 13 changes port.
        if (!allMode_)
            currentPart_ = (currentPart_ / 16) * 16 + std::clamp(currentPart_ % 16 + (b == 14 ? 1 : -1), 0, 15);
        break;
    case 15:
    case 16:
        if (allMode_) {
            // Holding button 0 turns the key-shift pair into a delay pair. The press also sets
            // othersSince0_, so letting go of button 0 does not select map 2.
            if (delayInstead)
                systemEdit(kGsDelayLevel, kSysDelay, b == 16 ? 1 : -1, 0, 127, -1, b);
            else
                systemEdit(kGsMasterKeyShift, kSysKeyShift, b == 16 ? 1 : -1, 40, 88, 64, b);
        } else if (delayInstead) {
            partEdit(kGsPartDelaySend, kFieldDelay, b == 16 ? 1 : -1, 0, 127, -1, b);
        } else {
            partEdit(kGsPartKeyShift, kFieldKeyShift, b == 16 ? 1 : -1, 40, 88, 64, b);
        }
        break;
    case 17:
    case 18:
        if (allMode_)
            systemEdit(kGsReverbLevel, kSysReverb, b == 18 ? 1 : -1, 0, 127, -1, b);
        else
            partEdit(kGsPartReverbSend, kFieldReverb, b == 18 ? 1 : -1, 0, 127, -1, b);
        break;
    case 19:
    case 20:
        if (allMode_)
            systemEdit(kGsMasterVolume, kSysVolume, b == 20 ? 1 : -1, 0, 127, -1, b);
        else
            partEdit(kGsPartLevel, kFieldLevel, b == 20 ? 1 : -1, 0, 127, -1, b);
        break;
    case 22: break; // its hold: see the release
    case 23:
    case 24:
        // An open tone-modify page takes over buttons 23 to 28, one pair per column; page 0 leaves
        // them their normal functions.
        if (!allMode_ && toneModifyPage_ > 0) {
            toneModifyEdit(0, b == 24 ? 1 : -1, b);
        } else {
            if (allMode_)
                systemEdit(kGsDelayLevel, kSysDelay, b == 24 ? 1 : -1, 0, 127, -1, b);
            else
                partEdit(kGsPartDelaySend, kFieldDelay, b == 24 ? 1 : -1, 0, 127, -1, b);
            delayTimer_ = 30;
        }
        break;
    case 25:
    case 26:
        if (allMode_)
            break;
        if (toneModifyPage_ > 0)
            toneModifyEdit(1, b == 26 ? 1 : -1, b);
        else
            stepProgram(b == 26 ? 1 : -1);
        break;
    case 27:
    case 28:
        if (allMode_)
            break;
        if (toneModifyPage_ > 0)
            toneModifyEdit(2, b == 28 ? 1 : -1, b);
        else
            stepVariation(b == 28 ? 1 : -1);
        break;
    default: break;
    }
}

void FrontPanel::release(int b)
{
    if (b == 0) {
        // Button 0 selects map 2 only as a short press on its own: released no more than 23 scans
        // after its edge, with no other button pressed meanwhile.
        if (!booting_ && mode_ == 0 && button0Steps_ <= 23 && !othersSince0_)
            selectMap(2);
        delayFlag_ = false;
        button0Hold_ = 0;
    } else if (b == 22) {
        // Moves through pages 0, 1, 2, 3 and back to 0, unless another button was pressed during
        // the hold, as for a confirm shortcut.
        if (!booting_ && mode_ == 0 && !allMode_ && !othersSince22_)
            toneModifyPage_ = (toneModifyPage_ + 1) % 4;
    } else if (b == 6 && !booting_) {
        // mode_ is not tested, so button 6 still sends its closing command if a dialog opened
        // while it was down.
        PanelCommand c;
        c.kind = 4;
        c.data0 = uint8_t(systemValues_[0]);
        c.partOrPort = uint8_t(partBlock(currentPart_));
        pushCommand(c);
    }
}

void FrontPanel::pairAction(int a, int b)
{
    if (booting_ || mode_ != 0 || buttons_[22].repeating)
        return;
    // Sorting makes the order in which the two buttons went down irrelevant.
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (lo == 0 && hi == 1) {
        mode_ = 2;
        return;
    }
    if (lo == 4 && hi == 5) {
        solo_ = !solo_;
        return;
    }
    if (lo == 5 && hi == 13) {
        // Keeps the position within the port: part 3 becomes 19, and 19 becomes 3 again.
        currentPart_ = (currentPart_ + 16) % 32;
        return;
    }
    // Each row holds the lower button, the higher button and the target number. Pressing the same
    // pair again returns the target to 0; three pairs share target 7.
    static constexpr int kTargets[][3] = {{19, 20, 1}, {11, 12, 2}, {17, 18, 3}, {9, 10, 4},  {15, 16, 5},
                                          {7, 8, 6},   {2, 3, 7},   {23, 24, 8}, {25, 26, 7}, {27, 28, 7}};
    for (const auto &t : kTargets) {
        if (t[0] == lo && t[1] == hi) {
            valueTarget_ = valueTarget_ == t[2] ? 0 : t[2];
            return;
        }
    }
}

void FrontPanel::execute()
{
    // Leave the dialog first, so that normal operation resumes whichever action runs.
    mode_ = 0;
    switch (confirmAction_) {
    case 2:
    case 3: sendValue(kGsModeSet, uint8_t(confirmAction_ == 3 ? 1 : 0)); break;
    case 1:
        sendValue(systemAddress(kGsReset), 0);
        // The text is exactly 16 characters and fills overlay_, so its terminator is left out.
        std::copy_n(" Initializing...", 16, overlay_);
        overlayTimer_ = 38;
        break;
    default: {
        PanelCommand c;
        c.kind = 1;
        // Stays 0 when two-port operation is off, even if a part of 16 or above is selected.
        c.partOrPort = portB() ? work_.twoPort : 0;
        pushCommand(c);
        std::copy_n(" Initializing...", 16, overlay_);
        overlayTimer_ = 38;
        break;
    }
    }
}

} // namespace gs88

/*
 * Turns GS effect messages into the coefficients, tap positions and ramp targets that the effect
 * processor runs on. A message is clamped into values_ and flags a sequence in pending_.
 * pumpWorkItems() moves flags to active_, expands one flagged sequence at a time into queued work
 * items and runs them, pausing for each item's wait, which tick() counts down, and for as long as
 * the insertion host is switching. The sequences mute a stage's ramps, change its coefficients and
 * then restore the levels. Reverb tap positions are kept as addresses in lineBase_ and tapDelay_
 * and resolved to a line and a delay by assignReverbTaps().
 */
#include "modules/sc88pro/effects/effect_parameters.h"

#include <algorithm>
#include <cstring>

#include "modules/sc88pro/data/rom_map.h"
#include "modules/sc88pro/effects/effect_processor.h"
#include "modules/sc88pro/engine/gs_addresses.h"
#include "modules/sc88pro/fail.h"

namespace gs88 {

namespace {

// Indexed by value position. The last four entries have no row in kAddressRows and are written by
// the insertion branches of handleEffectSysex() instead. These bytes are copied without clamping,
// so each of the first 32 must lie within its row's minimum and maximum.
constexpr uint8_t kDefaults[36] = {4, 4,  0,   64, 64, 0, 0,  0,  2,  0,  64, 8, 80, 3, 19, 0, 0, 0,
                                   0, 97, 1,   1,  127, 0, 0, 64, 80, 0,  0,  64, 0, 64, 40, 0, 0, 1};

// One GS address with its index into the value array and the range its data byte is clamped to.
// The group picks the sequence that a write flags.
struct AddressRow {
    uint32_t address;
    uint8_t position;
    uint8_t minimum;
    uint8_t maximum;
    uint8_t group; // 0 reverb, 1 chorus, 2 delay, 3 EQ
};

constexpr AddressRow kAddressRows[32] = {
    {0x400130, 0, 0, 7, 0},    {0x400131, 1, 0, 7, 0},    {0x400132, 2, 0, 7, 0},    {0x400133, 3, 0, 127, 0},
    {0x400134, 4, 0, 127, 0},  {0x400135, 5, 0, 127, 0},  {0x400136, 6, 0, 127, 0},  {0x400137, 7, 0, 127, 0},
    {0x400138, 8, 0, 7, 1},    {0x400139, 9, 0, 7, 1},    {0x40013A, 10, 0, 127, 1}, {0x40013B, 11, 0, 127, 1},
    {0x40013C, 12, 0, 127, 1}, {0x40013D, 13, 0, 127, 1}, {0x40013E, 14, 0, 127, 1}, {0x40013F, 15, 0, 127, 1},
    {0x400140, 16, 0, 127, 1}, {0x400150, 17, 0, 9, 2},   {0x400151, 18, 0, 7, 2},   {0x400152, 19, 1, 115, 2},
    {0x400153, 20, 1, 120, 2}, {0x400154, 21, 1, 120, 2}, {0x400155, 22, 0, 127, 2}, {0x400156, 23, 0, 127, 2},
    {0x400157, 24, 0, 127, 2}, {0x400158, 25, 0, 127, 2}, {0x400159, 26, 0, 127, 2}, {0x40015A, 27, 0, 127, 2},
    {0x400200, 28, 0, 1, 3},   {0x400201, 29, 52, 76, 3}, {0x400202, 30, 0, 1, 3},   {0x400203, 31, 52, 76, 3},
};

constexpr int kSingleWriteStep[15] = {2, 5, 7, 9, 11, 15, 16, 17, 18, 23, 24, 25, 26, 100, 101};
constexpr int kSingleReadStep[20] = {1, 4, 6, 8, 12, 13, 14, 10, 20, 21, 22, 19, 0, 27, 28, 29, 30, 31, 32, 33};
constexpr int kDoubleWriteStep[15] = {-1, 3, 5, 7, 9, 13, 14, 15, 16, 21, 22, 23, 24, -1, -1};
constexpr int kDoubleReadStep[2][20] = {
    {1, 2, 4, 6, 10, 11, 12, 8, 18, 19, 20, 17, 25, 25, 25, 25, 25, 25, 25, 25},
    {1, 2, 4, 6, 10, 11, 12, 8, 18, 19, 20, 17, 24, 24, 0, 0, 0, 24, 0, 0},
};

} // namespace

// The top two bits select a left shift of 0, 1, 2 or 4 and the low 14 bits are a signed mantissa.
// 0x7FFF has selector 1 and mantissa -1 and gives -2; 0xE000 has selector 3 and mantissa -8192 and
// gives -131072. The result stays within -131072 to 131056.
int32_t decodeCoefficientWord(uint16_t word)
{
    static constexpr int kShift[4] = {0, 1, 2, 4};
    int32_t mantissa = int32_t(uint32_t(word & 0x3FFF) << 18) >> 18;
    return mantissa * (1 << kShift[word >> 14]);
}

GsEffectValues GsEffectValues::defaults()
{
    GsEffectValues v;
    std::memcpy(v.v, kDefaults, sizeof v.v);
    return v;
}

// The coefficients are built before gsReset(), which branches on c_.mode. Module 1's values are
// set here because a single-module gsReset() restores module 0 only.
EffectParameters::EffectParameters(const RomSet &rom, EffectProcessor &processor) : rom_(&rom), processor_(&processor)
{
    values_[0] = values_[1] = GsEffectValues::defaults();
    initCoefficients();
    gsReset();
}

// Rebuilds c_ whole, so the mode, the routing and the part weights go back to their initial state
// as well. Callers that need another value must set it afterwards.
void EffectParameters::initCoefficients()
{
    c_ = EffectCoefficients{};
    for (int m = 0; m < 2; ++m) {
        std::fill(std::begin(lineBase_[m]), std::end(lineBase_[m]), 0);
        std::fill(std::begin(tapDelay_[m]), std::end(tapDelay_[m]), 0);
        lineBase_[m][0] = -4096;
        lineBase_[m][13] = -16384;
        lineBase_[m][14] = 16384;
    }
    int16_t master = int16_t(rom_->readTableElement(kMasterLevelTable, kInitialMasterLevel));
    c_.ramp[0][kRampMaster] = master;
    c_.ramp[1][kRampMaster] = master;
}

void EffectParameters::emptyQueue()
{
    queueHead_ = queueCount_ = 0;
}

// Starts the default values from scratch in single-module mode; in two-module mode it resets each
// module instead. Nothing is applied here: wait_ holds the queue, and the fifth tick() starts the
// flagged sequences.
void EffectParameters::gsReset()
{
    if (c_.mode) {
        resetModule(1);
        resetModule(0);
        return;
    }
    values_[0] = GsEffectValues::defaults();
    if (host_)
        host_->resetType();
    // No stored character or macro equals -1, so the next reverb, chorus and delay updates take
    // their full path with muting and reloading.
    lastCharacter_[0] = lastChorusMacro_[0] = lastDelayMacro_ = -1;
    emptyQueue();
    std::fill(std::begin(pending_), std::end(pending_), 0);
    std::fill(std::begin(active_), std::end(active_), 0);
    // Set in active_ rather than pending_, so these sequences are served before anything flagged
    // by messages that arrive during the wait.
    active_[kFlagReverb0] = active_[kFlagChorus0] = active_[kFlagDelay] = active_[kFlagEqInsertion] = 1;
    // The emptied queue may have held the DelayClearOff item that would have ended a clear in
    // progress.
    c_.delay.clear = 0;
    resetPending_ = 1;
    wait_ = 5;
}

// In two-module mode only flags the module's sequences, which start at the next pump. The
// equaliser and the insertion effect belong to module 0. In single-module mode module 1 has no
// sequence of its own, so its values are just restored.
void EffectParameters::resetModule(int module)
{
    if (!c_.mode) {
        if (module == 0)
            gsReset();
        else
            values_[1] = GsEffectValues::defaults();
        return;
    }
    values_[module] = GsEffectValues::defaults();
    lastCharacter_[module] = lastChorusMacro_[module] = -1;
    pending_[module ? kFlagReverb1 : kFlagReverb0] = 1;
    pending_[module ? kFlagChorus1 : kFlagChorus0] = 1;
    if (module == 0) {
        if (host_)
            host_->resetType();
        pending_[kFlagEqInsertion] = 1;
    }
}

// Drops all queued and flagged work before rebuilding the coefficients, since items queued for one
// mode assign taps and lines by that mode's rules. The GS values are kept, but no sequence is
// flagged, so they stay out of the coefficients until a reset flags them again.
void EffectParameters::setMode(int mode)
{
    emptyQueue();
    wait_ = 0;
    resetPending_ = 0;
    std::fill(std::begin(pending_), std::end(pending_), 0);
    std::fill(std::begin(active_), std::end(active_), 0);
    initCoefficients();
    // Must follow initCoefficients(), which replaces c_ including the mode.
    c_.mode = uint8_t(mode ? 1 : 0);
    c_.ramp[1][kRampMaster] = c_.ramp[0][kRampMaster];
    c_.ramp13 = c_.ramp[0][kRampMaster];
    processor_->reset();
}

// Sends the second output to one of two destinations, never to both. It takes effect at once,
// without the queue, and setMode() discards it together with the rest of c_.
void EffectParameters::setSecondOutputRouting(int routing)
{
    if (routing) {
        c_.route1L = c_.route1R = 0;
        c_.route2L = c_.route2R = 8192;
    } else {
        c_.route1L = c_.route1R = 8192;
        c_.route2L = c_.route2R = 0;
    }
}

// Stores one data byte and flags the sequence that applies it; the pump then starts it at once if
// nothing is waiting. Returns true when the address was recognised, even if the value was ignored.
// Without an insertion host the insertion type and parameter addresses are not claimed.
bool EffectParameters::handleEffectSysex(uint32_t address, uint8_t value, int module)
{
    module &= 1;
    for (const AddressRow &row : kAddressRows) {
        if (row.address != address)
            continue;
        GsEffectValues &v = values_[module];
        // Out-of-range bytes are pulled to the nearest limit rather than rejected: 100 sent to
        // 0x400201 is stored as 76, and 0 sent to 0x400152 as 1.
        v.v[row.position] = std::clamp(value, row.minimum, row.maximum);
        const uint8_t x = v.v[row.position];
        // A macro overwrites the values that follow it with its ROM record, so parameters sent
        // before the macro are lost and those sent after it refine it. The clamp above keeps the
        // table index in range.
        if (row.position == kReverbMacro) {
            uint32_t a = rom_->elementAddress(kReverbMacroTable, x);
            for (int i = 0; i < kReverbMacroValues; ++i)
                v.v[kReverbMacro + 1 + i] = rom_->readByte(a + i);
        } else if (row.position == kChorusMacro) {
            uint32_t a = rom_->elementAddress(kChorusMacroTable, x);
            for (int i = 0; i < kChorusMacroValues; ++i)
                v.v[kChorusMacro + 1 + i] = rom_->readByte(a + i);
        } else if (row.position == kDelayMacro) {
            uint32_t a = rom_->elementAddress(kDelayMacroTable, x);
            for (int i = 0; i < kDelayMacroValues; ++i)
                v.v[kDelayMacro + 1 + i] = rom_->readByte(a + i);
        }
        // In single-module mode every group has a sequence. In two-module mode a delay or EQ write
        // is stored but flags nothing.
        if (!c_.mode) {
            static constexpr int kGroupFlag[4] = {kFlagReverb0, kFlagChorus0, kFlagDelay, kFlagEqInsertion};
            pending_[kGroupFlag[row.group]] = 1;
        } else if (row.group == 0) {
            pending_[module ? kFlagReverb1 : kFlagReverb0] = 1;
        } else if (row.group == 1) {
            pending_[module ? kFlagChorus1 : kFlagChorus0] = 1;
        }
        pumpWorkItems();
        return true;
    }
    // The type's high byte is only staged; the change happens when the low byte arrives, so the
    // high byte must be sent first.
    if (address == kGsInsertionTypeMsb && host_) {
        stagedMsb_ = value;
        return true;
    }
    if (address == kGsInsertionTypeLsb && host_) {
        host_->selectType(stagedMsb_, value);
        // Selecting a type also returns the insertion sends and the EQ switch to fixed values, so
        // a sender has to set its own sends after the type.
        values_[0].v[kEfxToReverb] = 40;
        values_[0].v[kEfxToChorus] = 0;
        values_[0].v[kEfxToDelay] = 0;
        values_[0].v[kEfxSendEq] = 1;
        pending_[kFlagEqInsertion] = 1;
        pumpWorkItems();
        return true;
    }
    if (address >= kGsInsertionParameter1 && address <= kGsInsertionParameter20 && host_) {
        // The host numbers its parameters from 1. When it reports no change the address is still
        // claimed, but no sequence is started.
        if (host_->setParameter(int(address - kGsInsertionParameter1) + 1, value)) {
            pending_[kFlagEqInsertion] = 1;
            pumpWorkItems();
        }
        return true;
    }
    if (address >= kGsInsertionToReverb && address <= kGsInsertionToDelay) {
        values_[0].v[kEfxToReverb + (address - kGsInsertionToReverb)] = std::min<uint8_t>(value, 127);
        pending_[kFlagEqInsertion] = 1;
        pumpWorkItems();
        return true;
    }
    if (address == kGsInsertionSendEq) {
        // Values above 1 are ignored here, not clamped, and the earlier setting stays.
        if (value <= 1) {
            values_[0].v[kEfxSendEq] = value;
            pending_[kFlagEqInsertion] = 1;
            pumpWorkItems();
        }
        return true;
    }
    return false;
}

// Written straight into the coefficients without muting or queueing. The part number wraps at 32,
// and only module 0's chorus and the delay have these weights set here.
void EffectParameters::setPartSends(int part, int32_t chorusWeight, int32_t delayWeight)
{
    c_.chorus[0].partWeight[part & 31] = chorusWeight;
    c_.delay.partWeight[part & 31] = delayWeight;
}

void EffectParameters::setInsertionEnabled(bool on)
{
    if (!host_)
        return;
    host_->setInsertionEnabled(on);
    if (host_->hasPendingChanges()) {
        pending_[kFlagEqInsertion] = 1;
        pumpWorkItems();
    }
}

// The unit of every work item's wait. settle() calls it once per 256 samples, so at that pace a
// wait of 4 lasts 1024 samples. The countdown comes before the pump, so an item whose wait reaches
// 0 is followed by the next one in the same tick.
void EffectParameters::tick()
{
    if (wait_ > 0)
        --wait_;
    if (host_)
        host_->tickWait();
    pumpWorkItems();
}

// Runs the insertion effect for one sample and returns 0 without a host. The queue stands still
// while the host switches, so the sample on which a switch ends restarts it here rather than at
// the next tick.
uint64_t EffectParameters::processInsertionSample(uint64_t send)
{
    if (!host_)
        return 0;
    bool wasSwitching = host_->isSwitching();
    uint64_t r = host_->processSample(send);
    if (wasSwitching && !host_->isSwitching()) {
        // Changes that reached the host during the switch need another one, and flagging them
        // before the pump lets it be scheduled at once.
        if (host_->hasPendingChanges())
            pending_[kFlagEqInsertion] = 1;
        pumpWorkItems();
    }
    return r;
}

bool EffectParameters::hasPendingWork() const
{
    if (wait_ > 0 || queueCount_ > 0 || resetPending_ || (host_ && host_->isSwitching()))
        return true;
    for (int i = 0; i < 6; ++i)
        if (pending_[i] || active_[i])
            return true;
    return false;
}

// Runs the processor on silence until no work is left, for example after a reset. The insertion
// return of each sample goes into the next one, so the loop carries a delay of one sample.
void EffectParameters::settle()
{
    static const MixCell kSilence = {};
    uint64_t insertionReturn = 0;
    auto block = [&] {
        tick();
        for (int i = 0; i < 256; ++i) {
            EffectOutput out = processor_->process(c_, kSilence, insertionReturn);
            insertionReturn = processInsertionSample(out.insertionSend);
        }
    };
    // A sane control ROM settles within a few hundred blocks.
    int blocks = 0;
    while (hasPendingWork()) {
        if (++blocks > 8192)
            fail("effect settle did not finish");
        block();
    }
    // hasPendingWork() knows only the queue, the flags and the host's switch, not how far the
    // processor has come with the last targets, so 32 more blocks, 8192 samples, follow.
    for (int i = 0; i < 32; ++i)
        block();
}

// Appends to a ring buffer; the wait is what passes after the item has run, before the next one.
// The values are copied, so later messages do not alter an item that reads its own copy.
void EffectParameters::pushWorkItem(Action action, int module, const GsEffectValues &values, int wait)
{
    if (queueCount_ >= kQueueCapacity)
        fail("effect work queue overflow");
    WorkItem &w = queue_[(queueHead_ + queueCount_) % kQueueCapacity];
    w.action = action;
    w.module = uint8_t(module);
    w.values = values;
    w.wait = wait;
    ++queueCount_;
}

void EffectParameters::addWait(int n) { pushWorkItem(Action::Wait, 0, values_[0], n); }

// Runs items until one asks for a wait, the host starts switching or nothing is left to schedule.
// Items with a wait of 0 therefore run back to back in one call, with no sample processed between
// them.
void EffectParameters::pumpWorkItems()
{
    while (wait_ == 0 && !(host_ && host_->isSwitching())) {
        // A true result from scheduleNextUpdate() must mean that at least one item was queued;
        // otherwise the lines below would take an item from an empty ring and drive the count
        // below zero.
        if (queueCount_ == 0 && !scheduleNextUpdate())
            break;
        WorkItem item = queue_[queueHead_];
        queueHead_ = (queueHead_ + 1) % kQueueCapacity;
        --queueCount_;
        run(item);
        wait_ = item.wait;
    }
}

// Called only with an empty queue. It expands one active sequence per call, in flag order, and
// takes over the pending flags only when no active one is left. Several writes to one group during
// that time merge into a single run, and a group that is written constantly cannot keep the others
// from their turn.
bool EffectParameters::scheduleNextUpdate()
{
    // A GS reset first lets its waits pass, then serves the sequences it flagged.
    if (resetPending_) {
        resetPending_ = 0;
        // Without a host a wait of 24 ticks is added to the 5 from gsReset(), so the sequences
        // start 29 ticks after the reset.
        if (!host_) {
            addWait(24);
            return true;
        }
    }
    auto serve = [this]() {
        for (int i = 0; i < 6; ++i) {
            if (!active_[i])
                continue;
            active_[i] = 0;
            switch (i) {
            case kFlagReverb0: queueReverbUpdate(0); break;
            case kFlagChorus0: queueChorusUpdate(0); break;
            case kFlagDelay: queueDelayUpdate(); break;
            case kFlagEqInsertion: queueEqAndInsertionUpdate(); break;
            case kFlagReverb1: queueReverbUpdate(1); break;
            default: queueChorusUpdate(1); break;
            }
            return true;
        }
        return false;
    };
    if (serve())
        return true;
    bool any = false;
    for (int i = 0; i < 6; ++i)
        any = any || pending_[i];
    if (!any)
        return false;
    for (int i = 0; i < 6; ++i) {
        active_[i] = pending_[i];
        pending_[i] = 0;
    }
    return serve();
}

// Reloads the character only when it differs from the last one queued, since that silences the
// reverb; other changes update just the levels. The level items come last because they bring back
// the output that the character change muted.
void EffectParameters::queueReverbUpdate(int module)
{
    const GsEffectValues copy = values_[module];
    const int character = copy.v[kReverbCharacter];
    if (character != lastCharacter_[module]) {
        lastCharacter_[module] = character;
        if (c_.mode)
            queueModuleCharacterChange(module, copy);
        else
            queueCharacterChange(copy);
    }
    if (character == 6 || character == 7 || c_.mode) {
        pushWorkItem(Action::ReverbLevels, module, copy, 0);
    } else {
        // The pre-delay ramp goes to 0 and gets 4 ticks before the tap moves, so that the jump to
        // another delay is not heard at full level.
        pushWorkItem(Action::ReverbLevelsFade, module, copy, 4);
        pushWorkItem(Action::PreDelayAndOutput, module, copy, 0);
    }
}

// The old network is faded for 4 ticks, replaced by the silent character and cleared before the
// new one is loaded. Characters up to 5 spend 4 + 8 + 4 + 2 = 18 ticks. Characters 6 and 7 spend 4
// + 10 = 14 and skip the pre-delay items, which leaves their pre-delay tap at 0, where
// SilenceReverb put it.
void EffectParameters::queueCharacterChange(const GsEffectValues &values)
{
    const int character = values.v[kReverbCharacter];
    pushWorkItem(Action::MuteReverb, 0, values, 4);
    pushWorkItem(Action::SilenceReverb, 0, values, character == 6 || character == 7 ? 10 : 8);
    if (character <= 5) {
        pushWorkItem(Action::PreDelayOff, 0, values, 4);
        pushWorkItem(Action::PreDelayRestore, 0, values, 2);
    }
    pushWorkItem(Action::LoadCharacter, 0, values, 0);
}

void EffectParameters::queueModuleCharacterChange(int module, const GsEffectValues &values)
{
    pushWorkItem(Action::MuteReverb, module, values, 4);
    pushWorkItem(Action::ClearModuleReverb, module, values, 6);
    pushWorkItem(Action::LoadCharacter, module, values, 0);
}

// Each change of a chorus coefficient is preceded by a mute of 4 ticks. The delay, rate and depth
// items restore the levels, but with a wait of 0 the next mute runs in the same pump, so only the
// restore in ChorusDepth lasts. The whole takes 12 ticks, or 16 after a macro change.
void EffectParameters::queueChorusUpdate(int module)
{
    const GsEffectValues &v = values_[module];
    if (v.v[kChorusMacro] != lastChorusMacro_[module]) {
        lastChorusMacro_[module] = v.v[kChorusMacro];
        queueChorusMute(module);
    }
    pushWorkItem(Action::ChorusPreLpf, module, v, 0);
    queueChorusMute(module);
    pushWorkItem(Action::ChorusDelay, module, v, 0);
    queueChorusMute(module);
    pushWorkItem(Action::ChorusRate, module, v, 0);
    queueChorusMute(module);
    pushWorkItem(Action::ChorusDepth, module, v, 0);
}

void EffectParameters::queueChorusMute(int module) { pushWorkItem(Action::ChorusMute, module, values_[module], 4); }

// The order matters: DelayRightTime derives part of its tap from the one DelayLeftTime sets, and
// DelayLevels restores the feedback and output that earlier items set to 0. It takes 16 ticks, or
// 33 when a new macro first mutes and clears the line.
void EffectParameters::queueDelayUpdate()
{
    const GsEffectValues &v = values_[0];
    if (v.v[kDelayMacro] != lastDelayMacro_) {
        lastDelayMacro_ = v.v[kDelayMacro];
        pushWorkItem(Action::DelayMute, 0, v, 4);
        pushWorkItem(Action::DelayClearOn, 0, v, 13);
        pushWorkItem(Action::DelayClearOff, 0, v, 0);
    }
    pushWorkItem(Action::DelayPreLpf, 0, v, 4);
    pushWorkItem(Action::DelayLeftTime, 0, v, 4);
    pushWorkItem(Action::DelayCenterTime, 0, v, 4);
    pushWorkItem(Action::DelayRightTime, 0, v, 4);
    pushWorkItem(Action::DelayLevels, 0, v, 0);
}

void EffectParameters::queueEqAndInsertionUpdate() { pushWorkItem(Action::EqAndInsertion, 0, values_[0], 0); }

void EffectParameters::preLpf(int which, int32_t &lpfFeed, int32_t &lpfPass)
{
    uint32_t a = rom_->elementAddress(kPreLpfTable, which);
    lpfPass = decodeCoefficientWord(rom_->readWord(a + kPreLpfPass));
    lpfFeed = decodeCoefficientWord(rom_->readWord(a + kPreLpfFeed));
}

// Sets the filter, the feedback ramp and, for characters 6 and 7, the tap positions. With output
// false the output ramp is left to a later PreDelayAndOutput item.
void EffectParameters::reverbLevels(int module, const GsEffectValues &v, bool output)
{
    ReverbCoefficients &r = c_.reverb[module];
    int16_t *ramp = c_.ramp[module];
    preLpf(v.v[kReverbPreLpf], r.lpfFeed, r.lpfPass);
    const int character = v.v[kReverbCharacter];
    const int time = v.v[kReverbTime];
    if (character == 6 || character == 7) {
        int32_t *t = tapDelay_[module];
        // Characters 6 and 7 derive their echo taps from the reverb time, overriding the record's
        // placement, so this has to run after the character is loaded. Time 127 gives 14246; for
        // character 7, taps 12 to 15 lie at about half of that, 7134.
        t[11] = time * 112 + 22;
        for (int i = 16; i <= 19; ++i)
            t[i] = time * 112 + 22;
        for (int i = 12; i <= 15; ++i)
            t[i] = character == 6 ? time * 112 + 22 : time * 56 + 22;
        assignReverbTaps(module);
        int feedback = v.v[kReverbDelayFeedback];
        ramp[kRampReverbFeedback] = int16_t(feedback < 95 ? feedback * 4 : 380);
    } else {
        // The feedback grows with the time up to a ceiling of 380: time 107 gives 376, and 108
        // would reach 380 exactly, so the limit joins without a jump. The other branch meets the
        // same ceiling at 95 x 4.
        ramp[kRampReverbFeedback] = int16_t(time <= 107 ? time * 95 / 27 : 380);
    }
    if (output)
        ramp[kRampReverbOutput] = int16_t(v.v[kReverbLevel] * 4);
}

void EffectParameters::restoreChorusLevels(int module)
{
    const GsEffectValues &v = values_[module];
    int16_t *ramp = c_.ramp[module];
    ramp[kRampChorusInput] = 256;
    ramp[kRampChorusOutput] = int16_t(v.v[kChorusLevel] * 4);
    ramp[kRampChorusToReverb] = int16_t(v.v[kChorusToReverb] * 2);
    ramp[kRampChorusToDelay] = int16_t(v.v[kChorusToDelay] * 2);
}

// Hands the item to the stage it belongs to. Reverb items get the whole item because they need its
// captured values; the others get only the action and, for the chorus, the module.
void EffectParameters::run(const WorkItem &item)
{
    switch (item.action) {
    case Action::Wait: break;
    case Action::ReverbLevels:
    case Action::ReverbLevelsFade:
    case Action::PreDelayAndOutput:
    case Action::MuteReverb:
    case Action::SilenceReverb:
    case Action::PreDelayOff:
    case Action::PreDelayRestore:
    case Action::LoadCharacter:
    case Action::ClearModuleReverb: runReverbItem(item); break;
    case Action::ChorusMute:
    case Action::ChorusPreLpf:
    case Action::ChorusDelay:
    case Action::ChorusRate:
    case Action::ChorusDepth: runChorusItem(item.action, item.module); break;
    case Action::DelayMute:
    case Action::DelayClearOn:
    case Action::DelayClearOff:
    case Action::DelayPreLpf:
    case Action::DelayLeftTime:
    case Action::DelayCenterTime:
    case Action::DelayRightTime:
    case Action::DelayLevels: runDelayItem(item.action); break;
    case Action::EqAndInsertion: loadEqAndInsertion(); break;
    }
}

// The reverb items read the values captured when their sequence was queued.
void EffectParameters::runReverbItem(const WorkItem &item)
{
    const int m = item.module;
    const GsEffectValues &captured = item.values;
    int16_t *ramp = c_.ramp[m];
    switch (item.action) {
    case Action::ReverbLevels: reverbLevels(m, captured, true); break;
    case Action::ReverbLevelsFade:
        reverbLevels(m, captured, false);
        ramp[kRampPreDelay] = 0;
        break;
    case Action::PreDelayAndOutput:
        c_.reverb[m].t0 = {0, uint32_t(captured.v[kReverbPreDelay] * 32)};
        ramp[kRampPreDelay] = 256;
        ramp[kRampReverbOutput] = int16_t(captured.v[kReverbLevel] * 4);
        break;
    case Action::MuteReverb:
        ramp[kRampReverbInput] = 0;
        ramp[kRampReverbOutput] = 0;
        break;
    case Action::SilenceReverb:
        // The offset shifts the silent record's bases and taps alike by -4096. Negative results
        // are fine because this item is queued only in single-module mode, where distances wrap at
        // 65,536. Memory is cleared after the new taps are in place.
        loadReverbCharacter(0, kSilentCharacter, -4096);
        processor_->clearReverb(0);
        c_.reverb[0].t0 = {0, 0};
        c_.ramp[0][kRampPreDelay] = 256;
        break;
    case Action::PreDelayOff: ramp[kRampPreDelay] = 0; break;
    case Action::PreDelayRestore:
        c_.reverb[0].t0 = {0, uint32_t(captured.v[kReverbPreDelay] * 32)};
        ramp[kRampPreDelay] = 256;
        break;
    case Action::LoadCharacter: loadReverbCharacter(m, captured.v[kReverbCharacter], 0); break;
    case Action::ClearModuleReverb: processor_->clearReverb(m); break;
    default: break;
    }
}

// The chorus items read the module's live values.
void EffectParameters::runChorusItem(Action action, int m)
{
    const GsEffectValues &v = values_[m];
    int16_t *ramp = c_.ramp[m];
    ChorusCoefficients &chorus = c_.chorus[m];
    switch (action) {
    case Action::ChorusMute:
        ramp[kRampChorusInput] = ramp[kRampChorusOutput] = 0;
        ramp[kRampChorusToReverb] = ramp[kRampChorusToDelay] = 0;
        break;
    case Action::ChorusPreLpf:
        preLpf(v.v[kChorusPreLpf], chorus.lpfFeed, chorus.lpfPass);
        chorus.feedback = v.v[kChorusFeedback] * 64;
        break;
    case Action::ChorusDelay:
        chorus.centre[0] = chorus.centre[1] = v.v[kChorusDelay] * 0x6000;
        restoreChorusLevels(m);
        break;
    case Action::ChorusRate:
        chorus.rate = v.v[kChorusRate] * 64;
        // A still LFO would otherwise hold the phase it happened to stop at. At 0x400000,
        // triangle() gives the middle of its range.
        if (chorus.rate == 0)
            processor_->setChorusPhase(m, 0x400000);
        restoreChorusLevels(m);
        break;
    case Action::ChorusDepth:
        chorus.depth[0] = chorus.depth[1] = v.v[kChorusDepth] * 40 + 40;
        restoreChorusLevels(m);
        break;
    default: break;
    }
}

// The centre delay times a side tap's ratio. Callers use only the bits above 16. The
// multiplication is unsigned so that a large product wraps instead of overflowing a signed
// integer.
int32_t EffectParameters::delaySideProduct(int ratio) const
{
    const GsEffectValues &dv = values_[0];
    const int32_t centre = int32_t(rom_->readTableValue(kDelayTimeTable, dv.v[kDelayTimeCenter])) - 0x8000;
    return int32_t(uint32_t(centre) * uint32_t(int32_t(rom_->readTableValue(kDelayRatioTable, dv.v[ratio]))));
}

// The delay items read module 0's live values.
void EffectParameters::runDelayItem(Action action)
{
    const GsEffectValues &dv = values_[0];
    int16_t *ramp = c_.ramp[0];
    DelayCoefficients &d = c_.delay;
    switch (action) {
    case Action::DelayMute: ramp[kRampDelayInput] = ramp[kRampDelayOutput] = ramp[kRampDelayToReverb] = 0; break;
    case Action::DelayClearOn:
        d.feedback = 0;
        d.clear = 1;
        break;
    case Action::DelayClearOff: d.clear = 0; break;
    case Action::DelayPreLpf:
        preLpf(dv.v[kDelayPreLpf], d.lpfFeed, d.lpfPass);
        ramp[kRampDelayOutput] = ramp[kRampDelayToReverb] = 0;
        break;
    case Action::DelayLeftTime: {
        // The low byte comes from the delay pre-LPF record, not from the product.
        const int32_t p = delaySideProduct(kDelayRatioLeft);
        const uint32_t preLpf = rom_->elementAddress(kPreLpfTable, dv.v[kDelayPreLpf]);
        uint32_t low = (rom_->readWord(preLpf + kPreLpfFeed) >> 8) & 0xFF;
        // The product's part above bit 16 counts in steps of 256 words, with a limit of 32000 that
        // is reached at 125. A part of 100 with a low byte of 64 gives 25664.
        if ((p >> 16) > 255)
            d.tapC.delay = 32000;
        else
            d.tapC.delay = uint32_t(std::min<int32_t>(32000, (p >> 16) * 256 + int32_t(low)));
        ramp[kRampDelayInput] = ramp[kRampDelayOutput] = ramp[kRampDelayToReverb] = 0;
        break;
    }
    case Action::DelayCenterTime:
        d.tapD.delay = uint32_t(int32_t(rom_->readTableValue(kDelayTimeTable, dv.v[kDelayTimeCenter])) - 0x8000);
        ramp[kRampDelayInput] = 256;
        ramp[kRampDelayOutput] = ramp[kRampDelayToReverb] = 0;
        break;
    case Action::DelayRightTime: {
        // The low part comes from the left tap delay, not from the product.
        const int32_t p = delaySideProduct(kDelayRatioRight);
        if ((p >> 16) > 255)
            d.tapE.delay = 32000;
        else
            d.tapE.delay =
                uint32_t(std::min<int32_t>(32000, ((p >> 16) & 0xFF) * 256 + int32_t((d.tapC.delay + 0x8000) >> 8)));
        break;
    }
    case Action::DelayLevels:
        ramp[kRampDelayInput] = 256;
        // Centred on 64, which gives no feedback; 0 gives -7936 and 127 gives 7812, so lower
        // values feed back inverted.
        d.feedback = dv.v[kDelayFeedback] * 124 - 7936;
        d.gainCL = dv.v[kDelayLevelLeft] * 64;
        d.gainDL = d.gainDR = dv.v[kDelayLevelCenter] * 64;
        d.gainER = dv.v[kDelayLevelRight] * 64;
        ramp[kRampDelayOutput] = int16_t(dv.v[kDelayLevel] * 4);
        ramp[kRampDelayToReverb] = int16_t(dv.v[kDelayToReverb] * 2);
        break;
    default: break;
    }
}

// Loads the equaliser, the insertion routing and the insertion sends together. The host's switch
// begins last, and from then on the pump stands still until processInsertionSample() sees it end.
void EffectParameters::loadEqAndInsertion()
{
    const GsEffectValues &ev = values_[0];
    // Each frequency has 25 records, one per gain from 52 to 76: frequency 1 with gain 64 picks
    // record 25 + 12 = 37. The clamps in kAddressRows keep the index within 0 to 49.
    uint32_t low = rom_->elementAddress(kLowEqTable, ev.v[kEqLowFrequency] * 25 + ev.v[kEqLowGain] - 52);
    uint32_t high = rom_->elementAddress(kHighEqTable, ev.v[kEqHighFrequency] * 25 + ev.v[kEqHighGain] - 52);
    for (EqCoefficients &eq : c_.eq) {
        for (int i = 0; i < kEqWords; ++i) {
            eq.low[i] = decodeCoefficientWord(rom_->readWord(low + 2 * i));
            eq.high[i] = decodeCoefficientWord(rom_->readWord(high + 2 * i));
        }
        // The insertion signal takes exactly one of two paths, through the equaliser or around it,
        // so one gain is 0 whenever the other is full.
        bool through = ev.v[kEfxSendEq] != 0;
        eq.insertionGain = through ? 32768 : 0;
        eq.insertionBypassGain = through ? 0 : 32768;
    }
    c_.reverb[0].efxGain = ev.v[kEfxToReverb] * 128;
    c_.delay.efxGain = ev.v[kEfxToDelay] * 128;
    c_.chorus[0].efxGain = ev.v[kEfxToChorus] * 128;
    if (host_ && host_->hasPendingChanges())
        host_->beginSwitch();
}

namespace {

// Where the reverb character's coefficient words go, in record order.
struct CharacterWordField {
    int word;
    int branch;
    int32_t ReverbBranch::*field;
};
constexpr CharacterWordField kBranchWords[12] = {
    {kCharacterBranchFeedback + 0, 0, &ReverbBranch::k16}, {kCharacterBranchFeedback + 1, 0, &ReverbBranch::k20},
    {kCharacterBranchFeedback + 2, 0, &ReverbBranch::k40}, {kCharacterBranchFeedback + 3, 0, &ReverbBranch::k44},
    {kCharacterBranchFeedback + 4, 1, &ReverbBranch::k16}, {kCharacterBranchFeedback + 5, 1, &ReverbBranch::k20},
    {kCharacterBranchFeedback + 6, 1, &ReverbBranch::k40}, {kCharacterBranchFeedback + 7, 1, &ReverbBranch::k44},
    {kCharacterBranchLowPass + 0, 0, &ReverbBranch::k4},   {kCharacterBranchLowPass + 1, 0, &ReverbBranch::k0},
    {kCharacterBranchLowPass + 2, 1, &ReverbBranch::k4},   {kCharacterBranchLowPass + 3, 1, &ReverbBranch::k0},
};

} // namespace

// Decodes a character record into the network's gains, line bases and tap addresses, then resolves
// the taps and sets the input ramp. The output ramp is untouched, so a muted reverb stays silent
// until its level item runs.
void EffectParameters::loadReverbCharacter(int module, int character, int offset)
{
    uint32_t a = rom_->elementAddress(kReverbCharacterTable, character);
    ReverbCoefficients &r = c_.reverb[module];
    int32_t w[kCharacterWords];
    for (int i = 0; i < kCharacterWords; ++i)
        w[i] = decodeCoefficientWord(rom_->readWord(a + kCharacterCoefficients + 2 * i));
    for (int i = 0; i < 8; ++i)
        r.s[i] = w[kCharacterS1 + i];
    for (const CharacterWordField &f : kBranchWords)
        r.branch[f.branch].*f.field = w[f.word];
    for (int i = 0; i < kPlacementWords; ++i) {
        // Placement words are plain unsigned 16-bit addresses, not coefficient words. The same
        // offset goes to bases and taps, which keeps the distances between those the record
        // places.
        int32_t value = int32_t(rom_->readWord(a + kCharacterPlacement + 2 * i)) + offset;
        if (kCharacterPlacementMap[i][0])
            lineBase_[module][kCharacterPlacementMap[i][1]] = value;
        else
            tapDelay_[module][kCharacterPlacementMap[i][1]] = value;
    }
    assignReverbTaps(module);
    c_.ramp[module][kRampReverbInput] = int16_t(rom_->readWord(a + kCharacterInputLevel));
}

void EffectParameters::assignReverbTaps(int module)
{
    ReverbCoefficients &r = c_.reverb[module];
    const int32_t *base = lineBase_[module];
    for (int i = 0; i < kReverbTaps; ++i) {
        const int32_t delay = tapDelay_[module][i];
        int best = -1;
        int32_t bestD = 0;
        int bestStep = 0;
        for (int j = 0; j < 15; ++j) {
            int32_t d;
            int write, read;
            if (!c_.mode) {
                // Distances wrap at 65,536 in single-module mode, so every line is a candidate. An
                // address of 22 lies 4118 above a base of -4096 but 49174 above a base of 16384.
                d = int32_t(uint16_t(delay - base[j]));
                write = kSingleWriteStep[j];
                read = kSingleReadStep[i];
            } else {
                write = (module == 1 && j == 12) ? 30 : kDoubleWriteStep[j];
                // Two-module mode has no wrap: unused lines, negative addresses and bases above
                // the tap are left out.
                if (write < 0 || delay < 0)
                    continue;
                d = delay - base[j];
                if (d < 0)
                    continue;
                read = kDoubleReadStep[module][i];
            }
            // At distance 0 the tap wants the word written in this very sample. If it reads before
            // that line is written it would get the word from 65,536 samples ago, so the line is
            // passed over.
            if (d == 0 && read < write)
                continue;
            if (best < 0 || d < bestD || (d == bestD && write > bestStep)) {
                best = j;
                bestD = d;
                bestStep = write;
            }
        }
        if (best < 0)
            r.taps[i] = {0, 0};
        else
            r.taps[i] = {uint8_t(best), uint32_t(bestD)};
    }
}

} // namespace gs88

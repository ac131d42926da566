/*
 * Runs the insertion effect on packed stereo samples and changes its type or parameters while
 * sound continues. Setters record values and raise flags; beginSwitch then starts a state machine.
 * runStep drives it by draining a command queue, running conversion instructions from a stack and,
 * once both are empty, moving to the next state. processSample earns steps through an accumulator
 * before it runs the program, so coefficients move at a set pace. States 1 to 12 replace the
 * program; 13 and 14 apply enable and parameter changes. tickWait has to be called for the timed
 * waits to end.
 */
#include "modules/sc88pro/insertion/insertion_host.h"

#include <algorithm>
#include <cstring>

#include "modules/sc88pro/insertion/insertion_internal.h"

namespace gs88 {

namespace {

constexpr uint64_t kSampleMask = 0xFFFFFFC0FFFFFFC0ull; // low 6 bits of each half cleared
constexpr int32_t kQuietFull = 4096;
constexpr int64_t kResidueAge = 65536;
// Zero input this long, longer than the delay memory, with the output inside kResidueBand:
// the program holds only a residue. The band is 8 units of the 16-bit output at the default
// return gain.
constexpr int32_t kLongQuiet = 131072;
constexpr int64_t kResidueBand = 32768;
constexpr int kMaxIterations = 1 << 20; // bound on instructions run for one step

// Each half goes through uint32_t first, so a negative left value does not spread its sign into
// the right half: left -1 and right 0 give 0x00000000FFFFFFFF.
uint64_t pack(int32_t left, int32_t right) {
    return uint64_t(uint32_t(left)) | uint64_t(uint32_t(right)) << 32;
}

// Entry 0 serves as both the start type and the fallback, so the table needs at least one entry.
const InsertionTypeDescriptor &thruType() { return *insertionTypeTable().entries[0]; }

// Counts successive samples of zero input (up to 'limit') while both outputs stay inside a
// band no wider than 'width'; otherwise the count restarts and the band starts at the output.
[[gnu::always_inline]] inline void trackBand(int32_t &count, int32_t limit, int32_t low[2], int32_t high[2],
                                             const int32_t out[2], bool zero, int64_t width) {
    if (!zero) {
        count = 0;
        low[0] = high[0] = out[0];
        low[1] = high[1] = out[1];
        return;
    }
    bool inside = count >= 1;
    // The difference is taken in 64 bits because two int32_t outputs can lie further apart than
    // int32_t can hold. With width 255, outputs 0 and 255 stay in one band, while 0 and 256
    // restart it.
    for (int c = 0; c < 2 && inside; ++c)
        inside = int64_t(std::max(high[c], out[c])) - std::min(low[c], out[c]) <= width;
    if (inside) {
        for (int c = 0; c < 2; ++c) {
            high[c] = std::max(high[c], out[c]);
            low[c] = std::min(low[c], out[c]);
        }
        count = std::min(count + 1, limit);
    } else {
        // The current sample is itself the first of the new band, so the count restarts at 1, not
        // 0.
        count = 1;
        for (int c = 0; c < 2; ++c)
            low[c] = high[c] = out[c];
    }
}

} // namespace

void InsertionDelayMemory::clear() {
    std::memset(word, 0, sizeof(int32_t) * kWords);
    nonZeroCount = 0;
    samplePosition = 0;
    windowMin = 0;
    windowMax = 0;
    // With samplePosition at 0 this gives an age of 65536, equal to kResidueAge, so a freshly
    // cleared memory already counts as long inactive.
    lastActivity = -65536;
}

InsertionHost::InsertionHost(const uint8_t *rom, size_t romSize)
    : tables_(rom, romSize), running_(&thruType()), selected_(&thruType()) {
    memory_.word = new int32_t[InsertionDelayMemory::kWords];
    memory_.clear();
    queue_.reserve(kQueueCapacity);
    switchRequested_ = 1;
    selectType(running_->msb, running_->lsb);
}

InsertionHost::~InsertionHost() {
    destroyProgram();
    delete[] memory_.word;
}

// Records the request; running_ stays in use until state 5 takes over selected_. An unknown number
// selects entry 0.
void InsertionHost::selectType(uint8_t msb, uint8_t lsb) {
    if (msb == 0x02 && lsb == 0x0C) {
        msb = 0x03;
        lsb = 0x00;
    }
    const InsertionTypeTable table = insertionTypeTable();
    selected_ = table.entries[0];
    for (size_t i = 0; i < table.count; ++i) {
        if (table.entries[i]->msb == msb && table.entries[i]->lsb == lsb) {
            selected_ = table.entries[i];
            break;
        }
    }
    for (int p = 0; p < 20; ++p)
        registers_[p] = selected_->parameters[p].defaultValue;
    std::memset(changed_, 0, sizeof changed_);
    switchRequested_ = 1;
    // These states convert parameters or run the start program of a type that is now superseded.
    // Dropping the queue and stack and setting cursor_ to 20 makes convertNext find nothing, so
    // the machine moves on; switchRequested_ stays set for another beginSwitch.
    if (state_ == 6 || state_ == 9 || state_ == 14) {
        queue_.clear();
        readIndex_ = 0;
        depth_ = 0;
        cursor_ = 20;
    }
}

// Positions count from 1, the arrays from 0. A value out of range is refused, not clamped, and
// leaves the old one in place.
bool InsertionHost::setParameter(int position, int value) {
    if (position < 1 || position > 20 || (selected_->flags & InsertionTypeDescriptor::kLocked))
        return false;
    const ParameterDef &def = selected_->parameters[position - 1];
    if (value < def.minimum || value > def.maximum)
        return false;
    registers_[position - 1] = value;
    changed_[position - 1] = 1;
    if (def.program != ParameterDef::kNoProgram &&
        (def.program >= selected_->programCount || selected_->programs[def.program].count == 0))
        ++unconverted_;
    return true;
}

// Unlike selectType, this drops queued work in whatever state the machine is. The running program
// stays until the next beginSwitch.
void InsertionHost::resetType() {
    selectType(thruType().msb, thruType().lsb);
    queue_.clear();
    readIndex_ = 0;
    depth_ = 0;
    direct_ = 0;
    stepWait_ = 0;
    state_ = 0;
}

bool InsertionHost::hasPendingChanges() const {
    if (switchRequested_ || enableRequested_ != runningEnable_)
        return true;
    for (uint8_t c : changed_)
        if (c)
            return true;
    return false;
}

void InsertionHost::beginSwitch() { enterState(switchRequested_ ? 1 : 13); }

// runStep does not count a wait down itself; it returns false while stepWait_ is positive.
void InsertionHost::tickWait() {
    if (stepWait_ > 0)
        --stepWait_;
}

// ---- commands and steps

void InsertionHost::queueCommand(uint64_t command) {
    // A full queue drops the new command and counts it, so a ramp that does not fit stops short of
    // its target.
    if (queue_.size() < kQueueCapacity)
        queue_.push_back(command);
    else
        ++dropped_;
}

void InsertionHost::queueEmptySteps(int n) {
    for (int i = 0; i < n; ++i)
        queueCommand(InsertionCommand::emptyStep());
}

// Bits 0 to 7 select the operation, 16 to 31 hold a signed index and 32 to 47 the value. Index
// bits 0xFFFF read as -1 and fail the range check.
void InsertionHost::applyCommand(uint64_t command) {
    const int index = int16_t(command >> 16);
    const uint16_t value = uint16_t(command >> 32);
    switch (command & 0xFF) {
    case InsertionCommand::kCoefficient:
        if (index >= 0 && index < 256)
            area_.coef[index] = int8_t(value & 0xFF);
        break;
    case InsertionCommand::kFlag:
        if (index >= 0 && index < 256)
            area_.flag[index] = value != 0 ? 1 : 0;
        break;
    case InsertionCommand::kDelayPosition:
        if (index >= 0 && index < 64)
            area_.delayPosition[index] = value;
        break;
    default:
        break;
    }
}

// In direct mode, set in state 5 and ended in state 7, values land at once while no program
// exists. Otherwise they queue up and reach a running program step by step.
void InsertionHost::writeCoefficient(int index, uint8_t value) {
    if (index < 0 || index >= 256)
        return;
    if (direct_)
        area_.coef[index] = int8_t(value);
    else
        queueCommand(InsertionCommand::make(InsertionCommand::kCoefficient, index, value));
}

void InsertionHost::writeFlag(int index, bool on) {
    if (index < 0 || index >= 256)
        return;
    if (direct_)
        area_.flag[index] = on ? 1 : 0;
    else
        queueCommand(InsertionCommand::make(InsertionCommand::kFlag, index, on ? 1 : 0));
}

void InsertionHost::writeDelayPosition(int index, uint16_t value) {
    if (index < 0 || index >= 64)
        return;
    if (direct_)
        area_.delayPosition[index] = value;
    else
        queueCommand(InsertionCommand::make(InsertionCommand::kDelayPosition, index, value));
}

// Moves one unit per command and passes through zero on a sign change: 3 to -2 queues 2, 1, 0, -1,
// -2. It starts from the applied value, so writes still waiting in the queue are not taken into
// account.
void InsertionHost::rampSigned(int index, int8_t target) {
    if (index < 0 || index >= 256)
        return;
    if (direct_) {
        area_.coef[index] = target;
        return;
    }
    int8_t current = area_.coef[index];
    while (current != target) {
        const bool sameSign = (current < 0) == (target < 0);
        const int step = sameSign ? (current < target ? 1 : -1) : (current < 0 ? 1 : -1);
        current = int8_t(current + step);
        writeCoefficient(index, uint8_t(current));
    }
}

// Takes the shorter way round the 8-bit circle. From 100 to -100 it climbs 56 units across 127 to
// -128, where rampSigned would need 200. At a distance of exactly 128 it counts up.
void InsertionHost::rampWrapping(int index, int8_t target) {
    if (index < 0 || index >= 256)
        return;
    if (direct_) {
        area_.coef[index] = target;
        return;
    }
    uint8_t current = uint8_t(area_.coef[index]);
    while (current != uint8_t(target)) {
        current = uint8_t(current + ((uint8_t(current - uint8_t(target)) & 0x80) ? 1 : -1));
        writeCoefficient(index, current);
    }
}

// Treats both values as unsigned and alternates between them so the two channels move together: 2
// and 1 fading to 0 and 0 queue 1, 0, 0 for first, second, first.
void InsertionHost::fadePair(int first, int second, uint8_t target1, uint8_t target2) {
    if (first < 0 || first >= 256 || second < 0 || second >= 256)
        return;
    uint8_t a = uint8_t(area_.coef[first]);
    uint8_t b = uint8_t(area_.coef[second]);
    while (a != target1 || b != target2) {
        if (a != target1) {
            a = uint8_t(a < target1 ? a + 1 : a - 1);
            writeCoefficient(first, a);
        }
        if (b != target2) {
            b = uint8_t(b < target2 ? b + 1 : b - 1);
            writeCoefficient(second, b);
        }
    }
}

// A bad index or a full stack is ignored. The range is cut to the instruction count, with the sum
// formed in size_t so it cannot wrap at 32 bits.
void InsertionHost::pushProgram(int index) {
    if (index < 0 || size_t(index) >= running_->programCount || depth_ >= kStackDepth)
        return;
    const ConversionProgramEntry &p = running_->programs[index];
    const uint32_t first = uint32_t(std::min<size_t>(p.first, running_->instructionCount));
    const uint32_t end = uint32_t(std::min<size_t>(size_t(p.first) + p.count, running_->instructionCount));
    stack_[depth_++] = {first, end};
}

// The top entry is removed even if the new index is invalid, in which case this acts as a return.
void InsertionHost::replaceTop(int index) {
    if (depth_ == 0)
        return;
    --depth_;
    pushProgram(index);
}

void InsertionHost::runInstructionAt(uint32_t index) {
    if (index < running_->instructionCount)
        runInstruction(*this, running_->instructions[index]);
}

// Returns true once a command that ends a step is applied, and false during a wait or when state 0
// has no work left.
bool InsertionHost::runStep() {
    int iterations = 0;
    while (stepWait_ <= 0) {
        if (readIndex_ < queue_.size()) {
            const uint64_t command = queue_[readIndex_++];
            applyCommand(command);
            if (command & InsertionCommand::kEndsStep)
                return true;
            continue;
        }
        queue_.clear();
        readIndex_ = 0;
        // Counts passes that find the queue empty. After the bound the stack is dropped and the
        // state machine goes on, so a looping conversion cannot hang the audio call.
        if (++iterations > kMaxIterations) {
            depth_ = 0; // a conversion that never yields a step is abandoned
            iterations = 0;
        }
        if (depth_ == 0) {
            if (state_ == 0)
                return false;
            advanceSwitch();
            continue;
        }
        StackEntry &top = stack_[depth_ - 1];
        // next moves on before the instruction runs, so a program pushed by that instruction later
        // returns to the one after it.
        if (top.next < top.end)
            runInstructionAt(top.next++);
        else
            --depth_;
    }
    return false;
}

// ---- switch state machine

void InsertionHost::loadDefaults() {
    // Counts are cut to the array sizes. Entries beyond them keep their content, so callers zero
    // area_ first.
    const size_t nc = std::min<size_t>(running_->coefficientCount, 256);
    for (size_t i = 0; i < nc; ++i) {
        area_.coef[i] = running_->coefficients[i].coef;
        area_.flag[i] = running_->coefficients[i].flag;
    }
    const size_t nd = std::min<size_t>(running_->delayPositionCount, 64);
    for (size_t i = 0; i < nd; ++i)
        area_.delayPosition[i] = running_->delayPositions[i].position;
}

void InsertionHost::useType(const InsertionTypeDescriptor &type) {
    running_ = selected_ = &type;
    for (int p = 0; p < 20; ++p)
        registers_[p] = type.parameters[p].defaultValue;
    std::memset(&area_, 0, sizeof area_);
    loadDefaults();
}

void InsertionHost::destroyProgram() {
    if (program_ != nullptr) {
        // The object lives in storage_, which the host owns, so the destructor is called without
        // freeing memory.
        program_->~InsertionProgram();
        program_ = nullptr;
    }
    clearFade_.stop();
}

void InsertionHost::createProgram() {
    destroyProgram();
    if (running_->create != nullptr)
        program_ = running_->create(storage_);
}

// Hands over at most one parameter per call and resumes at cursor_, which has to be 0 at the start
// of a pass. A skipped deferred parameter keeps its changed mark.
bool InsertionHost::convertNext(bool skipDeferred, bool onlyChanged) {
    while (cursor_ < 20) {
        const int p = cursor_++;
        const ParameterDef &def = running_->parameters[p];
        if (skipDeferred && def.deferred)
            continue;
        if (onlyChanged && !changed_[p])
            continue;
        changed_[p] = 0;
        if (def.program != ParameterDef::kNoProgram) {
            registers_[kValueRegister] = registers_[p];
            pushProgram(def.program);
            return true;
        }
    }
    return false;
}

void InsertionHost::enterState(int state) {
    state_ = state;
    switch (state) {
    case 1:
        if (runningEnable_)
            fadePair(running_->outputFade[0], running_->outputFade[1], 0, 0);
        break;
    case 7:
        direct_ = 0;
        memory_.clear();
        createProgram();
        silentLatched_ = 0;
        queueEmptySteps(384);
        break;
    case 10:
        for (int i = 0; i < 4; ++i)
            writeCoefficient(running_->gains[i], running_->gainValues[i]);
        break;
    case 13:
        // Enabling comes before the fade-in because runSample returns 0 while runningEnable_ is
        // clear. Disabling is the reverse: the flag falls in advanceSwitch, after the fade-out has
        // been applied.
        if (enableRequested_ && !runningEnable_) {
            runningEnable_ = 1;
            fadePair(running_->outputFade[0], running_->outputFade[1],
                     running_->outputFadeTargets[0], running_->outputFadeTargets[1]);
        } else if (!enableRequested_ && runningEnable_) {
            fadePair(running_->outputFade[0], running_->outputFade[1], 0, 0);
        }
        break;
    case 14:
        cursor_ = 0;
        break;
    default:
        break;
    }
}

// Runs just when queue and stack are empty, so fades and conversions from the previous state have
// been applied by the time a case executes.
void InsertionHost::advanceSwitch() {
    switch (state_) {
    case 1:
        state_ = 2;
        stepWait_ = 3;
        break;
    case 2:
        runningEnable_ = 0;
        destroyProgram();
        memory_.clear();
        queueEmptySteps(758);
        registers_[22] = 0;
        registers_[30] = 25;
        registers_[31] = 71;
        registers_[32] = 59;
        registers_[34] = 48;
        registers_[35] = 76;
        registers_[36] = 80;
        registers_[37] = 0;
        state_ = 3;
        break;
    case 3:
        state_ = 4;
        stepWait_ = 9;
        break;
    case 4:
        state_ = 5;
        queueEmptySteps(384);
        break;
    case 5:
        // The selection is read here, not at the start of the switch, so a type chosen during the
        // fade-out is still picked up.
        running_ = selected_;
        switchRequested_ = 0;
        std::memset(&area_, 0, sizeof area_);
        loadDefaults();
        std::memset(changed_, 0, sizeof changed_);
        direct_ = 1;
        cursor_ = 0;
        state_ = 6;
        break;
    case 6:
        if (!convertNext(true, false))
            enterState(7);
        break;
    case 7:
        state_ = 8;
        stepWait_ = 5;
        break;
    case 8:
        state_ = 9;
        if (running_->startProgram >= 0 && !switchRequested_)
            pushProgram(running_->startProgram);
        break;
    case 9:
        enterState(10);
        break;
    case 10:
        state_ = 11;
        if (enableRequested_) {
            runningEnable_ = 1;
            fadePair(running_->outputFade[0], running_->outputFade[1],
                     running_->outputFadeTargets[0], running_->outputFadeTargets[1]);
        }
        break;
    case 11:
        state_ = 12;
        fadePair(running_->inputFade[0], running_->inputFade[1], running_->inputFadeTargets[0],
                 running_->inputFadeTargets[1]);
        break;
    case 12:
        // Deferred parameters were skipped in state 6. Marking them changed makes
        // hasPendingChanges true, and the next pass through 13 and 14 converts them, unless
        // another type is already waiting.
        if (!switchRequested_)
            for (int p = 0; p < 20; ++p)
                if (running_->parameters[p].deferred)
                    changed_[p] = 1;
        state_ = 0;
        break;
    case 13:
        if (!enableRequested_)
            runningEnable_ = 0;
        enterState(14);
        break;
    case 14:
        if (!convertNext(false, true))
            state_ = 0;
        break;
    default:
        state_ = 0;
        break;
    }
}

// ---- samples

inline uint64_t InsertionHost::runSample(uint64_t input) {
    if (program_ == nullptr)
        return 0;
    // Masking comes before the zero test, so an input of 63 in a half counts as silence.
    input &= kSampleMask;
    const bool zero = input == 0;
    zeroRun_ = countQuietInput(zeroRun_, zero);
    area_.quietInput = quietInput(zeroRun_) ? 1 : 0;

    // A program that is not at rest after the quiet time holds only a residue: it is reset,
    // with silence tracking on or off alike, so that idle skipping does not change the sound.
    const bool residue = zero && residueCount_ >= kLongQuiet;
    bool cleared = false;
    if (!silentLatched_ &&
        ((quiet_ >= kQuietFull &&
          (memory_.nonZeroCount == 0 || int64_t(memory_.samplePosition) - memory_.lastActivity >= kResidueAge)) ||
         residue)) {
        if (!program_->isSilent(memory_, input)) {
            program_->reset();
            if (memory_.nonZeroCount != 0)
                memory_.clear();
            cleared = true;
        }
    }

    bool idle;
    if (silenceTracking_) {
        // A non-zero input releases the latch and is processed in this same sample, so no input is
        // lost on waking.
        if (silentLatched_) {
            idle = zero;
            if (!zero)
                silentLatched_ = 0;
        } else {
            silentLatched_ = program_->isSilent(memory_, input) ? 1 : 0;
            idle = silentLatched_ != 0;
        }
    } else {
        silentLatched_ = 0;
        idle = false;
    }
    int32_t out[2] = {0, 0};
    if (idle)
        program_->idleOutput(out, area_);
    else
        program_->process(out, area_, memory_, input);

    ++memory_.samplePosition;
    // A normally run sample breaks the series of equal idle outputs that runIdle relies on.
    thruRepeat_ = 0;

    // Both trackers see the program's own output, before the fade is added. Width 255 is less than
    // one unit of the returned sample, which is this value shifted right by 8.
    trackBand(quiet_, kQuietFull, bandMin_, bandMax_, out, zero, 255);
    trackBand(residueCount_, kLongQuiet, residueMin_, residueMax_, out, zero, kResidueBand);

    // On a zero input the output leaves the residue the clearing removed along a line to the
    // program's own (on an input the sound takes over from it at once).
    if (cleared && zero)
        clearFade_.start(lastOut_, out);
    clearFade_.apply(out);
    lastOut_[0] = out[0];
    lastOut_[1] = out[1];

    // A disabled program has still been run above, so its internal state keeps up and only the
    // returned sample is muted.
    if (!runningEnable_)
        return 0;
    return pack(out[0] >> 8, out[1] >> 8);
}

uint64_t InsertionHost::processSample(uint64_t input) {
    // A rate of 0.25 gives one step every fourth sample; 2.5 gives two steps and carries 0.5 over.
    accumulator_ += rate_;
    while (accumulator_ >= 1.0) {
        if (!runStep())
            break;
        accumulator_ -= 1.0;
    }
    // Credit is discarded when no step was available, so idle time does not build up a burst of
    // steps.
    if (accumulator_ >= 1.0)
        accumulator_ = 0;
    return runSample(input);
}

void InsertionHost::processRun(const uint64_t *in, uint64_t *out, int n) {
    if (!isSettled()) {
        for (int k = 0; k < n; ++k)
            out[k] = processSample(in[k]);
        return;
    }
    // A settled host's steps find no work: one that may run empties the queue, and the
    // accumulator starts again.
    for (int k = 0; k < n; ++k) {
        accumulator_ += rate_;
        if (accumulator_ >= 1.0) {
            if (stepWait_ <= 0) {
                queue_.clear();
                readIndex_ = 0;
            }
            accumulator_ = 0;
        }
        out[k] = runSample(in[k]);
    }
}

bool InsertionHost::isIdle() const {
    return silenceTracking_ && state_ == 0 && !clearFade_.running() &&
           (program_ == nullptr || (silentLatched_ && memory_.nonZeroCount == 0));
}

// Returns how many samples were used, stopping after the first non-zero one, which is left in out.
int32_t InsertionHost::runIdle(int32_t n, uint64_t &out) {
    if (rate_ >= 1.0)
        accumulator_ = 0;
    out = 0;
    if (program_ == nullptr)
        return n;
    int32_t o[2];
    if (running_ == &thruType()) {
        // Once more than three idle outputs in a row equal the cached one, it is reused without
        // calling the program.
        if (thruRepeat_ > 3) {
            memory_.samplePosition += uint64_t(std::max(n, 0));
            out = cachedIdle_;
            return out != 0 ? 1 : n;
        }
        for (int32_t i = 0; i < n; ++i) {
            program_->idleOutput(o, area_);
            ++memory_.samplePosition;
            const uint64_t v = runningEnable_ ? pack(o[0] >> 8, o[1] >> 8) : 0;
            thruRepeat_ = v == cachedIdle_ ? thruRepeat_ + 1 : 0;
            cachedIdle_ = v;
            out = v;
            if (v != 0)
                return i + 1;
        }
        return n;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Called even while disabled, so the program passes through the same number of idle
        // samples either way.
        program_->idleOutput(o, area_);
        ++memory_.samplePosition;
        if (runningEnable_) {
            out = pack(o[0] >> 8, o[1] >> 8);
            if (out != 0)
                return i + 1;
        }
    }
    return n;
}

} // namespace gs88

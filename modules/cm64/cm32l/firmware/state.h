// The CM-32L firmware model's records: the modelled processor's state (parameter memory, parts,
// notes, partials), its pending write queue, the serial input ring and receive parser, and the
// runtime that interleaves the model with the sound generator on the unit clock (4,000,000 units
// per second, 125 per sample).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "modules/cm64/cm32l/data/control_rom.h"
#include "modules/cm64/cm32l/generator/generator.h"

namespace cm64 {

constexpr uint64_t kSampleUnits = 125;
constexpr uint64_t kUnitsPerBlock = 4000;
constexpr uint8_t kEnd = 0xFF;

// The system-exclusive addressable memory, byte-exact in this order.
struct Cm32lMemory {
    uint8_t patch_temp[9][16];
    uint8_t rhythmSetup[85][4];
    uint8_t timbre_temp[8][kTimbreSize];
    uint8_t patchMemory[128][8];
    uint8_t timbreMemory[64][256];
    uint8_t system[23];
};

enum PatchByte : int {
    kPatchGroup = 0, kPatchNumber = 1, kPatchKeyShift = 2, kPatchFineTune = 3, kPatchBenderRange = 4,
    kPatchAssignMode = 5, kPatchReverbSwitch = 6, kPatchOutputLevel = 8, kPatchPanpot = 9,
};

enum SystemByte : int { kSysMasterTune = 0, kSysReverbMode = 1, kSysReverbTime = 2, kSysReverbLevel = 3,
                        kSysReserve = 4, kSysChannel = 13, kSysMasterVolume = 22 };

struct PartRuntime {
    uint8_t volume;
    uint8_t expression;
    uint8_t modulation;
    uint8_t hold;
    uint8_t partialsPerNote;
    uint8_t keyed;
    uint8_t sounding;
    uint8_t first_note;
    uint8_t reserve;
    uint8_t envelopeMode;
    uint8_t nrpn;
    int16_t bend;
    uint8_t rpnLsb;
    uint8_t rpnMsb;
};

struct PartialEntry {
    uint8_t flags;
    uint8_t part;
    uint8_t key;
    uint8_t velocity;
    uint8_t kind;
    uint8_t mode;
    uint8_t startByte;
    uint16_t basePitch;
    uint8_t filterDepth;
    uint8_t filterLevel;
    uint8_t filterPhase;
    int16_t filterTimeKf;
    uint8_t ampBias;
    uint8_t ampVelocity;
    uint8_t ampBase;
    uint8_t ampPhase;
    uint8_t ampLevel;
    uint8_t ampRate;
    int16_t ampTimeKf;
    int16_t pitchVelocityScale;
    int16_t pitchCurrent;
    int16_t pitchTarget;
    uint8_t pitchPhase;
    int16_t lfoOffset;
    int16_t pitchTimeKf;
    int16_t pitchIncrement;
    uint8_t pitchShift;
    uint16_t pitchEndTick;
    uint8_t note;
    uint8_t envelopeMode;
    const uint8_t *params; // the partial parameter block (58 bytes)
    int16_t rhythmKey;    // rhythm key record index, -1 for parts 1-8
};

struct NoteSlot {
    uint8_t next;
    uint8_t previous;
    uint8_t firstPartial;
    uint8_t key;
    uint8_t velocity;
    uint8_t part;
    uint8_t flags; // bit 6: released
    uint8_t envelopeMode;
};

// The partial pool, indexed by partial code (twice the partial number).
struct PartialPool {
    uint8_t chain[128];
    uint8_t back[128];
    uint8_t state[128]; // 80h free, 20h keyed, 40h released
    uint8_t kindCopy[128];
    // The free partial list: singles first, then pairs (an entry with bit 7 then its partner).
    uint8_t freeList[64];
    uint32_t freeLength;
    uint32_t free_count;
};

constexpr uint8_t kSlotFree = 0x80, kSlotKeyed = 0x20, kSlotReleased = 0x40;

struct Cm32lState {
    int32_t partial_count = 32;
    Cm32lMemory memory;
    PartRuntime parts[9];
    PartialEntry partials[64];
    NoteSlot notes[64];
    uint8_t freeNote;
    PartialPool pool;
    uint8_t masterVolume;
    int16_t masterTuneOffset;
};

struct PendingQueue {
    Cm32lWrite records[1024];
    uint64_t count = 0;
    uint32_t overflow = 0;
    void push(uint8_t kind, std::initializer_list<uint8_t> bytes);
};

struct Cm32lFirmware {
    const Cm32lTables *tables = nullptr;
    std::unique_ptr<Cm32lState> state;
    std::unique_ptr<PendingQueue> queue;
    uint8_t reverbWord[3];
};

struct SerialEntry {
    uint64_t time;
    uint64_t length;
};

struct SerialRing {
    std::vector<uint8_t> data;        // 65,536
    std::vector<SerialEntry> entries; // 32,769
    uint16_t read = 0;
    uint64_t held = 0;
    uint32_t entryRead = 0;
    uint32_t entriesHeld = 0;
    uint32_t fraction = 0;   // r, 0..24
    uint64_t last = 0;       // completion time of the last byte taken (samples)
    uint8_t takenAny = 0;
    uint64_t taken = 0;      // bytes taken of the current entry
    uint8_t runningMemory = 0;
    uint8_t running_flag = 1;
    uint32_t dropped = 0;
    uint64_t lastWriteTime = 0;
};

constexpr uint32_t kSerialData = 65536;
constexpr uint32_t kSerialEntries = 32769;
constexpr uint32_t kMessageRecords = 21846;
constexpr uint32_t kMessageData = 65536 + 1024;

struct MessageRecord {
    uint8_t status, data1, data2;
    uint32_t offset;
    uint32_t length;
};

// The receive parser and its message ring. The data ring is the receive buffer: a message that
// would overwrite the oldest pending one drops everything pending (counted in 'errors', their
// bytes with the message's own in 'refused').
struct MessageParser {
    std::vector<MessageRecord> records; // 21,846
    uint32_t read = 0;
    uint32_t count = 0;
    std::vector<uint8_t> data; // 66,560
    uint32_t writeOffset = 0;
    uint8_t running = 0;
    uint32_t dataCount = 0;
    uint8_t dataBytes[2] = {};
    uint8_t sysex = 0;
    uint32_t sysexStart = 0;
    uint32_t sysexCount = 0;
    uint32_t errors = 0;
    uint64_t refused = 0; // bytes of the messages a full receive buffer lost
};

// A note on that waits for a note to finish (a stolen note or a re-struck key). The modelled
// processor stays in its wait loop while the sound generator renders on, block by block and
// across run calls; the note on resumes once the note is gone or the wait has timed out.
struct NoteOnWait {
    uint8_t active = 0;
    uint64_t start = 0; // unit time the wait began
    uint32_t note = 0;  // the note slot waited for
    uint8_t notePart = 0;
    uint32_t rounds = 0; // waits already made for this note on (at most 64)
    // The note on: part, timbre, key (folded), velocity, rhythm key record (-1 for parts 1-8).
    uint32_t part = 0;
    const uint8_t *timbre = nullptr;
    uint8_t key = 0;
    uint8_t velocity = 0;
    int32_t rhythm = -1;
    // The channel message being handed to the parts, and the next part to offer it to.
    uint8_t message[3] = {};
    uint32_t nextPart = 9;
};

struct Cm32lRuntime {
    Cm32lFirmware *firmware = nullptr;
    Cm32lGenerator *generator = nullptr;
    uint64_t busy = 0;
    uint64_t serialMark = 0;
    SerialRing serial;
    MessageParser parser;
    std::vector<uint64_t> ready; // 21,846
    uint32_t readyRead = 0;
    uint32_t readyCount = 0;
    uint32_t scan = 0;
    uint8_t appliedLevel = 0;
    uint8_t work[1024] = {};
    uint32_t forced_frees = 0;
    uint64_t note_waits = 0; // waits begun by note ons
    NoteOnWait wait;
    bool idle_skip = true; // off: idle stretches are rendered like any other
};

} // namespace cm64

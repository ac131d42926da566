// User tone maps (banks 64 and 65 of a normal part) and user drum sets (drum programs 64 and
// 65): their single, bulk and copy writes, their initial contents, their use at program
// change and the snapshot in which the engine publishes them.
#include <algorithm>
#include <cstring>

#include "modules/sc88pro/engine/engine.h"

namespace gs88 {

namespace {

// User drum set arrays, 128 bytes each.
enum DrumArray : int {
    // The order is the storage layout: the entry for a key lies at array * 128 + key. It differs
    // from the parameter numbers of single writes, where 0 is the name and 1 the play note, but
    // bulk writes address this layout directly.
    kPlayNote,
    kLevel,
    kAssignGroup,
    kPan,
    kReverb,
    kChorus,
    kFlags,
    kDelay,
    kSourceMap,
    kSourceSet,
    kSourceNote,
};
// The 12-character name follows the eleven arrays, at byte 1408.
constexpr int kDrumName = 11 * 128;

// Leaves a space-padded name without a terminator; a null or empty source gives 12 spaces, and a
// longer one is cut.
void fillDrumName(uint8_t *set, const uint8_t *name, int length)
{
    std::memset(set + kDrumName, ' ', 12);
    if (name && length > 0)
        std::memcpy(set + kDrumName, name, size_t(std::min(length, 12)));
}

} // namespace

void Engine::initUserData()
{
    for (int k = 0; k < 2; ++k) {
        uint8_t *map = userToneMap(k);
        // Fills the tone modification rows 3 to 10 with their neutral 64. The loop then overwrites
        // rows 0 to 2, so that each program points to itself in bank 0 of tone map 2 (first user
        // map) or 1 (second).
        std::memset(map, 64, kUserToneMapSize);
        for (int p = 0; p < 128; ++p) {
            map[p] = uint8_t(k == 0 ? 2 : 1);
            map[128 + p] = 0;
            map[256 + p] = uint8_t(p);
        }
    }
    for (int k = 0; k < 2; ++k) {
        uint8_t *set = userDrumSet(k);
        std::memset(set, 0, kUserDrumSetSize);
        const int toneMap = k == 0 ? 2 : 1;
        DrumSetRecord r;
        // Starts from set 0 of the tone map, with each key as its own source. The delay array
        // stays zero. If the set is not found, the source maps stay 0 too, which loadUserDrumSet
        // takes as keys without an instrument.
        if (tables_.findDrumSet(toneMap, 0, layer_.compatibility != 0, r)) {
            std::memcpy(set + kPlayNote * 128, r.playKey, 128);
            std::memcpy(set + kLevel * 128, r.level, 128);
            std::memcpy(set + kAssignGroup * 128, r.assignGroup, 128);
            std::memcpy(set + kPan * 128, r.pan, 128);
            std::memcpy(set + kReverb * 128, r.reverb, 128);
            std::memcpy(set + kChorus * 128, r.chorus, 128);
            std::memcpy(set + kFlags * 128, r.flags, 128);
            for (int key = 0; key < 128; ++key) {
                set[kSourceMap * 128 + key] = uint8_t(toneMap);
                set[kSourceSet * 128 + key] = 0;
                set[kSourceNote * 128 + key] = uint8_t(key);
            }
            char name[13];
            int n = ControlRomTables::toneName(r.name, name);
            fillDrumName(set, reinterpret_cast<const uint8_t *>(name), n);
        } else {
            fillDrumName(set, nullptr, 0);
        }
    }
}

// Copies the working data into the back slot before publishing it, so a reader gets a finished
// snapshot. Clearing userChanged_ marks the edits so far as handed over.
void Engine::publishUserData()
{
    std::memcpy(userSlots_.back().bytes, userData_, kUserDataSize);
    userSlots_.publish();
    userChanged_ = 0;
}

// Reads the published slots rather than userData_, so edits made since the last publication are
// not in the result.
void Engine::takeUserData(uint8_t out[kUserDataSize])
{
    userSlots_.take();
    std::memcpy(out, userSlots_.front().bytes, kUserDataSize);
}

// Replaces the whole block or, on a null pointer or a wrong size, nothing. Drum maps already
// loaded hold their own copies and keep them until a set is loaded again.
void Engine::replaceUserData(const uint8_t *data, int size)
{
    interruptRun();
    if (!data || size != kUserDataSize)
        return;
    std::memcpy(userData_, data, kUserDataSize);
    publishUserData();
}

// Bit 4 of the middle byte picks the map and its low nibble the row: 20 12 05 writes row 2, the
// source program, of program 5 in the second map. Row 0 is limited to the tone maps 1 to 3.
void Engine::writeUserToneMap(uint32_t address, uint8_t v)
{
    userChanged_ = 1;
    const int mm = (address >> 8) & 0xFF, pp = address & 0x7F;
    const int n = mm & 0x0F;
    if (mm > 0x1F || n > 10)
        return;
    uint8_t *map = userToneMap((mm >> 4) & 1);
    map[n * 128 + pp] = n == 0 ? std::clamp<uint8_t>(v, 1, 3) : v;
}

// Edits the stored set and not a drum map loaded from it. The middle byte picks the set with bit 4
// and the parameter with its low nibble.
void Engine::writeUserDrumSet(uint32_t address, uint8_t v)
{
    userChanged_ = 1;
    const int mm = (address >> 8) & 0xFF, kk = address & 0x7F;
    const int n = mm & 0x0F;
    if (mm > 0x1F || n > 12)
        return;
    uint8_t *set = userDrumSet((mm >> 4) & 1);
    uint8_t &flags = set[kFlags * 128 + kk];
    switch (n) {
    case 0:
        if (kk < 12)
            set[kDrumName + kk] = std::clamp<uint8_t>(v, 32, 127);
        break;
    case 1: set[kPlayNote * 128 + kk] = v; break;
    case 2: set[kLevel * 128 + kk] = v; break;
    case 3: set[kAssignGroup * 128 + kk] = v; break;
    case 4: set[kPan * 128 + kk] = v; break;
    case 5: set[kReverb * 128 + kk] = v; break;
    case 6:
        set[kChorus * 128 + kk] = v;
        // As in writeDrumSetup, chorus and delay share bit 3 and the later write decides, so the
        // order of the two matters.
        flags = uint8_t(v == 0 ? flags | 8 : flags & ~8);
        break;
    case 7: flags = uint8_t(v != 0 ? flags | 1 : flags & ~1); break;
    case 8: flags = uint8_t(v != 0 ? flags | 0x10 : flags & ~0x10); break;
    case 9:
        set[kDelay * 128 + kk] = v;
        flags = uint8_t(v != 0 ? flags | 8 : flags & ~8);
        break;
    case 10: set[kSourceMap * 128 + kk] = std::clamp<uint8_t>(v, 1, 3); break;
    case 11: set[kSourceSet * 128 + kk] = v; break;
    default: set[kSourceNote * 128 + kk] = v; break;
    }
}

void Engine::bulkWrite(uint32_t address, const uint8_t *data, int length)
{
    userChanged_ = 1;
    const int hh = (address >> 16) & 0xFF, mm = (address >> 8) & 0xFF, oo = address & 0xFF;
    const int area = (mm >> 4) & 1;
    uint8_t *target = hh == 0x28 ? userToneMap(area) : userDrumSet(area);
    const int size = hh == 0x28 ? kUserToneMapSize : kUserDrumSetSize;
    // The low nibble of the middle byte counts 128-byte rows. Address 29 12 05 is byte 2 * 128 + 5
    // = 261 of the second drum set, the assign group of key 5. Values are stored as they come,
    // without the limits of single writes.
    const int offset = (mm & 0x0F) << 7 | (oo & 0x7F);
    if (offset >= size || length <= 0)
        return;
    // Data reaching past the end is cut there, so it cannot run into the area that follows.
    std::memcpy(target + offset, data, size_t(std::min(length, size - offset)));
}

void Engine::copyCommand(uint32_t address, const uint8_t *d, int n)
{
    const int ll = address & 0xFF;
    // Copies one key between two positions. The source fields are optional because a map loaded
    // from the target set already has its origin recorded there.
    auto copyKey = [&](uint8_t *set, const DrumMap &map, int from, int to, bool sources) {
        set[kPlayNote * 128 + to] = map.pitch[from];
        set[kLevel * 128 + to] = map.level[from];
        set[kAssignGroup * 128 + to] = map.assignGroup[from];
        set[kPan * 128 + to] = map.pan[from];
        set[kReverb * 128 + to] = map.reverb[from];
        set[kChorus * 128 + to] = map.chorus[from];
        set[kFlags * 128 + to] = map.flags[from];
        set[kDelay * 128 + to] = map.delay[from];
        if (sources) {
            set[kSourceMap * 128 + to] = map.sourceMap[from];
            set[kSourceSet * 128 + to] = map.sourceSet[from];
            set[kSourceNote * 128 + to] = map.sourceNote[from];
        }
    };
    // Stores the tone a part is playing, with its modifications, as one program of a user tone
    // map. The first byte is the part and the second the program.
    if (ll == 0x10 || ll == 0x12) {
        if (n < 2 || d[0] >= 32)
            return;
        userChanged_ = 1;
        const int part = d[0], program = d[1] & 0x7F;
        const EnginePart &E = parts_[part];
        uint8_t *map = userToneMap(ll == 0x12 ? 1 : 0);
        int bank = E.currentBank, source = E.currentProgram & 0x7F;
        // If the part plays a user tone itself, that entry's own bank and program are stored, so
        // the new entry does not refer to another user map. For bank 65, program 10, they come
        // from entry 10 of the second map.
        if ((E.lastMap == 2 || E.lastMap == 3) && (bank == 64 || bank == 65)) {
            const uint8_t *played = userToneMap(bank - 64);
            bank = played[128 + source];
            source = played[256 + source];
        }
        map[program] = E.lastMap;
        map[128 + program] = uint8_t(bank);
        map[256 + program] = uint8_t(source);
        for (int i = 0; i < 8; ++i)
            map[(3 + i) * 128 + program] = layer_.parts[part].toneModifyB[i];
    } else if (ll == 0x14 || ll == 0x16) {
        if (n < 2 || d[0] < 1 || d[0] > 2 || d[1] > 1)
            return;
        userChanged_ = 1;
        const int target = ll == 0x16 ? 1 : 0;
        // The first byte is the map, 1 or 2, and the second its block: 02 01 gives 2 * 1 + 2 - 1 =
        // 3.
        const DrumMap &map = drumMaps_[2 * d[1] + d[0] - 1];
        uint8_t *set = userDrumSet(target);
        // When the map was loaded from this very set, its source fields are left as they stand.
        const bool sources = map.userDrumSet != target;
        for (int k = 0; k < 128; ++k)
            copyKey(set, map, k, k, sources);
        fillDrumName(set, reinterpret_cast<const uint8_t *>(map.name), map.nameLength);
    } else if (ll == 0x18 || ll == 0x1C) {
        // Copies a single key, from d[2] to d[3]. The sources go along even within one set, since
        // the two keys may differ in origin.
        if (n < 4 || d[0] < 1 || d[0] > 2 || d[1] > 1 || d[2] >= 128 || d[3] >= 128)
            return;
        userChanged_ = 1;
        const DrumMap &map = drumMaps_[2 * d[1] + d[0] - 1];
        copyKey(userDrumSet(ll == 0x1C ? 1 : 0), map, d[2], d[3], true);
    }
}

// Expects program 64 or 65, which gives set 0 or 1. The settings are copied into the drum map, and
// the instruments are then looked up per key in the sets the keys came from.
bool Engine::loadUserDrumSet(int index, int toneMap, int program)
{
    const int s = program - 64;
    DrumMap &d = drumMaps_[index];
    const uint8_t *set = userDrumSet(s);
    std::memcpy(d.pitch, set + kPlayNote * 128, 128);
    std::memcpy(d.basePitch, set + kPlayNote * 128, 128);
    std::memcpy(d.level, set + kLevel * 128, 128);
    std::memcpy(d.assignGroup, set + kAssignGroup * 128, 128);
    std::memcpy(d.pan, set + kPan * 128, 128);
    std::memcpy(d.reverb, set + kReverb * 128, 128);
    std::memcpy(d.chorus, set + kChorus * 128, 128);
    std::memcpy(d.flags, set + kFlags * 128, 128);
    std::memcpy(d.delay, set + kDelay * 128, 128);
    std::memcpy(d.sourceMap, set + kSourceMap * 128, 128);
    std::memcpy(d.sourceSet, set + kSourceSet * 128, 128);
    std::memcpy(d.sourceNote, set + kSourceNote * 128, 128);
    std::memcpy(d.name, set + kDrumName, 12);
    d.nameLength = 12;
    DrumSetRecord rom;
    bool have = false;
    int lastMap = -1, lastSet = -1;
    for (int k = 0; k < 128; ++k) {
        // The record found is reused while neighbouring keys share a source, so a set taken from
        // one drum set needs one lookup. Starting at -1 forces the first, as no stored byte can
        // equal it.
        if (d.sourceMap[k] != lastMap || d.sourceSet[k] != lastSet) {
            lastMap = d.sourceMap[k];
            lastSet = d.sourceSet[k];
            have = lastMap != 0 && tables_.findDrumSet(lastMap, lastSet & 0x7F, layer_.compatibility != 0, rom);
        }
        if (have) {
            const int note = d.sourceNote[k] & 0x7F;
            d.keys[k].flags = rom.keyFlags[note];
            d.keys[k].instrument = rom.keyOffset[note];
        } else {
            // A key with no source map, or whose set was not found, gets the instrument 0xFFFF in
            // place of an offset.
            d.keys[k].flags = 0;
            d.keys[k].instrument = 0xFFFF;
        }
        d.keys[k].spare = 0;
    }
    d.toneMap = uint8_t(toneMap);
    d.program = uint8_t(program);
    // Remembers the set of origin; copyCommand compares it to decide whether to copy the source
    // fields.
    d.userDrumSet = s;
    return true;
}

} // namespace gs88

/*
 * Sorts ROM files into image slots by SHA-256 digest, joins images that come in two halves, and
 * works out which model they make up. Loading files each one into a Cm64RomSet; cm64_romset_join
 * then empties the set into Cm64RomImages, from which cm64_choose_model picks the model and writes
 * the load note. Scanning keeps no bytes, just bits in gAvailability, and cm64_available_model
 * applies the joining rules to those bits. A change to the joining rules therefore concerns both
 * paths.
 */
#include "modules/cm64/romset.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "modules/cm64/cm32p/roms.h"

namespace cm64 {

namespace {

// Bits 0-15 stand for whole images by slot number, bits 16 and up for halves, two bits per pair.
std::atomic<uint32_t> gAvailability{0};
std::atomic<int32_t> gModel{0};
char gLoadNote[160];

struct Piece {
    uint32_t entry;
    size_t offset;
    size_t length;
};

uint32_t recogniseDigest(const RomProfile &profile, const Digest &d)
{
    // The lowest matching index wins; kRomTableSize, one past the last index, means no match.
    for (uint32_t e = 0; e < uint32_t(kRomTableSize); ++e)
        if (rom_digest_known(profile.entries[e].digest) && profile.entries[e].digest == d)
            return e;
    return kRomTableSize;
}

// The pieces of a file: the whole file, or for a 1 MiB file the halves of pair 1.
int findPieces(const RomProfile &profile, const uint8_t *bytes, size_t n, Piece out[2])
{
    uint32_t e = recogniseDigest(profile, sha256_digest(bytes, n));
    if (e < uint32_t(kRomTableSize)) {
        out[0] = {e, 0, n};
        return 1;
    }
    // Halves are looked for only at exactly kMaxRomFile bytes, which also keeps the two kHalfRom
    // reads below inside the buffer.
    if (n != kMaxRomFile)
        return 0;
    int count = 0;
    uint32_t e0 = recogniseDigest(profile, sha256_digest(bytes, kHalfRom));
    uint32_t e1 = recogniseDigest(profile, sha256_digest(bytes + kHalfRom, kHalfRom));
    const RomTableEntry *t = profile.entries;
    // A half counts only in its own place: with the two halves swapped in the file, neither is
    // taken.
    if (e0 < uint32_t(kRomTableSize) && t[e0].pair == 1 && t[e0].half == 0)
        out[count++] = {e0, 0, kHalfRom};
    if (e1 < uint32_t(kRomTableSize) && t[e1].pair == 1 && t[e1].half == 1)
        out[count++] = {e1, kHalfRom, kHalfRom};
    return count;
}

// A whole image in slot 7 gives bit 7; half 1 of pair 1 gives bit 16 + 2 + 1 = 19.
uint32_t pieceBit(const RomTableEntry &entry)
{
    if (entry.pair == kWholeImage)
        return 1u << entry.slot;
    return 1u << (16 + 2 * entry.pair + entry.half);
}

// Moves the buffer when the piece is the entire file, leaving the caller's file empty, and copies
// the range otherwise. A move cannot rob another piece of its bytes, since findPieces returns a
// whole-file piece alone.
void store(Bytes &place, Bytes &file, const Piece &piece)
{
    if (piece.offset == 0 && piece.length == file.size()) {
        place = std::move(file);
        file.clear();
    } else {
        place.assign(file.begin() + std::ptrdiff_t(piece.offset),
                     file.begin() + std::ptrdiff_t(piece.offset + piece.length));
    }
}

void copyNote(const char *text)
{
    std::snprintf(gLoadNote, sizeof gLoadNote, "%s", text);
}

const char *modelName(int32_t model)
{
    switch (model) {
    case kModelCm64: return "CM-64";
    case kModelCm32l: return "CM-32L";
    case kModelMt32: return "MT-32";
    default: return "";
    }
}

// Indexed by slot number, so the order must follow slots 0 to 6.
constexpr const char *kMissingLine[7] = {
    "CM-32L control ROM (64 KiB) not found",
    "CM-32L PCM ROM (1 MiB, or ic9 + ic8 at 512 KiB each) not found",
    "CM-32L reverb ROM (ic19, 32 KiB) not found",
    "CM-32P program ROM (64 KiB) not found",
    "CM-32P wave ROM ic18 (512 KiB) not found",
    "CM-32P wave ROM ic19 (512 KiB) not found",
    "CM-32P wave ROM ic20 (512 KiB) not found",
};

} // namespace

const char *const kNoRomsMessage =
    "No ROMs for CM-64 (CM-32L control, PCM, reverb + CM-32P program, 3 waves), CM-32L (control, PCM) or "
    "MT-32 (control v1.04-1.07, PCM)";

uint32_t cm64_recognise(const uint8_t *bytes, size_t length)
{
    return recogniseDigest(cm64_rom_profile(), sha256_digest(bytes, length));
}

Cm64RomSet *cm64_romset_new() { return new Cm64RomSet(); }

uint32_t cm64_romset_add(Cm64RomSet *set, Bytes &file)
{
    if (!set || file.empty() || file.size() > kMaxRomFile)
        return 0;
    // Size and digest are taken before filing, because store may move the bytes out and leave the
    // file empty.
    const size_t size = file.size();
    const Digest digest = sha256_digest(file.data(), size);
    uint32_t bits = cm64_romset_file(*set, file);
    char hex[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    std::fprintf(stderr, "[cm64] ROM candidate: %zu bytes, SHA-256 %s: %s\n", size, hex,
                 bits ? "recognised" : "not recognised");
    return bits;
}

void cm64_romset_free(Cm64RomSet *set)
{
    if (!set)
        return;
    cm64_romset_free_slots(*set);
    cm64_romset_free_pairs(*set);
    delete set;
}

// The returned bits tell what was recognised, not what was stored: a piece that loses to one
// already held still sets its bit.
uint32_t cm64_romset_file(Cm64RomSet &set, Bytes &file)
{
    const RomProfile &profile = cm64_rom_profile();
    Piece pieces[2];
    int count = findPieces(profile, file.data(), file.size(), pieces);
    uint32_t bits = 0;
    for (int i = count - 1; i >= 0; --i) {
        const Piece &piece = pieces[i];
        const RomTableEntry &entry = profile.entries[piece.entry];
        bits |= pieceBit(entry);
        if (entry.pair == kWholeImage) {
            uint32_t s = entry.slot;
            // The lowest table index wins whatever the order of arrival: entry 3 replaces a held
            // entry 5, but entry 7 does not.
            if (set.slot[s].empty() || piece.entry < set.slot_entry[s]) {
                store(set.slot[s], file, piece);
                set.slot_entry[s] = piece.entry;
            }
        } else {
            Bytes &place = set.half[entry.pair][entry.half];
            if (place.empty())
                store(place, file, piece);
        }
    }
    return bits;
}

Cm64RomImages cm64_romset_join(Cm64RomSet &set)
{
    // Pair 0 has to come before pair 1, since its joined image can count as the first half of pair
    // 1 (bit 18 in cm64_available_model).
    for (int p = 0; p < 7; ++p) {
        Bytes &h0 = set.half[p][0];
        Bytes &h1 = set.half[p][1];
        if (h0.empty() || h1.empty())
            continue;
        if (p == 1 && !set.slot[kSlotCm32lPcm].empty())
            continue;
        Bytes joined;
        // Pairs 0 and 1 are laid end to end; the others are interleaved byte by byte, so A0 A1 and
        // B0 B1 become A0 B0 A1 B1.
        if (p < 2) {
            joined.reserve(h0.size() + h1.size());
            joined.insert(joined.end(), h0.begin(), h0.end());
            joined.insert(joined.end(), h1.begin(), h1.end());
        } else {
            joined.assign(h0.size() + h1.size(), 0);
            size_t n = std::min(h0.size(), h1.size());
            for (size_t j = 0; j < n; ++j) {
                joined[2 * j] = h0[j];
                joined[2 * j + 1] = h1[j];
            }
        }
        // Filing the result again checks its digest, so a joined image that matches no table entry
        // does not reach a slot.
        cm64_romset_file(set, joined);
    }
    // The first kHalfRom bytes of the CM-32L PCM image serve as the MT-32 PCM image. This must run
    // before the slots are moved out below.
    if (!set.slot[kSlotMt32Control].empty() && set.slot[kSlotMt32Pcm].empty()) {
        if (!set.half[1][0].empty())
            set.slot[kSlotMt32Pcm] = set.half[1][0];
        else if (set.slot[kSlotCm32lPcm].size() == kMaxRomFile)
            set.slot[kSlotMt32Pcm].assign(set.slot[kSlotCm32lPcm].begin(),
                                          set.slot[kSlotCm32lPcm].begin() + std::ptrdiff_t(kHalfRom));
    }
    Cm64RomImages images;
    for (int s = 0; s < kSlotCount; ++s) {
        images.slot[s] = std::move(set.slot[s]);
        set.slot[s] = Bytes();
        set.slot_entry[s] = 0;
    }
    cm64_romset_free_pairs(set);
    return images;
}

std::string cm64_missing_list(const Cm64RomImages &images)
{
    std::string text;
    for (int s = 0; s < 7; ++s)
        if (images.slot[s].empty()) {
            text += kMissingLine[s];
            text += '\n';
        }
    return text;
}

// Overwrites every slot of the target, even with empty ones, and carries the entry index along
// because later filing ranks duplicates by it.
void cm64_romset_move_slots(Cm64RomSet &to, Cm64RomSet &from)
{
    for (int s = 0; s < kSlotCount; ++s) {
        to.slot[s] = std::move(from.slot[s]);
        from.slot[s] = Bytes();
        to.slot_entry[s] = from.slot_entry[s];
        from.slot_entry[s] = 0;
    }
}

void cm64_romset_move_pairs(Cm64RomSet &to, Cm64RomSet &from)
{
    for (int p = 0; p < 7; ++p)
        for (int h = 0; h < 2; ++h) {
            to.half[p][h] = std::move(from.half[p][h]);
            from.half[p][h] = Bytes();
        }
}

void cm64_romset_free_slots(Cm64RomSet &set)
{
    for (int s = kSlotCount - 1; s >= 0; --s) {
        set.slot[s] = Bytes();
        set.slot_entry[s] = 0;
    }
}

void cm64_romset_free_pairs(Cm64RomSet &set)
{
    for (int p = 6; p >= 0; --p) {
        set.half[p][1] = Bytes();
        set.half[p][0] = Bytes();
    }
}

void cm64_clear_availability() { gAvailability.store(0); }

uint32_t cm64_availability() { return gAvailability.load(); }

bool cm64_scan_rom(const Bytes &file)
{
    if (file.empty() || file.size() > kMaxRomFile)
        return false;
    const RomProfile &profile = cm64_rom_profile();
    Piece pieces[2];
    int count = findPieces(profile, file.data(), file.size(), pieces);
    if (count == 0)
        return false;
    uint32_t bits = 0;
    for (int i = 0; i < count; ++i)
        bits |= pieceBit(profile.entries[pieces[i].entry]);
    // Adds to what earlier scans found; cm64_clear_availability starts afresh.
    gAvailability.fetch_or(bits);
    return true;
}

bool cm64_is_card(const Bytes &file)
{
    if (file.empty())
        return false;
    const RomProfile &profile = cm64_rom_profile();
    const RomTableEntry *t = profile.entries;
    // A known ROM, whole or as a half in its place, is ruled out before the card reader gets to
    // judge the bytes.
    if (recogniseDigest(profile, sha256_digest(file.data(), file.size())) < uint32_t(kRomTableSize))
        return false;
    if (file.size() == kMaxRomFile) {
        uint32_t e0 = recogniseDigest(profile, sha256_digest(file.data(), kHalfRom));
        uint32_t e1 = recogniseDigest(profile, sha256_digest(file.data() + kHalfRom, kHalfRom));
        if (e0 < uint32_t(kRomTableSize) && t[e0].pair == 1 && t[e0].half == 0)
            return false;
        if (e1 < uint32_t(kRomTableSize) && t[e1].pair == 1 && t[e1].half == 1)
            return false;
    }
    return !cm32p_read_card(file.data(), file.size()).empty();
}

// The fullest set is tested first, as slots 0 to 6 also satisfy the CM-32L test. That test needs
// just slots 0 and 1, so a missing reverb ROM does not fail it.
int32_t cm64_model_from_images(const Cm64RomImages &images)
{
    bool cm64 = true;
    for (int s = 0; s <= 6; ++s)
        cm64 = cm64 && !images.slot[s].empty();
    if (cm64)
        return kModelCm64;
    if (!images.slot[0].empty() && !images.slot[1].empty())
        return kModelCm32l;
    if (!images.slot[7].empty() && !images.slot[8].empty())
        return kModelMt32;
    return kModelNone;
}

// Example: both halves of pair 2 (bits 20 and 21) and a whole CM-32L PCM image (bit 1) give bit 7
// and then bit 8; the 0x7F and 3 tests fail, 0x180 matches, and the answer is the MT-32.
int32_t cm64_available_model()
{
    uint32_t w = gAvailability.load();
    auto both = [w](int pair) {
        uint32_t b = 3u << (16 + 2 * pair);
        return (w & b) == b;
    };
    // Bit 18 is half 0 of pair 1; it has to be set before the later test that derives the MT-32
    // PCM image (bit 8).
    if (both(0))
        w |= 1u << 18;
    if (both(1))
        w |= 1u << 1;
    for (int p = 2; p <= 6; ++p)
        if (both(p))
            w |= 1u << 7;
    if (w & ((1u << 1) | (1u << 18)))
        w |= 1u << 8;
    if ((w & 0x7F) == 0x7F)
        return kModelCm64;
    if ((w & 3) == 3)
        return kModelCm32l;
    if ((w & 0x180) == 0x180)
        return kModelMt32;
    return kModelNone;
}

const char *cm64_model_name()
{
    int32_t loaded = gModel.load();
    if (loaded != 0)
        return modelName(loaded);
    int32_t available = cm64_available_model();
    // With nothing loaded or found the name falls back to CM-64, and cm64_is_cm64 answers true in
    // the same case.
    return available == kModelNone ? "CM-64" : modelName(available);
}

bool cm64_is_cm64()
{
    int32_t loaded = gModel.load();
    if (loaded != 0)
        return loaded == kModelCm64;
    int32_t available = cm64_available_model();
    return available == kModelCm64 || available == kModelNone;
}

// True only when both models are known and differ, so a scan that found no complete model does not
// ask for a reload.
bool cm64_needs_reload()
{
    int32_t loaded = gModel.load();
    int32_t available = cm64_available_model();
    return loaded != 0 && available != kModelNone && loaded != available;
}

const char *cm64_load_note() { return gLoadNote; }

void cm64_clear_load_note() { gLoadNote[0] = 0; }

int32_t cm64_model_number() { return gModel.load(); }

void cm64_set_model_number(int32_t model) { gModel.store(model); }

const char *cm64_mt32_label(const Bytes &control)
{
    const RomProfile &profile = cm64_rom_profile();
    Digest d = sha256_digest(control.data(), control.size());
    for (int v = 0; v < kMt32VersionCount; ++v) {
        const Digest &known = profile.entries[kMt32WholeEntry[v]].digest;
        if (rom_digest_known(known) && known == d)
            return kMt32VersionLabel[v];
    }
    return "?";
}

// The model is set even on failure, whereas message is written only then. The old load note is
// cleared first in either case.
bool cm64_choose_model(const Cm64RomImages &images, int32_t &model, std::string &message)
{
    cm64_clear_load_note();
    model = cm64_model_from_images(images);
    bool anyCm32p = false;
    for (int s = 3; s <= 6; ++s)
        anyCm32p = anyCm32p || !images.slot[s].empty();
    if (model == kModelCm64 || !anyCm32p) {
        if (model == kModelNone) {
            message = kNoRomsMessage;
            return false;
        }
        if (model == kModelMt32) {
            const char *reverb = !images.slot[kSlotMt32Reverb].empty()    ? "MT-32 ROM"
                                 : !images.slot[kSlotCm32lReverb].empty() ? "CM-32L ROM"
                                                                          : "none";
            std::snprintf(gLoadNote, sizeof gLoadNote, "MT-32 control %s, reverb %s",
                          cm64_mt32_label(images.slot[kSlotMt32Control]), reverb);
        } else if (model == kModelCm32l && !images.slot[kSlotMt32Control].empty()) {
            copyNote("CM-32L and MT-32 ROMs both found: CM-32L used");
        }
        return true;
    }
    // At least one of slots 0 to 6 is empty here, or the model would be CM-64, so the list has a
    // first line to show.
    std::string missing = cm64_missing_list(images);
    size_t cut = missing.find('\n');
    if (cut != std::string::npos)
        missing.resize(cut);
    std::snprintf(gLoadNote, sizeof gLoadNote, "CM-32P ROMs found but not a CM-64: %s", missing.c_str());
    if (model == kModelNone) {
        message = kNoRomsMessage;
        return false;
    }
    return true;
}

} // namespace cm64

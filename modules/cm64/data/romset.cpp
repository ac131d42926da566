#include "modules/cm64/data/romset.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "modules/cm64/cm32l/data/control_check.h"
#include "modules/cm64/cm32l/data/control_rom.h"
#include "modules/cm64/cm32l/reverb/reverb.h"
#include "modules/cm64/cm32p/data/program_check.h"
#include "modules/cm64/cm32p/roms.h"
#include "modules/cm64/front.h"
#include "modules/common/blank_dump.h"
#include "modules/common/documented_name.h"
#include "modules/common/file_verdict.h"
#include "modules/common/grouped_digits.h"
#include "modules/common/message_text.h"

namespace cm64 {

namespace {

struct Piece {
    uint32_t entry;
    size_t offset;
    size_t length;
};

uint32_t recogniseDigest(const RomProfile &profile, const Digest &d)
{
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
    if (n != kMaxRomFile)
        return 0;
    int count = 0;
    uint32_t e0 = recogniseDigest(profile, sha256_digest(bytes, kHalfRom));
    uint32_t e1 = recogniseDigest(profile, sha256_digest(bytes + kHalfRom, kHalfRom));
    const RomTableEntry *t = profile.entries;
    if (e0 < uint32_t(kRomTableSize) && t[e0].pair == 1 && t[e0].half == 0)
        out[count++] = {e0, 0, kHalfRom};
    if (e1 < uint32_t(kRomTableSize) && t[e1].pair == 1 && t[e1].half == 1)
        out[count++] = {e1, kHalfRom, kHalfRom};
    return count;
}

uint32_t pieceBit(const RomTableEntry &entry)
{
    if (entry.pair == kWholeImage)
        return 1u << entry.slot;
    return 1u << (16 + 2 * entry.pair + entry.half);
}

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

// Where a by-name image displaced from its slot, or kept out of it, waits: after the spares of
// a lower or equal entry.
void keepSpare(Cm64RomSet &set, uint32_t s, Bytes &&bytes, uint32_t entry, Files files)
{
    std::vector<Cm64Spare> &spares = set.spare[s];
    auto at = std::find_if(spares.begin(), spares.end(), [entry](const Cm64Spare &x) { return x.entry > entry; });
    spares.insert(at, Cm64Spare{std::move(bytes), entry, std::move(files)});
}

// Files one piece: a whole image into its slot (a lower entry wins), a half into its place
// (the first wins). The bit of the piece, whether it was stored or not. A by-name whole image
// that does not hold its slot is kept as a spare.
uint32_t filePiece(Cm64RomSet &set, const Piece &piece, Bytes &file, bool byName, const Files &files, bool &stored)
{
    const RomTableEntry &entry = set.profile.entries[piece.entry];
    stored = false;
    if (entry.pair == kWholeImage) {
        uint32_t s = entry.slot;
        if (set.slot[s].empty() || piece.entry < set.slot_entry[s]) {
            if (!set.slot[s].empty() && set.slot_by_name[s])
                keepSpare(set, s, std::move(set.slot[s]), uint32_t(set.slot_entry[s]), std::move(set.slot_files[s]));
            store(set.slot[s], file, piece);
            set.slot_entry[s] = piece.entry;
            set.slot_by_name[s] = byName;
            set.slot_files[s] = files;
            stored = true;
        } else if (byName) {
            Bytes copy;
            store(copy, file, piece);
            keepSpare(set, s, std::move(copy), piece.entry, files);
        }
    } else {
        Bytes &place = set.half[entry.pair][entry.half];
        if (place.empty()) {
            store(place, file, piece);
            set.half_by_name[entry.pair][entry.half] = byName;
            set.half_files[entry.pair][entry.half] = files;
            stored = true;
        }
    }
    return pieceBit(entry);
}

// The MT-32 version (0-4) of a row of a whole MT-32 control image; -1 for any other row.
int mt32VersionOfRow(uint32_t row)
{
    for (int v = 0; v < kMt32VersionCount; ++v)
        if (row == uint32_t(kMt32WholeEntry[v]))
            return v;
    return -1;
}

// Rows whose images the model reads in both halves (the control ROMs' tables and timbres, the
// program ROM's tables and microprogram, the CM-32L PCM ROM's two chips): halves that are the
// same are a mirrored read (a chip read as one of twice its size).
bool readInBothHalves(uint32_t row) { return row == 0 || row == 4 || row == 5 || mt32VersionOfRow(row) >= 0; }

// What the model cannot read in an image of the row's kind: the control ROM's tables through
// its map, the program ROM's tables, the reverb ROM's programs (the power-on one answers its
// input), and any image that is a mirrored read.
std::string contentProblem(uint32_t row, const Bytes &image)
{
    const size_t half = image.size() / 2;
    if (readInBothHalves(row) && half > 0 && std::memcmp(image.data(), image.data() + half, half) == 0)
        return "its two halves are the same (a mirrored read)";
    const int version = mt32VersionOfRow(row);
    if (row == 0 || version >= 0)
        return cm32l_control_rom_problem(image.data(), image.size(), version < 0 ? kCm32lMap : kMt32Maps[version]);
    if (row == 5)
        return cm32p_program_rom_problem(image.data(), image.size());
    if (row == 1 || row == 11) {
        Cm32lReverb reverb;
        if (!cm32l_reverb_build(reverb, image.data(), image.size()))
            return "its reverb programs cannot be read";
        if (!cm32l_reverb_answers(reverb, kReverbResetIndex))
            return "its power-on reverb program gives no output";
    }
    return {};
}

std::string refusal(uint32_t row, const std::string &name, const std::string &problem)
{
    return std::string(kRomLabel[row]) + " \"" + name + "\" refused: " + problem;
}

// The file line of a refused file: not used, as what, and why.
std::string refusedVerdict(uint32_t row, const std::string &problem)
{
    return modules::refused_verdict(kRomLabel[row], problem);
}

// A file no digest knows, judged by its name: the row of its documented name (kRomTableSize
// when it has none) and what keeps it from being taken as that row's image (empty: nothing).
// A row the profile knows takes only its own image.
struct NamedFile {
    uint32_t row;
    std::string problem;
};
NamedFile judgeByName(const RomProfile &profile, const char *name, const Bytes &file)
{
    const uint32_t row = cm64_row_of_name(name);
    if (row == uint32_t(kRomTableSize))
        return {row, {}};
    std::string problem = cm64_named_file_problem(row, file);
    if (problem.empty() && rom_digest_known(profile.entries[row].digest))
        problem = "its SHA-256 is not that of the known image";
    return {row, problem};
}

// How a card file is known: " (by digest)" or " (by size, not verified)".
std::string cardWay(const FrontState &f, const Bytes &file)
{
    return cm32p_read_card(file.data(), file.size(), cm32p_card_profile(f)).empty() ? " (by size, not verified)"
                                                                                    : " (by digest)";
}

// The row of half 'half' of pair 'pair'.
uint32_t halfRow(int pair, int half)
{
    for (uint32_t e = 0; e < uint32_t(kRomTableSize); ++e)
        if (kBuiltInRomProfile.entries[e].pair == pair && kBuiltInRomProfile.entries[e].half == half)
            return e;
    return kRomTableSize;
}

// The row a joined pair is filed as: pair 0 makes half 0 of pair 1, pair 1 the whole PCM ROM,
// pairs 2-6 their version's whole control image.
uint32_t joinedRow(int pair) { return pair == 0 ? 2 : pair == 1 ? 4 : uint32_t(kMt32WholeEntry[pair - 2]); }

void copyNote(FrontState &f, const char *text) { std::snprintf(f.load_note, sizeof f.load_note, "%s", text); }

const char *modelName(int32_t model)
{
    switch (model) {
    case kModelCm64: return "CM-64";
    case kModelCm32l: return "CM-32L";
    case kModelMt32: return "MT-32";
    default: return "";
    }
}

constexpr const char *kMissingLine[7] = {
    "CM-32L control ROM (64 KiB) not found",      "CM-32L PCM ROM (1 MiB, or ic9 + ic8 at 512 KiB each) not found",
    "CM-32L reverb ROM (ic19, 32 KiB) not found", "CM-32P program ROM (64 KiB) not found",
    "CM-32P wave ROM ic18 (512 KiB) not found",   "CM-32P wave ROM ic19 (512 KiB) not found",
    "CM-32P wave ROM ic20 (512 KiB) not found",
};

} // namespace

const char *const kNoRomsMessage =
    "No ROMs for CM-64 (CM-32L control, PCM, reverb + CM-32P program, 3 waves), CM-32L (control, PCM) or "
    "MT-32 (control v1.04-1.07, PCM)";

uint32_t cm64_recognise(const RomProfile &profile, const uint8_t *bytes, size_t length)
{
    return recogniseDigest(profile, sha256_digest(bytes, length));
}

Cm64RomSet *cm64_romset_new(const FrontState &f)
{
    auto *set = new Cm64RomSet();
    set->profile = cm64_rom_profile(f);
    return set;
}

uint32_t cm64_row_of_name(const char *name)
{
    for (uint32_t e = 0; e < uint32_t(kRomTableSize); ++e)
        if (modules::has_documented_name(name, kRomFileName[e]))
            return e;
    return kRomTableSize;
}

namespace {

// "N bytes; it must have M" for a file of the row's name; empty when the size is the row's.
std::string sizeProblem(uint32_t row, uint64_t size)
{
    return modules::size_problem(size, kRomFileSize[row]);
}

} // namespace

std::string cm64_named_file_problem(uint32_t row, const Bytes &file)
{
    if (row >= uint32_t(kRomTableSize))
        return {};
    if (std::string size = sizeProblem(row, file.size()); !size.empty())
        return size;
    if (std::string blank = modules::nearly_blank_problem(file.data(), file.size()); !blank.empty())
        return blank;
    return contentProblem(row, file);
}

uint32_t cm64_romset_add(const FrontState &f, Cm64RomSet *set, const char *name, Bytes &file, std::string &verdict)
{
    auto refuse = [&](uint32_t row, const std::string &problem) {
        verdict = refusedVerdict(row, problem);
        set->rom_files.push_back(name ? name : "");
        set->refused.push_back(refusal(row, name ? name : "", problem));
        set->refused_slots |= 1u << set->profile.entries[row].slot;
        return 0u;
    };
    if (!set || file.empty() || file.size() > kMaxRomFile) {
        // Under a documented name, refused as that file with the size it must have.
        const uint32_t row = cm64_row_of_name(name);
        if (set && row < uint32_t(kRomTableSize))
            return refuse(row, cm64_named_file_problem(row, file));
        verdict = file.empty() ? "not used: empty"
                               : "not used: larger than " + modules::grouped_digits(kMaxRomFile) + " bytes";
        return 0;
    }
    const RomProfile &table = cm64_rom_profile(f);
    Piece pieces[2];
    int count = findPieces(table, file.data(), file.size(), pieces);
    const bool byName = count == 0;
    if (byName) {
        const NamedFile named = judgeByName(table, name, file);
        if (named.row == uint32_t(kRomTableSize)) {
            verdict = cm64_is_card(f, name, file) ? "PCM card the settings can choose" + cardWay(f, file)
                                                  : "not used: unknown digest and not a CM-64 family ROM file name";
            return 0;
        }
        if (!named.problem.empty())
            return refuse(named.row, named.problem);
        pieces[count++] = {named.row, 0, file.size()};
    }
    const Digest digest = byName ? sha256_digest(file.data(), file.size()) : Digest{};
    uint32_t bits = 0;
    std::string what;
    const Files files{name ? name : ""};
    for (int i = count - 1; i >= 0; --i) {
        bool stored = false;
        bits |= filePiece(*set, pieces[i], file, byName, files, stored);
        if (stored && byName) {
            set->profile.entries[pieces[i].entry].digest = digest;
            set->completed = true;
        }
        std::string one =
            std::string(kRomLabel[pieces[i].entry]) + (byName ? " (by name, not verified)" : " (by digest)");
        if (stored || byName)
            set->taken.push_back({files[0], pieces[i].entry, one});
        set->rom_files.push_back(files[0]);
        if (!stored)
            one += "; not used: another file is taken for it";
        what = what.empty() ? one : one + " and " + what;
    }
    verdict = what;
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

uint32_t cm64_romset_file(Cm64RomSet &set, Bytes &file)
{
    Piece pieces[2];
    int count = findPieces(set.profile, file.data(), file.size(), pieces);
    uint32_t bits = 0;
    for (int i = count - 1; i >= 0; --i) {
        bool stored = false;
        bits |= filePiece(set, pieces[i], file, false, Files(), stored);
    }
    return bits;
}

std::string cm64_files_text(const Files &files)
{
    std::string text;
    for (const std::string &f : files)
        text += (text.empty() ? "\"" : " + \"") + f + "\"";
    return text;
}

void cm64_romset_unread(Cm64RomSet &set, modules::FileLine &line)
{
    const uint32_t row = cm64_row_of_name(line.name.c_str());
    if (row == uint32_t(kRomTableSize))
        return;
    const std::string problem = modules::unread_problem(line, sizeProblem(row, line.size));
    line.verdict = refusedVerdict(row, problem);
    set.rom_files.push_back(line.name);
    set.refused.push_back(refusal(row, line.name, problem));
    set.refused_slots |= 1u << set.profile.entries[row].slot;
}

Cm64RomImages cm64_romset_join(Cm64RomSet &set)
{
    uint32_t found = 0;
    for (int s = 0; s < kSlotCount; ++s)
        found |= set.slot[s].empty() ? 0u : 1u << s;
    for (int p = 0; p < 7; ++p)
        for (int h = 0; h < 2; ++h)
            found |= set.half[p][h].empty() ? 0u : 1u << (16 + 2 * p + h);
    for (int p = 0; p < 7; ++p) {
        Bytes &h0 = set.half[p][0];
        Bytes &h1 = set.half[p][1];
        if (h0.empty() || h1.empty())
            continue;
        if (p == 1 && !set.slot[kSlotCm32lPcm].empty())
            continue;
        Bytes joined;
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
        // A pair with a half taken by name makes an image the table cannot know either: it
        // completes the row it is filed as.
        const bool byName = set.half_by_name[p][0] || set.half_by_name[p][1];
        Files files = set.half_files[p][0];
        files.insert(files.end(), set.half_files[p][1].begin(), set.half_files[p][1].end());
        Piece pieces[2];
        const uint32_t row = joinedRow(p);
        if (byName && p >= 2) {
            const std::string problem = contentProblem(row, joined);
            if (!problem.empty()) {
                set.refused.push_back(std::string(kRomLabel[row]) + " " + cm64_files_text(files) +
                                      " refused: " + problem);
                set.refused_slots |= 1u << kSlotMt32Control;
                for (const std::string &file : files)
                    set.refused_late.emplace_back(file, refusedVerdict(row, problem));
                continue;
            }
        }
        // Only the whole joined image counts: the halves it was joined from are known too.
        if (byName && !rom_digest_known(set.profile.entries[row].digest)) {
            const Digest digest = sha256_digest(joined.data(), joined.size());
            if (recogniseDigest(set.profile, digest) == uint32_t(kRomTableSize)) {
                set.profile.entries[row].digest = digest;
                set.completed = true;
            }
        }
        int count = findPieces(set.profile, joined.data(), joined.size(), pieces);
        for (int i = count - 1; i >= 0; --i) {
            bool stored = false;
            filePiece(set, pieces[i], joined, byName, files, stored);
        }
    }
    // Halves that found no other half wait for it (those of a refused pair are refused), but
    // for ic9 in an MT-32 folder (MT-32 pieces found or refused): it is the MT-32's PCM ROM.
    const uint32_t mt32Slots = 1u << kSlotMt32Control | 1u << kSlotMt32Reverb;
    const bool mt32 = (found & (mt32Slots | 0x3FF00000u)) || (set.refused_slots & mt32Slots);
    for (int p = 0; p < 7; ++p)
        for (int h = 0; h < 2; ++h)
            if (!set.half[p][h].empty() && set.half[p][1 - h].empty() && !(p == 1 && h == 0 && mt32))
                for (const std::string &file : set.half_files[p][h])
                    set.waiting.emplace_back(file, halfRow(p, 1 - h));
    if (!set.slot[kSlotMt32Control].empty() && set.slot[kSlotMt32Pcm].empty()) {
        if (!set.half[1][0].empty()) {
            set.slot[kSlotMt32Pcm] = set.half[1][0];
            set.slot_by_name[kSlotMt32Pcm] = set.half_by_name[1][0];
            set.slot_files[kSlotMt32Pcm] = set.half_files[1][0];
        } else if (set.slot[kSlotCm32lPcm].size() == kMaxRomFile) {
            set.slot[kSlotMt32Pcm].assign(set.slot[kSlotCm32lPcm].begin(),
                                          set.slot[kSlotCm32lPcm].begin() + std::ptrdiff_t(kHalfRom));
            set.slot_by_name[kSlotMt32Pcm] = set.slot_by_name[kSlotCm32lPcm];
            set.slot_files[kSlotMt32Pcm] = set.slot_files[kSlotCm32lPcm];
        }
    }
    Cm64RomImages images;
    images.found = found;
    for (int s = 0; s < kSlotCount; ++s) {
        images.slot[s] = std::move(set.slot[s]);
        images.by_name[s] = set.slot_by_name[s];
        images.files[s] = std::move(set.slot_files[s]);
        set.slot[s] = Bytes();
        set.slot_entry[s] = 0;
        set.slot_by_name[s] = false;
        set.slot_files[s].clear();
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

void cm64_romset_move_slots(Cm64RomSet &to, Cm64RomSet &from)
{
    for (int s = 0; s < kSlotCount; ++s) {
        to.slot[s] = std::move(from.slot[s]);
        from.slot[s] = Bytes();
        to.slot_entry[s] = from.slot_entry[s];
        from.slot_entry[s] = 0;
        to.spare[s] = std::move(from.spare[s]);
        from.spare[s].clear();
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
        set.slot_files[s].clear();
        set.spare[s].clear();
    }
}

void cm64_romset_free_pairs(Cm64RomSet &set)
{
    for (int p = 6; p >= 0; --p) {
        set.half[p][1] = Bytes();
        set.half[p][0] = Bytes();
        set.half_files[p][1].clear();
        set.half_files[p][0].clear();
    }
}

void cm64_begin_scan(FrontState &f) { f.scan_bits.store(0); }

void cm64_end_scan(FrontState &f) { f.availability.store(f.scan_bits.load()); }

uint32_t cm64_availability(const FrontState &f) { return f.availability.load(); }

bool cm64_scan_rom(FrontState &f, const char *name, const Bytes &file)
{
    if (file.empty() || file.size() > kMaxRomFile)
        return false;
    const RomProfile &profile = cm64_rom_profile(f);
    Piece pieces[2];
    int count = findPieces(profile, file.data(), file.size(), pieces);
    if (count == 0) {
        const NamedFile named = judgeByName(profile, name, file);
        if (named.row == uint32_t(kRomTableSize) || !named.problem.empty())
            return false;
        pieces[count++] = {named.row, 0, file.size()};
    }
    uint32_t bits = 0;
    for (int i = 0; i < count; ++i)
        bits |= pieceBit(profile.entries[pieces[i].entry]);
    f.scan_bits.fetch_or(bits);
    return true;
}

bool cm64_is_card(const FrontState &f, const char *name, const Bytes &file)
{
    if (file.empty())
        return false;
    const RomProfile &profile = cm64_rom_profile(f);
    const RomTableEntry *t = profile.entries;
    if (recogniseDigest(profile, sha256_digest(file.data(), file.size())) < uint32_t(kRomTableSize))
        return false;
    if (cm64_row_of_name(name) < uint32_t(kRomTableSize))
        return false; // a file with a documented name is that file, or refused as it
    if (file.size() == kMaxRomFile) {
        uint32_t e0 = recogniseDigest(profile, sha256_digest(file.data(), kHalfRom));
        uint32_t e1 = recogniseDigest(profile, sha256_digest(file.data() + kHalfRom, kHalfRom));
        if (e0 < uint32_t(kRomTableSize) && t[e0].pair == 1 && t[e0].half == 0)
            return false;
        if (e1 < uint32_t(kRomTableSize) && t[e1].pair == 1 && t[e1].half == 1)
            return false;
    }
    // Every card the reader takes is at most one chip's size; one the digest list does not know
    // is taken by that size.
    return file.size() <= kCm32pChipSize;
}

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

namespace {

// An availability word with the slots its halves make: pair 0 makes half 0 of pair 1 (the
// MT-32's PCM), pair 1 the CM-32L PCM ROM, pairs 2-6 the MT-32 control ROM; either PCM image
// serves the MT-32.
uint32_t withJoinedPairs(uint32_t w)
{
    auto both = [&w](int pair) {
        uint32_t b = 3u << (16 + 2 * pair);
        return (w & b) == b;
    };
    if (both(0))
        w |= 1u << 18;
    if (both(1))
        w |= 1u << kSlotCm32lPcm;
    for (int p = 2; p <= 6; ++p)
        if (both(p))
            w |= 1u << kSlotMt32Control;
    if (w & ((1u << kSlotCm32lPcm) | (1u << 18)))
        w |= 1u << kSlotMt32Pcm;
    return w;
}

} // namespace

int32_t cm64_available_model(const FrontState &f)
{
    const uint32_t w = withJoinedPairs(f.availability.load());
    if ((w & 0x7F) == 0x7F)
        return kModelCm64;
    if ((w & 3) == 3)
        return kModelCm32l;
    if ((w & 0x180) == 0x180)
        return kModelMt32;
    return kModelNone;
}

const char *cm64_model_name(const FrontState &f)
{
    int32_t loaded = f.model.load();
    if (loaded != 0)
        return modelName(loaded);
    int32_t available = cm64_available_model(f);
    return available == kModelNone ? "CM-64" : modelName(available);
}

bool cm64_is_cm64(const FrontState &f)
{
    int32_t loaded = f.model.load();
    if (loaded != 0)
        return loaded == kModelCm64;
    int32_t available = cm64_available_model(f);
    return available == kModelCm64 || available == kModelNone;
}

bool cm64_needs_reload(const FrontState &f)
{
    int32_t loaded = f.model.load();
    int32_t available = cm64_available_model(f);
    return loaded != 0 && available != kModelNone && loaded != available && f.folder_model.load() != available;
}

const char *cm64_load_note(const FrontState &f) { return f.load_note; }

void cm64_clear_load_note(FrontState &f) { f.load_note[0] = 0; }

int32_t cm64_model_number(const FrontState &f) { return f.model.load(); }

void cm64_set_model_number(FrontState &f, int32_t model) { f.model.store(model); }

const RomProfile &cm64_rom_profile(const FrontState &f) { return *f.rom_profile.load(); }

void cm64_use_rom_profile(FrontState &f, const RomProfile *profile)
{
    f.rom_profile.store(profile ? profile : &kBuiltInRomProfile);
    f.has_checked = false;
}

const RomProfile &cm64_checked_profile(const FrontState &f) { return f.has_checked ? f.checked : cm64_rom_profile(f); }

void cm64_set_checked_profile(FrontState &f, const RomProfile *completed)
{
    f.has_checked = completed != nullptr;
    if (completed)
        f.checked = *completed;
}

const Cm32pCardProfile &cm32p_card_profile(const FrontState &f) { return *f.card_profile.load(); }

void cm32p_use_card_profile(FrontState &f, const Cm32pCardProfile *profile)
{
    f.card_profile.store(profile ? profile : &kBuiltInCardProfile);
    f.has_loaded_card = false;
}

const Cm32pCardProfile &cm32p_loaded_card_profile(const FrontState &f)
{
    return f.has_loaded_card ? f.loaded_card : cm32p_card_profile(f);
}

void cm32p_take_card_by_size(FrontState &f, const Digest *digest)
{
    f.has_loaded_card = digest != nullptr;
    if (digest) {
        f.loaded_card = cm32p_card_profile(f);
        f.loaded_card.bySize = *digest;
    }
}

const char *cm64_mt32_label(const FrontState &f, const Bytes &control)
{
    const RomProfile &profile = cm64_checked_profile(f);
    Digest d = sha256_digest(control.data(), control.size());
    for (int v = 0; v < kMt32VersionCount; ++v) {
        const Digest &known = profile.entries[kMt32WholeEntry[v]].digest;
        if (rom_digest_known(known) && known == d)
            return kMt32VersionLabel[v];
    }
    return "?";
}

namespace {

// Why no model can be built: the no-ROMs message when none of the family's images was found,
// else what the model the images point to lacks (an MT-32 when MT-32 images came without a
// CM-32L control ROM, else a CM-32L).
std::string noModelMessage(const Cm64RomImages &images)
{
    const uint32_t w = images.found;
    if (w == 0)
        return kNoRomsMessage;
    std::string text;
    auto add = [&text](const char *line) { text += text.empty() ? line : std::string("; ") + line; };
    const uint32_t mt32Pieces = (1u << kSlotMt32Control) | (1u << kSlotMt32Reverb) | 0x3FF00000u;
    if ((w & mt32Pieces) && images.slot[kSlotCm32lControl].empty()) {
        if (images.slot[kSlotMt32Control].empty())
            add("MT-32 control ROM (64 KiB) not found");
        if (!(withJoinedPairs(w) >> kSlotMt32Pcm & 1))
            add("MT-32 PCM ROM (512 KiB, ic9 of the CM-32L PCM ROM) not found");
    } else {
        for (int s = kSlotCm32lControl; s <= kSlotCm32lPcm; ++s)
            if (images.slot[s].empty())
                add(kMissingLine[s]);
    }
    return text.empty() ? std::string(kNoRomsMessage) : text;
}

} // namespace

bool cm64_choose_model(FrontState &f, const Cm64RomImages &images, int32_t &model, std::string &message)
{
    cm64_clear_load_note(f);
    model = cm64_model_from_images(images);
    bool anyCm32p = false;
    for (int s = 3; s <= 6; ++s)
        anyCm32p = anyCm32p || !images.slot[s].empty();
    if (model == kModelCm64 || !anyCm32p) {
        if (model == kModelNone) {
            message = noModelMessage(images);
            return false;
        }
        if (model == kModelMt32) {
            const char *reverb = !images.slot[kSlotMt32Reverb].empty()    ? "MT-32 ROM"
                                 : !images.slot[kSlotCm32lReverb].empty() ? "CM-32L ROM"
                                                                          : "none";
            std::snprintf(f.load_note, sizeof f.load_note, "MT-32 control %s, reverb %s",
                          cm64_mt32_label(f, images.slot[kSlotMt32Control]), reverb);
        } else if (model == kModelCm32l && !images.slot[kSlotMt32Control].empty()) {
            copyNote(f, "CM-32L and MT-32 ROMs both found: CM-32L used");
        }
        return true;
    }
    std::string missing = cm64_missing_list(images);
    size_t cut = missing.find('\n');
    if (cut != std::string::npos)
        missing.resize(cut);
    std::snprintf(f.load_note, sizeof f.load_note, "CM-32P ROMs found but not a CM-64: %s", missing.c_str());
    if (model == kModelNone) {
        message = noModelMessage(images);
        return false;
    }
    return true;
}

} // namespace cm64

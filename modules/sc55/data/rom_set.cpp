/*
 * Sorts offered files into the five ROM slots and converts wave ROM dumps between their wired bit
 * order and plain order. identify_rom first settles whether the file name claims a slot, since
 * that decides which checks and which verdicts apply, then hashes the bytes and moves them into
 * the rom_set. The wave functions share one address walk and one pair of byte tables, so both
 * directions follow the same two bit maps. verify_rom_pair stands apart from the slots and
 * compares two images with the active profile.
 */
#include "modules/sc55/data/rom_set.h"

#include "modules/common/blank_dump.h"
#include "modules/common/file_verdict.h"
#include "modules/common/documented_name.h"
#include "modules/common/grouped_digits.h"
#include "modules/common/sha256.h"
#include "modules/sc55/data/recognition.h"

namespace sc55 {

namespace {

// Source address bit of output address bit k, source data bit of output data bit j.
constexpr int kAddressMap[20] = {2, 0, 3, 4, 1, 9, 13, 10, 18, 17, 6, 15, 11, 16, 8, 5, 12, 7, 14, 19};
// Both maps are permutations, with each bit number appearing once. That makes the wiring
// reversible and lets dataTables fill all 256 entries of both tables.
constexpr int kDataMap[8] = {2, 0, 4, 5, 7, 6, 3, 1};
constexpr size_t kBlock = 1u << 20;

// Builds each entry from an earlier one: n & (n - 1) clears the lowest set bit of n, and that
// bit's mapped position is added. For n = 6, a[4] is 8 (bit 2 goes to 3) and bit 1 goes to 0, so
// a[6] = 9.
std::vector<uint32_t> addressTable()
{
    std::vector<uint32_t> a(kBlock);
    a[0] = 0;
    for (uint32_t n = 1; n < kBlock; ++n)
        a[n] = a[n & (n - 1)] | (1u << kAddressMap[__builtin_ctz(n)]);
    return a;
}

// Gathers bit j of the plain byte from bit kDataMap[j] of the dump byte. Dump byte 0x01 has only
// bit 0, which feeds output bit 1, so backward[1] = 2 and forward[2] = 1.
void dataTables(uint8_t forward[256], uint8_t backward[256])
{
    for (int x = 0; x < 256; ++x) {
        uint8_t d = 0;
        for (int j = 0; j < 8; ++j)
            if (x & (1 << kDataMap[j]))
                d |= uint8_t(1 << j);
        backward[x] = d;    // descrambled byte of a dump byte
        forward[d] = uint8_t(x);
    }
}

// These three arrays are indexed by rom_slot, so their order must follow that enum.
constexpr const char *kSlotLabel[5] = {"program ROM", "control ROM", "wave ROM 1", "wave ROM 2", "wave ROM 3"};
constexpr const char *kJudgedAs[5] = {"the program ROM", "the control ROM", "wave ROM 1", "wave ROM 2", "wave ROM 3"};
constexpr size_t kSizes[5] = {PROGRAM_ROM_SIZE, CONTROL_ROM_SIZE, WAVE_ROM_SIZE, WAVE_ROM_SIZE, WAVE_ROM_SIZE};

// Fills a slot without looking at what it held, so a later digest match replaces an earlier file.
// The caller's buffer is left empty, and nothing may read the bytes through it afterwards.
void take(rom_set &set, int slot, bool by_name, const char *name, std::vector<uint8_t> &bytes, std::string &verdict)
{
    set.roms[slot] = std::move(bytes);
    bytes = std::vector<uint8_t>();
    set.by_name[slot] = by_name;
    set.names[slot] = name ? name : "";
    verdict = std::string(kSlotLabel[slot]) + (by_name ? " (by name, not verified)" : " (by digest)");
}

} // namespace

int documented_slot(const char *name)
{
    for (int k = 0; k < 5; ++k)
        if (modules::has_documented_name(name, ROM_FILE_NAMES[k]))
            return k;
    return -1;
}

std::string named_file_problem(int slot, const uint8_t *bytes, size_t size)
{
    return modules::named_dump_problem(bytes, size, kSizes[slot]);
}

std::string refused_verdict(int slot, const std::string &problem)
{
    return modules::refused_verdict(kJudgedAs[slot], problem);
}

bool identify_rom(const recognition_state &r, rom_set &set, const char *name, std::vector<uint8_t> &bytes,
                  std::string &verdict)
{
    const int named = documented_slot(name);
    // The verdict is written before the problem text is moved into the refusal record; the other
    // order would report an emptied string.
    auto refuse = [&](std::string problem) {
        verdict = refused_verdict(named, problem);
        set.refused.push_back({named, name, std::move(problem)});
        return false;
    };
    if (named >= 0) {
        // Its size and bytes first: nothing else is hashed.
        if (std::string problem = named_file_problem(named, bytes.data(), bytes.size()); !problem.empty())
            return refuse(std::move(problem));
    } else if (bytes.empty() || bytes.size() > WAVE_ROM_SIZE) {
        verdict = bytes.empty() ? "not used: empty" : "not used: larger than 1,048,576 bytes";
        return false;
    }
    uint8_t digest[32];
    // The size checks above bound both kinds of file, so the narrowing to 32 bits loses nothing.
    modules::sha256_of(bytes.data(), uint32_t(bytes.size()), digest);
    const recognition_profile &table = recognition_table(r);
    if (named >= 0) {
        if (profile_matches(table.roms[named], digest)) {
            take(set, named, false, name, bytes, verdict);
            return true;
        }
        // The file has already failed its own slot here, so the loop only finds out whether it is
        // another slot's dump, to give a more useful reason. It is refused either way and never
        // moved to that other slot.
        if (table.roms[named].known) {
            for (int k = 0; k < 5; ++k)
                if (profile_matches(table.roms[k], digest))
                    return refuse(std::string("its SHA-256 is the ") + kSlotLabel[k] + "'s");
            return refuse(std::string("its SHA-256 is not the known ") + kSlotLabel[named] + "'s");
        }
        // Without a known digest the first file offered under the name keeps the slot. A later one
        // is turned away but not recorded as refused.
        if (!set.roms[named].empty()) {
            verdict = std::string("not used: another file is the ") + kSlotLabel[named];
            return false;
        }
        take(set, named, true, name, bytes, verdict);
        return true;
    }
    for (int k = 0; k < 5; ++k) {
        if (profile_matches(table.roms[k], digest)) {
            take(set, k, false, name, bytes, verdict);
            return true;
        }
    }
    verdict = "not used: unknown digest and not an SC-55 ROM file name";
    return false;
}

// Calls step(plain, scrambled) for every byte of a wave ROM of `size` bytes.
template <class Step> static void walkWaveAddresses(size_t size, Step step)
{
    // The address map covers 20 bits, so each 1 MB block is permuted on its own. In a block cut
    // short by `size` the scrambled address can lie past the end: with size 4, plain address 1
    // maps to 4. Each step must therefore check its second argument.
    std::vector<uint32_t> a = addressTable();
    for (size_t b = 0; b < size; b += kBlock) {
        size_t n = size - b < kBlock ? size - b : kBlock;
        for (size_t j = 0; j < n; ++j)
            step(b + j, b + a[j]);
    }
}

std::vector<uint8_t> descramble_wave_rom(const uint8_t *bytes, size_t size)
{
    uint8_t forward[256], backward[256];
    dataTables(forward, backward);
    std::vector<uint8_t> out(size, 0);
    // A source address past the end of the dump reads as 0.
    walkWaveAddresses(size, [&](size_t plain, size_t s) { out[plain] = s < size ? backward[bytes[s]] : 0; });
    return out;
}

std::vector<uint8_t> scramble_wave_rom(const uint8_t *bytes, size_t size)
{
    uint8_t forward[256], backward[256];
    dataTables(forward, backward);
    std::vector<uint8_t> out(size, 0);
    walkWaveAddresses(size, [&](size_t plain, size_t s) {
        if (s < size)
            out[s] = forward[bytes[plain]];
    });
    return out;
}

bool verify_rom_pair(const recognition_state &r, const std::vector<uint8_t> &program, const std::vector<uint8_t> &control)
{
    // The exact sizes are checked first, so images of another length are rejected without hashing.
    if (program.size() != PROGRAM_ROM_SIZE || control.size() != CONTROL_ROM_SIZE)
        return false;
    const recognition_profile &p = active_profile(r);
    uint8_t digest[32];
    modules::sha256_of(program.data(), uint32_t(program.size()), digest);
    if (!profile_matches(p.roms[PROGRAM_ROM], digest))
        return false;
    modules::sha256_of(control.data(), uint32_t(control.size()), digest);
    return profile_matches(p.roms[CONTROL_ROM], digest);
}

} // namespace sc55

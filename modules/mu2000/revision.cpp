/*
 * Fingerprints a flash image and extracts its effect type names and codes. revision_flag compares
 * a hash and one 16-bit word with a profile, whereas recognise_flash probes the tables themselves
 * and builds the catalogue through fillList. Neither check depends on the other.
 */
#include "modules/mu2000/revision.h"

#include <cstdio>
#include <cstring>

#include "modules/mu2000/revision_builtin.h"

namespace zez2000 {

namespace {

// The slot runs on across calls, giving each list its own stretch of names. Trailing spaces and
// zeros are cut from the 10-byte names.
void fillList(effect_type_catalogue &c, const flash_view &flash, int &slot, effect_type_entry *list, int count,
              uint32_t names, uint32_t codes)
{
    for (int i = 0; i < count; ++i, ++slot) {
        char *name = c.names[slot];
        int end = 0;
        for (int k = 0; k < 10; ++k) {
            uint8_t b = flash.u8(names + 10u * i + k);
            name[k] = char(b);
            if (b != 0x20 && b != 0x00)
                end = k + 1;
        }
        for (int k = end; k < 11; ++k)
            name[k] = 0;
        list[i] = {name, flash.u8(codes + 2u * i), flash.u8(codes + 2u * i + 1)};
    }
}

} // namespace

const revision_profile &builtin_revision_profile() { return kBuiltinRevision; }

// FNV-1a over three 8-byte windows; changing their order changes the hash.
uint32_t revision_hash(const flash_view &flash)
{
    static constexpr uint32_t kOffsets[3] = {0x200EE2, 0x299DC0, 0x29BDEC};
    uint32_t h = 0x811C9DC5u;
    for (uint32_t base : kOffsets)
        for (uint32_t k = 0; k < 8; ++k) {
            h ^= flash.u8(base + k);
            h *= 16777619u;
        }
    return h;
}

uint8_t revision_flag(const flash_view &flash, const revision_profile &profile)
{
    // The size test comes first, so the fixed offsets are read only from a full-size image.
    if (!profile.known || flash.size != kFlashSize)
        return 0;
    return revision_hash(flash) == profile.hash && flash.u16(0x1BBF70) == profile.word;
}

std::string revision_text(const flash_view &flash)
{
    char text[48];
    std::snprintf(text, sizeof text, "hash %08X, word %04X", unsigned(revision_hash(flash)),
                  unsigned(flash.u16(0x1BBF70)));
    return text;
}

bool recognise_flash(const flash_view &flash, std::unique_ptr<effect_type_catalogue> &catalogue)
{
    if (catalogue)
        return true;
    // The limit is the end of the last name table: 0x2AECFF + 118 * 10 = 2814363.
    if (flash.size < 2814363)
        return false;
    // All three lists must begin with the same 10-byte name.
    const uint8_t *first = flash.data + 0x2AEB6F;
    if (std::memcmp(first, flash.data + 0x2AEC2D, 10) != 0 || std::memcmp(first, flash.data + 0x2AECFF, 10) != 0)
        return false;
    if (flash.u8(0x2AEA33) != 0 || flash.u8(0x2AEA34) != 0 || flash.u8(0x2AEB6D) != 0x40)
        return false;
    auto c = std::make_unique<effect_type_catalogue>();
    int slot = 0;
    fillList(*c, flash, slot, c->reverb, 19, 0x2AEB6F, 0x2AEA33);
    fillList(*c, flash, slot, c->chorus, 21, 0x2AEC2D, 0x2AEA59);
    fillList(*c, flash, slot, c->variation, 118, 0x2AECFF, 0x2AEA83);
    // Handed over only once filled, so a rejected image leaves the pointer empty.
    catalogue = std::move(c);
    return true;
}

} // namespace zez2000

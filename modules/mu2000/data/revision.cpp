/*
 * Answers two separate questions about a program flash image: whether its hash and revision word
 * match a profile, and which effect types its name and code tables list. recognise_flash runs
 * catalogue_fault first and fills the catalogue only when that reports nothing; it does not
 * consult the profile. The finished entries point into the catalogue's own name rows.
 */
#include "modules/mu2000/data/revision.h"

#include <cstdio>
#include <cstring>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/data/revision_builtin.h"

namespace zez2000 {

namespace {

// The calls share slot, so each list continues in c.names where the previous one stopped. An entry
// borrows its row, so a member-wise copy of the catalogue would still point at the original's
// names.
void fill_list(effect_type_catalogue &c, const flash_view &flash, int &slot, effect_type_entry *list, int count,
               uint32_t names, uint32_t codes)
{
    for (int i = 0; i < count; ++i, ++slot) {
        char *name = c.names[slot];
        int end = 0;
        for (int k = 0; k < 10; ++k) {
            uint8_t b = flash.u8(names + 10u * i + k);
            name[k] = char(b);
            // end is one past the last byte that is neither space nor zero: trailing padding is
            // dropped, inner spaces stay.
            if (b != 0x20 && b != 0x00)
                end = k + 1;
        }
        // Clears through index 10, so a name of ten full characters still ends in a zero.
        for (int k = end; k < 11; ++k)
            name[k] = 0;
        list[i] = {name, flash.u8(codes + 2u * i), flash.u8(codes + 2u * i + 1)};
    }
}

} // namespace

const revision_profile &builtin_revision_profile() { return kBuiltinRevision; }

uint32_t revision_hash(const flash_view &flash)
{
    static constexpr uint32_t kOffsets[3] = {flash_map::kVoiceRecords + 2, flash_map::kXgKitNames127,
                                              flash_map::kXgKitNames126};
    uint32_t h = 0x811C9DC5u;
    for (uint32_t base : kOffsets)
        for (uint32_t k = 0; k < 8; ++k) {
            // FNV-1a needs the XOR before the multiplication; the product wraps at 32 bits.
            h ^= flash.u8(base + k);
            h *= 16777619u;
        }
    return h;
}

uint8_t revision_flag(const flash_view &flash, const revision_profile &profile)
{
    // The size test comes before the reads at fixed offsets.
    if (!profile.known || flash.size != kFlashSize)
        return 0;
    return revision_hash(flash) == profile.hash && flash.u16(flash_map::kRevisionWord) == profile.word;
}

std::string revision_text(const flash_view &flash)
{
    char text[48];
    std::snprintf(text, sizeof text, "hash %08X, word %04X", unsigned(revision_hash(flash)),
                  unsigned(flash.u16(flash_map::kRevisionWord)));
    return text;
}

std::string catalogue_fault(const flash_view &flash)
{
    namespace M = flash_map;
    char text[96];
    // Must come first, as the comparisons below read through flash.data directly.
    if (flash.size < size_t(M::kVariationTypeNames + 10 * 118)) // the end of the variation names
        return "shorter than its effect type catalogue";
    const uint8_t *first = flash.data + M::kReverbTypeNames;
    if (std::memcmp(first, flash.data + M::kChorusTypeNames, 10) != 0 ||
        std::memcmp(first, flash.data + M::kVariationTypeNames, 10) != 0) {
        std::snprintf(
            text, sizeof text, "the first reverb, chorus and variation type names (%06llXh, %06llXh, %06llXh) differ",
            (long long)M::kReverbTypeNames, (long long)M::kChorusTypeNames, (long long)M::kVariationTypeNames);
        return text;
    }
    if (flash.u8(M::kReverbTypeCodes) != 0 || flash.u8(M::kReverbTypeCodes + 1) != 0) {
        std::snprintf(text, sizeof text, "the first reverb type code (%06llXh) is not 00 00",
                      (long long)M::kReverbTypeCodes);
        return text;
    }
    if (flash.u8(M::kCatalogueMarker) != 0x40) {
        std::snprintf(text, sizeof text, "byte %06llXh is not 40h", (long long)M::kCatalogueMarker);
        return text;
    }
    return {};
}

bool recognise_flash(const flash_view &flash, std::unique_ptr<effect_type_catalogue> &catalogue)
{
    if (catalogue)
        return true;
    if (!catalogue_fault(flash).empty())
        return false;
    auto c = std::make_unique<effect_type_catalogue>();
    // Rows 0-18 go to reverb, 19-39 to chorus and 40-157 to variation, filling all 158.
    int slot = 0;
    fill_list(*c, flash, slot, c->reverb, 19, flash_map::kReverbTypeNames, flash_map::kReverbTypeCodes);
    fill_list(*c, flash, slot, c->chorus, 21, flash_map::kChorusTypeNames, flash_map::kChorusTypeCodes);
    fill_list(*c, flash, slot, c->variation, 118, flash_map::kVariationTypeNames,
              flash_map::kVariationTypeCodes);
    // Only ownership moves; the object keeps its address, so the name pointers stay valid.
    catalogue = std::move(c);
    return true;
}

} // namespace zez2000

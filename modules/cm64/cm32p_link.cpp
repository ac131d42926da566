// The CM-32P section as a silent stand-in: it accepts the images it would be built from, keeps
// its time and drops its MIDI, until the section's own model is part of the build.
#include "modules/cm64/cm32p_link.h"

#include <algorithm>
#include <string>

namespace cm64 {

struct Cm32pSection {
    uint64_t time = 0;
    uint32_t messages = 0;
};

bool cm64_card_recognised(const Bytes &) { return false; }

void Cm32pSectionDeleter::operator()(Cm32pSection *section) const { delete section; }

Cm32pSectionPtr cm32p_section_build(const Cm64RomImages &images, const uint8_t *, size_t)
{
    if (images.slot[kSlotCm32pProgram].size() != 65536)
        return nullptr;
    for (int s = kSlotCm32pIc18; s <= kSlotCm32pIc20; ++s)
        if (images.slot[s].size() != 524288)
            return nullptr;
    return Cm32pSectionPtr(new Cm32pSection());
}

void cm32p_section_reset(Cm32pSection &section) { section = Cm32pSection(); }

void cm32p_section_set_voice_count(Cm32pSection &, int32_t) {}

void cm32p_section_deliver(Cm32pSection &section, const uint8_t *, uint32_t length, uint64_t)
{
    if (length)
        ++section.messages;
}

void cm32p_section_block(Cm32pSection &section, float *left, float *right)
{
    std::fill(left, left + 32, 0.0f);
    std::fill(right, right + 32, 0.0f);
    section.time += 32;
}

std::string cm32p_section_stats(const Cm32pSection &section)
{
    return "cm32p_messages=" + std::to_string(section.messages);
}

} // namespace cm64

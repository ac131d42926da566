// What the CM-64 front asks of the CM-32P section: the card test, and the section holder that
// a CM-64 instance builds, resets, feeds with MIDI and runs one 32-sample block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "modules/cm64/rom_images.h"

namespace cm64 {

// True when the CM-32P card reader recognises the file as a PCM card.
bool cm64_card_recognised(const Bytes &file);

struct Cm32pSection;
struct Cm32pSectionDeleter {
    void operator()(Cm32pSection *section) const;
};
using Cm32pSectionPtr = std::unique_ptr<Cm32pSection, Cm32pSectionDeleter>;

// The section over ROM slots 3-6 and a card (may be empty); null when the images are unusable.
Cm32pSectionPtr cm32p_section_build(const Cm64RomImages &images, const uint8_t *card, size_t card_length);
// Firmware runtime and section time back to their start.
void cm32p_section_reset(Cm32pSection &section);
// The voice count, set right after the build (the front passes 32).
void cm32p_section_set_voice_count(Cm32pSection &section, int32_t count);
// A message for the timed MIDI ring, 'offset' samples into the coming block.
void cm32p_section_deliver(Cm32pSection &section, const uint8_t *bytes, uint32_t length, uint64_t offset);
// Runs the section to the end of the next block and takes its 32 samples.
void cm32p_section_block(Cm32pSection &section, float *left, float *right);
// The section's own counters as "name=value" pairs (empty when it has none).
std::string cm32p_section_stats(const Cm32pSection &section);

} // namespace cm64

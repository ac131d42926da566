// The native data converter: the verified ROM pair into one SC55MD image (version 15 with an
// SC55SB01 bank). Every failure ends in sc55_fail_with_message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/sc55/data/recognition.h"

namespace sc55 {

// The message of a conversion whose pair is not the expected one.
inline constexpr const char *kPairMessage = "Native sound-data import requires the verified SC-55 v1.21 ROM pair";

// Steps up to the writing of the image, without the final check of its length and digest; the
// pair and the image are checked against the recognition's profile.
std::vector<uint8_t> build_native_image(const recognition_state &r, const std::vector<uint8_t> &program,
                                        const std::vector<uint8_t> &control);
std::vector<uint8_t> convert_rom_set(const recognition_state &r, const std::vector<uint8_t> &program,
                                     const std::vector<uint8_t> &control);

// Table section 5: the 129 key-level bytes of the program ROM, then 16 bank-3 tables.
std::vector<uint8_t> copy_key_level_tables(const uint8_t *program, size_t program_size, const uint8_t *control,
                                           size_t control_size);

// Byte k of the 16-byte descriptor at 'address' comes from its 64 KB bank at
// (address + k) mod 65,536.
void read_descriptor_bytes(const std::vector<uint8_t> &control, uint32_t address, uint8_t out[16]);

} // namespace sc55

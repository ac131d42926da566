// The report line each file of a load ends with: what a file taken is used as once the model is
// built, or why it is not used (a half waiting for its other half, another file used in its
// place, a slot the model does not read).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "modules/cm64/data/romset.h"

namespace cm64 {

// Whether the model reads the slot's image (the MT-32 reads the CM-32L reverb ROM when it has
// none of its own).
bool cm64_model_reads(int32_t model, const Cm64RomImages &images, int slot);

// The lines of the files the set took, by file name. 'model' is the model built (kModelNone:
// the load failed, and only a half waiting for its other half gets a new line); 'leftOut' why
// the CM-32P files are not read when the model is not a CM-64.
std::vector<std::pair<std::string, std::string>> cm64_file_lines(const Cm64RomSet &set, const Cm64RomImages &images,
                                                                 int32_t model, const std::string &leftOut);

// The halves that wait for their other half, for a load message: ""a" waits for its other half,
// cm32l_pcm_ic8 (CM-32L PCM ROM ic8, second half)"; empty when none waits.
std::string cm64_waiting_text(const Cm64RomSet &set);

} // namespace cm64

// The settings window's list of the files in the chosen module's folder, as its last load found
// them: each file's name, size and SHA-256 (in a read-only field, so that they can be selected
// and copied) and what the module took it as, or why it was not used.
#pragma once

#include <cstdint>
#include <string>

#include "host/synth/synth_host.h"

// Draws the list for module kind 1-4 inside the MIDI section; nothing before the kind's first load.
void ui_midi_file_list(int32_t kind);
// How the list shows a file's verdict: taken (green), not used (grey: "not used: REASON") or
// refused (orange: "refused: REASON", a file under a documented name that the module rejects).
enum class FileVerdict { Taken, NotUsed, Refused };
FileVerdict ui_midi_file_verdict(const std::string &verdict);
// The copyable field of one file: "HEX  32768 bytes" (its SHA-256 first), or "32768 bytes, not
// read" without a digest.
std::string ui_midi_file_field(const SynthFileLine &line);

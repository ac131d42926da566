// The SC-55 module's part of the tools: its test kit, recognition profile and counters.
#include <algorithm>
#include <cstring>

#include "modules/sc55/sc55.h"
#include "modules/sc55/testkit/kit.h"
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

bool mkroms(const std::string &dir, const std::vector<std::string> &flags, std::string &message)
{
    return no_flags(flags, message) && sc55::testkit::write_kit(dir, message);
}

void useKitProfile() { sc55::testkit::use_kit_profile(); }

// The SoundFont import's report, and the message of a SoundFont that failed.
std::string soundfont()
{
    uint8_t report[20];
    sc55_import_status(report);
    uint32_t n[4];
    std::memcpy(n, report + 4, sizeof n);
    std::string line = " soundfont_used=" + std::to_string(report[0]) + " imported=" + std::to_string(n[0]) +
                       " left_on_rom=" + std::to_string(n[1]) + " not_fitting=" + std::to_string(n[2]) +
                       " placed=" + std::to_string(n[3]);
    if (const char *error = sc55_soundfont_error())
        line += std::string(" soundfont_error=\"") + error + "\"";
    return line;
}

std::string stats()
{
    sc55_counters c;
    sc55_engine_counters(&c);
    std::string failure = c.failure[0] ? c.failure : "none";
    for (char &ch : failure)
        if (ch == ' ')
            ch = '_';
    return "voices=" + std::to_string(c.voices) + " gs_resets=" + std::to_string(c.gs_resets) +
           " rejected=" + std::to_string(c.rejected) + " ignored=" + std::to_string(c.ignored) +
           " dropped=" + std::to_string(c.dropped_bytes) + " late_note_ons=" + std::to_string(c.late_note_ons) +
           " failure=" + failure + soundfont();
}

std::string panelText(uint64_t ms)
{
    synth::FrontPanel panel{};
    if (!sc55_panel_now(panel, ms))
        return std::string();
    return std::string(panel.text, sizeof panel.text);
}

int command(const std::string &, const std::vector<std::string> &) { return -1; }

uint32_t activeVoices() { return uint32_t(std::max(sc55_voice_count(), 0)); }

} // namespace

const Adapter sc55_adapter{"sc55", 1, &mkroms, &useKitProfile, &stats, &panelText, &command, &activeVoices};

} // namespace probe

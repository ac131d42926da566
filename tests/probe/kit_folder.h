// A module's test kit as a user's folder, loaded through the host's own path: the kits of every
// module and model, the documented file each kit file is by its name, and a load's outcome.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/synth/synth_host.h"
#include "modules/api/facts.h"
#include "modules/common/documented_name.h"
#include "tools/probe-support/probe.h"

namespace probetest {

struct KitCase {
    const char *name;
    const char *module;
    const char *model;              // the CM family's mkroms --model; null for the module's own kit
    std::vector<uint8_t> channels;  // channels the kit sounds on, one per section at least
};

inline void PrintTo(const KitCase &c, std::ostream *os) { *os << c.name; }

inline const std::vector<KitCase> &kit_cases()
{
    static const std::vector<KitCase> kits = {
        {"SC55", "sc55", nullptr, {0, 9}},   {"SC88Pro", "sc88pro", nullptr, {0, 9}}, {"CM64", "cm64", nullptr, {1, 9, 10}},
        {"CM32L", "cm64", "cm32l", {1, 9}}, {"MT32", "cm64", "mt32", {1, 9}},          {"MU2000", "mu2000", nullptr, {0}},
    };
    return kits;
}

inline std::vector<std::string> kit_flags(const KitCase &c)
{
    return c.model ? std::vector<std::string>{"--model", c.model} : std::vector<std::string>{};
}

// The documented file a kit file is by its name (a file told by size alone counts when it has the
// name its dumps carry); null for a card or a file no row names.
inline const modules::DocumentedFile *documented_as(const modules::ModuleFacts &facts, const std::string &name)
{
    for (const modules::DocumentedFile &f : facts.files) {
        if (f.role == modules::FileRole::Card)
            continue;
        const bool named =
            f.rule == modules::NameRule::Any ? name == f.name : modules::names_documented_file(f, name.c_str());
        if (named)
            return &f;
    }
    return nullptr;
}

struct Outcome {
    bool loaded = false;
    std::string text;            // the load's message, or its status
    modules::FileReport report;  // every file's line
    std::vector<int16_t> output; // what the notes rendered (a loaded module only)

    // The report line of a file; empty when the report has none.
    std::string verdict(const std::string &name) const
    {
        for (const modules::FileLine &line : report)
            if (line.name == name)
                return line.verdict;
        return std::string();
    }
};

// The folder through the host's own load, as the program reads it; when it loads, a note on each
// of 'channels' is played for 'ms' milliseconds.
inline Outcome load_folder(const probe::Adapter &adapter, const std::string &folder,
                           const std::vector<uint8_t> &channels = {}, int ms = 0)
{
    Outcome out;
    probe::Player player(adapter);
    if (adapter.use_own_profile && player.module())
        adapter.use_own_profile(*player.module());
    probe::LoadOptions options;
    options.folder = folder;
    out.loaded = player.load(options, out.text);
    out.report = synth_file_report(int32_t(adapter.kind));
    if (out.loaded && ms > 0) {
        std::vector<probe::Event> events;
        for (uint8_t ch : channels)
            events.push_back({0, {uint8_t(0x90 | ch), uint8_t(ch == 9 ? 36 : 69), 100}});
        player.play(events, 0, uint64_t(ms) * 48, &out.output);
    }
    return out;
}

} // namespace probetest

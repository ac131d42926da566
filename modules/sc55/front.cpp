// The module front: module state, guarded builds, the load and start entries and the queries.
#include <bit>
#include <cstring>
#include <exception>
#include <new>

#include "modules/sc55/data/converter.h"
#include "modules/sc55/data/recognition.h"
#include "modules/sc55/data/rom_set.h"
#include "modules/sc55/engine/engine_state.h"
#include "modules/sc55/fail.h"
#include "modules/sc55/front_state.h"
#include "modules/sc55/sc55.h"
#include "modules/sc55/soundfont/soundfont.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

module_state &module()
{
    static module_state state;
    return state;
}

namespace {

constexpr int kVoiceLimit = 24;
constexpr const char *kUnverified = "SC-55 ready: dumps not verified (taken by file name)";
constexpr uint32_t kSoundFontBanks = 32;
constexpr size_t kRhythmBlockSize = 16552;
static_assert(sizeof(import_status) == 16);

// Runs a guarded build: a fail-with-message (or exhausted memory) comes back here as false,
// with the message in the module's buffer and the guard cleared.
template <class Build> bool guarded(Build &&build)
{
    module_state &m = module();
    m.guard |= 1;
    try {
        build();
    } catch (const build_failure &) {
        m.guard &= uint8_t(~1);
        return false;
    } catch (const std::bad_alloc &) {
        std::snprintf(m.message, sizeof m.message, "%s", "SC-55: out of memory");
        m.guard &= uint8_t(~1);
        return false;
    }
    m.guard &= uint8_t(~1);
    return true;
}

std::unique_ptr<synth_instance> create_synth_instance(const synth::SoundFontReader *reader, std::string &message)
{
    module_state &m = module();
    std::unique_ptr<synth_instance> instance;
    uint8_t report[20] = {};
    const char *soundfont_message = nullptr;
    bool ok = guarded([&] {
        std::vector<wave_bank> banks;
        import_result imported;
        if (reader) {
            parsed_soundfont sf;
            soundfont_message = read_soundfont(sf, reader->file, reader->read);
            if (soundfont_message)
                return;
            const std::vector<uint8_t> &control = m.roms.roms[CONTROL_ROM];
            if (!verify_rom_pair(m.roms.roms[PROGRAM_ROM], control))
                sc55_fail_with_message("Rhythm import requires verified SC-55 v1.21 ROMs");
            std::vector<uint8_t> rhythm(kRhythmBlockSize);
            std::memcpy(rhythm.data(), control.data() + 0x38000, 128);
            std::memcpy(rhythm.data() + 128, control.data() + 0x38080, 14 * 1164);
            std::memcpy(rhythm.data() + 128 + 14 * 1164, control.data() + 0x3D168, 128);
            if (!verify_rom_pair(m.roms.roms[PROGRAM_ROM], control))
                sc55_fail_with_message("Melodic preset import requires verified SC-55 v1.21 ROMs");
            std::vector<uint16_t> presets(16384);
            for (size_t i = 0; i < presets.size(); ++i)
                presets[i] = be16(control.data() + 0x30000 + 2 * i);
            const uint8_t *waves[3];
            size_t sizes[3];
            for (int k = 0; k < 3; ++k) {
                waves[k] = m.roms.roms[WAVE_ROM_1 + k].data();
                sizes[k] = m.roms.roms[WAVE_ROM_1 + k].size();
            }
            import_soundfont(imported, m.native_data.data(), m.native_data.size(), presets.data(), rhythm.data(), waves,
                             sizes, sf, soundfont_message, kSoundFontBanks);
            free_parsed_soundfont(sf);
            if (!imported.success)
                return;
            move_wave_bank_list(banks, imported.wave_banks);
            report[0] = 1;
            std::memcpy(report + 4, &imported.status, sizeof imported.status);
        }
        instance = std::make_unique<synth_instance>();
        init_native_synth(*instance, imported.success ? imported.sound_data : m.native_data, m.roms, kVoiceLimit,
                          std::move(banks));
    });
    if (!ok || soundfont_message) {
        instance.reset();
        message = ok ? soundfont_message : m.message;
        return nullptr;
    }
    std::memcpy(m.import_report, report, sizeof report);
    return instance;
}

} // namespace

[[noreturn]] void sc55_fail_with_message(const char *text)
{
    module_state &m = module();
    std::snprintf(m.message, sizeof m.message, "%s", text);
    throw build_failure{m.message};
}

const char *failure_message() { return module().message; }

} // namespace sc55

using namespace sc55;

extern "C" {

bool sc55_identify_rom(synth::Sc55RomSet &set, const char *name, std::vector<uint8_t> &bytes, std::string &verdict)
{
    return identify_rom(set, name, bytes, verdict);
}

bool sc55_has_native_data() { return !module().native_data.empty(); }

bool sc55_start_synth(const synth::SoundFontReader *reader, std::string &message)
{
    module_state &m = module();
    if (m.native_data.empty())
        return false;
    m.instance.reset();
    m.soundfont_message.clear();
    m.has_soundfont_message = false;
    std::unique_ptr<synth_instance> instance = create_synth_instance(reader, message);
    if (!instance && reader) {
        m.soundfont_message = message;
        m.has_soundfont_message = true;
        instance = create_synth_instance(nullptr, message);
    }
    if (!instance)
        return false;
    if (!m.resampler) {
        m.resampler = std::make_unique<resampler_2to3_state>();
        init_resampler_2to3(m.resampler.get());
    }
    m.instance = std::move(instance);
    if (dumps_taken_by_name())
        message = message.empty() ? kUnverified : std::string(kUnverified) + "; " + message;
    return true;
}

bool sc55_load_roms(synth::Sc55RomSet &set, std::string &message, const synth::SoundFontReader *reader)
{
    module_state &m = module();
    if (m.instance) {
        bool offered = false;
        for (const std::vector<uint8_t> &slot : set.roms)
            offered |= !slot.empty();
        if (!offered)
            message = "SC-55 already running; no ROM files were offered";
        return true;
    }
    for (const std::vector<uint8_t> &slot : set.roms) {
        if (slot.empty()) {
            message = "SC-55 v1.21 ROMs not found (5 files, recognized by content)";
            return false;
        }
    }
    bool ok = guarded([&] {
        for (int k = 0; k < 5; ++k) {
            m.roms.roms[k] = std::move(set.roms[k]);
            set.roms[k] = std::vector<uint8_t>();
            m.roms.by_name[k] = set.by_name[k];
        }
        complete_profile(m.roms.by_name, m.roms.roms);
        for (int k = WAVE_ROM_1; k <= WAVE_ROM_3; ++k) {
            std::vector<uint8_t> &w = m.roms.roms[k];
            w = descramble_wave_rom(w.data(), w.size());
        }
        m.native_data = convert_rom_set(m.roms.roms[PROGRAM_ROM], m.roms.roms[CONTROL_ROM]);
    });
    if (!ok) {
        message = m.message;
        return false;
    }
    return sc55_start_synth(reader, message);
}

const char *sc55_soundfont_error()
{
    module_state &m = module();
    return m.has_soundfont_message ? m.soundfont_message.c_str() : nullptr;
}

void sc55_import_status(uint8_t report[20]) { std::memcpy(report, module().import_report, 20); }

bool sc55_has_instance() { return module().instance != nullptr; }

int32_t sc55_voice_count()
{
    module_state &m = module();
    return m.instance && m.instance->voices ? active_voice_count(*m.instance->voices) : 0;
}

void sc55_engine_counters(sc55_counters *out)
{
    std::memset(out, 0, sizeof *out);
    module_state &m = module();
    if (!m.instance || !m.instance->engine) {
        std::snprintf(out->failure, sizeof out->failure, "no instance");
        return;
    }
    const engine_state &e = *m.instance->engine;
    out->gs_resets = e.gs_resets;
    out->rejected = e.rejected;
    out->ignored = e.ignored;
    out->dropped_bytes = e.dropped_bytes;
    out->late_note_ons = e.late_note_ons;
    out->sensing_resets = e.sensing_resets;
    out->queued_events = e.ring_count;
    out->voices = sc55_voice_count();
    std::string names;
    auto add = [&](bool on, const char *name) {
        if (!on)
            return;
        if (!names.empty())
            names += ',';
        names += name;
    };
    add(e.engine_failure & 1, "engine");
    add(e.vs.note_failure & 1, "note");
    add(e.vs.voice_failure & 1, "voice");
    add(e.vs.state == 4, "stopped");
    add(e.ring_closed & 1, "ring closed");
    if (m.instance->failed && names.empty())
        names = "silent";
    std::snprintf(out->failure, sizeof out->failure, "%s", names.c_str());
}

} // extern "C"

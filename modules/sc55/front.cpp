// The module front: module state, guarded builds, the load and start entries and the queries.
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "modules/common/message_text.h"
#include "modules/sc55/data/converter.h"
#include "modules/sc55/data/recognition.h"
#include "modules/sc55/data/rom_check.h"
#include "modules/sc55/data/rom_set.h"
#include "modules/sc55/engine/engine_state.h"
#include "modules/sc55/fail.h"
#include "modules/sc55/front_state.h"
#include "modules/sc55/internal.h"
#include "modules/sc55/sound_check.h"
#include "modules/sc55/soundfont/soundfont.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

namespace {

// The lowest count init_native_synth accepts: it takes multiples of 4 from 24 to 128.
constexpr int kVoiceLimit = 24;
constexpr const char *kUnverified = "SC-55 ready: dumps not verified (taken by file name)";
constexpr uint32_t kSoundFontBanks = 32;
// 128 bytes, 14 blocks of 1164 and another 128: 128 + 16296 + 128 = 16552, the three copies made
// in create_synth_instance.
constexpr size_t kRhythmBlockSize = 16552;
// The status is copied as raw bytes into offsets 4 to 19 of the 20-byte import report, and
// sc55_counter_list reads it back as four 32-bit words, so a change of size would break both.
static_assert(sizeof(import_status) == 16);

// Runs a guarded build: a fail-with-message (or exhausted memory) comes back here as false,
// with the message in the module's buffer and the guard cleared.
template <class Build> bool guarded(module_state &m, Build &&build)
{
    // Bit 0 is set for the length of the build and cleared on each of the three ways out below;
    // the other bits are left as they are.
    m.guard |= 1;
    try {
        build();
    } catch (const modules::Failure &f) {
        // Copied because the Failure object ends with this handler, while callers read the text
        // from the module afterwards. snprintf cuts it to the buffer and always terminates it.
        std::snprintf(m.message, sizeof m.message, "%s", f.message);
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

// Builds a complete instance, with the SoundFont's waves when a reader is given, and returns null
// with the reason in 'message' when it cannot. There are two ways to fail: a thrown failure leaves
// its text in m.message, while a SoundFont problem leaves the lambda by a plain return and is told
// by soundfont_message. The module's running instance is not touched; the caller decides when to
// install the result.
std::unique_ptr<synth_instance> create_synth_instance(module_state &m, const modules::SoundFontReader *reader,
                                                      std::string &message)
{
    std::unique_ptr<synth_instance> instance;
    uint8_t report[20] = {};
    const char *soundfont_message = nullptr;
    bool ok = guarded(m, [&] {
        std::vector<wave_bank> banks;
        import_result imported;
        if (reader) {
            parsed_soundfont sf;
            // An unusable SoundFont is an ordinary outcome here, not a throw: guarded then returns
            // true, and the non-null message is what marks the failure below.
            soundfont_message = read_soundfont(sf, reader->file, reader->read);
            if (soundfont_message)
                return;
            const std::vector<uint8_t> &control = m.roms.roms[CONTROL_ROM];
            if (!verify_rom_pair(m.recognition, m.roms.roms[PROGRAM_ROM], control))
                sc55_fail_with_message("Rhythm import requires verified SC-55 v1.21 ROMs");
            std::vector<uint8_t> rhythm(kRhythmBlockSize);
            // The rhythm data lies in two places of the control ROM: 128 + 16296 bytes run on from
            // 0x38000 to 0x3C028, and the last 128 bytes come from 0x3D168. They are packed
            // together without the gap.
            std::memcpy(rhythm.data(), control.data() + 0x38000, 128);
            std::memcpy(rhythm.data() + 128, control.data() + 0x38080, 14 * 1164);
            std::memcpy(rhythm.data() + 128 + 14 * 1164, control.data() + 0x3D168, 128);
            if (!verify_rom_pair(m.recognition, m.roms.roms[PROGRAM_ROM], control))
                sc55_fail_with_message("Melodic preset import requires verified SC-55 v1.21 ROMs");
            std::vector<uint16_t> presets(16384);
            // The table holds 16384 big-endian words, 32768 bytes from 0x30000 up to the rhythm
            // data at 0x38000. For example, bytes 01 02 become 0x0102.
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
            // Byte 0 says that a SoundFont was used, and bytes 4 to 19 hold the import's counts.
            // Without a reader the whole report stays zero.
            report[0] = 1;
            std::memcpy(report + 4, &imported.status, sizeof imported.status);
        }
        instance = std::make_unique<synth_instance>();
        // After a successful import the instance is built from the import's sound data in place of
        // the module's, and m.native_data stays as converted, so a later start can go back to the
        // ROM waves or import another SoundFont.
        init_native_synth(*instance, imported.success ? imported.sound_data : m.native_data, m.roms, kVoiceLimit,
                          std::move(banks), m.recognition, m.next_engine_id);
    });
    // The instance may be half built when init_native_synth throws, so it is dropped before the
    // null return.
    if (!ok || soundfont_message) {
        instance.reset();
        message = ok ? soundfont_message : m.message;
        return nullptr;
    }
    // Written only once the build has succeeded. A build without a SoundFont writes zeros, which
    // clears the counts of an earlier import.
    std::memcpy(m.import_report, report, sizeof report);
    return instance;
}

// What a SoundFont import placed, from the module's import report.
std::string wavesPlaced(const std::string &name, const uint8_t report[20])
{
    import_status n;
    std::memcpy(&n, report + 4, sizeof n);
    // Adds the plural: 1 gives "1 sample", while 0 and 2 give "0 samples" and "2 samples".
    auto count = [](uint32_t k, const char *what) {
        return modules::message_text("%u %s%s", k, what, k == 1 ? "" : "s");
    };
    return (name.empty() ? std::string("the SoundFont") : name) + ": " + count(n.imported, "instrument") +
           " imported with " + count(n.placed_samples, "sample") + " placed, " +
           modules::message_text("%u left on the ROM waves, %u not fitting", n.left_on_rom, n.not_fitting);
}

// Dumps taken by name are used only when they sound: a note on every part's power-on program
// of an instance built for it. When it stays silent, the files those notes read are at fault.
rom_fault silentDumps(module_state &m)
{
    std::string message;
    // The trial is built without a SoundFont, so only the ROM files are judged. It lives in this
    // function alone and is freed on return, but it uses up an engine id like any other build.
    std::unique_ptr<synth_instance> trial = create_synth_instance(m, nullptr, message);
    if (!trial)
        return {}; // the instance build fails again, with its message, when the synth starts
    const power_on_sound sound = sound_power_on_notes(*trial);
    if (sound.sounds)
        return {};
    // The program ROM is the named slot, and the mask adds the files at fault with it: the control
    // ROM, and the wave ROMs the notes read. Bit 0 of sound.waves moves to WAVE_ROM_1's bit, so a
    // value of 5 marks the first and third wave ROMs.
    return {PROGRAM_ROM, "a note on every part's power-on program stays silent with these files",
            uint8_t(1u << CONTROL_ROM | unsigned(sound.waves) << WAVE_ROM_1)};
}

} // namespace

[[noreturn]] void sc55_fail_with_message(const char *text) { modules::fail(text); }

} // namespace sc55

using namespace sc55;


bool sc55_identify_rom(module_state &m, sc55::rom_set &set, const char *name, std::vector<uint8_t> &bytes,
                       std::string &verdict)
{
    return identify_rom(m.recognition, set, name, bytes, verdict);
}

bool sc55_has_native_data(const module_state &m) { return !m.native_data.empty(); }

// Needs the native data that sc55_load_roms leaves behind, and returns false without a message
// when there is none. The old instance is released before the new one is built, so a failed start
// leaves the module with no instance. A SoundFont problem does not fail the start: the build is
// tried again on the ROM waves, and only the failure of that one returns false.
bool sc55_start_synth(module_state &m, modules::SoundFontReader *reader, std::string &message)
{
    if (m.native_data.empty())
        return false;
    m.instance.reset();
    m.soundfont_message.clear();
    m.has_soundfont_message = false;
    std::unique_ptr<synth_instance> instance;
    // A reader that already carries a problem is not read; its own text is reported in the
    // fallback below.
    if (reader && reader->problem.empty())
        instance = create_synth_instance(m, reader, message);
    if (!instance && reader) {
        // The ROM waves, with the SoundFont's message naming its file.
        if (reader->problem.empty())
            reader->problem = message;
        m.soundfont_message = reader->name.empty() ? reader->problem : reader->name + ": " + reader->problem;
        m.has_soundfont_message = true;
        // The text has moved to soundfont_message, and the ROM build that follows needs 'message'
        // for its own failure.
        message.clear();
    }
    if (!instance)
        instance = create_synth_instance(m, nullptr, message);
    if (!instance)
        return false;
    // Made on the first successful start and kept for later ones, so a restart does not initialize
    // it again.
    if (!m.resampler) {
        m.resampler = std::make_unique<modules::resampler_2to3_state>();
        modules::init_resampler_2to3(m.resampler.get());
    }
    m.instance = std::move(instance);
    std::string note;
    // One text serves both the status note and the reader's 'waves'. The words about the ROM waves
    // are added only when the SoundFont has a name.
    if (reader && m.has_soundfont_message)
        note = reader->waves = reader->name.empty() ? m.soundfont_message : m.soundfont_message + "; the ROM waves play";
    else if (reader)
        reader->waves = wavesPlaced(reader->name, m.import_report);
    // The unverified notice comes first, and a SoundFont note follows it after a semicolon.
    if (dumps_taken_by_name(m.recognition))
        note = note.empty() ? kUnverified : std::string(kUnverified) + "; " + note;
    message = note;
    return true;
}

// Checks the set in stages, each ending the load with its own message: empty slots, check_rom_set,
// the conversion, and for dumps taken by name a trial note. m.refused keeps the slot and reason
// for the caller's file report; it stays without a slot when files are merely missing or the
// synth's start fails.
bool sc55_load_roms(module_state &m, sc55::rom_set &set, std::string &message, modules::SoundFontReader *reader)
{
    // A running module keeps its instance and leaves the offered set alone. The call still
    // succeeds, and the message is set only when all slots are empty.
    if (m.instance) {
        bool offered = false;
        for (const std::vector<uint8_t> &slot : set.roms)
            offered |= !slot.empty();
        if (!offered)
            message = "SC-55 already running; no ROM files were offered";
        return true;
    }
    m.refused = rom_fault();
    // An empty slot: the files refused under its name say why, else the file is missing.
    std::string refusals, missing;
    for (int k = 0; k < 5; ++k) {
        if (!set.roms[k].empty())
            continue;
        bool refused = false;
        // Several files may have been refused for one slot; each is listed as "name: problem",
        // joined by semicolons.
        for (const rom_refusal &r : set.refused) {
            if (r.slot != k)
                continue;
            refusals += (refusals.empty() ? "" : "; ") + r.name + ": " + r.problem;
            refused = true;
        }
        if (!refused)
            missing += std::string(missing.empty() ? "" : ", ") + ROM_FILE_NAMES[k];
    }
    if (!refusals.empty()) {
        message = missing.empty() ? refusals : refusals + "; missing " + missing;
        return false;
    }
    if (!missing.empty()) {
        message = "SC-55 v1.21 ROMs not found (5 files, recognized by content); missing " + missing;
        return false;
    }
    m.refused = check_rom_set(set);
    if (m.refused.slot >= 0) {
        message = fault_file_names(set, m.refused) + ": " + m.refused.problem;
        return false;
    }
    const std::string program_name = rom_file_name(set, PROGRAM_ROM), control_name = rom_file_name(set, CONTROL_ROM);
    bool ok = guarded(m, [&] {
        for (int k = 0; k < 5; ++k) {
            // The bytes now belong to the module, and the set's slot is left empty. The file names
            // stay in the set, so the later messages can still name the files.
            m.roms.roms[k] = std::move(set.roms[k]);
            set.roms[k] = std::vector<uint8_t>();
            m.roms.by_name[k] = set.by_name[k];
        }
        // Runs while the wave ROMs are still as read from the files; the loop after it replaces
        // them with their descrambled form.
        complete_profile(m.recognition, m.roms.by_name, m.roms.roms);
        for (int k = WAVE_ROM_1; k <= WAVE_ROM_3; ++k) {
            std::vector<uint8_t> &w = m.roms.roms[k];
            w = descramble_wave_rom(w.data(), w.size());
        }
        // Assigned last, so a conversion that throws leaves native_data empty and
        // sc55_has_native_data keeps answering false.
        m.native_data = convert_rom_set(m.recognition, m.roms.roms[PROGRAM_ROM], m.roms.roms[CONTROL_ROM]);
    });
    if (!ok) {
        // The converter reads the groups and samples of the control ROM; the pair check is of both.
        m.refused = {CONTROL_ROM, m.message};
        // A failure of the pair check names both files, since neither alone can be blamed; other
        // failures name the control ROM only.
        const bool pair = std::strcmp(m.message, kPairMessage) == 0;
        message = (pair ? program_name + " and " + control_name : control_name) + ": " + m.message;
        return false;
    }
    if (dumps_taken_by_name(m.recognition)) {
        m.refused = silentDumps(m);
        if (m.refused.slot >= 0) {
            m.native_data.clear(); // the next load reads the folder again
            message = fault_file_names(set, m.refused) + ": " + m.refused.problem;
            return false;
        }
    }
    // When this fails the native data stays, so the synth can be started again without reading the
    // ROM files.
    return sc55_start_synth(m, reader, message);
}

const char *sc55_soundfont_error(const module_state &m)
{
    // The pointer is into the module's own string and holds only until the next start changes it.
    return m.has_soundfont_message ? m.soundfont_message.c_str() : nullptr;
}

void sc55_import_status(const module_state &m, uint8_t report[20]) { std::memcpy(report, m.import_report, 20); }

bool sc55_has_instance(const module_state &m) { return m.instance != nullptr; }

int32_t sc55_voice_count(const module_state &m)
{
    return m.instance && m.instance->voices ? active_voice_count(*m.instance->voices) : 0;
}

// Fills the whole struct, zeros first, so without an engine the counters read 0 and 'failure' says
// "no instance".
void sc55_engine_counters(const module_state &m, sc55_counters *out)
{
    std::memset(out, 0, sizeof *out);
    if (!m.instance || !m.instance->engine) {
        std::snprintf(out->failure, sizeof out->failure, "no instance");
        return;
    }
    const engine_state &e = *m.instance->engine;
    out->gs_resets = e.gs_resets;
    out->rejected = e.rejected;
    out->ignored = e.ignored;
    out->dropped_bytes = e.dropped_bytes;
    out->refused_bytes = e.refused_bytes;
    out->sensing_resets = e.sensing_resets;
    out->queued_events = e.ring_count;
    out->voices = sc55_voice_count(m);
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
    // The instance's own flag is reported only when no engine flag explains the failure.
    if (m.instance->failed && names.empty())
        names = "silent";
    std::snprintf(out->failure, sizeof out->failure, "%s", names.c_str());
}


void sc55_counter_list(const module_state &m, modules::Counters &out)
{
    sc55_counters c;
    sc55_engine_counters(m, &c);
    std::string failure = c.failure[0] ? c.failure : "none";
    // The word must stay in one piece in the printed list: "engine,ring closed" becomes
    // "engine,ring_closed".
    for (char &ch : failure)
        if (ch == ' ')
            ch = '_';
    out.add_signed("voices", c.voices);
    out.add("gs_resets", c.gs_resets);
    out.add("rejected", c.rejected);
    out.add("ignored", c.ignored);
    out.add("dropped", c.dropped_bytes);
    out.add("refused", c.refused_bytes);
    out.add_word("failure", failure);
    uint8_t report[20];
    sc55_import_status(m, report);
    uint32_t n[4];
    // Skips the flag in byte 0 and the three bytes after it. The copy avoids reading 32-bit values
    // through a byte pointer.
    std::memcpy(n, report + 4, sizeof n);
    out.add("soundfont_used", report[0]);
    out.add("imported", n[0]);
    out.add("left_on_rom", n[1]);
    out.add("not_fitting", n[2]);
    out.add("placed", n[3]);
    if (const char *error = sc55_soundfont_error(m))
        out.add_text("soundfont_error", error);
}

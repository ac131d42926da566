// The CM-64 module's part of the tools: its test kit, recognition profile, counters and the
// gen-tone command, which plays one partial of the CM-32L sound generator by register writes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "modules/cm64/front.h"
#include "modules/cm64/channel_display.h"
#include "modules/cm64/cm32p/testkit/kit.h"
#include "modules/cm64/testkit/kit.h"
#include "tools/probe-support/probe.h"

namespace probe {

// The model mkroms writes when no --model is given (the bench's load chooses its own).
std::string cm64_kit_model = "cm64";

namespace {

bool mkroms(const std::string &dir, const std::vector<std::string> &flags, std::string &message)
{
    std::string model = cm64_kit_model;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] == "--model" && i + 1 < flags.size()) {
            model = flags[++i];
        } else {
            message = "unknown flag " + flags[i] + " (--model cm64|cm32l|mt32)";
            return false;
        }
    }
    if (model != "cm64" && model != "cm32l" && model != "mt32") {
        message = "unknown model " + model + " (cm64, cm32l, mt32)";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const cm64::kit::KitFile &f : cm64::kit::kit_files(model)) {
        std::string path = dir + "/" + f.name;
        std::FILE *out = std::fopen(path.c_str(), "wb");
        bool ok = out && std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
        if (out)
            ok = std::fclose(out) == 0 && ok;
        if (!ok) {
            message = "cannot write " + path;
            return false;
        }
    }
    return true;
}

void useKitProfile()
{
    cm64::cm64_use_rom_profile(&cm64::kit::kit_profile());
    cm64::cm32p_use_card_profile(&cm64::cm32p_kit::card_profile());
}

std::string stats()
{
    const cm64::Cm64Instance *inst = cm64::cm64_instance();
    if (!inst || !inst->cm32l || !inst->cm32l->runtime)
        return "model=none";
    const cm64::Cm32lSection &s = *inst->cm32l;
    const cm64::Cm32lState &st = *s.firmware->state;
    const cm64::Cm32lRuntime &rt = *s.runtime;
    uint32_t keyed = 0, notes = 0;
    for (const cm64::PartRuntime &p : st.parts)
        keyed += p.keyed;
    for (int part = 0; part < 9; ++part)
        for (uint8_t n = st.parts[part].first_note; n != cm64::kEnd && n < 64; n = st.notes[n].next)
            ++notes;
    std::string out = "model=" + std::string(cm64::cm64_model_name());
    auto add = [&out](const char *name, uint64_t v) { out += std::string(" ") + name + "=" + std::to_string(v); };
    add("partials", uint64_t(st.partial_count));
    add("partials_free", st.pool.free_count);
    add("partials_keyed", keyed);
    add("notes", notes);
    add("generator_time", s.generator->time);
    add("dropped_writes", s.generator->dropped);
    add("pending_overflow", s.firmware->queue->overflow);
    add("serial_dropped", rt.serial.dropped);
    add("parser_errors", rt.parser.errors);
    add("forced_frees", rt.forced_frees);
    add("note_waits", rt.note_waits);
    add("late_note_ons", rt.late_note_ons);
    add("reverb_idle", s.generator->reverb.idle);
    add("silent", inst->silent);
    if (inst->cm32p && inst->cm32p->midi) {
        const cm64::Cm32pSection &p = *inst->cm32p;
        add("cm32p_time", p.section_time);
        add("cm32p_midi_dropped", p.midi->dropped);
        if (p.firmware)
            add("cm32p_late_note_ons", p.firmware->late_note_ons);
        if (p.firmware) {
            add("cm32p_voices", uint64_t(__builtin_popcountll(p.firmware->active_set)));
            add("cm32p_lead", p.generator->block_time - p.generator->read_position);
            for (int e = 0; e < 2; ++e) {
                const cm64::Cm32pDspEngine &d = p.generator->dsp[e];
                const std::string n = "cm32p_dsp" + std::to_string(e) + "_";
                add((n + "mode").c_str(), uint64_t(int64_t(d.an.template_mode) + 1));
                add((n + "kernel").c_str(), d.stats.kernel_samples);
                add((n + "quiet").c_str(), d.stats.quiet_samples);
                add((n + "handler").c_str(), d.stats.handler_samples);
                add((n + "interpreted").c_str(), d.stats.interpreted_samples);
                add((n + "idle").c_str(), d.stats.idle_samples);
            }
        }
    }
    return out;
}

// Partials of the CM-32L section in use, and CM-32P voices sounding.
uint32_t activeVoices()
{
    const cm64::Cm64Instance *inst = cm64::cm64_instance();
    if (!inst || !inst->cm32l || !inst->cm32l->runtime)
        return 0;
    const cm64::Cm32lState &st = *inst->cm32l->firmware->state;
    uint32_t n = uint32_t(st.partial_count) - uint32_t(st.pool.free_count);
    if (inst->cm32p && inst->cm32p->midi && inst->cm32p->firmware)
        n += uint32_t(__builtin_popcountll(inst->cm32p->firmware->active_set));
    return n;
}

// The display's text now: the tool runs both sides of the snapshot exchange on one thread, so
// it asks for a snapshot and publishes it before the panel takes it.
std::string panelText(uint64_t ms)
{
    if (!cm64::cm64_is_loaded())
        return std::string();
    cm64::cm64_take_snapshot();
    cm64::cm64_publish_snapshot(&cm64::cm64_part_name);
    synth::FrontPanel panel{};
    cm64::cm64_panel_state(panel, ms);
    return std::string(panel.text, sizeof panel.text);
}

// gen-tone [--pitch P] [--ms MS] [--synth] [--wav OUT]: partial 0 of a generator over the kit's
// PCM ROM, through the CM-64 output filter and the resampler to 48 kHz.
int genTone(const std::vector<std::string> &args)
{
    uint32_t pitch = 0x9D0D, ms = 500;
    bool synth = false;
    std::string wav;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool value = i + 1 < args.size();
        char *end = nullptr;
        if (a == "--pitch" && value) {
            errno = 0;
            unsigned long v = std::strtoul(args[++i].c_str(), &end, 0);
            if (errno || *end || v > 0xFFFF) {
                std::fprintf(stderr, "module-probe: --pitch takes a 16-bit value\n");
                return 2;
            }
            pitch = uint32_t(v);
        } else if (a == "--ms" && value) {
            unsigned long v = std::strtoul(args[++i].c_str(), &end, 10);
            if (*end || v == 0 || v > 600000) {
                std::fprintf(stderr, "module-probe: --ms takes 1 to 600000\n");
                return 2;
            }
            ms = uint32_t(v);
        } else if (a == "--synth") {
            synth = true;
        } else if (a == "--wav" && value) {
            wav = args[++i];
        } else {
            std::fprintf(stderr, "usage: module-probe cm64 gen-tone [--pitch P] [--ms MS] [--synth] [--wav OUT]\n");
            return 2;
        }
    }
    auto g = std::make_unique<cm64::Cm32lGenerator>();
    cm64::cm32l_sound_generator_init(*g);
    cm64::Bytes pcm = cm64::kit::cm32l_pcm_rom();
    cm64::cm32l_load_pcm(g->half[0], pcm.data(), pcm.size());
    cm64::cm32l_load_pcm(g->half[1], pcm.data(), pcm.size());
    cm64::cm32l_sound_generator_reset(*g);
    cm64::kit::start_tone(*g, uint16_t(pitch), synth);

    cm64::OutputFilter filter;
    cm64::cm64_init_output_filter(filter);
    MinPhaseResamplerState rs;
    if (!configure_min_phase_resampler(rs, 512, 32000.0, 48000.0)) {
        std::fprintf(stderr, "module-probe: SRC ratio\n");
        return 1;
    }
    const uint64_t total = uint64_t(ms) * 48;
    std::vector<int16_t> audio;
    audio.reserve(size_t(total) * 2);
    float zero[32] = {}, l32[32], r32[32], left[32], right[32];
    while (audio.size() < 2 * total) {
        while (cm64::cm64_history_frames(rs) < cm64::cm64_frames_needed(rs, 32)) {
            cm64::cm32l_render_block(*g);
            for (int i = 0; i < 32; ++i) {
                l32[i] = g->ring_left[(g->ring_read + uint64_t(i)) & (cm64::kRingSize - 1)];
                r32[i] = g->ring_right[(g->ring_read + uint64_t(i)) & (cm64::kRingSize - 1)];
            }
            g->ring_read = (g->ring_read + 32) & (cm64::kRingSize - 1);
            g->ring_count -= 32;
            cm64::cm64_output_filter_run(filter, l32, r32, zero, zero, left, right, 32);
            for (int i = 0; i < 32; ++i) {
                rs.history.push_back(left[i]);
                rs.history.push_back(right[i]);
            }
        }
        cm64::cm64_resample(rs, left, right, 32);
        cm64::cm64_trim_history(rs);
        for (int i = 0; i < 32 && audio.size() < 2 * total; ++i) {
            audio.push_back(cm64::cm64_output_sample(left[i]));
            audio.push_back(cm64::cm64_output_sample(right[i]));
        }
    }
    Levels levels = measure(audio);
    std::printf("frames=%llu peak=%d rms=%.1f first_nonzero=%lld\n", (unsigned long long)total, levels.peak,
                levels.rms, (long long)levels.first_nonzero);
    std::string message;
    if (!wav.empty() && !write_wav(wav, audio, message)) {
        std::fprintf(stderr, "module-probe: %s\n", message.c_str());
        return 1;
    }
    return 0;
}

int command(const std::string &name, const std::vector<std::string> &args)
{
    if (name == "gen-tone")
        return genTone(args);
    return -1;
}

} // namespace

const Adapter cm64_adapter{"cm64", 3, &mkroms, &useKitProfile, &stats, &panelText, &command, &activeVoices};

} // namespace probe

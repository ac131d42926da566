// The CM-64 module's part of the tools: its test kit, recognition profile, voice count, display
// text and the gen-tone command, which plays one partial of the CM-32L sound generator by
// register writes.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "modules/cm64/front.h"
#include "modules/cm64/channel_display.h"
#include "modules/cm64/cm32p/testkit/kit.h"
#include "modules/cm64/testkit/kit.h"
#include "tools/options.h"
#include "tools/probe-support/probe.h"

namespace probe {

// Read afresh on each call of kitFlags and mkroms, so a change counts from the next call. It must
// be one of the three names cm64_kit_choice accepts, or even an empty flag list fails.
std::string cm64_kit_model = "cm64";

// 'model' is both input and output: the caller puts the default in, and it stays when --model is
// absent. The check after the loop therefore covers the default as well as a given value.
bool cm64_kit_choice(const std::vector<std::string> &flags, std::string &model, std::string &message)
{
    tools::Options args("", "", flags);
    while (args.next())
        if (!args.value("--model", model))
            args.unknown();
    if (model != "cm64" && model != "cm32l" && model != "mt32")
        args.badValue("--model", model, "cm64, cm32l or mt32");
    message = args.error();
    return !args.failed();
}

namespace {

// Runs the same check as mkroms on a local copy of the default and drops the chosen model, so the
// flags can be tested without writing files.
bool kitFlags(const std::vector<std::string> &flags, std::string &message)
{
    std::string model = cm64_kit_model;
    return cm64_kit_choice(flags, model, message);
}

bool mkroms(const std::string &dir, const std::vector<std::string> &flags, std::string &message)
{
    std::string model = cm64_kit_model;
    // The && keeps write_kit from running when the flags are wrong; 'message' then holds the
    // option error.
    return cm64_kit_choice(flags, model, message) && cm64::kit::write_kit(dir, model, message);
}

void useKitProfile(modules::Module &module)
{
    // Without a state for this module nothing is set. Both sections get their kit profile
    // together, and useOwnProfile undoes both with null.
    if (cm64::FrontState *f = cm64::state_of(module)) {
        cm64::cm64_use_rom_profile(*f, &cm64::kit::kit_profile());
        cm64::cm32p_use_card_profile(*f, &cm64::cm32p_kit::card_profile());
    }
}

void useOwnProfile(modules::Module &module)
{
    if (cm64::FrontState *f = cm64::state_of(module)) {
        cm64::cm64_use_rom_profile(*f, nullptr);
        cm64::cm32p_use_card_profile(*f, nullptr);
    }
}

// Partials of the CM-32L section in use, and CM-32P voices sounding.
uint32_t activeVoices(const modules::Counters &counters)
{
    // With 32 partials, 20 of them free, and 5 CM-32P voices the result is 12 + 5 = 17. Each part
    // is held at 0 or above, as a negative sum would turn into a huge unsigned count.
    const int64_t partials = counter_number(counters, "partials") - counter_number(counters, "partials_free");
    return uint32_t(std::max<int64_t>(partials, 0) + std::max<int64_t>(counter_number(counters, "cm32p_voices"), 0));
}

// The display's text now: the tool runs both sides of the snapshot exchange on one thread, so
// it asks for a snapshot and publishes it before the panel takes it.
std::string panelText(modules::Module &module, uint64_t ms)
{
    cm64::FrontState *f = cm64::state_of(module);
    if (!f || !cm64::cm64_is_loaded(*f))
        return std::string();
    cm64::cm64_take_snapshot(*f);
    cm64::cm64_publish_snapshot(*f, &cm64::cm64_part_name);
    modules::FrontPanel panel{};
    cm64::cm64_panel_state(*f, panel, ms);
    // The length is given, so the string has the full width of the panel's text field and does not
    // end at a zero byte.
    return std::string(panel.text, sizeof panel.text);
}

// gen-tone [--pitch P] [--ms MS] [--synth] [--wav OUT]: partial 0 of a generator over the kit's
// PCM ROM, through the CM-64 output filter and the resampler to 48 kHz.
int genTone(const std::vector<std::string> &arguments)
{
    uint32_t pitch = 0x9D0D, ms = 500;
    bool synth = false;
    std::string wav;
    tools::Options args("module-probe", usage_text(), arguments);
    while (args.next()) {
        if (args.flag("--synth"))
            synth = true;
        else if (!args.number("--pitch", 0u, 0xFFFFu, pitch, "0 to 0xFFFF") && !args.number("--ms", 1u, 600000u, ms) &&
                 !args.value("--wav", wav))
            args.unknown();
    }
    if (args.failed())
        return args.usageError();
    auto g = std::make_unique<cm64::Cm32lGenerator>();
    cm64::cm32l_sound_generator_init(*g);
    // pcm lives until the function returns, so the data stays valid for both halves during the
    // whole rendering.
    cm64::Bytes pcm = cm64::kit::cm32l_pcm_rom();
    cm64::cm32l_load_pcm(g->half[0], pcm.data(), pcm.size());
    cm64::cm32l_load_pcm(g->half[1], pcm.data(), pcm.size());
    cm64::cm32l_sound_generator_reset(*g);
    // The tone is started last, on a generator that has its PCM data and has been reset.
    cm64::kit::start_tone(*g, uint16_t(pitch), synth);

    cm64::OutputFilter filter;
    cm64::cm64_init_output_filter(filter);
    MinPhaseResamplerState rs;
    if (!configure_min_phase_resampler(rs, 512, 32000.0, 48000.0)) {
        std::fprintf(stderr, "module-probe: SRC ratio\n");
        return 1;
    }
    // 48 output frames per millisecond: the default 500 ms gives 24000 frames, or 48000
    // interleaved samples.
    const uint64_t total = uint64_t(ms) * 48;
    std::vector<int16_t> audio;
    audio.reserve(size_t(total) * 2);
    float zero[32] = {}, l32[32], r32[32], left[32], right[32];
    auto scratch = std::make_unique<cm64::Cm64ResampleScratch>();
    while (audio.size() < 2 * total) {
        // Renders input only as the resampler needs it. At 32 to 48 kHz, 32 output frames use up
        // about 21.3 input frames, so some passes render no new block.
        while (cm64::cm64_history_frames(rs) < cm64::cm64_frames_needed(rs, 32)) {
            cm64::cm32l_render_block(*g);
            for (int i = 0; i < 32; ++i) {
                // The mask wraps the index at the end of the ring, which works only while
                // kRingSize is a power of two.
                l32[i] = g->ring_left[(g->ring_read + uint64_t(i)) & (cm64::kRingSize - 1)];
                r32[i] = g->ring_right[(g->ring_read + uint64_t(i)) & (cm64::kRingSize - 1)];
            }
            // This loop is the ring's reader, so it must move the read position and lower the
            // count itself by the 32 frames just copied; otherwise the next pass would read the
            // same frames again.
            g->ring_read = (g->ring_read + 32) & (cm64::kRingSize - 1);
            g->ring_count -= 32;
            // The second stereo input is fed silence, since only the generator plays here.
            cm64::cm64_output_filter_run(filter, l32, r32, zero, zero, left, right, 32, cm64::kernels().outputLanes);
            for (int i = 0; i < 32; ++i) {
                // The history is interleaved, left before right. Once the samples are in it, left
                // and right are free to take the resampler's output below.
                rs.history.push_back(left[i]);
                rs.history.push_back(right[i]);
            }
        }
        cm64::cm64_resample(rs, left, right, 32, scratch.get());
        cm64::cm64_trim_history(rs);
        // The second condition cuts the last block to length: 1 ms is 48 frames, so the second
        // block of 32 gives only 16.
        for (int i = 0; i < 32 && audio.size() < 2 * total; ++i) {
            audio.push_back(cm64::cm64_output_sample(left[i]));
            audio.push_back(cm64::cm64_output_sample(right[i]));
        }
    }
    Levels levels = measure(audio);
    // The levels are printed before the WAV file is written, so they appear even when writing
    // fails and the exit code is 1.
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

// The values go by position and must follow the order of Adapter's members. The last one, which
// returns to the module's own profile, has a default of null and is set here.
const Adapter cm64_adapter{"cm64",
                           modules::ModuleKind::Cm64,
                           &mkroms,
                           &useKitProfile,
                           &panelText,
                           &command,
                           &activeVoices,
                           "mkroms DIR [--model cm64|cm32l|mt32]\ngen-tone [--pitch P] [--ms MS] [--synth] [--wav OUT.wav]",
                           &kitFlags,
                           &useOwnProfile};

} // namespace probe

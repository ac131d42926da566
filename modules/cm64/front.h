// The CM-64 module front: the instance of a CM-64, CM-32L or MT-32 built from a ROM set, its
// two sections, the MIDI input queue and the output stage, and the host entries over them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/sound/min_phase_resampler.h"
#include "modules/api/counters.h"
#include "modules/api/load_inputs.h"
#include "modules/api/module.h"
#include "modules/api/panel.h"
#include "modules/cm64/channel_display.h"
#include "modules/common/failure.h"
#include "modules/common/triple_buffer.h"
#include "modules/cm64/cm32l/firmware.h"
#include "modules/cm64/cm32p/section.h"
#include "modules/cm64/data/romset.h"
#include "modules/cm64/kernels.h"
#include "modules/cm64/resample_lanes.h"
#include "modules/common/fma_policy.h"

namespace cm64 {

// The fail-with-message of a build: a modules::Failure thrown by a builder, caught at the
// guarded entry, which frees the half-built instance.
[[noreturn]] void cm64_fail(const char *text);

struct Cm32lSection {
    std::unique_ptr<Cm32lTables> tables;
    std::unique_ptr<Cm32lGenerator> generator;
    std::unique_ptr<Cm32lFirmware> firmware;
    std::unique_ptr<Cm32lRuntime> runtime;
    uint8_t generator_option = 1;
    uint8_t running_status_option = 1;
    uint64_t time = 0;
    uint64_t latest_event = 0;
};

struct PendingMidi {
    uint32_t frame_offset, data_offset, length;
};
struct TimedMidi {
    uint64_t time;
    uint32_t data_offset, length;
};

struct OutputFilter {
    double g, f, cm32l_left, cm32l_right, cm32p_left, cm32p_right;
    double state[20];
};

struct Cm64Instance {
    std::unique_ptr<Cm32lSection> cm32l;
    std::unique_ptr<Cm32pSection> cm32p;
    int32_t model = 0;
    OutputFilter filter{};
    MinPhaseResamplerState resampler;
    double step_position = 0; // the resampler's position where the current 32-frame step began
    double output_rate = 0;
    uint64_t output_frames = 0;
    uint64_t output_frame_base = 0;
    uint64_t block_time = 0;
    uint64_t block_time_base = 0;
    uint32_t silence_counter = 0;
    uint32_t silence_threshold = 32;
    uint8_t silent = 0;
    uint8_t cm32l_option = 1;
    float blocks[6][32] = {};
    Bytes midi, spare;
    uint64_t fill = 0;
    std::vector<PendingMidi> pending;
    std::vector<TimedMidi> timed;
    std::unique_ptr<Cm64ResampleScratch> resample_scratch = std::make_unique<Cm64ResampleScratch>();
    const Kernels *kernels = &cm64::kernels(); // the process's
};

constexpr size_t kQueueBytes = 65536;
constexpr size_t kQueueEntries = 4096;

// The CM-64 family module's state: its recognition profiles and their completions for the
// load in hand, the folder's availability word and the model number (both read by any thread),
// the load note, the instance and what a rebuild with another card needs, and the panel: the
// channel display model, its snapshot exchange and the meters. One per module instance.
struct FrontState {
    FrontState();
    FrontState(const FrontState &) = delete;
    FrontState &operator=(const FrontState &) = delete;

    std::atomic<const RomProfile *> rom_profile{&kBuiltInRomProfile};
    RomProfile checked = kBuiltInRomProfile; // loading thread only
    bool has_checked = false;
    std::atomic<const Cm32pCardProfile *> card_profile{&kBuiltInCardProfile};
    Cm32pCardProfile loaded_card = kBuiltInCardProfile; // loading thread only
    bool has_loaded_card = false;
    std::atomic<uint32_t> availability{0}; // published once per folder scan
    std::atomic<uint32_t> scan_bits{0};    // what the scan in hand has found so far
    std::atomic<int32_t> model{kModelNone};
    char load_note[160] = {};

    std::unique_ptr<Cm64Instance> instance;
    char message[160] = {}; // what the last failed build said
    // The report lines the last load's files end with (by name; a later one wins), and the
    // names of the files it took or refused as ROM images.
    std::vector<std::pair<std::string, std::string>> file_lines;
    std::vector<std::string> rom_files;
    // The model the last load's files allowed before its section checks (a CM-64 whose CM-32P
    // section failed them plays as a CM-32L): a folder scan that allows it needs no reload.
    std::atomic<int32_t> folder_model{kModelNone};
    // The images of the last CM-64 build (slots 7-9 emptied), for a rebuild with another card.
    Cm64RomImages retained;
    // What the running model's status says of its ROMs, kept for a rebuild with another card.
    std::string rom_status;

    ChannelDisplay display;                          // sound-module thread
    modules::SnapshotExchange<PanelSnapshot> snapshots;
    PanelSnapshot copy;                              // user interface side
    double levels[16] = {};                          // the meters (user interface side)
    uint64_t last_time = 0;
};

// Host entries. A successful build leaves the module's status in 'message': empty, or the model
// with what was taken by name or by size, or refused (a card, a CM-32P or reverb ROM).
bool cm64_create(FrontState &f, Cm64RomSet *set, modules::CardFile &card, std::string &message);
bool cm64_rebuild_with_card(FrontState &f, modules::CardFile &card, std::string &message);
void cm64_unload(FrontState &f);
bool cm64_is_loaded(const FrontState &f);
Cm64Instance *cm64_instance(FrontState &f);
const char *cm64_message(const FrontState &f);
int32_t cm64_midi_in(FrontState &f, const uint8_t *bytes, int32_t length);
void cm64_render(FrontState &f, int16_t *interleaved, int32_t frames);
bool cm64_panel_state(FrontState &f, modules::FrontPanel &panel, uint64_t now_ms);

// The counters as the tools print them ("model=none" without an instance).
void cm64_counter_list(const FrontState &f, modules::Counters &out);
// The front state of a CM-64 family module instance; null for another module.
FrontState *state_of(modules::Module &module);

// The front's parts.
// The sections of a model, checked against the front's profiles.
bool cm64_build_sections(const FrontState &f, Cm64Instance &inst, const Cm64RomImages &images, const Bytes &card,
                         int32_t model);
bool cm32l_section_build(Cm32lSection &section, const Cm64RomImages &images, bool mt32, const RomProfile &checked);
void cm64_init_output_filter(OutputFilter &filter);
// True when the inputs and the filter were quiet (the output is exact zeros): in SSE2 lanes with
// 'lanes' (kernel set's outputLanes), else plain. One input after another, and the left and right
// inputs of each section side by side in SSE2 lanes (the results are identical).
bool cm64_output_filter_run(OutputFilter &filter, const float *l32, const float *r32, const float *l32p,
                            const float *r32p, float *left, float *right, uint32_t count, bool lanes);
bool cm64_output_filter_run_plain(OutputFilter &filter, const float *l32, const float *r32, const float *l32p,
                                  const float *r32p, float *left, float *right, uint32_t count);
bool cm64_output_filter_quiet(OutputFilter &filter, const float *l32, const float *r32, const float *l32p,
                              const float *r32p, uint32_t count);
// n output frames; true when all of them are silence (exact zeros).
bool cm64_render_frames(Cm64Instance &inst, float *left, float *right, uint32_t n);
// The resampler's parts: history frames held and needed for m output frames, m frames from the
// history (in vector lanes where the kernels have them and a scratch is given, else every frame
// on its own; the output is the same), and the trim that keeps taps - 1 frames before the position.
uint64_t cm64_history_frames(const MinPhaseResamplerState &rs);
uint64_t cm64_frames_needed(const MinPhaseResamplerState &rs, uint32_t m);
void cm64_resample(MinPhaseResamplerState &rs, float *left, float *right, uint32_t m,
                   Cm64ResampleScratch *scratch = nullptr, const Kernels &kernels = cm64::kernels());
void cm64_trim_history(MinPhaseResamplerState &rs);
// One filtered frame; the fused build (avx2) gives the same results.
MODULES_PLAIN_KERNEL void cm64_filter_frame_plain(const float *c0, const float *c1, float w, const float *h, uint64_t k,
                                                  uint64_t taps, float *out);
MODULES_FMA_KERNEL void cm64_filter_frame_avx2(const float *c0, const float *c1, float w, const float *h, uint64_t k,
                                               uint64_t taps, float *out);
// One output sample: the front's gain, full scale 32,767, saturated, truncated toward zero.
int16_t cm64_output_sample(float v);
void cm64_run_block(Cm64Instance &inst);
void cm32l_section_render(Cm32lSection &section, float *left, float *right, uint32_t count);
// The part name and program of a channel, as the instance's CM-32L section has them.
void cm64_part_name(const Cm64Instance *inst, int channel, uint8_t *record);

// MIDI input queue.
bool cm64_queue_midi(Cm64Instance &inst, const uint8_t *bytes, uint32_t length, uint32_t frame_offset);
bool cm64_queue_reserve(Cm64Instance &inst, uint64_t n);
void cm64_schedule_events(Cm64Instance &inst, uint32_t n);
void cm64_deliver_midi(Cm64Instance &inst);
bool cm64_rewrite_sysex(const uint8_t *bytes, int32_t length, uint8_t *out);

// The panel's meters (user interface side) and the front-panel fill.
void cm64_fill_front_panel(FrontState &f, const PanelSnapshot &copy, int channel, modules::FrontPanel &panel,
                           uint64_t now_ms);
void cm64_reset_meters(FrontState &f);

} // namespace cm64

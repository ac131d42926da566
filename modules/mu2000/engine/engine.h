// zez2000::native_engine: the MU2000 model. It interprets MIDI, XG, GS and GM messages itself
// (no processor is emulated), plays them through its voice manager and wave generator, mixes
// the voices through its effects and system reverb, and renders floats at 44,100 Hz.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modules/mu2000/data/flash.h"
#include "modules/mu2000/effect_host/system_reverb.h"
#include "modules/mu2000/effects/native_fx.h"
#include "modules/mu2000/voices/voice_manager.h"
#include "modules/mu2000/voices/wave_generator.h"

namespace zez2000 {

// The mix blocks are the effects' process calls.
static_assert(kMaxBlock == native_fx::kMaxBlock);

// Part memory layout (byte offsets).
constexpr int kPartRecord = 144;
constexpr int kSystemBlock = 9216;
constexpr int kEffectStore = 9225;
constexpr int kEqStore = 9353;
constexpr int kInsertionStore = 9374;
constexpr int kDrumSetups = 9886;
constexpr int kDrumSetupSize = 1817;
constexpr int kPartMemorySize = 17154;

// Engine bytes of a part record.
enum : int {
    kPartVoiceOffset = 0x80,
    kPartFineTune = 0x84,
    kPartCoarseTune = 0x86,
    kPartHighPass = 0x87,
    kPartModWheel = 0x88,
    kPartExpression = 0x89,
    kPartBendMsb = 0x8A,
    kPartRxBank = 0x8B,
    kPartKit = 0x8C,
    kPartLevel = 0x8D,
    kPartMeterLevel = 0x8E,
};

// System block bytes (after the seven XG system parameters).
enum : int { kSysXgMode = 7, kSysVoiceMap = 8 };

// Samples of silent input after which a filter or effect state that still holds a value (a
// DC, a latched rail) is cleared.
constexpr uint32_t kLongQuiet = 69946;

constexpr int kEventCapacity = 4096;
constexpr int kSysexArea = 131072;
constexpr int kFourPartSetup = 244;
constexpr int kFourPartSetups = 100;

struct midi_event {
    uint64_t time;
    uint8_t kind;
    uint8_t channel;
    uint8_t data1;
    uint8_t data2;
    uint32_t sysex_offset;
    uint32_t sysex_length;
};

struct midi_parser {
    uint8_t running_status;
    uint8_t data[2];
    int32_t data_count;
    uint8_t in_sysex; // 0 none, 1 collecting, 2 skipping an over-long message up to its F7
    int32_t sysex_length;
    uint8_t sysex[1024];
    uint8_t common_left; // data bytes of a system common message still to come
};

// A variation or insertion block: its XG type, the record its effect is configured from and
// its run data.
struct fx_block {
    uint8_t type_msb;
    uint8_t type_lsb;
    uint16_t overrides[4]; // variation: pan, return, send to reverb, send to chorus
    uint16_t flag_value;   // variation: connection (bit 0: system)
    uint8_t alternate;     // insertions 2-4
    int32_t sub_type;
    int32_t program;
    effect_block rec;
    uint8_t type_changed;
    int16_t cache[16];
    uint8_t pending_msb;
    native_fx::effect_flow *instance;
    int32_t prev_type;
    uint64_t start_time;
    uint32_t silence;
    uint32_t threshold;
};

struct chorus_block {
    int32_t kind;
    int32_t sub_type;
    uint16_t params[16];
    int32_t prev_kind;
    native_fx::effect_flow *instance;
    uint32_t silence;
    uint32_t threshold;
};

struct control_signal_state {
    uint16_t word;
    uint16_t pending;
    uint32_t phase;
    uint32_t increment;
    uint64_t due;
};

struct control_set {
    control_signal_state s[24];
};

struct eq_band {
    int32_t c[5];
    uint8_t bypass;
    int32_t state[8];
};

struct ad_input {
    float hist[2];
    float dc_x, dc_y;
    float gains[8];
};

// A delayed history buffer: two kept samples, then one block.
struct effect_output {
    float buf[2 + kMaxBlock];
};

struct revision_profile;

struct native_engine {
    native_engine();
    ~native_engine();
    native_engine(const native_engine &) = delete;
    native_engine &operator=(const native_engine &) = delete;

    static void *operator new(size_t size);
    static void operator delete(void *p);

    // The revision flag comes from 'profile' (null: the current revision profile).
    bool load(std::vector<uint8_t> &&program, std::vector<uint8_t> &ic49, std::vector<uint8_t> &ic50,
              std::vector<uint8_t> &ic53, std::vector<uint8_t> &ic54, const revision_profile &profile);
    void render(float *out_l, float *out_r, int n, const float *in_l, const float *in_r);

    // --- flash
    flash_bytes flash_ref;
    flash_view flash;

    // --- part memory
    uint8_t pm[kPartMemorySize];
    uint8_t *part(int p) { return pm + kPartRecord * p; }
    const uint8_t *part(int p) const { return pm + kPartRecord * p; }
    uint8_t *sys() { return pm + kSystemBlock; }
    uint8_t *fx() { return pm + kEffectStore; }
    uint8_t *eq() { return pm + kEqStore; }
    uint8_t *insertion_store(int n) { return pm + kInsertionStore + 128 * n; }
    uint8_t *drum_note(int s, int note) { return pm + kDrumSetups + kDrumSetupSize * s + 23 * (note - 13); }
    int32_t voice_offset(int p) const;
    void set_voice_offset(int p, int32_t offset);
    int32_t fine_tune(int p) const;
    void set_fine_tune(int p, int32_t v);

    // --- wave memory
    std::vector<uint8_t> wave_memory, wave_memory2, wave_memory3;

    // --- wave generator, buses and voice manager
    wave_generator wg;
    alignas(32) bus_set set_a, set_b;
    bool buses_clear = false; // set_a and set_b hold zeros throughout (after an idle block)
    voice_manager vm;

    // Voices rendered ahead of the mix: one voice render serves the mix blocks up to a point
    // before which nothing due writes or reads the voices (a block's samples come from here
    // first). Held: 'count' samples per bus from the next block's start; the render's voices
    // sounded before sample 'sounding_until'; 'renders' counts the voice renders.
    struct voice_stage {
        alignas(32) float buf[2][16][kMaxStep];
        int count = 0;
        uint64_t sounding_until = 0;
        uint64_t renders = 0;
    } ahead;
    // Whether no voice timer due before 'end' (in the render loop's clock) writes or reads the
    // wave generator: every one due then only writes the cutoff it holds.
    bool voice_timers_quiet(uint64_t end) const;
    // The block's voices onto set_a and set_b, rendering up to sample voice_end (exclusive);
    // whether some voice sounded at the block's start.
    bool render_block_voices(int n, uint64_t voice_end);

    // --- event queue
    std::unique_ptr<midi_event[]> events;
    std::unique_ptr<uint8_t[]> sysex_area;
    int32_t event_head = 0;
    int32_t event_count = 0;
    uint32_t sysex_fill = 0;
    uint64_t dropped_events = 0;
    // System exclusive messages the parser refused (over 1,024 data bytes, or cut short by a
    // status byte); each also counts in dropped_events.
    uint64_t sysex_dropped = 0;
    midi_parser parsers[5];
    uint64_t port_clock[5];

    // --- per part
    uint8_t pending_bank[64][3];
    uint8_t rpn[64][4]; // MSB, LSB, NRPN flag, last fine-tune MSB
    uint8_t auto_drum[64];

    // --- resets and the firmware tick
    uint32_t tick_phase = 2093;
    uint32_t reset_count = 0;
    uint8_t last_reset_option = 0;
    int32_t reset_delay = 0;
    uint8_t reset_hold = 0, reset_extend = 0, reset_seen = 0;
    uint32_t panel_reset_counter = 0;
    uint8_t keep_ad = 0, keep_eq = 0;
    int32_t effect_switch_delay = 0;
    uint8_t random_byte = 0;

    // --- switches and message state
    int32_t device_number = 16;
    uint8_t rx_gm_on = 1, rx_sysex = 1, rx_bank_select = 1;
    uint8_t internal_message = 0;
    uint8_t panel_hook_flag = 0;
    uint64_t part_mute_mask = 0;
    uint32_t part_mute_value = 0;
    uint8_t ad_mute_bits = 0;
    uint8_t reverb_changed = 0, chorus_changed = 0, chorus_change_pending = 0;
    uint8_t eq_presets[5][20];
    int32_t reverb_cache[16];
    int32_t chorus_cache[16];
    uint8_t gs_reverb_char = 4, gs_pre_lpf = 0, gs_reverb_time = 64, gs_chorus_depth = 0, gs_chorus_delay = 0;

    // --- four-part area
    uint8_t four_part = 0;
    int32_t four_part_channel = 0;
    int32_t four_part_bank = 0;
    int32_t four_part_number = 0;
    uint8_t edit_buffer[kFourPartSetup];
    uint8_t four_part_edited = 0;
    uint8_t four_part_loaded = 0;
    uint32_t four_part_counter = 0;
    uint8_t recall_buffer[kFourPartSetup];
    uint8_t recall_available = 0;
    int32_t recall_bank = 0, recall_number = 0;
    uint8_t panel_events[64][5];
    uint32_t panel_event_read = 0, panel_event_write = 0;
    std::vector<uint8_t> setup_memory;

    // --- A/D parts
    uint8_t ad_record[2][6];
    uint8_t ad_expression[2] = {127, 127};
    ad_input ad[2];

    // --- effects
    fx_block variation_block, insertion_blocks[4];
    chorus_block chorus;
    reverb_selection reverb_sel;
    uint16_t return_codes[8];
    native_fx::effect_banks banks;
    control_set controls[2];
    bool controls_due = false; // some control word may be pending (false: none is)
    // Samples by which both sets' phases are still to advance (flush_controls adds them: the
    // phases are read only where it has run).
    uint32_t control_lag = 0;
    std::vector<float> aux1, aux2;
    std::unique_ptr<native_fx::lfo_sine_table> sine;
    effect_result fx_result;
    flash_image fx_flash() const { return {flash.data, flash.size}; }
    system_reverb reverb;
    uint32_t reverb_silence = 0;
    // Per effect slot: how long its output has held still on a silent input.
    struct held_output {
        uint32_t samples = 0;
        float last[2] = {0.0f, 0.0f};
    } held_outputs[7];

    // --- mixer
    alignas(32) float mix[8][2][kMaxBlock];
    float last_b[5][2];
    float last_a[3][2];
    effect_output fx_out[14]; // insertion 1-4 L/R, variation L/R, chorus L/R, reverb L/R
    float return_matrix[7][16];
    int32_t chain_target[4];
    float chain_gain[4];
    eq_band eq_bands[5];
    uint8_t eq_off = 1;
    uint32_t eq_quiet = 0; // samples of silent EQ input in a row
    float output_gain[2];
    float last_output[2];
    uint8_t effects_enabled = 0;
    uint64_t effect_updates = 0;
    // Samples rendered idle (output zero, every effect asleep), in all and in the present run.
    uint64_t idle_samples = 0, idle_run = 0;
    alignas(32) float temp_l[kMaxBlock], temp_r[kMaxBlock];
    float flash_const_gain = -2.82861328125f;

    // --- clock
    uint64_t sample_clock = 0;

    // --- event queue and scheduler (engine.cpp, events.cpp)
    void push_midi_byte(uint8_t b, int port);
    void queue_event(uint8_t kind, uint8_t channel, uint8_t d1, uint8_t d2, uint64_t port_clock_value,
                     const uint8_t *sysex, uint32_t length);
    void insert_event(const midi_event &e, const uint8_t *sysex);
    bool event_fits(uint32_t sysex_length);
    void dispatch(const midi_event &e);
    void dispatch_to_part(const midi_event &e, int p);
    bool four_part_event(const midi_event &e);
    void tick_resync();
    void shift_tick_phase(int k);
    void set_tick_phases(uint32_t p);

    // --- system exclusive (sysex.cpp)
    void handle_sysex(const uint8_t *m, int n);
    void send_internal_xg(uint8_t h, uint8_t mid, uint8_t l, const uint8_t *data, int count);
    void send_internal(const uint8_t *m, int n);
    void parameter_change(const uint8_t *m, int n);
    void effect_store(uint8_t mid, uint8_t l, uint8_t v, bool external);
    void block_store(fx_block &b, int kind, int l, const uint8_t *data, int count, int message_length);
    void update_part_level(int p);
    void update_all_part_levels();
    void part_parameter_changed(int p, int address, int value);
    void part_controller(int p, int code, int value);
    void update_part_sends(int p);
    void panel_event(uint8_t kind, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0, uint8_t b4 = 0);
    bool part_feeds_insertion(int p) const;
    int xg_parameter_address(uint32_t address) const;

    // --- resets and voice lookup (reset.cpp)
    void reset_engine(int option);
    void init_drum_setup(int s, int kit);
    void setup_part_program(int p);
    flash_holder holder() const;
    uint8_t revision = 0;
    const effect_type_catalogue *catalogue = nullptr; // the module's, from the flash recognition

    // --- GS (gs.cpp)
    void gs_message(const uint8_t *m, int n);
    void gs_reset();
    void gs_effect_parameter(int l, int v);
    void gs_part_parameter(int p, int l, int v);
    void apply_reverb_character();

    // --- panel and four-part messages (panel_messages.cpp)
    bool panel_hook(const uint8_t *m, int n);
    bool bulk_checksum_ok(const uint8_t *m, int n);
    void panel_bulk(int a, const uint8_t *data, int count);
    void four_part_bulk(int h, int b, int l, const uint8_t *data, int count);
    void four_part_parameter(int h, int mid, int l, const uint8_t *data, int count);
    void set_four_part_volume(int v);
    void set_four_part_pan(int v);
    void apply_four_part_setup();
    void send_layer_voice(int k, int msb, int lsb, int program);
    const uint8_t *four_part_source(int bank, int number) const;
    void load_four_part_setup(int bank, int number, bool mode_change);

    // --- mixer (mixer.cpp)
    void render_block(int n, uint64_t voice_end, float *out_l, float *out_r, const float *in1, const float *in2);
    void compute_ad_gains();
    void mix_and_effects(int n);
    bool mix_idle(bool voices, const float *in1, const float *in2) const;

    // --- effects (effect_manager.cpp, effect_host.cpp)
    void update_effects(int timing);
    void decode_effect_type(fx_block &b, int kind);
    void select_system_effects();
    void configure_insertion(int k, int timing);
    void compute_return_matrix();
    void design_output_eq();
    void start_control_sets();
    void run_effect_slot(int slot, const float *in_l, const float *in_r, float *out_l, float *out_r, int n);
    // Slots 0-3 (the insertions) on independent inputs: together where their flows allow it,
    // else one by one, with the results of run_effect_slot.
    void run_insertion_slots(const float *const in_l[4], const float *const in_r[4], float *const out_l[4],
                             float *const out_r[4], int n);
    // Whether every effect is absent or asleep (its work skipped).
    bool effects_asleep() const;
    // Applies the control words due by 'now'; returns the earliest time still due (or kNever).
    uint64_t apply_due_control_words(uint64_t now);
    void advance_control_set(int set, int n);
    void flush_controls();
    void update_master_attenuator();
    void create_effect_banks();
    void destroy_effect_banks();
};

// The number of data bytes an XG address takes: 4, 2, 1, 0 (no parameter) or -1 (inside one).
int xg_parameter_size(int h, int m, int l);
// The four-part layer byte that holds an XG multi part address (high 08 or 0A), or -1.
int layer_byte_of(int high, int low);
// A multi EQ byte (address 02 40 01-14) limited to its parameter's range.
uint8_t eq_band_value(int address, uint8_t value);

} // namespace zez2000

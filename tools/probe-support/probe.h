// The common module tools' shared pieces: MIDI events, Standard MIDI Files, WAV files, the
// per-module adapters and the player that drives a module through the host's own load,
// MIDI-in and render calls of 96 frames (or another block size), without the host's threads.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "modules/api/kind.h"
#include "modules/api/module.h"

namespace probe {

using Bytes = std::vector<uint8_t>;

// A MIDI message at a time in milliseconds.
struct Event {
    uint64_t ms = 0;
    Bytes bytes;
};

// Events in time order, drawn as they fall due.
class EventSource {
public:
    virtual ~EventSource() = default;
    // The time of the next event in ms; false when none is left.
    virtual bool next_time(uint64_t &ms) = 0;
    // The next event's bytes into 'bytes' (after next_time returned true), and on to the one after.
    virtual void take(Bytes &bytes) = 0;
};

// A sorted list of events, from 'next' on.
class EventList : public EventSource {
public:
    explicit EventList(const std::vector<Event> &events, size_t next = 0) : events_(events), next_(next) {}
    bool next_time(uint64_t &ms) override;
    void take(Bytes &bytes) override;
    size_t position() const { return next_; }

private:
    const std::vector<Event> &events_;
    size_t next_;
};

// Two sources as one; at equal times the first's events go first.
class MergedEvents : public EventSource {
public:
    MergedEvents(EventSource &first, EventSource &second) : first_(first), second_(second) {}
    bool next_time(uint64_t &ms) override;
    void take(Bytes &bytes) override;

private:
    EventSource *due();
    EventSource &first_;
    EventSource &second_;
};

// "MS:HEX HEX ...;MS:..." into events sorted by time (stable); false with a message.
bool parse_events(const std::string &text, std::vector<Event> &events, std::string &message);
// A Standard MIDI File of format 0 or 1 into events sorted by time, tempo changes applied
// (SmfReader in tools/probe-support/smf.h reads one as it plays).
bool read_smf(const std::string &path, std::vector<Event> &events, std::string &message);

// 48 kHz 16-bit stereo WAV files.
bool write_wav(const std::string &path, const std::vector<int16_t> &interleaved, std::string &message);
bool read_wav(const std::string &path, std::vector<int16_t> &interleaved, uint32_t &rate,
              std::string &message);

// Per-module parts of the tools; one adapter per module kind (tools/probe-support/<m>.cpp).
struct Adapter {
    const char *name;         // "sc55", "sc88pro", "cm64", "mu2000"
    modules::ModuleKind kind; // the module kind
    // mkroms DIR [flags]: writes the kit's synthetic ROM set into DIR (created when missing)
    // under the names and sizes the real files have; false with a message.
    bool (*mkroms)(const std::string &dir, const std::vector<std::string> &flags, std::string &message);
    // --synthetic: recognition uses the kit's profile from now on (no-op where none is needed).
    void (*use_kit_profile)(modules::Module &module);
    // The display's text at 'ms' (the player has rendered up to it). Null: the host's
    // front-panel text line (SC-55, SC-88Pro, CM-64 family).
    std::string (*panel_text)(modules::Module &module, uint64_t ms);
    // Sub-commands beyond mkroms and play ("efx", "gen-tone", "fx-sweep", ...): the exit
    // code, or -1 when the name is not one of this module's.
    int (*command)(const std::string &name, const std::vector<std::string> &args);
    // The voices or partials sounding now, from the module's counters (0 when nothing is loaded).
    uint32_t (*active_voices)(const modules::Counters &counters);
    // The usage of mkroms and the sub-commands, a line each without "module-probe MODULE "
    // ("mkroms DIR [--minimal]\n...").
    const char *commands;
    // Checks mkroms' flags: false with the usage error ("unknown option --x").
    bool (*kit_flags)(const std::vector<std::string> &flags, std::string &message);
    // Recognition goes back to the module's own profile, as in the program (null where the
    // module needs none).
    void (*use_own_profile)(modules::Module &module) = nullptr;
};

// The value of the counter of that name as a number; 0 when there is none or it is no number.
int64_t counter_number(const modules::Counters &counters, const std::string &name);

// For an mkroms that takes no flags: false with "unknown option F" for the first one given.
bool no_flags(const std::vector<std::string> &flags, std::string &message);

extern const Adapter sc55_adapter;
extern const Adapter sc88pro_adapter;
extern const Adapter cm64_adapter;
extern const Adapter mu2000_adapter;

// The model the CM-64 family's mkroms writes without --model (module-bench chooses its own).
extern std::string cm64_kit_model;
// The CM-64 family's mkroms flags: the model of --model into 'model'; false with the usage error.
bool cm64_kit_choice(const std::vector<std::string> &flags, std::string &model, std::string &message);

// Sub-commands that the SC-88Pro and MU2000 adapters hand on to files of their own.
int sc88pro_efx_command(const std::vector<std::string> &args);
// An SC-88Pro insertion type "MM/LL" (hexadecimal, each 00 to 7F, nothing after it).
bool parse_insertion_type(const std::string &text, uint8_t &msb, uint8_t &lsb);
int mu2000_fx_command(const std::vector<std::string> &args);

// Every module's adapter, in the order the tools list them.
const std::vector<const Adapter *> &all_adapters();
// By name ("sc55", ...); null when unknown.
const Adapter *find_adapter(const std::string &name);
// module-probe's usage, with every module's sub-commands.
std::string usage_text();

// What a load reads besides the module folder ("" for none).
struct LoadOptions {
    std::string folder;    // the module's ROM folder
    std::string soundfont; // SC-55: a SoundFont 2 file
    std::string card;      // CM-64 family: a CM-32P PCM card file
};

// How the player offers MIDI and what it measures.
struct PlayOptions {
    // Messages reach the module no faster than a 31,250-baud wire carries them (3,125 bytes/s):
    // each arrives whole when its last byte has crossed the wire, no earlier than its event time.
    bool wire_rate = false;
    // The host time of every render call is kept (render_timing()).
    bool timing = false;
    // Frames per render call (the program's 96 by default).
    uint32_t block = 96;
};

// The host time of the render calls, in microseconds.
struct RenderTiming {
    uint64_t calls = 0;
    uint64_t max_us = 0;
    uint64_t p99_us = 0;
};

// One module driven through the host's own path. Times count from the load.
class Player {
public:
    explicit Player(const Adapter &adapter, PlayOptions options = {});
    ~Player(); // the kind is no longer active (a CM-64 family model is unloaded)
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // The host's identify and load calls over the folder; false with the module's message.
    bool load(const LoadOptions &options, std::string &message);
    // Offers a message to the module's MIDI-in entry, as one call. What the module does not
    // take waits, with every later message behind it, and is offered again before each later
    // render chunk, in order (as the host's sound-module thread does). The message counts as
    // offered at the current frame, or at 'offered_frame' when that is later.
    void send(const Bytes &message, uint64_t offered_frame = 0);
    // Renders chunks of the block size (96 frames unless the options say otherwise) through
    // the module's render entry until at least 'frames' frames have been rendered since the
    // load (so up to a block less one more); appends them to 'out' when given.
    void render_until(uint64_t frames, std::vector<int16_t> *out);
    // Plays events (sorted) up to 'frames': each event is sent before the host's 96-frame chunk
    // holding its frame (ms x 48; at wire rate the frame its last byte arrives), so that the
    // block size changes only how the frames are cut into render calls (a call is cut where a
    // message falls due). Returns the index of the first event not yet sent.
    size_t play(const std::vector<Event> &events, size_t next, uint64_t frames,
                std::vector<int16_t> *out);
    // The same from a source, drawn as the events fall due; while many messages wait for the
    // module, later ones stay in the source.
    void play(EventSource &events, uint64_t frames, std::vector<int16_t> *out);

    uint64_t frames() const { return frames_; }
    // MIDI bytes still waiting for the module.
    size_t waiting() const;
    // The longest any byte waited between being offered and being taken by the module's
    // MIDI-in entry, in rendered frames (bytes still waiting count up to now).
    uint64_t longest_wait_frames() const;
    RenderTiming render_timing() const;
    const Adapter &adapter() const { return adapter_; }
    // The module instance the host holds for the adapter's kind (null when none is built in).
    modules::Module *module() const;
    // --stats: the module's counters as space-separated "name=value" pairs.
    std::string counters() const;

private:
    struct Waiting {
        Bytes bytes;
        uint64_t offered; // frame
    };
    void offerWaiting();
    // One render call of 'count' frames (at most the block), after offering what waits.
    void renderCall(uint32_t count, std::vector<int16_t> *out);
    const Adapter &adapter_;
    PlayOptions options_;
    bool loaded_ = false;
    uint64_t frames_ = 0;
    std::deque<Waiting> waiting_; // messages not yet taken whole, in order
    size_t waitingPos_ = 0;       // what the module took of the first
    uint64_t longestWait_ = 0;
    uint64_t wireFreeUs_ = 0; // when the wire has carried every message sent so far
    Bytes wire_;              // a message drawn from the source and not yet sent
    uint64_t wireMs_ = 0;     // its time
    bool onWire_ = false;
    std::vector<uint32_t> renderNs_;
    std::vector<int16_t> chunk_; // one block, interleaved
};

// peak and rms in 16-bit units over both channels; first_nonzero the first frame with a
// non-zero sample, -1 when none.
struct Levels {
    int32_t peak = 0;
    double rms = 0;
    int64_t first_nonzero = -1;
};
Levels measure(const std::vector<int16_t> &interleaved);

// The front-panel text line of a module's panel function ("" when it shows none).
std::string front_panel_text(modules::Module &module, uint64_t ms);

} // namespace probe

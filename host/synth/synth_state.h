// The sound-module host's state, shared by its units.
#pragma once

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/synth/midi_ring.h"
#include "host/synth/module_table.h"
#include "host/synth/synth_host.h"

namespace synth {

constexpr int32_t kUnityGain = 65536;
constexpr int32_t kChunkFrames = 96;

struct HostState {
    std::atomic<int32_t> gain{kUnityGain}; // 16.16
    // A SoundFont or card is chosen by index but held by its name, so that a rescan that
    // reorders the lists keeps the chosen file.
    std::atomic<int32_t> requested_soundfont{-1};
    std::atomic<int32_t> requested_card{-1};
    std::string requested_soundfont_name; // under the list mutex
    std::string requested_card_name;      // under the list mutex
    std::string used_soundfont;           // sound-module thread; empty for none
    std::string used_card;                // sound-module thread; empty for none
    std::string rom_folder;               // under the list mutex

    std::mutex status_mutex;
    std::string status;
    std::string ready_status[kKindCount]; // under the status mutex: the last load's text per kind

    std::mutex report_mutex;
    modules::FileReport reports[kKindCount];

    std::mutex list_mutex;
    std::vector<std::string> soundfonts;
    std::vector<std::string> cards;

    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> reload_request{0}; // set by every folder scan
    std::atomic<ModuleKind> requested_kind{ModuleKind::Off};
    // The kind requested again while it was the requested one (its next load_kind loads it
    // anew); off when the last request chose another kind.
    std::atomic<ModuleKind> rechosen{ModuleKind::Off};
    std::atomic<ModuleKind> active_kind{ModuleKind::Off};
    std::atomic<ModuleKind> loading_kind{ModuleKind::Off};
    uint32_t loading_generation = 0; // sound-module thread

    std::atomic<uint32_t> kind_generation{0};
    std::atomic<uint32_t> soundfont_generation{0};
    std::atomic<uint32_t> card_generation{0};
    uint32_t seen_kind = 0, seen_soundfont = 0, seen_card = 0; // sound-module thread

    // Per kind: the module failed while playing (its status then says so), until a load.
    std::atomic<uint8_t> failed[kKindCount] = {};

    std::atomic<uint32_t> midi_count{0};
    std::atomic<uint32_t> midi_dropped{0}; // messages for a chosen module that the ring could not hold
    std::atomic<uint64_t> last_loud{0};
    // The output of the kind fed since it became the one fed (sound-module thread writes).
    std::atomic<uint64_t> rendered_frames{0};
    std::atomic<int32_t> output_peak{0};

    std::mutex module_mutex;
    ModuleSet modules = built_in_modules();
    std::unique_ptr<modules::Module> instances[kKindCount]; // one per kind built in, for the process
    DriverEntry drivers[kKindCount];

    MidiRing ring;
    std::thread thread;
    uint8_t message[MidiRing::kSize] = {}; // sound-module thread
    // The module took message[0, pending_pos) of message[0, pending_length) so far; the rest
    // is offered again before anything else (sound-module thread).
    int32_t pending_pos = 0;
    int32_t pending_length = 0;
    // Loads run for a tool on its own thread, without the sound-module thread: never cancelled.
    bool tool_mode = false;
    int16_t chunk[2 * kChunkFrames] = {};  // sound-module thread

    HostState();
};

HostState &state();

// Makes an instance of every kind the set carries and fills the driver table: every entry not
// ready except the off entry.
void make_instances(HostState &s);
// The instance of a kind; null for kind 0 and a module not built in.
modules::Module *module_of(ModuleKind kind);

// Status text (a null text counts as empty).
void set_status(const char *text);
void set_status(const std::string &text);

std::string rom_folder();
// The ROM folder, "/" and the kind's folder name.
std::string module_folder(ModuleKind kind);

// What a load reads: the module's folder, and the SoundFont (SC-55) and PCM card (CM-64
// family) files, by path ("" for none).
struct LoadSources {
    std::string folder;
    std::string soundfont;
    std::string card;
};

// Loading (sound-module thread). A kind that is loaded but failed while playing, or was
// chosen again, is loaded anew.
void load_kind(ModuleKind kind, uint32_t generation);
// Standard error says why a load of a kind failed: "[FOLDER] NAME not loaded: MESSAGE".
void log_load_failure(ModuleKind kind, const std::string &message);
// The sources that the settings name for a kind.
LoadSources sources_of(ModuleKind kind);
// The kind's load over the given sources, under the module mutex; true when the module is ready.
bool load_from(ModuleKind kind, const LoadSources &sources, std::string &message);
// A kind's load over its sources without the module mutex (the mutex is held by the caller).
bool load_module(ModuleKind kind, const LoadSources &sources, std::string &message);
// A card file by path ("" for none): its name and bytes, or why it could not be read.
modules::CardFile read_card(const std::string &path);
// The path of a card or SoundFont chosen by name ("" for none).
std::string card_path(const std::string &name);
std::string soundfont_path(const std::string &name);

// Tools: loads a kind on the calling thread while the sound-module thread is stopped, over
// explicit sources; on success the kind is active and its driver entry ready.
bool tool_load(ModuleKind kind, const LoadSources &sources, std::string &message);
// Tools: the kind is no longer active and its module is back to not loaded.
void tool_unload(ModuleKind kind);
// Whether the current load is still wanted (thread running, kind counter unchanged).
bool load_current();

// After a render: a module that has failed while playing shows its status (once per failure).
void note_failure(ModuleKind kind, const modules::Module &m);

// Shows the text a load or rebuild of a kind left and keeps it as that kind's status while it
// stays ready; show_ready_status shows the kept text again (the kind is chosen anew).
void set_ready_status(ModuleKind kind, const std::string &text);
void show_ready_status(ModuleKind kind);

// Files.
// One entry of a folder: its path, and why the host does not read it ("a directory", "a
// dangling symbolic link", ...; "" for a file or a link to one).
struct FolderEntry {
    std::string path;
    std::string not_file;
};
// Appends a folder's entries in name order (byte by byte), every kind of entry; false when the
// folder cannot be listed, with the reason in 'problem' ("" when there is no such folder).
bool list_folder(const std::string &folder, std::vector<FolderEntry> &entries, std::string &problem);
// The same for the files alone (and links to files).
bool list_files(const std::string &folder, std::vector<std::string> &list);
bool read_file(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maximum);
// The last component of a path (after the last '\' or '/').
std::string file_name_of(const std::string &path);

// Offers a whole message to a kind's MIDI-in entry, rendering (and discarding) chunks while
// the module cannot take it, at most 'attempts' times; true when all of it was taken.
bool deliver(ModuleKind kind, const uint8_t *bytes, int32_t length, int attempts);
// All Sound Off and All Notes Off on the 16 channels of a kind.
void all_notes_off(ModuleKind kind);

// Raises the calling thread's priority and flushes its denormal results to zero.
void prepare_thread();
// One pass of the sound-module thread, with the kind it feeds.
void thread_pass(ModuleKind &current);

// Installs another module set (tests). Only while the sound-module thread is stopped: makes
// new instances, clears every ready byte but the off entry's, the active kind and the used
// files.
void install_modules(const ModuleSet &modules);

} // namespace synth

// The sound-module interface: one instance per module, owning all of the module's state, and
// the operations the sound-module host calls on it. Loading, MIDI in and rendering run on the
// sound-module thread (loads under the host's module mutex); the panel function runs on the UI
// thread under a try-lock of that mutex; the folder scan and the name queries on any thread.
// Failures are return values and short texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/api/counters.h"
#include "modules/api/load_inputs.h"
#include "modules/api/panel.h"

namespace modules {

// How a load reads the module folder (no file larger than its facts' largest file is offered).
struct FolderRules {
    bool read = true;              // false: the module loads from what it holds, without files
    bool check_after_last = false; // a request that arrives after the last file cancels too
};

// What a folder scan found a file to be.
enum class ScanVerdict : uint8_t { Other, Rom, Card };

class Module {
public:
    virtual ~Module() = default;

    // The model the module plays where it has several (the CM-64 family): the loaded one, or
    // the one its folder allows; null: the module goes by its kind's name.
    virtual const char *model_name() const { return nullptr; }

    // Loading. When folder_rules() says the folder is read: begin_load, then offer_file for each
    // file in sorted order (the report's last line is the file offered; the module writes its
    // verdict there and may correct an earlier line's), then load; a cancelled load ends with
    // abandon_load instead. On failure 'message' says why; on success it is the status text
    // (empty, or what the user should know: dumps taken by name, a refused card).
    virtual FolderRules folder_rules() const = 0;
    virtual void begin_load() = 0;
    virtual void offer_file(std::vector<uint8_t> &bytes, FileReport &report) = 0;
    // In the place of offer_file, a file the host could not read (empty, larger than the
    // module's largest file, unreadable): the report's last line, whose verdict says why. A
    // file under a documented name is refused as that file (with the size it must have).
    virtual void unread_file(FileReport &) {}
    virtual void abandon_load() = 0;
    virtual bool load(const LoadInputs &inputs, FileReport &report, std::string &message) = 0;
    // Back to not loaded: what the loads built is dropped (a recognition profile stays).
    virtual void reset() = 0;

    // MIDI in, and what a module may rely on. The host hands over one message a call, as the
    // machine's MIDI board assembled it: a channel or system common message with its status
    // byte (running status written out), a whole exclusive F0 ... F7, or one real-time byte
    // F8-FF (passed on at once, so it comes before an exclusive it interrupted on the wire,
    // never inside a call); and its own All Sound Off and All Notes Off (Bn 78 00, Bn 7B 00)
    // when the module fed changes, a SoundFont or card is chosen, or the thread stops. 'length'
    // is 1 to 65,534. The module returns how many leading bytes it took (fewer only when
    // rendering will make room): the host renders and offers the rest, from that byte on,
    // before anything else, but drops it at a request (kind, SoundFont or card), so a message
    // taken in part may stay unfinished. The tools split their events at status bytes instead:
    // one call may then carry several messages under one status (running status) or an
    // exclusive without its F7. The SC-55, SC-88Pro and MU2000 parse the calls as one byte
    // stream; the CM-64 family takes a call whole or not at all, times it as one entry of its
    // serial lines (whose firmware parses the bytes) and reads it as one message for its
    // channel display and the exclusive it rewrites.
    // Render: interleaved 16-bit stereo at 48 kHz.
    virtual int32_t midi_in(const uint8_t *bytes, int32_t length) = 0;
    virtual void render(int16_t *interleaved, int32_t frames) = 0;

    // The display and its panel function: true when 'state' holds the display now.
    virtual Display display() const = 0;
    virtual bool panel_state(PanelState &state, uint64_t time_ms) = 0;

    // The module's counters (tools) and the status text the last load or rebuild left; after a
    // failure while playing, "<MODULE> failed: <check>".
    virtual void counters(Counters &out) const = 0;
    virtual std::string status() const = 0;
    // Whether a failure while playing has silenced the module until its next load or reset.
    // Cheap and without allocation: the host asks after every render.
    virtual bool failed() const { return false; }

    // A model that follows its folder and takes a card from it (the CM-64 family). A folder
    // scan: begin_scan (false: the module looks at no file), then scan_file per file, then
    // end_scan, from which on what the scan found is in effect (also for a missing folder).
    virtual bool begin_scan() { return false; }
    virtual ScanVerdict scan_file(const char *, const std::vector<uint8_t> &) { return ScanVerdict::Other; }
    virtual void end_scan() {}
    // Whether the files a scan found allow another model than the loaded one.
    virtual bool needs_reload() const { return false; }
    // Whether the model takes a card; another card for a loaded module (true when rebuilt, the
    // status text then in 'message').
    virtual bool takes_card() const { return false; }
    virtual bool change_card(CardFile &, std::string &) { return false; }
};

using ModuleFactory = std::unique_ptr<Module> (*)();

} // namespace modules

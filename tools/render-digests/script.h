// The scripted renders: a case is a module's kit, the files chosen beside it, a list of timed
// MIDI messages, the moments its display is read and its length. Its digest covers the load's
// result, every 16-bit sample rendered and every display read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render-digests/module_target.h"

namespace digests {

// A kit folder: the module's kit writer with its flags, then an optional edit of the files.
struct Kit {
    std::string folder; // unique name of the folder under the run's root
    std::string module; // "sc55", "sc88pro", "cm64", "mu2000"
    std::vector<std::string> flags;
    bool (*edit)(const std::string &dir, std::string &message) = nullptr;
};

struct TimedMessage {
    uint64_t ms;
    Bytes bytes;
};

struct Case {
    std::string name;
    const Kit *kit = nullptr;
    std::string soundfont;   // SC-55: a SoundFont file; the case is skipped when it is absent
    std::string card;        // CM-64 family: a PCM card file of the kit folder ("" for none)
    std::vector<TimedMessage> messages; // in time order
    std::vector<uint64_t> panel_ms;     // ascending
    uint64_t ms = 1000;
};

// Builds a case: messages go at the time of the last at() (0 at first).
class Script {
public:
    Script(std::string name, const Kit &kit, uint64_t ms);
    Script &at(uint64_t ms);
    Script &send(const Bytes &message);
    Script &send(const std::vector<Bytes> &messages);
    Script &panel(std::initializer_list<uint64_t> ms);
    Script &soundfont(const std::string &path);
    Script &card(const std::string &file);
    operator Case() const;

private:
    Case case_;
    uint64_t now_ = 0;
};

// Channel messages; channels 0-15.
Bytes note_on(int channel, int key, int velocity);
Bytes note_off(int channel, int key);
Bytes program(int channel, int number);
Bytes control(int channel, int number, int value);
Bytes bend(int channel, int value); // 0-16383, 8192 centred
Bytes pressure(int channel, int value);
Bytes poly_pressure(int channel, int key, int value);
// Registered and non-registered parameters: the number, then data entry MSB (and LSB >= 0).
std::vector<Bytes> rpn(int channel, int msb, int lsb, int value, int fine = -1);
std::vector<Bytes> nrpn(int channel, int msb, int lsb, int value, int fine = -1);

// System exclusive: Roland data set (DT1) with its checksum, Yamaha XG parameter change,
// the universal GM system on and master volume.
Bytes roland(uint8_t device, uint8_t model, uint32_t address, const Bytes &data);
Bytes gs(uint32_t address, const Bytes &data); // device 10h, model 42h
Bytes gs_reset();
Bytes gm_on();
Bytes master_volume(int value); // 0-16383
Bytes xg(uint8_t high, uint8_t mid, uint8_t low, const Bytes &data);
Bytes xg_on();

// Text as data bytes.
Bytes ascii(const std::string &text);

// One controller of a sweep: its value at step i is start + slope x i.
struct Sweep {
    int channel, number, start, slope;
};
// 'steps' steps 'step_ms' apart from 'from' ms: pitch bend on 'bend_channel', swinging wider by
// 'bend_step' each step, with the first two controllers, then the others half a step later.
Script &sweep(Script &s, uint64_t from, int steps, uint64_t step_ms, int bend_channel, int bend_step,
              std::initializer_list<Sweep> controllers);
// Channel and key pressure, hold, portamento, sostenuto, soft, attack and release, then reset
// all controllers, all notes off and all sound off on channels 0-2, from 300 ms to 1700 ms.
Script &performance(Script &s);

struct CaseResult {
    std::string digest; // 16 hexadecimal digits
    std::string detail; // the load, levels and display texts, one "  " line each
};

// Loads the case's kit from 'kitDir' and plays it; the digest is stable for identical output.
CaseResult run_case(const Case &c, const std::string &kitDir);

// Every case of a module ("sc55", ...), in a fixed order.
std::vector<Case> sc55_cases();
std::vector<Case> sc88pro_cases();
std::vector<Case> cm64_cases();
std::vector<Case> mu2000_cases();

} // namespace digests

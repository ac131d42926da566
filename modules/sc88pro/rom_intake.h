// The files of the module folder into the ROM file set, judged as they are offered in name
// order. A file is for a slot by its name (the control ROM "sc88pro_valid.bin", the wave ROMs by
// "Sample_ROM_" and their letter, in any case); the first candidate of a slot that passes its
// checks fills it, and a refused file never does. The checks: the size, one byte value
// repeated, the control ROM's table descriptors and the chain its power-on programs go through,
// and for a wave ROM the regions of those programs in it. A wave ROM offered before any control
// ROM passed is kept until one does (or the load ends); every other decision is made at once,
// so no refused or surplus file's bytes are kept. Each file's report line says what it is taken
// as or why not, and is corrected when a later file decides it.
#pragma once

#include <string>
#include <vector>

#include "modules/api/load_inputs.h"
#include "modules/sc88pro/data/power_on_sounds.h"
#include "modules/sc88pro/internal.h"

namespace gs88 {

class RomIntake {
public:
    // The report's last line is the file offered.
    void offer(std::vector<uint8_t> &bytes, modules::FileReport &report);
    // A file the host could not read, in the place of offer: under a slot's name it is refused,
    // with the size it must have or the host's reason.
    void unread(modules::FileReport &report);
    // The files taken into 'set' (emptied here); false with the message when a slot has none:
    // the first such slot in the set's order, each file refused for it and why.
    bool take(RomFileSet &set, std::string &message);
    // After a load that refused files taken (the set's problems): their report lines.
    void markRefused(const RomFileSet &set, modules::FileReport &report) const;

private:
    struct Candidate {
        std::vector<uint8_t> bytes;
        std::string name;
        size_t line = 0;
    };
    struct Slot {
        bool taken = false;
        Candidate file;                 // the file taken
        std::vector<Candidate> pending; // wave ROMs waiting for a control ROM, in name order
        std::vector<std::pair<std::string, std::string>> refused; // name, why
    };

    void refuse(int slot, const std::string &name, modules::FileLine &line, const std::string &problem);
    void fill(int slot, Candidate &&file, modules::FileLine &line);
    // The check that needs the control ROM's tables: "" when the file may fill the slot.
    std::string deepProblem(int slot, const std::vector<uint8_t> &bytes);
    // The wave ROMs kept for a control ROM, decided now that one is taken.
    void decidePending(modules::FileReport &report);

    Slot slots_[4];
    std::vector<PowerOnSound> sounds_; // of the control ROM taken
};

} // namespace gs88

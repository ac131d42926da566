// The SC-88Pro as a module instance: the files of its folder into the ROM file set, and the
// host's operations over the module's entries.
#include "modules/common/documented_name.h"
#include "modules/common/file_verdict.h"
#include "modules/sc88pro/data/rom_files.h"
#include "modules/sc88pro/engine/engine.h"
#include "modules/sc88pro/internal.h"
#include "modules/sc88pro/sc88pro.h"

namespace gs88 {

namespace {

constexpr const char *kUnverified = "SC-88Pro ready: dumps not verified (taken by file name)";

// A file of a slot's name that the host could not read (too large, empty, unreadable) where no
// file fills the slot: the slot's problem, its size where that is wrong.
void noteUnreadFile(RomFileSet &set, const modules::FileLine &line)
{
    const int slot = rom_slot_of(line.name.c_str());
    if (slot < 0 || !set.roms[slot].empty() || !set.names[slot].empty())
        return;
    std::string problem = romSizeProblem(slot, line.size);
    if (problem.empty())
        problem = modules::unread_reason(line.verdict);
    set.names[slot] = line.name;
    set.problems[slot] = problem;
}

// The report lines of the files a failed load refused say why.
void markRefusedFiles(const RomFileSet &set, modules::FileReport &report)
{
    for (int slot = 0; slot < 4; ++slot) {
        if (set.problems[slot].empty())
            continue;
        for (modules::FileLine &line : report)
            if (line.name == set.names[slot])
                line.verdict = modules::refused_verdict(std::string("the ") + kRomLabel[slot], set.problems[slot]);
    }
}

class Sc88proModule final : public modules::Module {
public:
    modules::FolderRules folder_rules() const override { return {true, false}; }

    void begin_load() override
    {
        m_.files = RomFileSet();
        m_.control_line = 0;
    }

    void offer_file(std::vector<uint8_t> &bytes, modules::FileReport &report) override
    {
        offer_rom_file(m_.files, m_.control_line, bytes, report);
    }

    void unread_file(modules::FileReport &report) override { noteUnreadFile(m_.files, report.back()); }

    void abandon_load() override { m_.files = RomFileSet(); }

    bool load(const modules::LoadInputs &, modules::FileReport &report, std::string &message) override
    {
        const bool ok = sc88pro_load(m_, m_.files, message);
        if (ok)
            message = kUnverified; // no digest of the genuine dumps is known
        else
            markRefusedFiles(m_.files, report);
        m_.files = RomFileSet();
        m_.status = ok ? message : std::string();
        return ok;
    }

    void reset() override
    {
        m_.engine.reset();
        m_.resampler.reset();
        m_.failed = false;
        m_.message[0] = 0;
        m_.files = RomFileSet();
        m_.status.clear();
    }

    int32_t midi_in(const uint8_t *bytes, int32_t length) override { return sc88pro_midi_in(m_, bytes, length); }
    void render(int16_t *interleaved, int32_t frames) override { sc88pro_render(m_, interleaved, frames); }

    modules::Display display() const override { return modules::Display::FrontPanel; }
    bool panel_state(modules::PanelState &state, uint64_t) override { return sc88pro_panel_state(m_, state.front); }

    void counters(modules::Counters &out) const override { counter_list(m_, out); }
    std::string status() const override
    {
        return m_.failed ? std::string("SC-88Pro failed: ") + m_.message : m_.status;
    }
    bool failed() const override { return m_.failed; }

    ModuleState &state() { return m_; }

private:
    ModuleState m_;
};

} // namespace

int rom_slot_of(const char *name)
{
    if (modules::names_documented_file(kRomFiles[0], name))
        return 0;
    const int32_t letter = sc88pro_wave_rom_letter(name);
    return letter < 0 ? -1 : 1 + letter;
}

void offer_rom_file(RomFileSet &set, size_t &control_line, std::vector<uint8_t> &bytes, modules::FileReport &report)
{
    const size_t line = report.size();
    std::string &verdict = report.back().verdict;
    const std::string &name = report.back().name;
    const int slot = rom_slot_of(name.c_str());
    if (slot < 0) {
        verdict = "not used: not an SC-88Pro ROM file name";
        return;
    }
    if (slot > 0 && !set.roms[slot].empty()) {
        verdict = std::string("not used: another file is ") + kRomLabel[slot];
        return;
    }
    if (slot == 0 && control_line)
        report[control_line - 1].verdict = "not used: a later file is the control ROM";
    set.roms[slot] = std::move(bytes);
    set.names[slot] = name;
    set.problems[slot].clear();
    verdict = std::string(kRomLabel[slot]) + " (by name)";
    if (slot == 0)
        control_line = line;
}

void counter_list(const ModuleState &m, modules::Counters &out)
{
    out.add_signed("voices", sc88pro_voice_count(m));
    out.add_signed("polyphony", sc88pro_polyphony(m));
    if (const Engine *e = m.engine.get()) {
        out.add("samples", e->totalSamples());
        out.add("idle_samples", e->idleSamples());
        out.add("status_frames", e->statusFrames());
    }
    out.add("refused", m.midi.refused());
    const char *status = sc88pro_status(m);
    if (status[0])
        out.add_text("failed", status);
}

ModuleState *state_of(modules::Module &module)
{
    auto *m = dynamic_cast<Sc88proModule *>(&module);
    return m ? &m->state() : nullptr;
}

std::unique_ptr<modules::Module> make_module() { return std::make_unique<Sc88proModule>(); }

} // namespace gs88

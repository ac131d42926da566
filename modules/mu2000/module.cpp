// The MU2000 as a module instance: the host's operations over the front's entries.
#include "modules/common/file_verdict.h"
#include "modules/mu2000/data/rom_files.h"
#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/internal.h"
#include "modules/mu2000/mu2000.h"
#include "modules/mu2000/output_resampler.h"
#include "modules/mu2000/panel/panel.h"

namespace zez2000 {

namespace {

// Owns one module_state and passes the host's calls to the front. A load starts with begin_load,
// goes through offer_file or unread_file for the folder's files and ends in load or abandon_load,
// with m_->files gathering the ROMs meanwhile. Both endings empty that set, so the file bytes do
// not stay in memory.
class Mu2000Module final : public modules::Module {
public:
    Mu2000Module() : m_(std::make_unique<module_state>()) {}

    modules::FolderRules folder_rules() const override { return {true, false}; }
    void begin_load() override
    {
        m_->files = rom_file_set();
        // A fresh set has a null profile, which means the built-in one, so the instance's own has
        // to be put back.
        m_->files.profile = m_->profile;
    }

    void offer_file(std::vector<uint8_t> &bytes, modules::FileReport &report) override
    {
        // The host must have appended this file's line to the report already: the verdict is
        // written into the last line.
        modules::FileLine &line = report.back();
        mu2000_classify_rom(m_->files, line.name.c_str(), bytes, line.verdict);
        applyChanges(report);
    }

    // One whose name claims a slot is refused for it.
    void unread_file(modules::FileReport &report) override
    {
        modules::FileLine &line = report.back();
        mu2000_unread_file(m_->files, line);
    }

    void abandon_load() override { m_->files = rom_file_set(); }

    bool load(const modules::LoadInputs &, modules::FileReport &report, std::string &message) override
    {
        std::string refused;
        rom_file_set &files = m_->files;
        const bool ok = mu2000_load(*m_, files, message, &refused);
        // mu2000_load judges the waiting wave ROMs, which can change lines of earlier files even
        // when the load then fails.
        applyChanges(report);
        // A flash taken when it was offered can still be refused by the load. Its bytes may be
        // gone, but its name is still in the set and finds its line.
        if (!refused.empty())
            for (modules::FileLine &line : report)
                if (line.name == files.names[PROGRAM_FLASH])
                    line.verdict =
                        modules::refused_verdict(mu2000_refused_as(PROGRAM_FLASH, files.by_name[PROGRAM_FLASH]), refused);
        m_->files = rom_file_set();
        m_->status = ok ? message : std::string();
        return ok;
    }

    // A new state that keeps the recognition profile.
    void reset() override
    {
        // Saved first, since replacing m_ destroys the old state with its engine, catalogue and
        // status. References from state() and engine pointers are stale afterwards.
        const revision_profile *profile = m_->profile;
        m_ = std::make_unique<module_state>();
        m_->profile = profile;
    }

    int32_t midi_in(const uint8_t *bytes, int32_t length) override { return mu2000_midi_in(*m_, bytes, length); }
    void render(int16_t *interleaved, int32_t frames) override { mu2000_render(*m_, interleaved, frames); }

    modules::Display display() const override { return modules::Display::Lcd; }
    bool panel_state(modules::PanelState &state, uint64_t) override { return mu2000_panel_state(*m_, state.lcd); }

    void counters(modules::Counters &out) const override { mu2000_counter_list(*m_, out); }
    std::string status() const override { return m_->status; }

    module_state &state() { return *m_; }

private:
    // The lines of earlier files that a later file or the load changed.
    void applyChanges(modules::FileReport &report)
    {
        for (const auto &[name, verdict] : m_->files.changed)
            for (modules::FileLine &line : report)
                if (line.name == name)
                    line.verdict = verdict;
        // Cleared so that the next call does not write these verdicts over newer ones.
        m_->files.changed.clear();
    }

    std::unique_ptr<module_state> m_;
};

} // namespace

module_state *state_of(modules::Module &module)
{
    auto *m = dynamic_cast<Mu2000Module *>(&module);
    return m ? &m->state() : nullptr;
}

std::unique_ptr<modules::Module> make_module() { return std::make_unique<Mu2000Module>(); }

} // namespace zez2000

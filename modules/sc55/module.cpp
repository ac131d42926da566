// The SC-55 as a module instance: the host's operations over the module's entries and state.
#include <string>

#include "modules/common/file_verdict.h"
#include "modules/sc55/internal.h"
#include "modules/sc55/sc55.h"

namespace sc55 {

namespace {

class Sc55Module final : public modules::Module {
public:
    Sc55Module() : m_(std::make_unique<module_state>()) {}

    modules::FolderRules folder_rules() const override { return {!sc55_has_native_data(*m_), true}; }

    void begin_load() override
    {
        set_ = rom_set();
        offered_ = true;
    }

    void offer_file(std::vector<uint8_t> &bytes, modules::FileReport &report) override
    {
        modules::FileLine &line = report.back();
        sc55_identify_rom(*m_, set_, line.name.c_str(), bytes, line.verdict);
    }

    // Under a documented name, refused as that slot's file, for its size or the host's reason.
    void unread_file(modules::FileReport &report) override
    {
        modules::FileLine &line = report.back();
        const int slot = documented_slot(line.name.c_str());
        if (slot < 0)
            return;
        std::string problem = modules::unread_problem(line, named_file_problem(slot, nullptr, line.size));
        line.verdict = refused_verdict(slot, problem);
        set_.refused.push_back({slot, line.name, std::move(problem)});
    }

    void abandon_load() override
    {
        set_ = rom_set();
        offered_ = false;
    }

    // With the folder read: the ROM set's load; without, a new instance from the native data.
    bool load(const modules::LoadInputs &inputs, modules::FileReport &report, std::string &message) override
    {
        message.clear();
        bool ok = false;
        if (offered_) {
            ok = sc55_load_roms(*m_, set_, message, inputs.soundfont);
            // A refused set is left as offered.
            const rom_fault &refused = m_->refused;
            const std::string together = refused.with ? " (" + fault_file_names(set_, refused) + ")" : "";
            for (int k = 0; k < 5 && !ok; ++k)
                for (modules::FileLine &line : report)
                    if (at_fault(refused, k) && line.name == set_.names[k])
                        line.verdict = refused_verdict(k, refused.problem + together);
            abandon_load();
        } else {
            ok = sc55_start_synth(*m_, inputs.soundfont, message);
        }
        status_ = ok ? message : std::string();
        return ok;
    }

    // A new state that keeps the recognition table (its completion goes with the loads).
    void reset() override
    {
        const recognition_profile *table = m_->recognition.table;
        m_ = std::make_unique<module_state>();
        use_recognition_profile(m_->recognition, table);
        abandon_load();
        status_.clear();
    }

    int32_t midi_in(const uint8_t *bytes, int32_t length) override { return sc55_midi_in(*m_, bytes, length); }
    void render(int16_t *interleaved, int32_t frames) override { sc55_render(*m_, interleaved, frames); }

    modules::Display display() const override { return modules::Display::FrontPanel; }
    bool panel_state(modules::PanelState &state, uint64_t time_ms) override
    {
        return sc55_panel_state(*m_, state.front, time_ms);
    }

    void counters(modules::Counters &out) const override { sc55_counter_list(*m_, out); }
    std::string status() const override
    {
        if (!failed())
            return status_;
        sc55_counters c;
        sc55_engine_counters(*m_, &c);
        return std::string("SC-55 failed: ") + c.failure;
    }
    bool failed() const override { return m_->instance && instance_failed(*m_->instance); }

    module_state &state() { return *m_; }

private:
    std::unique_ptr<module_state> m_;
    rom_set set_;
    bool offered_ = false; // a load of the folder has begun
    std::string status_;
};

} // namespace

module_state *state_of(modules::Module &module)
{
    auto *m = dynamic_cast<Sc55Module *>(&module);
    return m ? &m->state() : nullptr;
}

std::unique_ptr<modules::Module> make_module() { return std::make_unique<Sc55Module>(); }

} // namespace sc55

// The MU2000 as a module instance: the host's operations over the front's entries.
#include "modules/mu2000/internal.h"
#include "modules/mu2000/mu2000.h"

namespace zez2000 {

namespace {

class Mu2000Module final : public modules::Module {
public:
    modules::FolderRules folder_rules() const override { return {true, 8388608, false}; }
    void begin_load() override { set_ = rom_file_set(); }

    void offer_file(std::vector<uint8_t> &bytes, modules::FileReport &report) override
    {
        modules::FileLine &line = report.back();
        mu2000_classify_rom(set_, line.name.c_str(), bytes, line.verdict);
    }

    void abandon_load() override { set_ = rom_file_set(); }

    bool load(const modules::LoadInputs &, modules::FileReport &, std::string &message) override
    {
        const bool ok = mu2000_load(set_, message);
        set_ = rom_file_set();
        status_ = ok ? message : std::string();
        return ok;
    }

    void reset() override {}

    int32_t midi_in(const uint8_t *bytes, int32_t length) override { return mu2000_midi_in(bytes, length); }
    void render(int16_t *interleaved, int32_t frames) override { mu2000_render(interleaved, frames); }

    modules::Display display() const override { return modules::Display::Lcd; }
    bool panel_state(modules::PanelState &state, uint64_t) override { return mu2000_panel_state(state.lcd); }

    void counters(modules::Counters &out) const override { mu2000_counter_list(out); }
    std::string status() const override { return status_; }

private:
    rom_file_set set_;
    std::string status_;
};

} // namespace

std::unique_ptr<modules::Module> make_module() { return std::make_unique<Mu2000Module>(); }

} // namespace zez2000

// The CM-64 family as a module instance: the host's operations over the front's entries.
#include "modules/cm64/cm64.h"
#include "modules/cm64/front.h"

namespace cm64 {

namespace {

class Cm64Module final : public modules::Module {
public:
    ~Cm64Module() override
    {
        if (set_)
            cm64_romset_free(set_);
    }

    const char *model_name() const override { return cm64_model_name(); }

    modules::FolderRules folder_rules() const override { return {true, kMaxRomFile, false}; }
    void begin_load() override { set_ = cm64_romset_new(); }

    void offer_file(std::vector<uint8_t> &bytes, modules::FileReport &report) override
    {
        modules::FileLine &line = report.back();
        cm64_romset_add(set_, line.name.c_str(), bytes, line.verdict);
    }

    void abandon_load() override
    {
        cm64_romset_free(set_);
        set_ = nullptr;
    }

    // The set is taken over; the chosen card's line says what the module made of it.
    bool load(const modules::LoadInputs &inputs, modules::FileReport &report, std::string &message) override
    {
        modules::CardFile none;
        modules::CardFile &card = inputs.card ? *inputs.card : none;
        Cm64RomSet *set = set_;
        set_ = nullptr;
        const bool ok = cm64_create(set, card, message);
        if (!card.name.empty())
            for (modules::FileLine &line : report)
                if (line.name == card.name) {
                    line.verdict = card.verdict;
                    break;
                }
        status_ = ok ? message : std::string();
        return ok;
    }

    void reset() override
    {
        cm64_unload();
        status_.clear();
    }

    int32_t midi_in(const uint8_t *bytes, int32_t length) override { return cm64_midi_in(bytes, length); }
    void render(int16_t *interleaved, int32_t frames) override { cm64_render(interleaved, frames); }

    modules::Display display() const override { return modules::Display::FrontPanel; }
    bool panel_state(modules::PanelState &state, uint64_t time_ms) override
    {
        return cm64_panel_state(state.front, time_ms);
    }

    void counters(modules::Counters &out) const override { cm64_counter_list(cm64_instance(), out); }
    std::string status() const override { return status_; }

    bool begin_scan() override
    {
        cm64_clear_availability();
        return true;
    }

    modules::ScanVerdict scan_file(const char *name, const std::vector<uint8_t> &bytes) override
    {
        if (cm64_scan_rom(name, bytes))
            return modules::ScanVerdict::Rom;
        return cm64_is_card(name, bytes) ? modules::ScanVerdict::Card : modules::ScanVerdict::Other;
    }

    bool needs_reload() const override { return cm64_needs_reload(); }
    bool takes_card() const override { return cm64_is_cm64(); }

    bool change_card(modules::CardFile &card, std::string &message) override
    {
        const bool rebuilt = cm64_rebuild_with_card(card, message);
        if (rebuilt)
            status_ = message;
        return rebuilt;
    }

private:
    Cm64RomSet *set_ = nullptr;
    std::string status_;
};

} // namespace

std::unique_ptr<modules::Module> make_module() { return std::make_unique<Cm64Module>(); }

} // namespace cm64

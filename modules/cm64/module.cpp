// The CM-64 family as a module instance: the host's operations over the front's entries.
#include <algorithm>

#include "modules/cm64/cm64.h"
#include "modules/cm64/front.h"

namespace cm64 {

namespace {

// Owns the front's state and, while a load is under way, a ROM set: begin_load() opens it,
// offer_file() and unread_file() add to it, and load() or abandon_load() ends it. The other
// operations forward to the front's functions.
class Cm64Module final : public modules::Module {
public:
    Cm64Module() : f_(std::make_unique<FrontState>()) {}
    ~Cm64Module() override
    {
        // Only a set that was begun but neither loaded nor abandoned is left here; both of those
        // clear the pointer, so nothing is freed twice.
        if (set_)
            cm64_romset_free(set_);
    }

    const char *model_name() const override { return cm64_model_name(*f_); }

    modules::FolderRules folder_rules() const override { return {true, false}; }
    void begin_load() override { set_ = cm64_romset_new(*f_); }

    void offer_file(std::vector<uint8_t> &bytes, modules::FileReport &report) override
    {
        // The caller must have added this file's line to the report before the call, since the
        // verdict goes into the last line.
        modules::FileLine &line = report.back();
        cm64_romset_add(*f_, set_, line.name.c_str(), bytes, line.verdict);
    }

    void unread_file(modules::FileReport &report) override
    {
        modules::FileLine &line = report.back();
        if (set_)
            cm64_romset_unread(*set_, line);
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
        // Cleared before the create call, so the destructor cannot free the set again, whether or
        // not the load succeeds.
        set_ = nullptr;
        const bool ok = cm64_create(*f_, set, card, message);
        // Verdicts are matched by file name, and with no break here two lines of the same name
        // both receive the verdict.
        for (const auto &[name, verdict] : f_->file_lines)
            for (modules::FileLine &line : report)
                if (line.name == name)
                    line.verdict = verdict;
        // A card file that is one of the folder's ROM images keeps its line as that image.
        const std::vector<std::string> &roms = f_->rom_files;
        if (!card.name.empty() && std::find(roms.begin(), roms.end(), card.name) == roms.end())
            for (modules::FileLine &line : report)
                if (line.name == card.name) {
                    // Written after the verdicts above, so the card's own verdict is the one that
                    // stays; only the first line of that name takes it.
                    line.verdict = card.verdict;
                    break;
                }
        // After a failed load the status is empty, and the reason reaches the host through the
        // message alone.
        status_ = ok ? message : std::string();
        return ok;
    }

    // The Parts' unload: the instance and its retained images go; the folder's availability and
    // the profiles stay.
    void reset() override
    {
        cm64_unload(*f_);
        status_.clear();
    }

    int32_t midi_in(const uint8_t *bytes, int32_t length) override { return cm64_midi_in(*f_, bytes, length); }
    void render(int16_t *interleaved, int32_t frames) override { cm64_render(*f_, interleaved, frames); }

    modules::Display display() const override { return modules::Display::FrontPanel; }
    bool panel_state(modules::PanelState &state, uint64_t time_ms) override
    {
        return cm64_panel_state(*f_, state.front, time_ms);
    }

    void counters(modules::Counters &out) const override { cm64_counter_list(*f_, out); }
    std::string status() const override { return status_; }

    bool begin_scan() override
    {
        cm64_begin_scan(*f_);
        return true;
    }

    modules::ScanVerdict scan_file(const char *name, const std::vector<uint8_t> &bytes) override
    {
        // The ROM test comes first, so a file it accepts is not tried as a card.
        if (cm64_scan_rom(*f_, name, bytes))
            return modules::ScanVerdict::Rom;
        return cm64_is_card(*f_, name, bytes) ? modules::ScanVerdict::Card : modules::ScanVerdict::Other;
    }

    void end_scan() override { cm64_end_scan(*f_); }

    bool needs_reload() const override { return cm64_needs_reload(*f_); }
    bool takes_card() const override { return cm64_is_cm64(*f_); }

    bool change_card(modules::CardFile &card, std::string &message) override
    {
        const bool rebuilt = cm64_rebuild_with_card(*f_, card, message);
        // When the rebuild reports false, the earlier status text stays.
        if (rebuilt)
            status_ = message;
        return rebuilt;
    }

    FrontState &state() { return *f_; }

private:
    std::unique_ptr<FrontState> f_;
    Cm64RomSet *set_ = nullptr;
    std::string status_;
};

} // namespace

FrontState *state_of(modules::Module &module)
{
    // A module of another class gives nullptr. The pointer returned is borrowed and ends with the
    // module.
    auto *m = dynamic_cast<Cm64Module *>(&module);
    return m ? &m->state() : nullptr;
}

std::unique_ptr<modules::Module> make_module() { return std::make_unique<Cm64Module>(); }

} // namespace cm64

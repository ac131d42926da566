// The SC-88Pro as a module instance: the host's operations over the module's entries, the
// folder's files through the ROM intake.
#include "modules/sc88pro/engine/engine.h"
#include "modules/sc88pro/internal.h"
#include "modules/sc88pro/rom_intake.h"
#include "modules/sc88pro/sc88pro.h"

namespace gs88 {

namespace {

constexpr const char *kUnverified = "SC-88Pro ready: dumps not verified (taken by file name)";

// Files are offered one by one to the intake, load() turns what it gathered into an engine, and
// from then on the other operations pass to the entries with m_.
class Sc88proModule final : public modules::Module {
public:
    modules::FolderRules folder_rules() const override { return {true, false}; }

    // A fresh intake drops whatever an earlier load had gathered and not used.
    void begin_load() override { intake_ = RomIntake(); }
    void offer_file(std::vector<uint8_t> &bytes, modules::FileReport &report) override { intake_.offer(bytes, report); }
    void unread_file(modules::FileReport &report) override { intake_.unread(report); }
    void abandon_load() override { intake_ = RomIntake(); }

    bool load(const modules::LoadInputs &, modules::FileReport &report, std::string &message) override
    {
        RomFileSet set;
        bool ok = intake_.take(set, message);
        if (ok) {
            // On success the set comes back empty. On failure it still carries the 'problems'
            // texts, which markRefused needs for the report.
            ok = sc88pro_load(m_, set, message);
            if (ok)
                message = kUnverified; // no digest of the genuine dumps is known
            else
                intake_.markRefused(set, report);
        }
        // Emptied on success and failure alike, so the intake holds no file of this load when the
        // next begins.
        intake_ = RomIntake();
        // A failed load leaves an empty status; the caller gets the reason in 'message' instead.
        m_.status = ok ? message : std::string();
        return ok;
    }

    void reset() override
    {
        // With the engine null the module counts as not loaded, and counter_list leaves out the
        // sample counts.
        m_.engine.reset();
        m_.resampler.reset();
        m_.failed = false;
        m_.message[0] = 0;
        intake_ = RomIntake();
        m_.status.clear();
    }

    int32_t midi_in(const uint8_t *bytes, int32_t length) override { return sc88pro_midi_in(m_, bytes, length); }
    void render(int16_t *interleaved, int32_t frames) override { sc88pro_render(m_, interleaved, frames); }

    modules::Display display() const override { return modules::Display::FrontPanel; }
    bool panel_state(modules::PanelState &state, uint64_t) override { return sc88pro_panel_state(m_, state.front); }

    void counters(modules::Counters &out) const override { counter_list(m_, out); }
    std::string status() const override
    {
        // A failure after loading takes the place of the load's text for as long as the flag
        // stands; reset() clears both.
        return m_.failed ? std::string("SC-88Pro failed: ") + m_.message : m_.status;
    }
    bool failed() const override { return m_.failed; }

    ModuleState &state() { return m_; }

private:
    ModuleState m_;
    RomIntake intake_; // the folder's files while a load reads them
};

} // namespace

void counter_list(const ModuleState &m, modules::Counters &out)
{
    out.add_signed("voices", sc88pro_voice_count(m));
    out.add_signed("polyphony", sc88pro_polyphony(m));
    // These three are read from the engine itself, so they appear only once a load has succeeded.
    if (const Engine *e = m.engine.get()) {
        out.add("samples", e->totalSamples());
        out.add("idle_samples", e->idleSamples());
        out.add("status_frames", e->statusFrames());
    }
    out.add("refused", m.midi.refused());
    // The entry is added only for a non-empty text, so its presence alone tells of a failure.
    const char *status = sc88pro_status(m);
    if (status[0])
        out.add_text("failed", status);
}

ModuleState *state_of(modules::Module &module)
{
    // The pointer form of the cast gives null for another class instead of throwing. The state
    // stays owned by the instance.
    auto *m = dynamic_cast<Sc88proModule *>(&module);
    return m ? &m->state() : nullptr;
}

std::unique_ptr<modules::Module> make_module() { return std::make_unique<Sc88proModule>(); }

} // namespace gs88

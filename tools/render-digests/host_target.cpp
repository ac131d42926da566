// The scripted renders' module path: the common tools' player over the host's module instances,
// the module's kit writer and recognition profile, and each display read as the tools read it.
#include <cstring>

#include "host/synth/synth_state.h"
#include "modules/cm64/channel_display.h"
#include "modules/cm64/front.h"
#include "modules/mu2000/internal.h"
#include "modules/sc55/internal.h"
#include "tools/probe-support/probe.h"
#include "tools/render-digests/module_target.h"

namespace digests {

namespace {

void put32(Bytes &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The front panel of the SC-55, SC-88Pro and CM-64 family, every field but the spare byte.
PanelView frontPanelView(const modules::FrontPanel &p, bool data)
{
    PanelView v;
    if (!data)
        return v;
    v.text.assign(p.text, sizeof p.text);
    Bytes &s = v.state;
    s.push_back(p.active);
    s.insert(s.end(), p.part, p.part + sizeof p.part);
    s.insert(s.end(), p.text, p.text + sizeof p.text);
    s.insert(s.end(), &p.values[0][0], &p.values[0][0] + sizeof p.values);
    s.insert(s.end(), &p.custom[0][0], &p.custom[0][0] + sizeof p.custom);
    s.insert(s.end(), p.levels, p.levels + sizeof p.levels);
    s.push_back(p.dot_mode);
    put32(s, p.lit);
    put32(s, p.dim);
    return v;
}

// The model as the host's panel entry prepares it before the module fills it.
modules::FrontPanel blankFrontPanel()
{
    modules::FrontPanel p;
    std::memset(&p, 0, sizeof p);
    std::memset(p.part, ' ', sizeof p.part);
    std::memset(p.text, ' ', sizeof p.text);
    std::memset(p.values, ' ', sizeof p.values);
    p.lit = 0x00FF6F0F;
    p.dim = 0x00C85000;
    return p;
}

class HostTarget final : public ModuleTarget {
public:
    explicit HostTarget(const probe::Adapter &adapter) : adapter_(adapter), player_(adapter) {}

    bool write_kit(const std::string &dir, const std::vector<std::string> &flags, std::string &message) override
    {
        return adapter_.mkroms(dir, flags, message);
    }

    bool load(const LoadFiles &files, std::string &message) override
    {
        if (modules::Module *m = player_.module())
            adapter_.use_kit_profile(*m);
        probe::LoadOptions options;
        options.folder = files.folder;
        options.soundfont = files.soundfont;
        options.card = files.card;
        return player_.load(options, message);
    }

    void midi_in(const Bytes &message) override { player_.send(message); }

    void render(int16_t *interleaved) override
    {
        chunk_.clear();
        player_.render_until(player_.frames() + kChunkFrames, &chunk_);
        chunk_.resize(2 * kChunkFrames);
        std::memcpy(interleaved, chunk_.data(), sizeof(int16_t) * chunk_.size());
    }

    PanelView panel(uint64_t ms) override
    {
        modules::Module *m = player_.module();
        if (!m)
            return PanelView{};
        modules::PanelState state{};
        state.front = blankFrontPanel();
        modules::FrontPanel &front = state.front;
        switch (adapter_.kind) {
        case modules::ModuleKind::Sc55: // a snapshot of the engine as it is now, as module-probe reads it
            return frontPanelView(front, sc55::state_of(*m) && sc55_panel_now(*sc55::state_of(*m), front, ms));
        case modules::ModuleKind::Sc88pro:
            return frontPanelView(front, m->panel_state(state, ms));
        case modules::ModuleKind::Cm64: {
            // Both sides of the snapshot exchange on this thread: ask, publish, take.
            cm64::FrontState *f = cm64::state_of(*m);
            if (!f || !cm64::cm64_is_loaded(*f))
                return PanelView{};
            cm64::cm64_take_snapshot(*f);
            cm64::cm64_publish_snapshot(*f, &cm64::cm64_part_name);
            return frontPanelView(front, m->panel_state(state, ms));
        }
        case modules::ModuleKind::Mu2000: {
            // The LCD text as the engine stands now; the glyphs as the panel entry gives them
            // (the snapshot published by the render after the previous request).
            PanelView v;
            if (zez2000::module_state *mu = zez2000::state_of(*m))
                v.text = zez2000::mu2000_panel_text(*mu);
            const modules::LcdGlyphs &glyphs = state.lcd;
            if (m->panel_state(state, ms)) {
                v.state.assign(&glyphs.cells[0][0], &glyphs.cells[0][0] + sizeof glyphs.cells);
                v.state.push_back(glyphs.contrast);
            }
            return v;
        }
        case modules::ModuleKind::Off:
            break;
        }
        return PanelView{};
    }

private:
    const probe::Adapter &adapter_;
    probe::Player player_;
    std::vector<int16_t> chunk_;
};

} // namespace

std::unique_ptr<ModuleTarget> make_target(const std::string &module)
{
    const probe::Adapter *adapter = probe::find_adapter(module);
    if (!adapter)
        return nullptr;
    return std::make_unique<HostTarget>(*adapter);
}

} // namespace digests

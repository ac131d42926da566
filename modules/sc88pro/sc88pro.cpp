#include "modules/sc88pro/internal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "modules/common/documented_name.h"
#include "modules/common/resampler_2to3_lanes.h"
#include "modules/sc88pro/data/rom_files.h"
#include "modules/sc88pro/engine/engine.h"
#include "modules/sc88pro/fail.h"

namespace gs88 {

ModuleState::ModuleState() = default;
ModuleState::~ModuleState() = default;

} // namespace gs88

namespace {

// A failure after loading: the engine stays, renders silence and names the check.
void enterFailedState(gs88::ModuleState &m, const char *message)
{
    std::strncpy(m.message, message, sizeof m.message - 1);
    m.message[sizeof m.message - 1] = 0;
    m.failed = true;
}

} // namespace

int32_t sc88pro_wave_rom_letter(const char *name)
{
    constexpr char kMark[] = "Sample_ROM_";
    const char *at = modules::find_ignoring_case(name, kMark);
    if (!at)
        return -1;
    switch (at[sizeof kMark - 1]) {
    case 'A':
    case 'a': return 0;
    case 'B':
    case 'b': return 1;
    case 'C':
    case 'c': return 2;
    default: return -1;
    }
}

namespace {

// A file the load refuses, by its name (the documented one where the set has none) and why.
std::string refusal(const gs88::RomFileSet &set, int slot)
{
    const std::string name = set.names[slot].empty() ? std::string(gs88::kRomFiles[slot].name) : set.names[slot];
    return gs88::slotMessage(slot, {{name, set.problems[slot]}});
}

} // namespace

bool sc88pro_load(gs88::ModuleState &m, gs88::RomFileSet &set, std::string &message)
{
    // Every file is judged, so that the report can say of each why it was refused; the message
    // is the first in the set's order.
    int first = -1;
    for (int i = 0; i < 4; ++i) {
        if (!set.roms[i].empty())
            set.problems[i] = gs88::romFileProblem(i, set.roms[i]);
        if (first < 0 && (set.roms[i].empty() || !set.problems[i].empty()))
            first = i;
    }
    if (first >= 0) {
        message = set.problems[first].empty() ? gs88::slotMessage(first, {}) : refusal(set, first);
        return false;
    }
    try {
        gs88::RomSet rom(std::move(set.roms[0]), set.roms[1], set.roms[2], set.roms[3]);
        auto engine = std::make_unique<gs88::Engine>(std::move(rom), 64);
        for (std::vector<uint8_t> &v : set.roms)
            std::vector<uint8_t>().swap(v);
        if (!m.resampler) {
            m.resampler = std::make_unique<modules::resampler_2to3_state>();
            modules::init_resampler_2to3(m.resampler.get());
        }
        m.engine = std::move(engine);
        m.group_phase = 0;
        m.midi.clear();
        m.failed = false;
        m.message[0] = 0;
        return true;
    } catch (const gs88::Failure &f) {
        // With the sizes right, only the control ROM's tables can fail the build.
        set.problems[0] = f.message;
        message = refusal(set, 0);
    } catch (const std::bad_alloc &) {
        message = "not enough memory for the SC-88Pro";
    }
    return false;
}

namespace {

// One complete message from the stream; every message goes to port A.
void takeMessage(gs88::Engine &e, const uint8_t *bytes, int32_t length)
{
    const int status = bytes[0];
    const int channel = status & 0x0F;
    auto data = [&](int i) { return bytes[i] & 0x7F; };
    switch (status & 0xF0) {
    case 0x80:
        if (length >= 3)
            e.handleNoteOff(channel, data(1), 0);
        break;
    case 0x90:
        if (length >= 3)
            e.handleNoteOn(channel, data(1), data(2), 0);
        break;
    case 0xA0:
        if (length >= 3)
            e.handlePolyPressure(channel, data(1), data(2), 0);
        break;
    case 0xB0:
        if (length >= 3)
            e.handleControlChange(channel, data(1), data(2), 0);
        break;
    case 0xC0:
        if (length >= 2)
            e.handleProgramChange(channel, data(1), 0);
        break;
    case 0xD0:
        if (length >= 2)
            e.handleChannelPressure(channel, data(1), 0);
        break;
    case 0xE0:
        if (length >= 3)
            e.handlePitchBend(channel, data(1) | data(2) << 7, 0);
        break;
    case 0xF0:
        if (status == 0xF0 && length >= 3 && bytes[length - 1] == 0xF7)
            e.handleSysex(bytes, length, 0);
        break;
    default: break;
    }
}

} // namespace

int32_t sc88pro_midi_in(gs88::ModuleState &m, const uint8_t *bytes, int32_t length)
{
    if (length <= 0 || !bytes || !m.engine || m.failed)
        return length < 0 ? 0 : length;
    gs88::Engine &e = *m.engine;
    try {
        m.midi.feed(bytes, length, [&e](const uint8_t *message, int32_t n) { takeMessage(e, message, n); });
    } catch (const gs88::Failure &f) {
        enterFailedState(m, f.message);
    }
    return length;
}

namespace {

// One output frame of the group of three that two engine samples give (push a: phases 0
// and 2; push b: phase 1), rendering an engine sample where the frame needs one.
void renderOneFrame(gs88::ModuleState &m, int16_t *out)
{
    static constexpr int kPhase[3] = {0, 2, 1};
    if (m.group_phase != 1) {
        float left, right;
        m.engine->render(&left, &right, nullptr, nullptr, 1);
        modules::push_2to3(*m.resampler, left, right);
    }
    modules::resample_2to3(*m.resampler, kPhase[m.group_phase], out);
    m.group_phase = uint8_t((m.group_phase + 1) % 3);
}

} // namespace

void sc88pro_render(gs88::ModuleState &m, int16_t *out, int32_t frames)
{
    if (!out || frames <= 0)
        return;
    // A call of any size continues the group of three its predecessor left open, so any
    // sequence of call sizes gives the bytes of one call.
    int32_t done = 0;
    if (m.engine && !m.failed) {
        try {
            while (done < frames && m.group_phase != 0)
                renderOneFrame(m, out + 2 * done++);
            const int32_t whole = done + (frames - done) / 3 * 3;
            float left[64], right[64];
            while (done < whole) {
                const int32_t c = std::min<int32_t>(96, whole - done);
                const int32_t n = 2 * c / 3;
                m.engine->render(left, right, nullptr, nullptr, n);
                modules::resample_pairs_2to3_chosen(*m.kernels->resampler, *m.resampler, left, right, n / 2,
                                                    out + 2 * done);
                done += c;
            }
            while (done < frames)
                renderOneFrame(m, out + 2 * done++);
        } catch (const gs88::Failure &f) {
            enterFailedState(m, f.message);
        }
    }
    std::memset(out + 2 * done, 0, size_t(frames - done) * 2 * sizeof(int16_t));
}

bool sc88pro_panel_state(gs88::ModuleState &m, modules::FrontPanel &model)
{
    if (!m.engine)
        return false;
    gs88::FrontPanel &panel = m.engine->panel();
    panel.update();
    gs88::LcdPage page;
    panel.readPage(page);
    model.active = page.lit();
    std::memcpy(model.part, page.part(), 3);
    std::memcpy(model.text, page.text(), 16);
    static constexpr int kOrder[6] = {0, 1, 3, 2, 4, 5};
    for (int i = 0; i < 6; ++i)
        std::memcpy(model.values[i], page.value(kOrder[i]), 3);
    std::memcpy(model.custom, page.dots(), 64);
    model.dot_mode = 1;
    return true;
}

int sc88pro_has_instance(const gs88::ModuleState &m) { return m.engine ? 1 : 0; }
int sc88pro_polyphony(const gs88::ModuleState &m) { return m.engine ? m.engine->layer().polyphony() : 0; }
int sc88pro_voice_count(const gs88::ModuleState &m) { return m.engine ? m.engine->layer().activeVoiceCount() : 0; }

gs88::Engine *sc88pro_engine(gs88::ModuleState &m) { return m.engine.get(); }
const char *sc88pro_status(const gs88::ModuleState &m) { return m.failed ? m.message : ""; }

#include "modules/sc88pro/sc88pro.h"

#include <cstring>
#include <memory>
#include <new>

#include "modules/sc55/resampler_2to3.h"
#include "modules/sc88pro/engine/engine.h"
#include "modules/sc88pro/fail.h"

namespace {

gs88::Engine *gEngine = nullptr;
sc55::resampler_2to3_state *gResampler = nullptr;
char gMessage[160] = {};
bool gFailed = false;

constexpr size_t kRomSizes[4] = {1048576, 8388608, 8388608, 4194304};

// A failure after loading: the engine stays, renders silence and names the check.
void enterFailedState(const char *message)
{
    std::strncpy(gMessage, message, sizeof gMessage - 1);
    gMessage[sizeof gMessage - 1] = 0;
    gFailed = true;
}

} // namespace

int32_t sc88pro_wave_rom_letter(const char *name)
{
    if (!name)
        return -1;
    const char *at = std::strstr(name, "Sample_ROM_");
    if (!at)
        return -1;
    switch (static_cast<signed char>(at[11])) {
    case 'A': return 0;
    case 'B': return 1;
    case 'C': return 2;
    default: return -1;
    }
}

bool sc88pro_load(synth::Sc88proRomSet &set, std::string &message)
{
    for (int i = 0; i < 4; ++i) {
        if (set.roms[i].size() == kRomSizes[i])
            continue;
        if (i == 0) {
            message = "sc88pro_valid.bin is missing or has the wrong size";
        } else {
            message = "wave ROM ? (Sample_ROM_?) is missing or has the wrong size";
            const char letter = char('A' + i - 1);
            for (char &c : message)
                if (c == '?')
                    c = letter;
        }
        return false;
    }
    try {
        gs88::RomSet rom(std::move(set.roms[0]), set.roms[1], set.roms[2], set.roms[3]);
        auto engine = std::make_unique<gs88::Engine>(std::move(rom), 64);
        for (std::vector<uint8_t> &v : set.roms)
            std::vector<uint8_t>().swap(v);
        if (!gResampler)
            gResampler = sc55::init_resampler_2to3(new sc55::resampler_2to3_state);
        delete gEngine;
        gEngine = engine.release();
        gFailed = false;
        gMessage[0] = 0;
        return true;
    } catch (const gs88::Failure &f) {
        message = f.message;
    } catch (const std::bad_alloc &) {
        message = "not enough memory for the SC-88Pro";
    }
    return false;
}

int32_t sc88pro_midi_in(const uint8_t *bytes, int32_t length)
{
    if (length <= 0 || !bytes || !gEngine || gFailed)
        return length < 0 ? 0 : length;
    gs88::Engine &e = *gEngine;
    const int status = bytes[0];
    const int channel = status & 0x0F;
    auto data = [&](int i) { return bytes[i] & 0x7F; };
    try {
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
    } catch (const gs88::Failure &f) {
        enterFailedState(f.message);
    }
    return length;
}

void sc88pro_render(int16_t *out, int32_t frames)
{
    if (!out || frames <= 0)
        return;
    const int32_t whole = frames - frames % 3;
    int32_t done = 0;
    if (gEngine && !gFailed) {
        try {
            float left[64], right[64];
            while (done < whole) {
                const int32_t c = std::min<int32_t>(96, whole - done);
                const int32_t m = 2 * c / 3;
                gEngine->render(left, right, nullptr, nullptr, m);
                sc55::resample_pairs_2to3(*gResampler, left, right, m / 2, out + 2 * done);
                done += c;
            }
        } catch (const gs88::Failure &f) {
            enterFailedState(f.message);
        }
    }
    std::memset(out + 2 * done, 0, size_t(frames - done) * 2 * sizeof(int16_t));
}

bool sc88pro_panel_state(synth::FrontPanel &model)
{
    if (!gEngine)
        return false;
    gs88::FrontPanel &panel = gEngine->panel();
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

int sc88pro_has_instance() { return gEngine ? 1 : 0; }
int sc88pro_polyphony() { return gEngine ? gEngine->layer().polyphony() : 0; }
int sc88pro_voice_count() { return gEngine ? gEngine->layer().activeVoiceCount() : 0; }

gs88::Engine *sc88pro_engine() { return gEngine; }
const char *sc88pro_status() { return gFailed ? gMessage : ""; }

const synth::Sc88proModule synth::sc88pro_entries{&sc88pro_midi_in, &sc88pro_render, &sc88pro_wave_rom_letter,
                                                  &sc88pro_load, &sc88pro_panel_state};

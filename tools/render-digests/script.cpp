/*
 * Builds timed MIDI cases and plays one against a module target, folding what comes back into one
 * digest. Script gathers messages and panel times, and the helper functions supply the message
 * bytes. run_case loads the kit, then goes chunk by chunk: it reads the panels that are due,
 * offers the messages of the coming chunk and renders it. It walks both lists with indexes that
 * move forward, so it depends on the time order that Script keeps.
 */
#include "tools/render-digests/script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/render-digests/digest.h"

namespace digests {

Script::Script(std::string name, const Kit &kit, uint64_t ms)
{
    case_.name = std::move(name);
    // The address is kept, not a copy, so the kit must outlive the script and each Case taken from
    // it.
    case_.kit = &kit;
    case_.ms = ms;
}

// Sets the time given to the messages that follow. It may move backwards, since send files each
// message by its time.
Script &Script::at(uint64_t ms)
{
    now_ = ms;
    return *this;
}

Script &Script::send(const Bytes &message)
{
    // Stable: messages at one time keep the order they were given in.
    auto it = case_.messages.end();
    // With messages at 100, 200 and 200 ms, a new one at 100 steps back over both later ones and
    // lands at index 1, behind the first.
    while (it != case_.messages.begin() && (it - 1)->ms > now_)
        --it;
    case_.messages.insert(it, TimedMessage{now_, message});
    return *this;
}

Script &Script::send(const std::vector<Bytes> &messages)
{
    for (const Bytes &m : messages)
        send(m);
    return *this;
}

Script &Script::panel(std::initializer_list<uint64_t> ms)
{
    for (uint64_t t : ms) {
        auto it = case_.panel_ms.end();
        // Sorted like the messages; a time given twice is kept twice and read twice.
        while (it != case_.panel_ms.begin() && *(it - 1) > t)
            --it;
        case_.panel_ms.insert(it, t);
    }
    return *this;
}

Script &Script::soundfont(const std::string &path)
{
    case_.soundfont = path;
    return *this;
}

Script &Script::card(const std::string &file)
{
    case_.card = file;
    return *this;
}

// Hands out a copy, so the script can be extended afterwards without changing it.
Script::operator Case() const { return case_; }

// Channels count from 0 to 15 and are not masked: a note_off on channel 16 would carry status
// 0x90, a note-on.
Bytes note_on(int channel, int key, int velocity) { return {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)}; }
Bytes note_off(int channel, int key) { return {uint8_t(0x80 | channel), uint8_t(key), 0x40}; }
Bytes program(int channel, int number) { return {uint8_t(0xC0 | channel), uint8_t(number)}; }
Bytes control(int channel, int number, int value) { return {uint8_t(0xB0 | channel), uint8_t(number), uint8_t(value)}; }
// The low seven bits go first: the centre, 8192, becomes 0x00 0x40.
Bytes bend(int channel, int value) { return {uint8_t(0xE0 | channel), uint8_t(value & 127), uint8_t((value >> 7) & 127)}; }
Bytes pressure(int channel, int value) { return {uint8_t(0xD0 | channel), uint8_t(value)}; }
Bytes poly_pressure(int channel, int key, int value)
{
    return {uint8_t(0xA0 | channel), uint8_t(key), uint8_t(value)};
}

namespace {

// The number must be selected before its data entry, which acts on the current selection. The low
// half of the number uses the controller just below the high one, 100 under 101 or 98 under 99. A
// negative 'fine' leaves out controller 38.
std::vector<Bytes> parameter(int channel, int msbController, int msb, int lsb, int value, int fine)
{
    std::vector<Bytes> m{control(channel, msbController, msb), control(channel, msbController - 1, lsb),
                         control(channel, 6, value)};
    if (fine >= 0)
        m.push_back(control(channel, 38, fine));
    return m;
}

} // namespace

std::vector<Bytes> rpn(int channel, int msb, int lsb, int value, int fine)
{
    return parameter(channel, 101, msb, lsb, value, fine);
}

std::vector<Bytes> nrpn(int channel, int msb, int lsb, int value, int fine)
{
    return parameter(channel, 99, msb, lsb, value, fine);
}

Bytes roland(uint8_t device, uint8_t model, uint32_t address, const Bytes &data)
{
    Bytes m{0xF0, 0x41, device, model, 0x12};
    const uint8_t a[3] = {uint8_t((address >> 16) & 0x7F), uint8_t((address >> 8) & 0x7F), uint8_t(address & 0x7F)};
    unsigned sum = 0;
    for (uint8_t b : a) {
        m.push_back(b);
        sum += b;
    }
    for (uint8_t b : data) {
        m.push_back(b);
        sum += b;
    }
    // Address and data must add up with this byte to a multiple of 128. For gs_reset the sum is
    // 0x40 + 0x00 + 0x7F + 0x00 = 191, the remainder 63 and the checksum 65 (0x41). The outer
    // remainder turns 128 into 0, as a data byte must stay below 128.
    m.push_back(uint8_t((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}

Bytes gs(uint32_t address, const Bytes &data) { return roland(0x10, 0x42, address, data); }
Bytes gs_reset() { return gs(0x40007F, {0x00}); }
Bytes gm_on() { return {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}; }
Bytes master_volume(int value)
{
    return {0xF0, 0x7F, 0x7F, 0x04, 0x01, uint8_t(value & 127), uint8_t((value >> 7) & 127), 0xF7};
}

Bytes xg(uint8_t high, uint8_t mid, uint8_t low, const Bytes &data)
{
    Bytes m{0xF0, 0x43, 0x10, 0x4C, high, mid, low};
    for (uint8_t b : data)
        m.push_back(b);
    m.push_back(0xF7);
    return m;
}

Bytes xg_on() { return xg(0x00, 0x00, 0x7E, {0x00}); }

Bytes ascii(const std::string &text) { return Bytes(text.begin(), text.end()); }

Script &sweep(Script &s, uint64_t from, int steps, uint64_t step_ms, int bend_channel, int bend_step,
              std::initializer_list<Sweep> controllers)
{
    for (int i = 0; i < steps; ++i) {
        const uint64_t t = from + step_ms * uint64_t(i);
        // The bend swings to alternate sides of the centre and widens: a bend_step of 100 gives
        // 8192, 8292, 7992, 8492, held within 14 bits.
        s.at(t).send(bend(bend_channel, std::clamp(8192 + (i % 2 ? 1 : -1) * bend_step * i, 0, 16383)));
        size_t k = 0;
        for (const Sweep &c : controllers) {
            // The first two controllers move together with the bend, the rest half a step later.
            s.at(k++ < 2 ? t : t + step_ms / 2);
            s.send(control(c.channel, c.number, std::clamp(c.start + c.slope * i, 0, 127)));
        }
    }
    return s;
}

// Keys 60 and 64 on channel 1 are released here but not started, so the calling script must start
// them. The pedal pressed at 500 ms holds keys 60 and 62 beyond their note-offs, until 900 ms.
Script &performance(Script &s)
{
    s.at(300).send(pressure(0, 90)).send(poly_pressure(1, 60, 90));
    s.at(500).send(control(1, 64, 127)).send(note_off(1, 60)).send(note_on(1, 62, 90)).send(note_off(1, 62));
    s.at(600).send(control(0, 5, 30)).send(control(0, 65, 127)).send(note_on(0, 76, 100));
    s.at(700).send(control(2, 66, 127)).send(control(2, 67, 127)).send(control(2, 73, 10)).send(control(2, 72, 100));
    s.send(note_on(2, 67, 100));
    s.at(900).send(control(1, 64, 0)).send(control(2, 66, 0)).send(control(2, 67, 0));
    s.at(1100).send(control(1, 121, 0)).send(control(2, 123, 0));
    s.at(1300).send(control(0, 120, 0)).send(note_on(0, 72, 100));
    s.at(1700).send(note_off(0, 72)).send(note_off(1, 64));
    return s;
}

CaseResult run_case(const Case &c, const std::string &kitDir)
{
    CaseResult r;
    Digest digest;
    std::unique_ptr<ModuleTarget> target = make_target(c.kit->module);
    std::string message;
    const LoadFiles files{kitDir, c.soundfont, c.card.empty() ? std::string() : kitDir + "/" + c.card};
    const bool loaded = target && target->load(files, message);
    // The outcome and its message enter the digest, so a failed load also yields a digest that can
    // be compared.
    digest.add(std::string(loaded ? "load ok\n" : "load failed\n") + message + "\n");
    if (!loaded) {
        r.detail = "  load: " + (message.empty() ? std::string("failed") : message) + "\n";
        r.digest = digest.hex();
        return r;
    }
    r.detail = "  load: ok\n";
    if (!message.empty())
        r.detail += "  status: " + message + "\n";

    // Time counts 48 frames to the millisecond. Chunks stay whole, so a case of 1 ms (48 frames)
    // still renders 96.
    const uint64_t total = c.ms * 48;
    uint64_t frames = 0, squares = 0;
    int32_t peak = 0;
    int64_t firstNonzero = -1;
    size_t nextMessage = 0, nextPanel = 0;
    int16_t chunk[2 * kChunkFrames];
    uint8_t bytes[4 * kChunkFrames];
    std::string panels;
    for (;;) {
        // A panel is read once its time has been rendered: 5 ms is frame 240, so it is read at
        // frame 288. Times beyond the end are read after the last chunk.
        while (nextPanel < c.panel_ms.size() && (c.panel_ms[nextPanel] * 48 <= frames || frames >= total)) {
            const uint64_t ms = c.panel_ms[nextPanel++];
            const PanelView view = target->panel(ms);
            const uint64_t size = view.state.size();
            digest.add("panel@" + std::to_string(ms) + "\n" + view.text + "\n");
            // The length goes in before the state, so even an empty state leaves its mark.
            digest.add(&size, sizeof size);
            digest.add(view.state.data(), view.state.size());
            panels += "  panel@" + std::to_string(ms) + ": " + view.text + "\n";
        }
        if (frames >= total)
            break;
        const uint64_t chunkEnd = frames + kChunkFrames;
        // Messages are offered at the start of the chunk they fall in: one at 3 ms (frame 144)
        // goes in at frame 96.
        while (nextMessage < c.messages.size() && c.messages[nextMessage].ms * 48 < chunkEnd)
            target->midi_in(c.messages[nextMessage++].bytes);
        target->render(chunk);
        for (uint32_t i = 0; i < 2 * kChunkFrames; ++i) {
            const int32_t s = chunk[i];
            // Low byte first, whatever the host's byte order, so equal samples hash alike.
            bytes[2 * i] = uint8_t(s & 0xFF);
            bytes[2 * i + 1] = uint8_t((s >> 8) & 0xFF);
            squares += uint64_t(int64_t(s) * s);
            peak = std::max(peak, s < 0 ? -s : s);
            // Two samples make a frame: index 5 is the right channel of frame 2. A silent case
            // keeps -1.
            if (s != 0 && firstNonzero < 0)
                firstNonzero = int64_t(frames + i / 2);
        }
        digest.add(bytes, sizeof bytes);
        frames = chunkEnd;
    }
    char levels[160];
    // These figures go to the detail text and not into the digest. A case without frames reports
    // 0.0 instead of dividing by zero.
    std::snprintf(levels, sizeof levels, "  frames=%llu peak=%d rms=%.1f first_nonzero=%lld\n",
                  static_cast<unsigned long long>(frames), int(peak),
                  frames ? std::sqrt(double(squares) / double(2 * frames)) : 0.0, static_cast<long long>(firstNonzero));
    r.detail += levels + panels;
    r.digest = digest.hex();
    return r;
}

} // namespace digests

// The SC-88Pro's scripted renders, on the minimal kit (silent) and the audible kit (programs: 0
// sine, 1 filtered with LFOs, 2 two sines chosen at random, 3 a combination; drum set 0 on
// keys 35-81): the power-on display, notes, controllers, system exclusive, the reverb, chorus,
// delay and equaliser, the double-module mode and every insertion type on a note.
#include <cstdio>

#include "tools/render-digests/script.h"

namespace digests {

namespace {

// Builds the SC-88Pro's scripts in a fixed order: power-on with both kits, then notes,
// controllers, system exclusive, effects, double-module mode and insertions on the audible kit
// alone. Small helpers turn a part number into a GS address and add a common chord, so most blocks
// only state what changes around that chord. Within a script, modes, resets and effect types go
// out ahead of the settings and notes that depend on them. Parts and channels count from 0.
const Kit kMinimal{"sc88pro-minimal", "sc88pro", {"--minimal"}};
const Kit kAudible{"sc88pro", "sc88pro", {}};

// The insertion types in their fixed order.
constexpr uint8_t kInsertionTypes[65][2] = {
    {0x00, 0x00}, {0x01, 0x00}, {0x01, 0x01}, {0x01, 0x02}, {0x01, 0x03}, {0x01, 0x10}, {0x01, 0x11},
    {0x01, 0x20}, {0x01, 0x21}, {0x01, 0x22}, {0x01, 0x23}, {0x01, 0x24}, {0x01, 0x25}, {0x01, 0x26},
    {0x01, 0x30}, {0x01, 0x31}, {0x01, 0x40}, {0x01, 0x41}, {0x01, 0x42}, {0x01, 0x43}, {0x01, 0x44},
    {0x01, 0x50}, {0x01, 0x51}, {0x01, 0x52}, {0x01, 0x53}, {0x01, 0x54}, {0x01, 0x55}, {0x01, 0x56},
    {0x01, 0x57}, {0x01, 0x60}, {0x01, 0x61}, {0x01, 0x70}, {0x01, 0x71}, {0x01, 0x72}, {0x01, 0x73},
    {0x02, 0x00}, {0x02, 0x01}, {0x02, 0x02}, {0x02, 0x03}, {0x02, 0x04}, {0x02, 0x05}, {0x02, 0x06},
    {0x02, 0x07}, {0x02, 0x08}, {0x02, 0x09}, {0x02, 0x0A}, {0x02, 0x0B}, {0x03, 0x00}, {0x04, 0x00},
    {0x04, 0x01}, {0x04, 0x02}, {0x04, 0x03}, {0x04, 0x04}, {0x04, 0x05}, {0x04, 0x06}, {0x05, 0x00},
    {0x11, 0x00}, {0x11, 0x01}, {0x11, 0x02}, {0x11, 0x03}, {0x11, 0x04}, {0x11, 0x05}, {0x11, 0x06},
    {0x11, 0x07}, {0x11, 0x08},
};

// GS part addresses of a part 0-15 (part 10 is block 0): 40 1x and 40 4x, and port B's 50 1x.
uint32_t partBlock(int part) { return uint32_t(part == 9 ? 0 : part < 9 ? part + 1 : part) << 8; }
// The base, the block in bits 8-11 and an offset below 0x100 never overlap, so OR acts as
// addition: part 1 with offset 0x19 gives 0x401000 | 0x200 | 0x19 = 0x401219.
uint32_t partParameter(int part, uint32_t offset) { return 0x401000 | partBlock(part) | offset; }
uint32_t partParameter2(int part, uint32_t offset) { return 0x404000 | partBlock(part) | offset; }
uint32_t portBParameter(int part, uint32_t offset) { return 0x501000 | partBlock(part) | offset; }

Bytes display(uint32_t address, const Bytes &data) { return roland(0x10, 0x45, address, data); }

// A chord on the first parts, and drum notes.
Script &chord(Script &s, uint64_t on, uint64_t off)
{
    s.at(on).send(note_on(0, 69, 100)).send(note_on(1, 57, 90)).send(note_on(2, 64, 80)).send(note_on(9, 38, 100));
    // Keys must match the note-ons above. The drum note on channel 9 gets no note-off.
    s.at(off).send(note_off(0, 69)).send(note_off(1, 57)).send(note_off(2, 64));
    return s;
}

// Nothing is sent before 4500, so the first seven panel times record the undisturbed start-up
// display; 4900 shows it after a chord has been played and released.
void powerOn(std::vector<Case> &cases, const Kit &kit, const char *name)
{
    Script s(name, kit, 5000);
    chord(s, 4500, 4800).panel({100, 180, 1000, 1800, 2700, 3400, 4400, 4900});
    cases.push_back(s);
}

std::vector<Case> make()
{
    std::vector<Case> cases;
    powerOn(cases, kMinimal, "sc88pro/minimal/power-on");
    powerOn(cases, kAudible, "sc88pro/audible/power-on");
    {
        Script s("sc88pro/audible/notes", kAudible, 1800);
        for (int c = 0; c < 4; ++c)
            s.send(program(c, c));
        // Channels start 30 ms apart and their three notes 7 ms apart, with velocities 40, 65 and
        // 90. Channel 0 plays 57, 61 and 65.
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k)
                s.at(10 + 30 * uint64_t(c) + 7 * uint64_t(k)).send(note_on(c, 57 + 4 * k + c, 40 + 25 * k));
        // Steps of 4 from 35 end at 79, struck at 640. The three notes at 500 below therefore fall
        // between keys 63 (480) and 67 (520).
        for (int k = 35; k <= 81; k += 4)
            s.at(200 + 10 * uint64_t(k - 35)).send(note_on(9, k, 100));
        s.at(500).send(note_on(9, 42, 100)).send(note_on(9, 44, 100)).send(note_on(9, 46, 100)); // one group
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k)
                s.at(900 + 40 * uint64_t(c)).send(note_off(c, 57 + 4 * k + c));
        s.panel({100, 700, 1700});
        cases.push_back(s);
    }
    {
        Script s("sc88pro/audible/controllers", kAudible, 2000);
        s.send(program(0, 1)).send(program(1, 0)).send(program(2, 3));
        s.send(control(0, 91, 100)).send(control(1, 93, 100)).send(control(2, 94, 100));
        s.send(rpn(0, 0, 0, 7)).send(nrpn(1, 1, 8, 90)).send(nrpn(1, 1, 9, 110)).send(nrpn(2, 1, 0x20, 40));
        s.at(5).send(note_on(0, 69, 100)).send(note_on(1, 60, 100)).send(note_on(2, 64, 100));
        sweep(s, 40, 20, 40, 0, 300, {{1, 1, 0, 6}, {2, 7, 127, -4}, {0, 10, 0, 6}, {1, 11, 127, -3}, {2, 71, 0, 6}});
        performance(s);
        s.panel({400, 1000, 1900});
        cases.push_back(s);
    }
    {
        Script s("sc88pro/audible/sysex", kAudible, 4000);
        s.send(gs_reset());
        // Values centre on 0x40: key shift 0x42 is +2 semitones, and pan 0x30 is 16 steps to the
        // left.
        s.at(100).send(gs(0x400004, {100})).send(gs(0x400005, {0x42})).send(gs(0x400006, {0x30}));
        s.send(gs(partParameter(1, 0x19), {80})).send(gs(partParameter(1, 0x1C), {10}));
        // Part 4 (index 3) becomes a rhythm part here, so key 38 on channel 3 at 160 is a drum
        // note.
        s.send(gs(partParameter(2, 0x16), {0x46})).send(gs(partParameter(3, 0x15), {1}));
        s.send(master_volume(11000));
        chord(s, 150, 1500);
        s.at(160).send(note_on(3, 38, 100));
        Bytes badSum = gs(0x400130, {3});
        // Spoils the checksum, the byte before F7, in a message that would otherwise select reverb
        // macro 3 while the chord sounds.
        badSum[badSum.size() - 2] ^= 1;
        s.at(300).send(badSum);
        s.at(800).send(display(0x100000, ascii("Vonta digests")));
        Bytes dots(64);
        // Only the low five bits are kept: byte 7 is 35 & 31 = 3. Adding i / 16 makes byte 16 come
        // out as 81 & 31 = 17 and not 16.
        for (size_t i = 0; i < dots.size(); ++i)
            dots[i] = uint8_t((i * 5 + i / 16) & 0x1F);
        s.at(1600).send(display(0x100100, dots));
        s.at(2400).send(gm_on());
        s.at(2800).send(gs_reset());
        chord(s, 3100, 3700);
        s.panel({250, 500, 900, 1700, 2300, 2600, 3000, 3900});
        cases.push_back(s);
    }
    {
        // Reverb macros and parameters, chorus macros, delay macros and the equaliser, each
        // changed under held notes with every send up.
        Script s("sc88pro/audible/effects", kAudible, 3600);
        for (int c = 0; c < 3; ++c)
            s.send(control(c, 91, 110)).send(control(c, 93, 110)).send(control(c, 94, 110));
        // Held from 10 to 3300, past the last change at 2900, so each setting below acts on
        // sounding notes.
        chord(s, 10, 3300);
        for (int m = 0; m < 8; ++m)
            s.at(100 + 100 * uint64_t(m)).send(gs(0x400130, {uint8_t(m)})).send(gs(0x400138, {uint8_t(m)}));
        for (int m = 0; m < 10; ++m)
            s.at(900 + 80 * uint64_t(m)).send(gs(0x400150, {uint8_t(m)}));
        // Selecting a macro loads its own values into the single parameters, so these wait until
        // the last macro, at 1620, has gone out. Sent earlier they would be overwritten.
        s.at(1700).send(gs(0x400131, {5})).send(gs(0x400133, {127})).send(gs(0x400134, {100}));
        s.at(1800).send(gs(0x40013A, {127})).send(gs(0x40013B, {40})).send(gs(0x40013D, {90}));
        s.at(1900).send(gs(0x400158, {127})).send(gs(0x400152, {0x60})).send(gs(0x400159, {100}));
        // Low frequency, low gain, high frequency, high gain. Gains centre on 0x40: 0x4C is +12 dB
        // and 0x34 is -12 dB. At 2500 both gains return to 0 dB with the frequency choices
        // swapped.
        s.at(2100).send(gs(0x400200, {1, 0x4C, 0, 0x34}));
        s.at(2500).send(gs(0x400200, {0, 0x40, 1, 0x40}));
        s.at(2900).send(gs(partParameter2(0, 0x20), {0})); // part 1's EQ off
        s.panel({1000, 3500});
        cases.push_back(s);
    }
    {
        // Double-module mode, port B's parts 1-4 set to receive port A, then back to one module.
        Script s("sc88pro/audible/double-module", kAudible, 2500);
        s.send(gs(0x00007F, {1}));
        s.at(100).send(gs(0x000110, {0, 0, 0, 0}));
        s.send(gs(portBParameter(0, 0x19), {60})).send(gs(portBParameter(1, 0x1C), {100}));
        s.send(gs(0x500130, {6})).send(gs(0x400004, {110})).send(gs(0x500004, {90}));
        chord(s, 150, 1100);
        s.at(1300).send(gs(0x00007F, {0}));
        // The same chord as at 150, now after the return to one module, so both modes are heard on
        // identical notes.
        chord(s, 1500, 2200);
        s.panel({120, 600, 1400, 2400});
        cases.push_back(s);
    }
    {
        // The insertion's parameters and sends: stored, the sound on its defaults.
        Script s("sc88pro/audible/insertion-parameters", kAudible, 1500);
        s.send(gs(0x400300, {0x01, 0x11})).send(gs(partParameter2(0, 0x22), {1}));
        s.send(gs(0x400303, {0x7F, 0x10, 0x50})).send(gs(0x400316, {0x7F})).send(gs(0x400317, {80}));
        s.send(gs(0x400318, {70})).send(gs(0x400319, {60})).send(gs(0x40031A, {100}));
        chord(s, 20, 800);
        // The note follows the switch-off at the same time, so key 72 starts with part 1 no longer
        // routed through the insertion.
        s.at(900).send(gs(partParameter2(0, 0x22), {0})).send(note_on(0, 72, 100));
        s.panel({1400});
        cases.push_back(s);
    }
    for (const auto &t : kInsertionTypes) {
        char name[64];
        // The type's two bytes form the case name, such as 01-11, so a row repeated in the table
        // would give two cases the same name.
        std::snprintf(name, sizeof name, "sc88pro/audible/insertion/%02X-%02X", t[0], t[1]);
        Script s(name, kAudible, 700);
        // The type is chosen first, then parts 1 and 2 are switched into the insertion, and both
        // notes wait until 20. These cases ask for no panel captures.
        s.send(gs(0x400300, {t[0], t[1]})).send(gs(partParameter2(0, 0x22), {1}));
        s.send(gs(partParameter2(1, 0x22), {1})).send(program(1, 1));
        s.at(20).send(note_on(0, 69, 110)).send(note_on(1, 64, 90));
        s.at(400).send(note_off(0, 69)).send(note_off(1, 64));
        cases.push_back(s);
    }
    return cases;
}

} // namespace

std::vector<Case> sc88pro_cases() { return make(); }

} // namespace digests

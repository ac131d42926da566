// The SC-55's scripted renders, on its test kit (programs: 0 sine, 1 two sines, 2 velocity
// split, 3 steal flag, 4 one-shot, 5 vibrato, 6 filtered saw; bank 8 the capital tones, bank 2
// the second table; channel 10 the rhythm part) and with Debian's TimGM6mb SoundFont.
#include "tools/render-digests/script.h"

namespace digests {

namespace {

// Builds a fixed list of timed MIDI scripts for the SC-55. Each block creates a script with a
// name, a kit and a length, queues messages at millisecond times, names the moments at which the
// panel is captured, and appends the result to the list. Channels count from 0, so channel 9 is
// the rhythm part. The at() calls need not ascend, but every at() and panel() time stays below the
// script's length.
const Kit kKit{"sc55", "sc55", {}};
const char *const kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Notes over the melodic programs and the rhythm part, released in turn.
Script &notes(Script &s)
{
    for (int c = 0; c < 7; ++c)
        s.at(0).send(program(c, c));
    // The two keys, 60 + 2c and 67 + c, would only meet at c = 7, so each channel holds two
    // different notes (72 and 73 at c = 6) that can be released separately.
    for (int c = 0; c < 7; ++c)
        s.at(10 + 40 * uint64_t(c)).send(note_on(c, 60 + 2 * c, 30 + 14 * c)).send(note_on(c, 67 + c, 110));
    s.at(300).send(note_on(9, 36, 100)).send(note_on(9, 38, 90)).send(note_on(9, 42, 80));
    s.at(450).send(note_on(9, 46, 80)); // the open hat cuts the closed one
    // The key formulas must match those of the note-ons above, or notes stay held. Releases run
    // from 700 to 1000.
    for (int c = 0; c < 7; ++c)
        s.at(700 + 50 * uint64_t(c)).send(note_off(c, 60 + 2 * c)).send(note_off(c, 67 + c));
    s.at(800).send(note_off(9, 36)).send(note_off(9, 38));
    return s;
}

std::vector<Case> make()
{
    std::vector<Case> cases;
    {
        Script s("sc55/notes", kKit, 1600);
        // 5 comes before the first note at 10, 900 falls among the releases, and 1500 follows the
        // last of them.
        notes(s).panel({5, 200, 900, 1500});
        cases.push_back(s);
    }
    {
        Script s("sc55/controllers", kKit, 2000);
        s.send(program(0, 1)).send(program(1, 5)).send(program(2, 6));
        s.send(control(0, 91, 127)).send(control(0, 93, 127)).send(control(1, 91, 40));
        s.at(5).send(note_on(0, 60, 100)).send(note_on(1, 64, 100)).send(note_on(2, 48, 100));
        sweep(s, 50, 20, 40, 0, 300, {{1, 1, 0, 6}, {2, 74, 127, -6}, {0, 7, 127, -3}, {1, 10, 0, 6}, {2, 11, 127, -2}});
        performance(s);
        s.panel({400, 1000, 1900});
        cases.push_back(s);
    }
    {
        Script s("sc55/rpn-nrpn", kKit, 1800);
        // Bend range 12 semitones on channel 0; fine tuning 80 * 128 = 10240, which is 2048 above
        // the centre 8192, or +25 cents; coarse tuning 70 - 64 = +6 semitones.
        s.send(rpn(0, 0, 0, 12)).send(rpn(1, 0, 1, 80, 0)).send(rpn(2, 0, 2, 70)).send(program(3, 5));
        s.send(nrpn(3, 1, 8, 100)).send(nrpn(3, 1, 9, 120)).send(nrpn(3, 1, 10, 20));  // vibrato
        s.send(nrpn(4, 1, 0x20, 30)).send(nrpn(4, 1, 0x21, 110)).send(program(4, 6));  // filter
        s.send(nrpn(5, 1, 0x63, 20)).send(nrpn(5, 1, 0x64, 100)).send(nrpn(5, 1, 0x66, 90)); // envelope
        // For these drum parameters the second number is the key they act on, here 36, 38 and 42,
        // the keys struck at 20.
        s.send(nrpn(9, 0x18, 36, 80)).send(nrpn(9, 0x1A, 38, 30)).send(nrpn(9, 0x1C, 42, 10));
        s.send(nrpn(9, 0x1D, 36, 127)).send(nrpn(9, 0x1E, 38, 127));
        s.send(rpn(6, 0x7F, 0x7F, 0)).send(control(6, 6, 100)); // data entry after the null number
        for (int c = 0; c < 7; ++c)
            s.at(10).send(note_on(c, 60 + c, 100));
        s.at(20).send(note_on(9, 36, 100)).send(note_on(9, 38, 100)).send(note_on(9, 42, 100));
        // Bends run from 0 to 16383 around 8192. With its range of 12, channel 0 goes up almost an
        // octave here and a full octave below its key at 900.
        s.at(400).send(bend(0, 16383)).send(bend(1, 0)).send(bend(2, 12000));
        s.at(900).send(bend(0, 0));
        s.at(1400).send(control(0, 123, 0)).send(control(4, 123, 0));
        s.panel({300, 1700});
        cases.push_back(s);
    }
    {
        Script s("sc55/sysex", kKit, 4200);
        s.send(gs_reset());
        // These follow the GS reset, which would otherwise put them back to defaults. The twelve
        // bytes at 401340 tune part 3's scale around 0x40: C by +16 cents, C sharp by -16.
        s.at(100).send(gs(0x400004, {100}))                  // master volume
            .send(gs(0x400000, {0x00, 0x04, 0x02, 0x00}))     // master tune
            .send(gs(0x400130, {4})).send(gs(0x400138, {2})) // reverb and chorus macros
            .send(gs(0x400133, {127})).send(gs(0x40013A, {100}))
            .send(gs(0x401115, {1}))                         // part 1 plays a drum map
            .send(gs(0x401219, {90})).send(gs(0x40121C, {20})).send(gs(0x401216, {0x46}))
            .send(gs(0x401340, {0x50, 0x30, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40}))
            .send(master_volume(12000));
        s.at(150).send(note_on(0, 36, 100)).send(note_on(1, 60, 100)).send(note_on(2, 64, 100)).send(note_on(3, 67, 90));
        Bytes badSum = gs(0x400130, {3});
        // The checksum is the last byte before F7. Flipping its low bit always makes it wrong yet
        // keeps it a valid 7-bit data byte.
        badSum[badSum.size() - 2] ^= 1;
        s.at(300).send(badSum).send(roland(0x10, 0x45, 0x100000, ascii("Vonta digests")));
        s.at(1200).send(roland(0x10, 0x45, 0x100000, ascii("A longer text that has to scroll")));
        Bytes dots(64);
        // The mask keeps five dots per byte; i / 16 shifts each block of 16 bytes, so byte 16 is
        // 113 & 31 = 17.
        for (size_t i = 0; i < dots.size(); ++i)
            dots[i] = uint8_t((i * 7 + i / 16) & 0x1F);
        s.at(2600).send(roland(0x10, 0x45, 0x100100, dots));
        s.at(3000).send(gm_on());
        s.at(3300).send(note_on(0, 60, 100)).send(note_on(9, 38, 100));
        s.at(3900).send(note_off(0, 60));
        s.panel({250, 400, 1300, 1800, 2400, 2700, 3500, 4100});
        cases.push_back(s);
    }
    {
        Script s("sc55/banks-resets", kKit, 2000);
        s.send(control(0, 0, 8)).send(program(0, 0));   // capital tone bank 8
        s.send(control(1, 0, 9)).send(program(1, 0));   // bank 9: no entry, the capital tone
        s.send(control(2, 0, 2)).send(program(2, 0));   // the second table
        s.send(control(3, 0, 0)).send(program(3, 3));   // steal flag
        s.send(program(9, 0)).send(program(10, 4));
        s.at(10).send(note_on(0, 60, 100)).send(note_on(1, 62, 100)).send(note_on(2, 64, 100)).send(note_on(10, 66, 100));
        for (int k = 0; k < 30; ++k) // more notes than voices
            s.at(100 + 5 * uint64_t(k)).send(note_on(3, 40 + k, 60 + k));
        s.at(600).send(gs_reset());
        s.at(700).send(note_on(0, 60, 100)).send(note_on(9, 36, 100));
        s.at(1000).send(gm_on());
        // Everything here shares one time, so the order of sends matters: key 67 comes before the
        // bank and program change, key 69 after it.
        s.at(1100).send(note_on(1, 67, 100)).send(control(1, 0, 8)).send(program(1, 0)).send(note_on(1, 69, 100));
        s.at(1500).send(control(1, 121, 0)).send(control(1, 123, 0));
        s.panel({50, 650, 1200, 1900});
        cases.push_back(s);
    }
    {
        Script s("sc55/soundfont", kKit, 1600);
        // Same notes as the first case, but programs 0-6 now come from the SoundFont, not from the
        // kit's test tones.
        notes(s.soundfont(kSoundFont)).panel({200, 1500});
        cases.push_back(s);
    }
    return cases;
}

} // namespace

std::vector<Case> sc55_cases() { return make(); }

} // namespace digests

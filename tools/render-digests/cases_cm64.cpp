// The CM-64 family's scripted renders on its test kits: the CM-64 (CM-32L and CM-32P
// sections, with and without the kit's PCM card), the CM-32L and the MT-32. CM-32L parts 1-8
// receive channels 2-9 and the rhythm part channel 10 (program 0: one sine partial); CM-32P
// parts 1-6 receive channels 11-16 (programs 0 and 1 the internal sines, 64 on the card).
#include "tools/render-digests/script.h"

namespace digests {

namespace {

const Kit kCm64{"cm64", "cm64", {"--model", "cm64"}};
const Kit kCm32l{"cm32l", "cm64", {"--model", "cm32l"}};
const Kit kMt32{"mt32", "cm64", {"--model", "mt32"}};
const char *const kCard = "cm32p_card.rom";

Bytes roland16(uint32_t address, const Bytes &data) { return roland(0x10, 0x16, address, data); }

void sectionCases(std::vector<Case> &cases, const Kit &kit)
{
    const std::string model = kit.folder;
    {
        Script s(model + "/notes", kit, 1600);
        for (int c = 1; c <= 8; ++c)
            s.send(program(c, c == 8 ? 1 : 0));
        for (int c = 1; c <= 8; ++c)
            s.at(10 + 20 * uint64_t(c)).send(note_on(c, 50 + 3 * c, 40 + 10 * c)).send(note_on(c, 62 + 2 * c, 100));
        for (int k = 35; k <= 51; k += 4)
            s.at(300 + 20 * uint64_t(k - 35)).send(note_on(9, k, 100));
        for (int k = 0; k < 40; ++k) // more notes than partials
            s.at(500 + 4 * uint64_t(k)).send(note_on(1 + k % 8, 40 + k, 90));
        for (int c = 1; c <= 8; ++c)
            s.at(900 + 30 * uint64_t(c)).send(control(c, 123, 0));
        s.panel({5, 200, 700, 1500});
        cases.push_back(s);
    }
    {
        Script s(model + "/controllers", kit, 1800);
        s.send(rpn(1, 0, 0, 12));
        s.at(5).send(note_on(1, 60, 100)).send(note_on(2, 64, 100)).send(note_on(3, 67, 100));
        sweep(s, 40, 16, 50, 1, 400, {{2, 1, 0, 8}, {3, 7, 127, -5}, {2, 10, 0, 8}, {3, 11, 127, -4}});
        s.at(400).send(control(1, 64, 127)).send(note_off(1, 60)).send(note_on(1, 62, 90)).send(note_off(1, 62));
        s.at(800).send(control(1, 64, 0));
        s.at(1000).send(control(2, 121, 0)).send(program(3, 1)).send(note_on(3, 72, 110));
        s.at(1300).send(control(3, 123, 0)).send(control(2, 123, 0));
        s.panel({300, 1700});
        cases.push_back(s);
    }
    {
        Script s(model + "/sysex", kit, 2400);
        s.send(roland16(0x100001, {2, 5, 7}));                   // reverb mode, time, level
        s.send(roland16(0x100016, {90}));                        // master volume
        s.send(roland16(0x030010, {0, 0, 30, 60, 12, 0, 1}));   // part 2: key shift, fine tune, bend range
        s.send(roland16(0x040000, ascii("DIGEST    ")));         // part 1's timbre name
        s.at(10).send(note_on(1, 60, 100)).send(note_on(2, 60, 100)).send(note_on(9, 36, 100));
        s.at(300).send(roland16(0x10000D, {1, 0, 2, 3, 4, 5, 6, 7, 9})); // parts 1 and 2 swap channels
        s.at(350).send(note_on(1, 64, 100)).send(note_on(0, 67, 100));
        Bytes badSum = roland16(0x100001, {0, 0, 0});
        badSum[badSum.size() - 2] ^= 1;
        s.at(600).send(badSum).send(roland16(0x200000, ascii("Vonta"))); // refused
        s.at(800).send(roland16(0x100001, {0, 1, 3}));
        s.at(1200).send(roland16(0x7F0000, {0}));                // reset all parameters
        s.at(1500).send(note_on(1, 60, 100)).send(note_on(9, 38, 100));
        s.at(2000).send(note_off(1, 60));
        s.panel({100, 400, 1300, 2300});
        cases.push_back(s);
    }
}

// The CM-32P parts: notes, controllers and its system exclusive.
void cm32pCases(std::vector<Case> &cases)
{
    {
        Script s("cm64/cm32p/notes", kCm64, 1800);
        s.send(program(11, 1));
        for (int c = 10; c < 16; ++c)
            s.at(10 + 20 * uint64_t(c - 10)).send(note_on(c, 60 + c, 100)).send(note_on(c, 69, 70));
        sweep(s, 200, 12, 50, 10, 500, {{11, 1, 0, 10}, {12, 7, 127, -8}, {13, 10, 0, 10}, {14, 11, 127, -6}});
        s.at(300).send(control(15, 64, 127)).send(note_off(15, 75)).send(note_on(15, 70, 90)).send(note_off(15, 70));
        s.at(900).send(control(15, 64, 0));
        for (int k = 0; k < 40; ++k) // more notes than voices
            s.at(1000 + 3 * uint64_t(k)).send(note_on(10 + k % 6, 45 + k, 90));
        s.at(1400).send(control(10, 123, 0)).send(control(11, 121, 0)).send(control(12, 123, 0));
        s.panel({100, 1700});
        cases.push_back(s);
    }
    {
        Script s("cm64/cm32p/sysex", kCm64, 2000);
        s.send(roland16(0x500000, {0, 1, 12, 50, 2}));     // part 1's first bytes
        s.send(roland16(0x520000, {1, 4, 6}));             // the system area
        s.at(10).send(note_on(10, 69, 100)).send(note_on(11, 64, 100));
        s.at(500).send(roland16(0x520000, {2, 7, 7}));
        s.at(1000).send(roland16(0x7F0000, {0}));          // reset
        s.at(1300).send(note_on(10, 72, 100));
        s.panel({600, 1900});
        cases.push_back(s);
    }
    for (bool card : {true, false}) {
        Script s(card ? "cm64/cm32p/card" : "cm64/cm32p/no-card", kCm64, 1200);
        if (card)
            s.card(kCard);
        s.send(program(10, 64)).send(program(11, 0));
        s.at(10).send(note_on(10, 69, 100)).send(note_on(11, 69, 100));
        s.at(800).send(note_off(10, 69)).send(note_off(11, 69));
        s.panel({500});
        cases.push_back(s);
    }
}

std::vector<Case> make()
{
    std::vector<Case> cases;
    for (const Kit *kit : {&kCm64, &kCm32l, &kMt32})
        sectionCases(cases, *kit);
    cm32pCases(cases);
    return cases;
}

} // namespace

std::vector<Case> cm64_cases() { return make(); }

} // namespace digests

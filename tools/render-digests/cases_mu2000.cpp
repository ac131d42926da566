// The MU2000's scripted renders on its test kit (program 0 a looped sine, 1 its compressed
// codes with a lower cutoff): notes, controllers, parameters, the XG, GS and GM resets and the
// display; and the reverb, chorus, variation and insertion effects engaged by XG messages under
// notes, on an effects kit: the test kit whose effect records hold seeded random words (the kit
// leaves them zero, which silences every chorus, variation and insertion flow), whose chorus
// types 40h-44h name parameter rows, and which maps XG types 20h-3Fh to the
// internal types 0-31, so that every effect flow plays.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "modules/mu2000/effects/testkit/fx_flash.h"
#include "tools/render-digests/script.h"

namespace digests {

namespace {

constexpr uint32_t kVariationTypeMap = 0x162FF8, kInsertionTypeMap = 0x163858;
constexpr uint32_t kChorusRows = 0x162AC4; // 18 per MSB; 41h/02h reads 41h/00h's
constexpr int kMappedFirst = 0x20; // XG type MSB of internal type 0 in the effects kit

// Sets a byte of the flash that the kit leaves zero; false when it is not zero any more.
bool setUnused(std::vector<uint8_t> &flash, uint32_t at, uint8_t value, std::string &message)
{
    if (flash[at] != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "the kit's flash byte %06X is no longer zero", unsigned(at));
        message = text;
        return false;
    }
    flash[at] = value;
    return true;
}

bool makeEffectsKit(const std::string &dir, std::string &message)
{
    const std::string path = dir + "/zi2000_vuzud.bin";
    std::vector<uint8_t> flash;
    {
        std::ifstream in(path, std::ios::binary);
        flash.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (flash.size() != zez2000::fx_kit::kFlashSize) {
        message = "cannot read " + path;
        return false;
    }
    for (uint32_t map : {kVariationTypeMap, kInsertionTypeMap})
        for (int t = 0; t < 32; ++t)
            if (!setUnused(flash, map + uint32_t(kMappedFirst + t), uint8_t(t), message))
                return false;
    // Chorus rows of branches a, b, c, d and b again for types 40h-44h (LSB 0).
    static constexpr uint8_t kRows[5] = {1, 5, 9, 12, 20};
    for (int msb = 0x40; msb <= 0x44; ++msb)
        if (!setUnused(flash, kChorusRows + 18u * uint32_t(msb), kRows[msb - 0x40], message))
            return false;

    // Records of seeded words (the raw generator's output: the same on every platform), rows
    // naming them, and default parameters of 0-127.
    zez2000::fx_kit::fx_flash fx(flash);
    std::mt19937_64 rng(2000);
    auto word = [&rng] { return uint16_t(rng() & 0xFFFF); };
    for (int kind = 0; kind < 4; ++kind) {
        const int capacity = fx.chorus_record_capacity(kind);
        for (int r = 0; r < capacity; ++r) {
            uint16_t w[56];
            for (uint16_t &x : w)
                x = word();
            fx.chorus_record(kind, r, w);
        }
        for (int row = 0; row < 25 && capacity > 0; ++row) {
            try {
                fx.chorus_row(kind, row, uint8_t(word() % capacity));
            } catch (const std::out_of_range &) {
                break;
            }
        }
    }
    for (int set = 0; set < 3; ++set)
        for (int type = 0; type < 32; ++type) {
            try {
                const int capacity = fx.record_capacity(set, type);
                for (int r = 0; r < capacity; ++r) {
                    uint16_t w[128], lfo[6];
                    for (uint16_t &x : w)
                        x = word();
                    for (uint16_t &x : lfo)
                        x = word();
                    fx.record(set, type, r, w, lfo);
                }
                const int rows = std::min(35, fx.row_capacity(set, type));
                for (int row = 0; row < rows && capacity > 0; ++row)
                    fx.row(set, type, row, uint8_t(word() % capacity));
                const int defaults = std::min(35, fx.default_row_capacity(set, type));
                for (int row = 0; row < defaults; ++row) {
                    uint16_t params[16];
                    for (uint16_t &p : params)
                        p = uint16_t(word() % 128);
                    fx.default_row(set, type, row, params);
                }
            } catch (const std::out_of_range &) {
                // a type without records in this set
            }
        }

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(flash.data()), std::streamsize(flash.size()));
    if (!out) {
        message = "cannot write " + path;
        return false;
    }
    return true;
}

const Kit kKit{"mu2000", "mu2000", {}};
const Kit kEffects{"mu2000-effects", "mu2000", {}, &makeEffectsKit};

// XG effect types: one per internal type, sub-type and program of the kit's own maps, and the
// types with start times of their own; then the mapped 20h-3Fh (types 8 and 12 have no effect).
std::vector<std::pair<uint8_t, uint8_t>> effectTypes()
{
    std::vector<std::pair<uint8_t, uint8_t>> t = {
        {0x00, 0x00}, {0x0C, 0x00}, {0x05, 0x00}, {0x49, 0x00}, {0x4A, 0x08}, {0x49, 0x08}, {0x45, 0x01},
        {0x41, 0x02}, {0x4B, 0x01}, {0x47, 0x01}, {0x68, 0x00}, {0x69, 0x00}, {0x72, 0x00}, {0x74, 0x00},
    };
    for (int i = 0; i < 32; ++i)
        if (i != 8 && i != 12)
            t.push_back({uint8_t(kMappedFirst + i), 0});
    return t;
}

Bytes part(int p, uint8_t offset, uint8_t value) { return xg(0x08, uint8_t(p), offset, {value}); }
Bytes effect(uint8_t offset, const Bytes &data) { return xg(0x02, 0x01, offset, data); }
Bytes insertion(int n, uint8_t offset, const Bytes &data) { return xg(0x03, uint8_t(n), offset, data); }

std::string typeName(uint8_t msb, uint8_t lsb)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X-%02X", msb, lsb);
    return text;
}

// Parameter values 1-16 set after the type's defaults have played (the module limits each to
// its type's range).
constexpr uint8_t kParameters[16] = {64, 90, 40, 100, 64, 30, 110, 64, 50, 96, 64, 80, 100, 20, 64, 127};

// XG on, then the effect set-up, then a sine on part 1 and its compressed codes on part 2; at
// 550 ms (after the latest start of a new type) 'parameters', if any.
Script effectCase(const std::string &name, const Kit &kit, const std::vector<Bytes> &setup,
                  const std::vector<Bytes> &parameters = {})
{
    Script s(name, kit, 1000);
    s.send(xg_on()).send(program(1, 1));
    s.at(10).send(setup);
    s.at(60).send(note_on(0, 69, 110)).send(note_on(1, 57, 90));
    s.at(550).send(parameters);
    s.at(800).send(note_off(0, 69)).send(note_off(1, 57));
    s.panel({950});
    return s;
}

// Variation parameters 1-10 go as MSB/LSB pairs, 11-16 as bytes.
std::vector<Bytes> variationParameters()
{
    Bytes pairs, rest(kParameters + 10, kParameters + 16);
    for (int i = 0; i < 10; ++i) {
        pairs.push_back(0);
        pairs.push_back(kParameters[i]);
    }
    return {effect(0x42, pairs), effect(0x70, rest)};
}

// Insertion parameters 1-10 go as bytes or, for the types that use them, as pairs (the other
// form is ignored); 11-16 as bytes.
std::vector<Bytes> insertionParameters(int n)
{
    Bytes bytes(kParameters, kParameters + 10), pairs, rest(kParameters + 10, kParameters + 16);
    for (int i = 0; i < 10; ++i) {
        pairs.push_back(0);
        pairs.push_back(kParameters[i]);
    }
    return {insertion(n, 0x02, bytes), insertion(n, 0x30, pairs), insertion(n, 0x20, rest)};
}

// Variation as a system effect fed by both parts' sends.
std::vector<Bytes> variationSystem(uint8_t msb, uint8_t lsb)
{
    return {effect(0x40, {msb, lsb}), effect(0x5A, {1}), control(0, 94, 120), control(1, 94, 90)};
}

std::vector<Bytes> insertion1(uint8_t msb, uint8_t lsb) { return {insertion(0, 0, {msb, lsb}), insertion(0, 0x0C, {0})}; }

void noteCases(std::vector<Case> &cases)
{
    {
        Script s("mu2000/notes", kKit, 1600);
        s.send(xg_on()).send(program(1, 1)).send(program(3, 1)).send(part(9, 0x07, 0)); // part 10 plays voices
        for (int c = 0; c < 6; ++c)
            s.at(10 + 25 * uint64_t(c)).send(note_on(c, 57 + 3 * c, 30 + 15 * c)).send(note_on(c, 69 + c, 100));
        for (int k = 0; k < 4; ++k)
            s.at(300 + 40 * uint64_t(k)).send(note_on(9, 60 + k, 100));
        for (int c = 0; c < 6; ++c)
            s.at(800 + 40 * uint64_t(c)).send(note_off(c, 57 + 3 * c)).send(note_off(c, 69 + c));
        s.panel({5, 200, 900, 1500});
        cases.push_back(s);
    }
    {
        Script s("mu2000/controllers", kKit, 2000);
        s.send(xg_on()).send(program(1, 1));
        s.at(5).send(note_on(0, 69, 100)).send(note_on(1, 60, 100)).send(note_on(2, 64, 100));
        sweep(s, 40, 20, 40, 0, 300, {{1, 74, 127, -6}, {2, 7, 127, -4}, {0, 10, 0, 6}, {1, 71, 0, 6}, {2, 11, 127, -3}});
        s.at(200).send(control(0, 1, 90)).send(control(1, 91, 120)).send(control(2, 93, 120));
        performance(s);
        s.panel({400, 1000, 1900});
        cases.push_back(s);
    }
    {
        Script s("mu2000/rpn-nrpn", kKit, 1800);
        s.send(xg_on());
        s.at(10).send(rpn(0, 0, 0, 12)).send(rpn(1, 0, 1, 80, 0)).send(rpn(2, 0, 2, 70));
        s.send(nrpn(3, 1, 8, 100)).send(nrpn(3, 1, 9, 120)).send(nrpn(3, 1, 10, 20));    // vibrato
        s.send(nrpn(4, 1, 0x20, 30)).send(nrpn(4, 1, 0x21, 110));                        // filter
        s.send(nrpn(5, 1, 0x63, 20)).send(nrpn(5, 1, 0x64, 100)).send(nrpn(5, 1, 0x66, 90)); // envelope
        s.send(nrpn(9, 0x14, 36, 40)).send(nrpn(9, 0x18, 36, 80)).send(nrpn(9, 0x1A, 38, 30));
        s.send(nrpn(9, 0x1C, 42, 10)).send(nrpn(9, 0x1D, 36, 127)).send(nrpn(9, 0x1E, 38, 127));
        s.send(rpn(6, 0x7F, 0x7F, 0)).send(control(6, 6, 100));
        for (int c = 0; c < 7; ++c)
            s.at(20).send(note_on(c, 60 + c, 100));
        s.at(30).send(note_on(9, 36, 100)).send(note_on(9, 38, 100)).send(note_on(9, 42, 100));
        s.at(400).send(bend(0, 16383)).send(bend(1, 0)).send(bend(2, 12000));
        s.at(900).send(bend(0, 0)).send(control(0, 96, 0)).send(control(1, 97, 0)); // data increment, decrement
        s.at(1400).send(control(0, 123, 0)).send(control(4, 123, 0));
        s.panel({300, 1700});
        cases.push_back(s);
    }
}

void resetCases(std::vector<Case> &cases)
{
    {
        Script s("mu2000/xg-reset", kKit, 2400);
        s.send(xg_on());
        s.at(10).send(xg(0x00, 0x00, 0x00, {0x00, 0x04, 0x02, 0x00})).send(xg(0x00, 0x00, 0x04, {100}));
        s.send(xg(0x00, 0x00, 0x06, {0x43})).send(part(0, 0x0B, 90)).send(part(0, 0x0E, 20));
        s.send(part(1, 0x08, 0x46)).send(part(1, 0x13, 100)).send(part(1, 0x12, 100)).send(part(2, 0x01, 0));
        s.send(part(2, 0x03, 1)).send(master_volume(12000));
        s.at(50).send(note_on(0, 69, 100)).send(note_on(1, 64, 100)).send(note_on(2, 60, 100));
        s.at(600).send(xg(0x00, 0x00, 0x7F, {0}));  // all parameters reset
        s.at(700).send(note_on(0, 72, 100));
        s.at(1200).send(xg_on());
        s.at(1300).send(note_on(0, 69, 100)).send(note_on(9, 36, 100));
        s.at(2000).send(note_off(0, 69));
        s.panel({40, 650, 1250, 2300});
        cases.push_back(s);
    }
    {
        Script s("mu2000/gs-reset", kKit, 2000);
        s.send(gs_reset());
        s.at(50).send(gs(0x401119, {80})).send(gs(0x40111C, {20})).send(gs(0x400130, {4})).send(gs(0x400138, {2}));
        s.send(gs(0x401215, {1})).send(control(0, 91, 100)).send(control(0, 93, 100));
        s.at(100).send(note_on(0, 69, 100)).send(note_on(1, 36, 100)).send(note_on(9, 38, 100));
        s.at(900).send(note_off(0, 69)).send(gs_reset());
        s.at(1100).send(note_on(0, 64, 100));
        s.panel({60, 1000, 1900});
        cases.push_back(s);
    }
    {
        Script s("mu2000/gm-reset", kKit, 2000);
        s.send(gm_on());
        s.at(100).send(note_on(0, 69, 100)).send(note_on(9, 36, 100)).send(control(0, 0, 8)).send(program(0, 1));
        s.at(500).send(master_volume(9000)).send(note_on(0, 72, 100));
        s.at(900).send(Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x03, 0xF7}); // GM2 on
        s.at(1000).send(note_on(0, 64, 100)).send(control(0, 91, 120));
        s.at(1500).send(Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7}); // GM off
        s.panel({150, 950, 1900});
        cases.push_back(s);
    }
}

void systemEffectCases(std::vector<Case> &cases)
{
    for (const auto &t : {std::pair<uint8_t, uint8_t>{0x00, 0x00}, {0x01, 0x00}, {0x10, 0x00}})
        cases.push_back(effectCase("mu2000/reverb/" + typeName(t.first, t.second), kEffects,
                                   {effect(0x00, {t.first, t.second}), control(0, 91, 127), control(1, 91, 100)}));
    cases.push_back(effectCase("mu2000/reverb/parameters", kEffects,
                               {effect(0x00, {0x01, 0x00}), effect(0x02, {90}), effect(0x03, {20}), effect(0x0C, {127}),
                                effect(0x0D, {30}), control(0, 91, 127)}));
    for (const auto &t : {std::pair<uint8_t, uint8_t>{0x40, 0x00}, {0x41, 0x00}, {0x42, 0x00}, {0x43, 0x00},
                          {0x44, 0x00}, {0x48, 0x00}, {0x57, 0x00}, {0x41, 0x02}})
        cases.push_back(effectCase("mu2000/chorus/" + typeName(t.first, t.second), kEffects,
                                   {effect(0x20, {t.first, t.second}), control(0, 93, 127), control(1, 93, 100)},
                                   {effect(0x22, Bytes(kParameters, kParameters + 10))}));
    cases.push_back(effectCase("mu2000/eq", kEffects,
                               {xg(0x02, 0x40, 0x00, {1}), xg(0x02, 0x40, 0x01, {0x4C, 0x0C, 0x07, 0x00}),
                                xg(0x02, 0x40, 0x11, {0x34, 0x34, 0x07, 0x00})}));
}

void variationAndInsertionCases(std::vector<Case> &cases)
{
    const std::vector<std::pair<uint8_t, uint8_t>> types = effectTypes();
    for (const auto &[msb, lsb] : types)
        cases.push_back(effectCase("mu2000/variation/" + typeName(msb, lsb), kEffects, variationSystem(msb, lsb),
                                   variationParameters()));
    for (const auto &t : {std::pair<uint8_t, uint8_t>{0x05, 0x00}, {0x49, 0x00}, {0x2E, 0x00}})
        cases.push_back(effectCase("mu2000/variation-insertion/" + typeName(t.first, t.second), kEffects,
                                   {effect(0x40, {t.first, t.second}), effect(0x5A, {0}), effect(0x5B, {0})},
                                   variationParameters()));
    for (const auto &[msb, lsb] : types)
        cases.push_back(effectCase("mu2000/insertion/" + typeName(msb, lsb), kEffects, insertion1(msb, lsb),
                                   insertionParameters(0)));
    // Insertions 2-4 read their own tables: four mapped types at a time, all four on part 1,
    // then 1 and 2 chained on part 1 with 3 and 4 on part 2.
    for (size_t i = 14; i < types.size(); i += 4) {
        std::vector<Bytes> setup, parameters;
        std::string name = "mu2000/four-insertions";
        for (int k = 0; k < 4; ++k) {
            const auto &[msb, lsb] = types[14 + (i - 14 + size_t(k)) % (types.size() - 14)];
            setup.push_back(insertion(k, 0, {msb, lsb}));
            setup.push_back(insertion(k, 0x0C, {0}));
            for (const Bytes &m : insertionParameters(k))
                parameters.push_back(m);
            name += "/" + typeName(msb, lsb);
        }
        cases.push_back(effectCase(name, kEffects, setup, parameters));
    }
    cases.push_back(effectCase("mu2000/four-insertions/two-parts", kEffects,
                               {insertion(0, 0, {0x49, 0x00}), insertion(0, 0x0C, {0}), insertion(1, 0, {0x05, 0x00}),
                                insertion(1, 0x0C, {0}), insertion(2, 0, {0x49, 0x08}), insertion(2, 0x0C, {1}),
                                insertion(3, 0, {0x45, 0x01}), insertion(3, 0x0C, {1})}));
}

std::vector<Case> make()
{
    std::vector<Case> cases;
    noteCases(cases);
    resetCases(cases);
    systemEffectCases(cases);
    variationAndInsertionCases(cases);
    return cases;
}

} // namespace

std::vector<Case> mu2000_cases() { return make(); }

} // namespace digests

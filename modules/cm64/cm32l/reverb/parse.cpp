// Symbolic execution of the reverb microprograms.
#include <algorithm>
#include <utility>

#include "modules/cm64/cm32l/reverb/program.h"

namespace cm64 {

namespace {

// Packs the kind above a 16-bit index, so sorting by key puts inputs first, then slots, then
// nodes.
constexpr uint32_t key(uint32_t kind, uint32_t index) { return kind << 16 | index; }

// An ordered list of (source key, coefficient) pairs, no source twice.
using Form = std::vector<std::pair<uint32_t, double>>;

void addInto(Form &y, const Form &x)
{
    for (const auto &term : x) {
        const uint32_t k = term.first;
        auto it = std::find_if(y.begin(), y.end(), [k](const auto &p) { return p.first == k; });
        if (it != y.end())
            it->second += term.second;
        else
            y.emplace_back(k, term.second);
    }
}

Form scaled(const Form &x, double s)
{
    Form y = x;
    for (auto &p : y)
        p.second *= s;
    return y;
}

// Appends the form's terms in key order, which is also the order the run adds them in, and narrows
// the coefficients to float only now that their sums are complete. Terms that cancelled to 0 are
// dropped.
ReverbRange emit(std::vector<ReverbTerm> &terms, const Form &form)
{
    Form sorted = form;
    std::sort(sorted.begin(), sorted.end());
    ReverbRange range{uint32_t(terms.size()), 0};
    for (const auto &[k, c] : sorted) {
        if (c == 0.0)
            continue;
        terms.push_back({uint8_t(k >> 16), uint16_t(k & 0xFFFF), float(c)});
        ++range.count;
    }
    return range;
}

} // namespace

ReverbRecord cm32l_reverb_parse_program(const uint8_t *image, uint32_t mode, uint32_t level, uint32_t time)
{
    ReverbRecord record;
    std::vector<int32_t> lastNode(kReverbMemory, -1);
    std::vector<int32_t> readSlot(kReverbMemory, -1);
    Form acc, prev, val, out47, out56;
    // time picks one of four gate bits here and, from 4 up, the other program block: time 6 gives
    // gate 4 in the second block.
    const uint32_t gate = 1u << (time & 3);
    const uint8_t *program = image + reverbProgramAddress(mode, level, time);
    for (uint32_t s = 0; s < kReverbProgramSteps; ++s) {
        const uint8_t b0 = program[4 * s], b1 = program[4 * s + 1], b2 = program[4 * s + 2],
                      b3 = program[4 * s + 3];
        // Each output is the accumulator as the step before left it.
        if (s == 47)
            out47 = acc;
        if (s == 56)
            out56 = acc;
        const uint32_t address = b0 | (b2 & 0x3Fu) << 8;
        // prev is already half of the last step's value, so this is a quarter of it: 1.0 becomes
        // 0.5 in prev and 0.25 here.
        Form half = scaled(prev, 0.5);
        if (!(b1 & 2)) {
            Form written;
            if (b1 & 1)
                written = {{key(s < 32 ? kSourceInput1 : kSourceInput0, 0), 1.0}};
            else
                written = acc;
            // From here on the written word is referred to as node n instead of by its terms,
            // because the run clamps a node before anything uses it.
            uint32_t n = uint32_t(record.nodes.size());
            ReverbRange range = emit(record.terms, written);
            record.nodes.push_back({uint16_t(address), range.first, range.count});
            lastNode[address] = int32_t(n);
            if (b1 & 4)
                val = half;
            else
                val = {{key(kSourceNode, n), 1.0}};
        } else if (b1 & 4) {
            val = half;
        } else if (lastNode[address] >= 0) {
            // The word was already written in this sample, so the read yields that node's current
            // value and needs no slot.
            val = {{key(kSourceNode, uint32_t(lastNode[address])), 1.0}};
        } else {
            if (readSlot[address] < 0) {
                readSlot[address] = int32_t(record.reads.size());
                record.reads.push_back(uint16_t(address));
            }
            val = {{key(kSourceSlot, uint32_t(readSlot[address])), 1.0}};
        }
        // Three bits of b1 and the top bit of b2 form a four-bit mask: b1 0x20 with b2 0x80 gives
        // 3, open when time & 3 is 0 or 1.
        const uint32_t gate1 = ((b1 >> 4) & 0x0Eu) | (b2 >> 7);
        const uint32_t gate2 = ((b3 >> 4) & 0x0Eu) | ((b2 >> 6) & 1u);
        Form keep = (b1 & 0x10) ? acc : Form();
        if (gate1 & gate)
            addInto(keep, prev);
        if (b1 & 8)
            keep = scaled(keep, -1.0);
        acc = (b3 & 0x10) ? keep : Form();
        if (gate2 & gate)
            addInto(acc, val);
        if (b3 & 8)
            acc = scaled(acc, -1.0);
        // Replaced last, because the first gate above still needs the previous step's value.
        prev = scaled(val, 0.5);
    }
    record.out47 = emit(record.terms, out47);
    record.out56 = emit(record.terms, out56);
    return record;
}

bool cm32l_reverb_parse_rom(const uint8_t *image, size_t size, std::vector<ReverbRecord> &records)
{
    records.clear();
    if (!image || size != kReverbRomSize)
        return false;
    std::vector<ReverbRecord> parsed;
    parsed.reserve(256);
    for (uint32_t i = 0; i < 256; ++i) {
        // The index holds mode in bits 6 and 7, level in bits 3 to 5 and time in bits 0 to 2: 29
        // is mode 0, level 3, time 5.
        parsed.push_back(cm32l_reverb_parse_program(image, i >> 6, (i >> 3) & 7, i & 7));
        // The compiler gives every read slot a source node, so a program that writes nothing
        // cannot be compiled.
        if (parsed.back().nodes.empty())
            return false;
    }
    records = std::move(parsed);
    return true;
}

void resetReverbRun(Cm32lReverb &reverb)
{
    std::fill(reverb.memory.begin(), reverb.memory.end(), 0.0f);
    reverb.writePosition = 0;
    reverb.idle = 1;
    reverb.quiet = 32768;
    reverb.current = kReverbResetIndex;
}

bool cm32l_reverb_build(Cm32lReverb &reverb, const uint8_t *image, size_t size)
{
    std::vector<ReverbRecord> records;
    if (!cm32l_reverb_parse_rom(image, size, records))
        return false;
    uint64_t r = 0, n = 0;
    for (const ReverbRecord &record : records) {
        r = std::max<uint64_t>(r, record.reads.size());
        n = std::max<uint64_t>(n, record.nodes.size());
    }
    reverb.maxReads = r;
    reverb.maxNodes = n;
    // The 160 extra floats are five rows of 32: two inputs, the zero row and two spares. The fill
    // with 0 is what gives the zero row its value.
    reverb.scratch.assign(size_t((r + n) * 32 + 160), 0.0f);
    reverb.programs.assign(256, CompiledReverb());
    for (uint32_t i = 0; i < 256; ++i)
        if (!cm32l_reverb_compile(reverb, records[i], reverb.programs[i]))
            return false;
    resetReverbRun(reverb);
    return true;
}

} // namespace cm64

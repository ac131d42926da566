// Compiling one reverb program record into a block plan: read delays, the dependency graph
// inside one block, its strongly connected components, recursive lanes and the write order.
#include <algorithm>

#include "modules/cm64/cm32l/reverb/reverb.h"

namespace cm64 {

namespace {

constexpr int32_t kNone = -1;

struct Search {
    uint32_t counter = 0;
    std::vector<int32_t> index, low, component;
    std::vector<uint32_t> stack;
    const std::vector<std::vector<uint32_t>> *dependencies = nullptr;
    std::vector<std::vector<uint32_t>> components;
};

void cm32l_reverb_strongconnect(Search &s, uint32_t v)
{
    s.index[v] = s.low[v] = int32_t(s.counter++);
    s.stack.push_back(v);
    for (uint32_t w : (*s.dependencies)[v]) {
        if (s.index[w] == kNone) {
            cm32l_reverb_strongconnect(s, w);
            s.low[v] = std::min(s.low[v], s.low[w]);
        } else if (s.component[w] == kNone) {
            s.low[v] = std::min(s.low[v], s.index[w]);
        }
    }
    if (s.low[v] != s.index[v])
        return;
    std::vector<uint32_t> nodes;
    int32_t number = int32_t(s.components.size());
    for (;;) {
        uint32_t w = s.stack.back();
        s.stack.pop_back();
        s.component[w] = number;
        nodes.push_back(w);
        if (w == v)
            break;
    }
    std::sort(nodes.begin(), nodes.end());
    s.components.push_back(std::move(nodes));
}

} // namespace

bool cm32l_reverb_compile(const Cm32lReverb &reverb, const ReverbRecord &record, CompiledReverb &out)
{
    out = CompiledReverb();
    const uint32_t R = uint32_t(reverb.max_reads), N = uint32_t(reverb.max_nodes);
    const uint32_t nodes = uint32_t(record.nodes.size()), slots = uint32_t(record.reads.size());
    auto slotRow = [](uint32_t k) { return (2 + k) * 32; };
    auto nodeRow = [R](uint32_t n) { return (2 + R + n) * 32; };
    const uint32_t zeroRow = (2 + R + N) * 32, spare1 = (3 + R + N) * 32, spare2 = (4 + R + N) * 32;

    // 1. Delay and source of every read slot.
    std::vector<uint32_t> delay(slots), source(slots);
    for (uint32_t k = 0; k < slots; ++k) {
        uint32_t best = 0x7FFFFFFF;
        for (uint32_t n = 0; n < nodes; ++n) {
            uint32_t d = (uint32_t(record.nodes[n].address) - record.reads[k]) & 0x3FFF;
            if (d == 0)
                d = 16384;
            if (d <= best) {
                best = d;
                source[k] = n;
            }
        }
        delay[k] = best;
    }
    auto termSlot = [&](const ReverbTerm &t) { return uint32_t(t.index); };

    // 2. Dependencies inside one block.
    std::vector<std::vector<uint32_t>> deps(nodes);
    for (uint32_t n = 0; n < nodes; ++n) {
        const ReverbNode &node = record.nodes[n];
        for (uint32_t i = 0; i < node.count; ++i) {
            const ReverbTerm &t = record.terms[node.first + i];
            if (t.kind == kSourceNode)
                deps[n].push_back(t.index);
            else if (t.kind == kSourceSlot && delay[termSlot(t)] <= 31)
                deps[n].push_back(source[termSlot(t)]);
        }
    }

    // 3. Components, every one after those it depends on.
    Search search;
    search.index.assign(nodes, kNone);
    search.low.assign(nodes, kNone);
    search.component.assign(nodes, kNone);
    search.dependencies = &deps;
    for (uint32_t n = 0; n < nodes; ++n)
        if (search.index[n] == kNone)
            cm32l_reverb_strongconnect(search, n);
    const std::vector<std::vector<uint32_t>> &components = search.components;
    const std::vector<int32_t> &componentOf = search.component;
    const uint32_t C = uint32_t(components.size());

    // 4. Operands, taps, node records and lanes.
    std::vector<uint32_t> nodeRecord(nodes);
    std::vector<int32_t> laneOf(C, kNone);
    std::vector<ReverbLane> lanes;
    for (uint32_t c = 0; c < C; ++c) {
        struct Deferred {
            uint32_t node;
            ReverbTerm term;
        };
        std::vector<Deferred> deferred;
        for (uint32_t n : components[c]) {
            const ReverbNode &node = record.nodes[n];
            uint32_t firstOperand = uint32_t(out.operands.size());
            for (uint32_t i = 0; i < node.count; ++i) {
                const ReverbTerm &t = record.terms[node.first + i];
                switch (t.kind) {
                case kSourceInput0: out.operands.push_back({0, t.coefficient}); break;
                case kSourceInput1: out.operands.push_back({32, t.coefficient}); break;
                case kSourceSlot:
                    if (delay[t.index] >= 32 || uint32_t(componentOf[source[t.index]]) != c)
                        out.operands.push_back({slotRow(t.index), t.coefficient});
                    else
                        deferred.push_back({n, t});
                    break;
                default:
                    if (uint32_t(componentOf[t.index]) != c)
                        out.operands.push_back({nodeRow(t.index), t.coefficient});
                    else
                        deferred.push_back({n, t});
                    break;
                }
            }
            uint32_t firstTap = uint32_t(out.taps.size());
            for (uint32_t k = 0; k < slots; ++k)
                if (delay[k] <= 31 && source[k] == n)
                    out.taps.push_back({slotRow(k), delay[k]});
            nodeRecord[n] = uint32_t(out.node_records.size());
            out.node_records.push_back({nodeRow(n), firstOperand, uint32_t(out.operands.size()) - firstOperand,
                                        firstTap, uint32_t(out.taps.size()) - firstTap});
        }
        if (deferred.empty())
            continue;
        const std::vector<uint32_t> &members = components[c];
        if (members.size() == 1 && deferred.size() == 1) {
            const Deferred &d = deferred[0];
            if (d.term.kind != kSourceSlot || source[d.term.index] != members[0] || delay[d.term.index] != 1)
                return false;
            laneOf[c] = int32_t(lanes.size());
            lanes.push_back({nodeRow(members[0]), zeroRow, spare1, slotRow(d.term.index), d.term.coefficient, 1.0f});
            continue;
        }
        if (members.size() == 2 && deferred.size() == 2) {
            uint32_t a = members[0], b = members[1];
            const Deferred &d1 = deferred[0], &d2 = deferred[1];
            bool shape = d1.node == a && d1.term.kind == kSourceSlot && source[d1.term.index] == b &&
                         delay[d1.term.index] == 1 && d2.node == b && d2.term.kind == kSourceNode && d2.term.index == a;
            if (!shape)
                return false;
            laneOf[c] = int32_t(lanes.size());
            lanes.push_back({nodeRow(a), nodeRow(b), nodeRow(b), slotRow(d1.term.index), d1.term.coefficient,
                             d2.term.coefficient});
            continue;
        }
        return false;
    }

    // 5. Component dependencies.
    std::vector<std::vector<uint32_t>> componentDeps(C);
    for (uint32_t c = 0; c < C; ++c)
        for (uint32_t n : components[c])
            for (uint32_t m : deps[n])
                if (uint32_t(componentOf[m]) != c)
                    componentDeps[c].push_back(uint32_t(componentOf[m]));

    // 6. Schedule in waves; lane components wait while plain ones are ready.
    const ReverbLane empty{spare2, zeroRow, spare1, zeroRow, 0.0f, 0.0f};
    std::vector<uint8_t> done(C, 0);
    uint32_t doneCount = 0;
    while (doneCount < C) {
        std::vector<uint32_t> ready;
        for (uint32_t c = 0; c < C; ++c) {
            if (done[c])
                continue;
            bool ok = true;
            for (uint32_t d : componentDeps[c])
                ok = ok && done[d];
            if (ok)
                ready.push_back(c);
        }
        if (ready.empty())
            return false;
        bool anyPlain = false;
        for (uint32_t c : ready)
            if (laneOf[c] == kNone) {
                out.schedule.push_back({0, nodeRecord[components[c][0]]});
                anyPlain = true;
            }
        if (anyPlain) {
            for (uint32_t c : ready)
                if (laneOf[c] == kNone) {
                    done[c] = 1;
                    ++doneCount;
                }
            continue;
        }
        for (size_t g = 0; g < ready.size(); g += 4) {
            ReverbLaneGroup group{};
            group.flags = 0;
            group.first_node_record = uint32_t(out.node_records.size());
            for (size_t j = 0; j < 4; ++j) {
                if (g + j >= ready.size()) {
                    group.lanes[j] = empty;
                    continue;
                }
                uint32_t c = ready[g + j];
                group.lanes[j] = lanes[size_t(laneOf[c])];
                if (group.lanes[j].second_row != zeroRow)
                    group.flags |= 1;
                for (uint32_t n : components[c])
                    out.node_records.push_back(out.node_records[nodeRecord[n]]);
            }
            group.node_record_count = uint32_t(out.node_records.size()) - group.first_node_record;
            out.schedule.push_back({1, uint32_t(out.lane_groups.size())});
            out.lane_groups.push_back(group);
        }
        for (uint32_t c : ready) {
            done[c] = 1;
            ++doneCount;
        }
    }

    // 7. Outputs.
    auto outputOperands = [&](const ReverbRange &range, ReverbRange &dest) {
        dest.first = uint32_t(out.operands.size());
        for (uint32_t i = 0; i < range.count; ++i) {
            const ReverbTerm &t = record.terms[range.first + i];
            uint32_t row = t.kind == kSourceInput0 ? 0
                           : t.kind == kSourceInput1 ? 32
                           : t.kind == kSourceSlot  ? slotRow(t.index)
                                                    : nodeRow(t.index);
            out.operands.push_back({row, t.coefficient});
        }
        dest.count = uint32_t(out.operands.size()) - dest.first;
    };
    outputOperands(record.out56, out.out56);
    outputOperands(record.out47, out.out47);

    // 8. Read fills.
    for (uint32_t k = 0; k < slots; ++k)
        out.read_fill.push_back({slotRow(k), record.reads[k]});

    // 9. Write order: the word a later sample writes ends the block with its value.
    std::vector<uint8_t> placed(nodes, 0);
    for (uint32_t count = 0; count < nodes; ++count) {
        int32_t chosen = kNone;
        for (uint32_t n = 0; n < nodes && chosen == kNone; ++n) {
            if (placed[n])
                continue;
            bool ok = true;
            for (uint32_t m = 0; m < nodes && ok; ++m) {
                if (m == n || placed[m])
                    continue;
                uint32_t d = (uint32_t(record.nodes[m].address) - record.nodes[n].address) & 0x3FFF;
                ok = (d == 0 && m > n) || d >= 32;
            }
            if (ok)
                chosen = int32_t(n);
        }
        if (chosen == kNone)
            return false;
        placed[size_t(chosen)] = 1;
        out.writes.push_back({nodeRow(uint32_t(chosen)), record.nodes[size_t(chosen)].address});
    }
    return true;
}

} // namespace cm64

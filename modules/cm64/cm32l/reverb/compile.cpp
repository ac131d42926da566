// Compiling one reverb program record into a block plan: read delays, the dependency graph
// inside one block, its strongly connected components, recursive lanes and the write order.
#include <algorithm>

#include "modules/cm64/cm32l/reverb/program.h"

namespace cm64 {

namespace {

constexpr int32_t kNone = -1;

// Working state of Tarjan's strongly connected components search: low is the smallest index
// reached from a node through nodes still on the stack, and component stays kNone until the node's
// group is closed. dependencies points at the caller's graph, which must outlive the search.
struct Search {
    uint32_t counter = 0;
    std::vector<int32_t> index, low, component;
    std::vector<uint32_t> stack;
    const std::vector<std::vector<uint32_t>> *dependencies = nullptr;
    std::vector<std::vector<uint32_t>> components;
};

// Numbers v, visits its dependencies and closes a component once v proves to be its root (low
// equal to index). Edges point at dependencies, so a component is appended after the ones it
// needs.
void cm32l_reverb_strongconnect(Search &s, uint32_t v)
{
    s.index[v] = s.low[v] = int32_t(s.counter++);
    s.stack.push_back(v);
    for (uint32_t w : (*s.dependencies)[v]) {
        if (s.index[w] == kNone) {
            cm32l_reverb_strongconnect(s, w);
            s.low[v] = std::min(s.low[v], s.low[w]);
        } else if (s.component[w] == kNone) {
            // A numbered node without a component is still on the stack, so its group is open.
            // Nodes of closed components must not lower low, or separate components would merge.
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
    // nodeRecords counts on ascending node order when it tells the first member of a pair from the
    // second.
    std::sort(nodes.begin(), nodes.end());
    s.components.push_back(std::move(nodes));
}

// The scratch rows of a program: inputs at rows 0 and 1, then the read slots, the nodes, the
// zero row and two spare rows, 32 floats each.
struct Rows {
    // Shared maxima, not this program's own counts, so all programs use one scratch layout: with
    // 10 reads and 20 nodes, slot 3 starts at float 160, node 0 at 384 and the zero row at 1024.
    uint32_t reads, nodes; // the most of any program
    uint32_t slot(uint32_t k) const { return (2 + k) * 32; }
    uint32_t node(uint32_t n) const { return (2 + reads + n) * 32; }
    uint32_t zero() const { return (2 + reads + nodes) * 32; }
    uint32_t spare1() const { return (3 + reads + nodes) * 32; }
    uint32_t spare2() const { return (4 + reads + nodes) * 32; }
};

// Each read slot's delay and the node it reads.
struct ReadSources {
    std::vector<uint32_t> delay, source;
};

using Graph = std::vector<std::vector<uint32_t>>;

// The lane components: each component's lane (kNone for a plain one), and each node's record.
struct Lanes {
    std::vector<uint32_t> nodeRecord;
    std::vector<int32_t> laneOf;
    std::vector<ReverbLane> lanes;
};

// 1. The delay and source of every read slot: the nearest node written ahead of it.
ReadSources readSources(const ReverbRecord &record)
{
    const uint32_t nodes = uint32_t(record.nodes.size()), slots = uint32_t(record.reads.size());
    ReadSources rs{std::vector<uint32_t>(slots), std::vector<uint32_t>(slots)};
    for (uint32_t k = 0; k < slots; ++k) {
        uint32_t best = 0x7FFFFFFF;
        for (uint32_t n = 0; n < nodes; ++n) {
            // The write position moves up one word per sample, so a word written at a node's
            // address meets the read address this many samples later: node 0x0001 and read 0x3FFE
            // give 3 across the wrap.
            uint32_t d = (uint32_t(record.nodes[n].address) - record.reads[k]) & 0x3FFF;
            // With equal addresses the slot was read before the node wrote in that sample, so it
            // sees the value of a full lap ago.
            if (d == 0)
                d = 16384;
            // Among nodes at one address the last wins, because its write is the one that stays in
            // memory.
            if (d <= best) {
                best = d;
                rs.source[k] = n;
            }
        }
        rs.delay[k] = best;
    }
    return rs;
}

// 2. The dependencies of every node inside one block.
Graph blockDependencies(const ReverbRecord &record, const ReadSources &rs)
{
    const uint32_t nodes = uint32_t(record.nodes.size());
    Graph deps(nodes);
    for (uint32_t n = 0; n < nodes; ++n) {
        const ReverbNode &node = record.nodes[n];
        for (uint32_t i = 0; i < node.count; ++i) {
            const ReverbTerm &t = record.terms[node.first + i];
            // A node term is a value of the same sample, so its node has to be computed first. A
            // slot matters only up to delay 31: from 32 on, what it reads was written before the
            // block began.
            if (t.kind == kSourceNode)
                deps[n].push_back(t.index);
            else if (t.kind == kSourceSlot && rs.delay[t.index] <= 31)
                deps[n].push_back(rs.source[t.index]);
        }
    }
    return deps;
}

// 3. The strongly connected components, every one after those it depends on.
Search findComponents(const Graph &deps)
{
    const uint32_t nodes = uint32_t(deps.size());
    Search search;
    search.index.assign(nodes, kNone);
    search.low.assign(nodes, kNone);
    search.component.assign(nodes, kNone);
    search.dependencies = &deps;
    for (uint32_t n = 0; n < nodes; ++n)
        if (search.index[n] == kNone)
            cm32l_reverb_strongconnect(search, n);
    return search;
}

// 4. Operands, taps and node records of every component, and the lane of each component that
// depends on itself within the block; false when such a component has no lane shape.
bool nodeRecords(const ReverbRecord &record, const ReadSources &rs, const Search &search, const Rows &rows,
                 CompiledReverb &out, Lanes &l)
{
    const uint32_t nodes = uint32_t(record.nodes.size()), slots = uint32_t(record.reads.size());
    const Graph &components = search.components;
    const std::vector<int32_t> &componentOf = search.component;
    const uint32_t C = uint32_t(components.size());
    l.nodeRecord.assign(nodes, 0);
    l.laneOf.assign(C, kNone);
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
                    // A slot fed from outside the component, or from before the block, is complete
                    // when the component runs and becomes a plain operand. A term fed by the
                    // component itself is held back for the lane kernel.
                    if (rs.delay[t.index] >= 32 || uint32_t(componentOf[rs.source[t.index]]) != c)
                        out.operands.push_back({rows.slot(t.index), t.coefficient});
                    else
                        deferred.push_back({n, t});
                    break;
                default:
                    if (uint32_t(componentOf[t.index]) != c)
                        out.operands.push_back({rows.node(t.index), t.coefficient});
                    else
                        deferred.push_back({n, t});
                    break;
                }
            }
            uint32_t firstTap = uint32_t(out.taps.size());
            // Every slot that reads this node within the block gets a tap, which copies the node's
            // samples into the slot's row shifted by the delay; the delay memory supplies the
            // samples before that.
            for (uint32_t k = 0; k < slots; ++k)
                if (rs.delay[k] <= 31 && rs.source[k] == n)
                    out.taps.push_back({rows.slot(k), rs.delay[k]});
            l.nodeRecord[n] = uint32_t(out.nodeRecords.size());
            out.nodeRecords.push_back({rows.node(n), firstOperand, uint32_t(out.operands.size()) - firstOperand,
                                        firstTap, uint32_t(out.taps.size()) - firstTap});
        }
        // No term held back means a single node without feedback on itself, which runs as an
        // ordinary row sum.
        if (deferred.empty())
            continue;
        const std::vector<uint32_t> &members = components[c];
        if (members.size() == 1 && deferred.size() == 1) {
            const Deferred &d = deferred[0];
            // The one-node lane is y[i] = x[i] + c * y[i - 1], so the feedback has to come from
            // the node's own slot at delay 1. The kind is tested first because a node term's index
            // must not be used on the slot tables.
            if (d.term.kind != kSourceSlot || rs.source[d.term.index] != members[0] || rs.delay[d.term.index] != 1)
                return false;
            l.laneOf[c] = int32_t(l.lanes.size());
            // The second half adds the zero row with factor 1 and writes to a spare row, so the
            // two-node kernel can run this lane beside real pairs without changing its result.
            l.lanes.push_back({rows.node(members[0]), rows.zero(), rows.spare1(), rows.slot(d.term.index),
                               d.term.coefficient, 1.0f});
            continue;
        }
        if (members.size() == 2 && deferred.size() == 2) {
            uint32_t a = members[0], b = members[1];
            const Deferred &d1 = deferred[0], &d2 = deferred[1];
            // The pair is a[i] = xa[i] + c1 * b[i - 1], then b[i] = xb[i] + c2 * a[i]: the lower
            // node takes the higher one's previous sample, the higher node the lower one's current
            // sample.
            bool shape = d1.node == a && d1.term.kind == kSourceSlot && rs.source[d1.term.index] == b &&
                         rs.delay[d1.term.index] == 1 && d2.node == b && d2.term.kind == kSourceNode &&
                         d2.term.index == a;
            if (!shape)
                return false;
            l.laneOf[c] = int32_t(l.lanes.size());
            l.lanes.push_back({rows.node(a), rows.node(b), rows.node(b), rows.slot(d1.term.index),
                               d1.term.coefficient, d2.term.coefficient});
            continue;
        }
        return false;
    }
    return true;
}

// 5. The components each component depends on (repeats kept).
Graph componentDependencies(const Search &search, const Graph &deps)
{
    const uint32_t C = uint32_t(search.components.size());
    Graph componentDeps(C);
    for (uint32_t c = 0; c < C; ++c)
        for (uint32_t n : search.components[c])
            for (uint32_t m : deps[n])
                if (uint32_t(search.component[m]) != c)
                    componentDeps[c].push_back(uint32_t(search.component[m]));
    return componentDeps;
}

// 6. The schedule in waves; lane components wait while plain ones are ready, so that
// independent lanes run four at a time. False when no component is ready.
bool scheduleWaves(const Search &search, const Graph &componentDeps, const Lanes &l, const Rows &rows,
                   CompiledReverb &out)
{
    const Graph &components = search.components;
    const uint32_t C = uint32_t(components.size());
    // Fills the unused lanes of a group: it writes only to the spare rows and its factors are 0,
    // so it disturbs no node and leaves the zero row at zero.
    const ReverbLane empty{rows.spare2(), rows.zero(), rows.spare1(), rows.zero(), 0.0f, 0.0f};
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
            if (l.laneOf[c] == kNone) {
                out.schedule.push_back({0, l.nodeRecord[components[c][0]]});
                anyPlain = true;
            }
        // Plain components are marked done only after the whole wave is queued; the loop then
        // starts over to look for more plain ones they have released before it settles for lanes.
        if (anyPlain) {
            for (uint32_t c : ready)
                if (l.laneOf[c] == kNone) {
                    done[c] = 1;
                    ++doneCount;
                }
            continue;
        }
        for (size_t g = 0; g < ready.size(); g += 4) {
            ReverbLaneGroup group{};
            group.flags = 0;
            group.firstNodeRecord = uint32_t(out.nodeRecords.size());
            for (size_t j = 0; j < 4; ++j) {
                if (g + j >= ready.size()) {
                    group.lanes[j] = empty;
                    continue;
                }
                uint32_t c = ready[g + j];
                group.lanes[j] = l.lanes[size_t(l.laneOf[c])];
                // One real pair in a group is enough to need the two-node kernel for all four
                // lanes.
                if (group.lanes[j].secondRow != rows.zero())
                    group.flags |= 1;
                // The records are copied to the end so that the group's nodes form one contiguous
                // range, which the run walks by first index and count.
                for (uint32_t n : components[c])
                    out.nodeRecords.push_back(out.nodeRecords[l.nodeRecord[n]]);
            }
            group.nodeRecordCount = uint32_t(out.nodeRecords.size()) - group.firstNodeRecord;
            out.schedule.push_back({1, uint32_t(out.laneGroups.size())});
            out.laneGroups.push_back(group);
        }
        for (uint32_t c : ready) {
            done[c] = 1;
            ++doneCount;
        }
    }
    return true;
}

// 7. The operands of the two outputs.
void outputs(const ReverbRecord &record, const Rows &rows, CompiledReverb &out)
{
    // Output sums are evaluated after the whole schedule, so slot and node rows can be taken
    // directly, with nothing held back.
    auto outputOperands = [&](const ReverbRange &range, ReverbRange &dest) {
        dest.first = uint32_t(out.operands.size());
        for (uint32_t i = 0; i < range.count; ++i) {
            const ReverbTerm &t = record.terms[range.first + i];
            uint32_t row = t.kind == kSourceInput0 ? 0
                           : t.kind == kSourceInput1 ? 32
                           : t.kind == kSourceSlot  ? rows.slot(t.index)
                                                    : rows.node(t.index);
            out.operands.push_back({row, t.coefficient});
        }
        dest.count = uint32_t(out.operands.size()) - dest.first;
    };
    outputOperands(record.out56, out.out56);
    outputOperands(record.out47, out.out47);
}

// 8. The read fills: each slot's row from its delay memory address.
void readFills(const ReverbRecord &record, const Rows &rows, CompiledReverb &out)
{
    for (uint32_t k = 0; k < uint32_t(record.reads.size()); ++k)
        out.readFill.push_back({rows.slot(k), record.reads[k]});
}

// 9. The write order: the word a later sample writes ends the block with its value. False when
// no order exists.
bool writeOrder(const ReverbRecord &record, const Rows &rows, CompiledReverb &out)
{
    const uint32_t nodes = uint32_t(record.nodes.size());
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
                // d is how many samples after m the node n writes the same word. With m at 105 and
                // n at 100, d is 5: m's sample 0 and n's sample 5 share a word, so n must be
                // copied after m. At d 0 the higher node goes last, and from 32 on n overwrites
                // nothing that m writes in this block.
                uint32_t d = (uint32_t(record.nodes[m].address) - record.nodes[n].address) & 0x3FFF;
                ok = (d == 0 && m > n) || d >= 32;
            }
            if (ok)
                chosen = int32_t(n);
        }
        if (chosen == kNone)
            return false;
        placed[size_t(chosen)] = 1;
        out.writes.push_back({rows.node(uint32_t(chosen)), record.nodes[size_t(chosen)].address});
    }
    return true;
}

} // namespace

// Runs the numbered steps in order; maxReads and maxNodes must already be set, since they fix the
// row layout. A false result can leave out partly filled.
bool cm32l_reverb_compile(const Cm32lReverb &reverb, const ReverbRecord &record, CompiledReverb &out)
{
    out = CompiledReverb();
    const Rows rows{uint32_t(reverb.maxReads), uint32_t(reverb.maxNodes)};
    const ReadSources rs = readSources(record);
    const Graph deps = blockDependencies(record, rs);
    const Search search = findComponents(deps);
    Lanes lanes;
    if (!nodeRecords(record, rs, search, rows, out, lanes))
        return false;
    if (!scheduleWaves(search, componentDependencies(search, deps), lanes, rows, out))
        return false;
    outputs(record, rows, out);
    readFills(record, rows, out);
    return writeOrder(record, rows, out);
}

} // namespace cm64

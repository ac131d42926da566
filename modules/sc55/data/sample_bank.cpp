/*
 * Keeps groups and samples sorted by id so that lookups can use binary search, and converts a bank
 * to and from its SC55SB image. read_sc55sb only unpacks records; build_sample_bank then sorts and
 * checks them, and the lookups rely on the order and key coverage it establishes. A key is
 * resolved in two steps: find_group_sample gives a zone's reference, and findSample turns a sample
 * id into its record.
 */
#include <algorithm>
#include <cstring>

#include "modules/sc55/data/sound_data.h"

namespace sc55 {

namespace {

// The first zone, 0-15, whose upper key is at least the key; -1 when none.
int coveringZone(const group_record &g, uint8_t key)
{
    // Zones are tried in index order and need not ascend. With upper keys 60, 50, 127, key 55
    // takes zone 0 and key 61 takes zone 2, while zone 1 is never reached.
    for (int z = 0; z < 16; ++z)
        if (g.upperKey(z) >= key)
            return z;
    return -1;
}

} // namespace

// Needs samples sorted by id. The result points into the bank's own vector, so it is valid only
// until that vector changes; an unknown id gives nullptr.
const sample_record *findSample(const sample_bank &bank, uint16_t sampleId)
{
    auto it = std::lower_bound(bank.samples.begin(), bank.samples.end(), sampleId,
                               [](const sample_record &r, uint16_t id) { return r.id < id; });
    return it != bank.samples.end() && it->id == sampleId ? &*it : nullptr;
}

// Works on its own copies and assigns to the bank only after the last check, so a failed call
// leaves the bank as it was. An empty sample list is accepted if the zones that play have no
// sample.
bool build_sample_bank(sample_bank &bank, std::vector<group_record> groups, std::vector<sample_record> samples)
{
    if (groups.empty())
        return false;
    auto by_group = [](const group_record &a, const group_record &b) { return a.id < b.id; };
    std::sort(groups.begin(), groups.end(), by_group);
    // After sorting, equal ids are neighbours, so one pass finds duplicates.
    for (size_t i = 1; i < groups.size(); ++i)
        if (groups[i].id == groups[i - 1].id)
            return false;
    std::sort(samples.begin(), samples.end(), [](const sample_record &a, const sample_record &b) { return a.id < b.id; });
    // Bit 15 of a zone reference means no sample, so a sample id with that bit set could not be
    // referenced.
    for (size_t i = 0; i < samples.size(); ++i)
        if ((samples[i].id & 0x8000) || (i && samples[i].id == samples[i - 1].id))
            return false;
    sample_bank checked;
    checked.samples = std::move(samples);
    for (const group_record &g : groups) {
        if (g.id == 0xFFFF)
            return false;
        // Every key 0-127 must find a zone; a zone plays the keys above the highest upper
        // key before it, so only those zones' references are looked up.
        int covered = -1;
        for (int z = 0; z < 16 && covered < 127; ++z) {
            // With upper keys 40, 30, 127, zone 0 covers keys 0-40, zone 1 adds none and is
            // skipped, and zone 2 covers 41-127.
            if (g.upperKey(z) <= covered)
                continue;
            uint16_t ref = g.reference(z);
            if (!(ref & 0x8000) && !findSample(checked, ref))
                return false;
            covered = g.upperKey(z);
        }
        if (covered < 127)
            return false;
    }
    bank.groups = std::move(groups);
    bank.samples = std::move(checked.samples);
    return true;
}

std::optional<uint16_t> find_group_sample(const sample_bank &bank, uint16_t groupId, uint8_t key)
{
    auto it = std::lower_bound(bank.groups.begin(), bank.groups.end(), groupId,
                               [](const group_record &r, uint16_t id) { return r.id < id; });
    if (it == bank.groups.end() || it->id != groupId)
        return std::nullopt;
    int z = coveringZone(*it, key);
    if (z < 0)
        return std::nullopt;
    // The reference is returned as stored, so a result may still have bit 15 set, meaning the zone
    // is silent. Callers must test that bit before looking up a sample.
    return it->reference(z);
}

bool read_sc55sb(sample_bank &bank, const uint8_t *image, size_t size)
{
    if (size < 12 || std::memcmp(image, "SC55SB0", 7) != 0 || (image[7] != '1' && image[7] != '2'))
        return false;
    bool v2 = image[7] == '2';
    size_t groups = be16(image + 8), samples = be16(image + 10);
    // Sample ids have 15 usable bits, so more than 32,768 samples could not all be distinct.
    if (groups == 0 || samples > 32768)
        return false;
    size_t record = v2 ? 20 : 18;
    // The length must match exactly, which keeps the unpacking loops inside the image. One group
    // and two samples in format 1 need 12 + 62 + 2 x 18 = 110 bytes.
    if (size != 12 + 62 * groups + record * samples)
        return false;
    std::vector<group_record> g(groups);
    std::vector<sample_record> s(samples);
    const uint8_t *p = image + 12;
    for (group_record &r : g) {
        r.id = be16(p);
        std::memcpy(r.bytes, p + 2, 60);
        p += 62;
    }
    for (sample_record &r : s) {
        // Format 1 supplies only 16 of the 18 record bytes, so each record starts from a fresh
        // one.
        r = sample_record{};
        r.id = be16(p);
        std::memcpy(r.bytes, p + 2, v2 ? 18 : 16);
        p += record;
    }
    return build_sample_bank(bank, std::move(g), std::move(s));
}

std::vector<uint8_t> write_sc55sb(const sample_bank &bank)
{
    std::vector<uint8_t> out;
    if (bank.groups.empty())
        return out;
    // The longer format is chosen only when some record uses its last two bytes. A format 2 image
    // with zeros there is therefore written back as format 1.
    bool v2 = std::any_of(bank.samples.begin(), bank.samples.end(),
                          [](const sample_record &r) { return r.bytes[16] || r.bytes[17]; });
    out.reserve(12 + 62 * bank.groups.size() + (v2 ? 20 : 18) * bank.samples.size());
    const char *magic = v2 ? "SC55SB02" : "SC55SB01";
    out.insert(out.end(), magic, magic + 8);
    auto put16 = [&out](size_t v) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    };
    // Both counts fit 16 bits for a bank from build_sample_bank, because its ids are distinct.
    put16(bank.groups.size());
    put16(bank.samples.size());
    for (const group_record &r : bank.groups) {
        put16(r.id);
        out.insert(out.end(), r.bytes, r.bytes + 60);
    }
    for (const sample_record &r : bank.samples) {
        put16(r.id);
        out.insert(out.end(), r.bytes, r.bytes + (v2 ? 18 : 16));
    }
    return out;
}

} // namespace sc55

/*
 * Reads and writes the SC55MD sound data image: an 8-byte magic with a two-digit version, the
 * instrument block, the lookup block, consecutive table sections, an optional second instrument
 * block and the sample bank. The version gives the last section present, except that 15 means
 * sections up to 14 plus the second block. One layout table drives the offsets and the byte order
 * conversion in both directions. Reading checks the header, then the instrument tables against the
 * bank, and hands over the result only when everything has passed.
 */
#include <cstring>

#include "modules/sc55/data/sound_data.h"

namespace sc55 {

// Entry n - 2 describes section n: its size in bytes, its number of runs, then each run as a words
// flag and an element count. Section 9 is 256 bytes, 129 words and 128 bytes: 256 + 258 + 128 =
// 642. Image offsets are summed from the sizes while the copy loops follow the runs, so the two
// must agree.
const SectionLayout kSectionLayouts[13] = {
    {256, 1, {{true, 128}}},
    {384, 2, {{false, 128}, {false, 256}}},
    {8704, 3, {{true, 256}, {false, 4096}, {false, 4096}}},
    {4225, 2, {{false, 129}, {false, 4096}}},
    {256, 1, {{true, 128}}},
    {20480, 1, {{true, 40 * 256}}},
    {1536, 4, {{true, 192}, {true, 192}, {true, 256}, {false, 256}}},
    {642, 3, {{false, 256}, {true, 129}, {false, 128}}},
    {17664, 6, {{true, 16 * 256}, {true, 192}, {true, 192}, {true, 256}, {false, 4096}, {false, 4096}}},
    {512, 1, {{true, 256}}},
    {1024, 3, {{true, 256}, {true, 128}, {true, 128}}},
    {129, 1, {{false, 129}}},
    {8192, 2, {{false, 4096}, {false, 4096}}},
};

// Sections are filled and read as flat bytes, so the structs must have no padding and must match
// the layout sizes.
static_assert(sizeof(Section2) == 256 && sizeof(Section3) == 384 && sizeof(Section4) == 8704 &&
              sizeof(Section5) == 4225 && sizeof(Section6) == 256 && sizeof(Section7) == 20480 &&
              sizeof(Section8) == 1536 && sizeof(Section9) == 642 && sizeof(Section10) == 17664 &&
              sizeof(Section11) == 512 && sizeof(Section12) == 1024 && sizeof(Section13) == 129 &&
              sizeof(Section14) == 8192);

// Gives the section's memory form, with words in host byte order. Numbers outside 2-14 give
// nullptr.
uint8_t *native_sound_data::sectionData(int n)
{
    switch (n) {
    case 2: return reinterpret_cast<uint8_t *>(&s2);
    case 3: return reinterpret_cast<uint8_t *>(&s3);
    case 4: return reinterpret_cast<uint8_t *>(&s4);
    case 5: return reinterpret_cast<uint8_t *>(&s5);
    case 6: return reinterpret_cast<uint8_t *>(&s6);
    case 7: return reinterpret_cast<uint8_t *>(&s7);
    case 8: return reinterpret_cast<uint8_t *>(&s8);
    case 9: return reinterpret_cast<uint8_t *>(&s9);
    case 10: return reinterpret_cast<uint8_t *>(&s10);
    case 11: return reinterpret_cast<uint8_t *>(&s11);
    case 12: return reinterpret_cast<uint8_t *>(&s12);
    case 13: return reinterpret_cast<uint8_t *>(&s13);
    case 14: return reinterpret_cast<uint8_t *>(&s14);
    }
    return nullptr;
}

const uint8_t *native_sound_data::sectionData(int n) const
{
    // The cast is sound because the other overload only takes an address and changes nothing.
    return const_cast<native_sound_data *>(this)->sectionData(n);
}

// Unlike sectionData this has no fallback: n must be 2-14, since it indexes the array directly.
uint8_t &native_sound_data::sectionPresent(int n)
{
    uint8_t *flags[13] = {&s2_present, &s3_present, &s4_present,  &s5_present,  &s6_present,  &s7_present, &s8_present,
                          &s9_present, &s10_present, &s11_present, &s12_present, &s13_present, &s14_present};
    return *flags[n - 2];
}

// Numbers 0-223 lie in the first table and 224-385 in the second, so 300 is record 76 of the
// second. The second range gives nullptr when that table was not loaded.
const instrument_record *native_sound_data::instrument(uint32_t number) const
{
    if (number < 224)
        return &instruments.records[number];
    if (number <= 385 && second)
        return &second->records[number - 224];
    return nullptr;
}

std::unique_ptr<native_sound_data> makeSoundData() { return std::make_unique<native_sound_data>(); }

// Works out where the trailing parts lie from the version digits and the size alone; the contents
// are not examined. The offsets mean something only when `valid` is set, as a failed check can
// leave some of them filled in.
Sc55mdHeader check_sc55md_header(const uint8_t *image, size_t size)
{
    Sc55mdHeader h{false, 0, 0, 0};
    // The minimum size is tested first, so the magic and version bytes can be read without further
    // checks.
    if (size < 52500 || std::memcmp(image, "SC55MD", 6) != 0)
        return h;
    int version = 0;
    // Accepts "01" to "09" and "10" to "15"; "12" gives 10 + 2 = 12, while "00" is rejected.
    if (image[6] == '0' && image[7] >= '1' && image[7] <= '9')
        version = image[7] - '0';
    else if (image[6] == '1' && image[7] >= '0' && image[7] <= '5')
        version = 10 + image[7] - '0';
    else
        return h;
    size_t offset = 8 + kInstrumentBlockSize + kLookupBlockSize;
    // Version 1 has no sections and version 3 adds 256 + 384 = 640 bytes. The cap at 14 is there
    // because 15 adds the second block, not another section.
    for (int n = 2; n <= (version < 14 ? version : 14); ++n)
        offset += size_t(kSectionLayouts[n - 2].size);
    h.second_offset = offset;
    h.bank_offset = version == 15 ? offset + kSecondBlockSize : offset;
    // The 12 bytes are the sample bank's own header, the least that read_sc55sb can work with.
    if (size < h.bank_offset + 12)
        return h;
    h.valid = true;
    h.version = version;
    return h;
}

namespace {

void append(std::vector<uint8_t> &out, const uint8_t *bytes, size_t n)
{
    size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, bytes, n);
}

// Copies one section between its image form (big-endian words) and its memory form.
void sectionFromImage(int n, uint8_t *memory, const uint8_t *image)
{
    const SectionLayout &l = kSectionLayouts[n - 2];
    // Runs follow each other without gaps in both forms. A word run advances both pointers by
    // twice its count, a byte run by its count.
    for (int b = 0; b < l.block_count; ++b) {
        const SubBlock &s = l.blocks[b];
        if (s.words) {
            for (int i = 0; i < s.count; ++i) {
                // Image bytes 12 34 become the value 0x1234 whatever the host byte order. Going
                // through memcpy avoids treating the byte pointer as a uint16_t pointer.
                uint16_t w = be16(image + 2 * i);
                std::memcpy(memory + 2 * i, &w, 2);
            }
            memory += 2 * s.count;
            image += 2 * s.count;
        } else {
            std::memcpy(memory, image, size_t(s.count));
            memory += s.count;
            image += s.count;
        }
    }
}

// The inverse of sectionFromImage: takes words in host order and appends them high byte first, so
// the memory passed in must not already be big-endian.
void sectionToImage(int n, const uint8_t *memory, std::vector<uint8_t> &out)
{
    const SectionLayout &l = kSectionLayouts[n - 2];
    for (int b = 0; b < l.block_count; ++b) {
        const SubBlock &s = l.blocks[b];
        if (s.words) {
            for (int i = 0; i < s.count; ++i) {
                uint16_t w;
                std::memcpy(&w, memory + 2 * i, 2);
                out.push_back(uint8_t(w >> 8));
                out.push_back(uint8_t(w));
            }
            memory += 2 * s.count;
        } else {
            append(out, memory, size_t(s.count));
            memory += s.count;
        }
    }
}

// Bytes before the sample bank of an image with sections 2..last and the second block.
size_t hSize(int last, size_t second_size)
{
    size_t n = 8 + kInstrumentBlockSize + kLookupBlockSize + second_size;
    for (int k = 2; k <= last; ++k)
        n += size_t(kSectionLayouts[k - 2].size);
    return n;
}

// Checks that the group of every partial marked present is in the bank. Key 0 serves as the probe
// because build_sample_bank lets in only groups that cover keys 0-127, so an empty result can only
// mean that the group is missing.
bool groupsExist(const instrument_table &table, const sample_bank &bank)
{
    for (int i = 0; i < table.count; ++i)
        for (int p = 0; p < 2; ++p) {
            const uint8_t *partial = table.records[i].partial[p];
            if (partial[partial_byte::kPresent] == 1 &&
                !find_group_sample(bank, be16(partial + partial_byte::kGroupId), 0))
                return false;
        }
    return true;
}

} // namespace

bool read_sc55md(std::unique_ptr<native_sound_data> &holder, const uint8_t *image, size_t size)
{
    Sc55mdHeader h = check_sc55md_header(image, size);
    if (!h.valid)
        return false;
    // Everything is loaded into a new object, so a failure at any later step leaves the holder's
    // present data untouched.
    std::unique_ptr<native_sound_data> d = makeSoundData();
    if (!parse_instrument_table(d->instruments, image + 8, kInstrumentBlockSize, 0, kFirstTableCount))
        return false;
    // The bank is read before the group checks because they search it. It is given all the
    // remaining bytes, and since read_sc55sb wants an exact length, extra bytes at the end make
    // the whole image fail.
    if (!read_sc55sb(d->bank, image + h.bank_offset, size - h.bank_offset))
        return false;
    if (h.version == 15) {
        d->second = std::make_unique<instrument_table>();
        if (!parse_instrument_table(*d->second, image + h.second_offset, kSecondBlockSize, 0, kSecondTableCount) ||
            !groupsExist(*d->second, d->bank))
            return false;
    }
    if (!groupsExist(d->instruments, d->bank))
        return false;
    std::memcpy(d->lookup, image + 8 + kInstrumentBlockSize, kLookupBlockSize);
    size_t offset = 8 + kInstrumentBlockSize + kLookupBlockSize;
    for (int n = 2; n <= (h.version < 14 ? h.version : 14); ++n) {
        // The offset advances by the same layout sizes that check_sc55md_header summed, so the
        // sections end exactly at second_offset.
        sectionFromImage(n, d->sectionData(n), image + offset);
        d->sectionPresent(n) = 1;
        offset += size_t(kSectionLayouts[n - 2].size);
    }
    holder = std::move(d);
    return true;
}

// Returns an empty vector when the parts do not form a valid combination. The instrument, lookup
// and second blocks are copied as they are and must already be in image form, while sections are
// given in memory form and converted. The lookup pointer comes without a size and must hold
// kLookupBlockSize bytes.
std::vector<uint8_t> write_sc55md(const uint8_t *instruments, size_t instruments_size, const uint8_t *lookup,
                                  const sample_bank &bank, const uint8_t *const sections[13],
                                  const uint8_t *second, size_t second_size)
{
    if (instruments_size != kInstrumentBlockSize)
        return {};
    int last = 1;
    for (int n = 2; n <= 14; ++n) {
        if (!sections[n - 2])
            continue;
        // The version can only name the last section, so no gap is allowed. With sections 2, 3 and
        // 5, `last` is 3 when n is 5, and the call gives up.
        if (last != n - 1)
            return {};
        last = n;
    }
    std::vector<uint8_t> sb = write_sc55sb(bank);
    // The second block needs every section up to 14, because version 15 implies them all. A bank
    // without groups gives no bytes and is refused here too.
    if (!(second_size == 0 || (second_size == kSecondBlockSize && last == 14)) || sb.empty())
        return {};
    std::vector<uint8_t> out;
    // Without sections the digits stay "01"; a last section of 9 gives "09", 12 gives "12", and
    // the second block gives "15".
    char magic[9] = "SC55MD01";
    if (second_size) {
        magic[6] = '1';
        magic[7] = '5';
    } else if (last >= 10) {
        magic[6] = '1';
        magic[7] = char('0' + last - 10);
    } else if (last >= 2) {
        magic[7] = char('0' + last);
    }
    out.reserve(size_t(hSize(last, second_size)) + sb.size());
    append(out, reinterpret_cast<const uint8_t *>(magic), 8);
    append(out, instruments, kInstrumentBlockSize);
    append(out, lookup, kLookupBlockSize);
    // From here the order must match the offsets computed by check_sc55md_header: sections, second
    // block, then the sample bank at the very end.
    for (int n = 2; n <= last; ++n)
        sectionToImage(n, sections[n - 2], out);
    if (second_size)
        append(out, second, second_size);
    append(out, sb.data(), sb.size());
    return out;
}

} // namespace sc55

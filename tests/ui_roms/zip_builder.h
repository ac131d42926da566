// Builds ".zip" archives in memory for the tests: stored or deflated members, with fields
// that can be spoiled on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace zipfix {

using Bytes = std::vector<std::uint8_t>;

// One archive member. The optional fields replace just the declared values in the headers; the
// payload still comes from `data`, so headers and contents can be made to disagree.
struct Member {
    std::string name;
    Bytes data;
    std::uint16_t method;                   // 0 stored, 8 deflated, anything else as given
    std::optional<std::uint32_t> crc;           // declared CRC (default: the real one)
    std::optional<std::uint32_t> size;          // declared uncompressed size
    std::optional<std::uint32_t> compressed;    // declared compressed size
    // Index into the member list, which must be lower than this member's own. The constructor does
    // not take it, so it is set afterwards.
    std::optional<std::size_t> data_of;         // a record only, over an earlier member's data

    Member(std::string n, Bytes d, std::uint16_t m = 0, std::optional<std::uint32_t> c = {},
           std::optional<std::uint32_t> s = {}, std::optional<std::uint32_t> cs = {})
        : name(std::move(n)), data(std::move(d)), method(m), crc(c), size(s), compressed(cs) {}
};

// Negative window bits give a raw deflate stream without zlib's header and checksum, the form a
// ZIP member holds. deflateBound() sizes the output so that one call with Z_FINISH can complete
// it, and the vector is then cut to the bytes written.
inline Bytes deflate_raw(const Bytes& in) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, in.size()) + 16);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// ZIP numbers are little-endian, low byte first: put32 of 0x04034B50 writes 50 4B 03 04.
inline void put16(Bytes& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Local headers and payloads go straight to `out` while the central records gather in `dir`,
// because the directory has to follow the last member and its offset is known only then. The end
// record closes the archive.
inline Bytes make_zip(const std::vector<Member>& members, std::size_t comment_length = 0) {
    Bytes out, dir;
    std::vector<std::size_t> record_at; // each member's central record in dir
    for (const Member& m : members) {
        record_at.push_back(dir.size());
        if (m.data_of) {
            // The record of the earlier member under this member's name.
            const std::size_t from = record_at[*m.data_of];
            // 46 bytes is the fixed part of a central record, before the name. Copying it keeps
            // the sizes, CRC and local offset, so two names lead to the same data; only the name
            // length at bytes 28 and 29 is replaced. No local header is written.
            Bytes rec(dir.begin() + std::ptrdiff_t(from), dir.begin() + std::ptrdiff_t(from + 46));
            rec[28] = static_cast<std::uint8_t>(m.name.size());
            rec[29] = static_cast<std::uint8_t>(m.name.size() >> 8);
            dir.insert(dir.end(), rec.begin(), rec.end());
            dir.insert(dir.end(), m.name.begin(), m.name.end());
            continue;
        }
        // Any method other than 8 stores the data unchanged, so an unknown method number still
        // gets a well-formed record.
        const Bytes payload = m.method == 8 ? deflate_raw(m.data) : m.data;
        // The CRC covers the uncompressed data, also for deflated members.
        const std::uint32_t crc = m.crc.value_or(
            static_cast<std::uint32_t>(::crc32(0, m.data.data(), static_cast<uInt>(m.data.size()))));
        const std::uint32_t size = m.size.value_or(static_cast<std::uint32_t>(m.data.size()));
        const std::uint32_t comp = m.compressed.value_or(static_cast<std::uint32_t>(payload.size()));
        // Must be taken before the local header is written, since the central record points to the
        // header's first byte.
        const std::uint32_t local_at = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034B50u);
        put16(out, 20); put16(out, 0); put16(out, m.method); put16(out, 0); put16(out, 0);
        put32(out, crc); put32(out, comp); put32(out, size);
        put16(out, static_cast<unsigned>(m.name.size())); put16(out, 0);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), payload.begin(), payload.end());

        put32(dir, 0x02014B50u);
        put16(dir, 20); put16(dir, 20); put16(dir, 0); put16(dir, m.method); put16(dir, 0); put16(dir, 0);
        put32(dir, crc); put32(dir, comp); put32(dir, size);
        put16(dir, static_cast<unsigned>(m.name.size())); put16(dir, 0); put16(dir, 0);
        // The local offset is the last fixed field, at bytes 42 to 45 of the record; tests that
        // spoil it rely on this position.
        put16(dir, 0); put16(dir, 0); put32(dir, 0); put32(dir, local_at);
        dir.insert(dir.end(), m.name.begin(), m.name.end());
    }
    const std::uint32_t dir_at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), dir.begin(), dir.end());
    put32(out, 0x06054B50u);
    put16(out, 0); put16(out, 0);
    // Both counts include members that are records only.
    put16(out, static_cast<unsigned>(members.size())); put16(out, static_cast<unsigned>(members.size()));
    put32(out, static_cast<std::uint32_t>(dir.size())); put32(out, dir_at);
    // The field has 16 bits, so a length of 65536 is written as 0 while 65536 comment bytes still
    // follow.
    put16(out, static_cast<unsigned>(comment_length));
    out.insert(out.end(), comment_length, 'c');
    return out;
}

// Bytes that inflate poorly: a counter pattern with some noise.
inline Bytes pattern(std::size_t n, std::uint32_t seed = 1) {
    Bytes b(n);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The index gives a ramp from 0 to 63 and the generator changes its low three bits, so
        // values stay below 64. With seed 1 the first byte is 1. The same length and seed give the
        // same bytes on each run.
        b[i] = static_cast<std::uint8_t>((i & 0x3F) ^ (x >> 24 & 0x07));
    }
    return b;
}

} // namespace zipfix

/*
 * Lists the members of a zip archive from its central directory and unpacks them one at a time
 * through fixed-size buffers. zip_list_members finds the end record, walks the directory records
 * it points to, and checks each kept member against its local header. The resulting ZipEntry
 * carries the offsets, sizes and CRC that zip_extract then relies on, so listing comes first and
 * extraction must use the same source. Bytes flow from a ZipSource through a copy or inflate loop
 * into a ZipSink, with the CRC updated on the way.
 */
#include "ui/zip_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sys/types.h>

#include <zlib.h>

namespace ui {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50u;
constexpr std::uint32_t kCentralSignature = 0x02014B50u;
constexpr std::uint32_t kLocalSignature = 0x04034B50u;
// The three sizes cover only the fixed part of each record; names, extra fields and comments
// follow it.
constexpr std::uint64_t kEndSize = 22;
constexpr std::uint64_t kCentralSize = 46;
constexpr std::uint64_t kLocalSize = 30;
// The archive comment's length is a 16-bit field, so the end record can start at most this far
// before its comment-free position.
constexpr std::uint64_t kMaxCommentSearch = 65535;
constexpr std::size_t kChunk = 1u << 20;

// Built once, on first use. Each entry is the effect of eight bit steps on one byte value: 128
// shifts down to 1 in seven steps, and the eighth yields 0xEDB88320.
const std::array<std::uint32_t, 256>& crc_table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    // Widening before the shift matters: a top byte of 0x80 or more shifted by 24 as a signed int
    // would not fit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Position of the end record, or false when there is none within the comment's reach.
bool find_end_record(ZipSource& source, std::uint64_t& position) {
    const std::uint64_t size = source.size();
    if (size < kEndSize) return false;
    const std::uint64_t last = size - kEndSize;
    const std::uint64_t first = last > kMaxCommentSearch ? last - kMaxCommentSearch : 0;
    // The extra 4 bytes let the signature be read even at `last`. In a 100-byte archive `last` is
    // 78, `first` is 0 and the tail is 82 bytes.
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(last - first + 4));
    if (!source.read(first, tail.data(), tail.size())) return false;
    // Searches backwards, so the signature nearest the file's end wins. Comparing before the
    // decrement lets position 0 be tested without an endless unsigned loop.
    for (std::uint64_t at = last + 1; at-- > first;) {
        if (le32(tail.data() + (at - first)) == kEndSignature) {
            position = at;
            return true;
        }
    }
    return false;
}

// "a/b.txt" gives "b.txt" and "docs/" gives an empty name, which marks a folder. Members of
// different folders can end up with the same base name.
std::string base_name_of(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

} // namespace

// The complement on entry undoes the one on exit, so a result can be passed back in to continue
// with the next piece.
std::uint32_t zip_crc32(std::uint32_t crc, const void* bytes, std::size_t length) {
    const auto& table = crc_table();
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool MemoryZipSource::read(std::uint64_t offset, void* buffer, std::size_t length) {
    // Subtracting after the offset test avoids the sum offset + length, which could wrap around.
    if (offset > size_ || length > size_ - offset) return false;
    if (length) std::memcpy(buffer, data_ + offset, length);
    return true;
}

// The size is measured once, here. If seeking or telling fails, ok_ stays false and read refuses.
FileZipSource::FileZipSource(std::FILE* file) : file_(file) {
    if (!file_ || fseeko(file_, 0, SEEK_END) != 0) return;
    const off_t end = ftello(file_);
    if (end < 0) return;
    size_ = static_cast<std::uint64_t>(end);
    ok_ = true;
}

bool FileZipSource::read(std::uint64_t offset, void* buffer, std::size_t length) {
    if (!ok_ || offset > size_ || length > size_ - offset) return false;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, length, file_) == length;
}

// `entries` is cleared first but can hold a partial list after a failure, so use it only when the
// result is true.
bool zip_list_members(ZipSource& source, std::uint64_t max_member_size,
                      std::vector<ZipEntry>& entries) {
    entries.clear();
    std::uint64_t end_at = 0;
    if (!find_end_record(source, end_at)) return false;
    std::uint8_t end[kEndSize];
    if (!source.read(end_at, end, sizeof end)) return false;
    const unsigned count = le16(end + 10);
    const std::uint64_t dir_size = le32(end + 12);
    const std::uint64_t dir_offset = le32(end + 16);
    // The 32-bit fields were widened to 64 bits, so the sum cannot wrap. The directory must end at
    // or before the end record, and an archive with no records is refused.
    if (dir_offset + dir_size > end_at || count == 0) return false;

    const std::uint64_t archive_size = source.size();
    std::uint64_t at = dir_offset;
    std::string name;
    for (unsigned i = 0; i < count; ++i) {
        std::uint8_t rec[kCentralSize];
        if (at + kCentralSize > end_at || !source.read(at, rec, sizeof rec)) return false;
        if (le32(rec) != kCentralSignature) return false;
        const std::uint16_t method = le16(rec + 10);
        const std::uint32_t crc = le32(rec + 16);
        const std::uint32_t compressed = le32(rec + 20);
        const std::uint32_t size = le32(rec + 24);
        const std::uint64_t name_len = le16(rec + 28);
        const std::uint64_t extra_len = le16(rec + 30);
        const std::uint64_t comment_len = le16(rec + 32);
        const std::uint64_t local_at = le32(rec + 42);
        if (at + kCentralSize + name_len > end_at) return false;
        name.resize(static_cast<std::size_t>(name_len));
        if (name_len && !source.read(at + kCentralSize, name.data(), name.size())) return false;
        // Advance before the filters below, since their `continue` must already have moved on to
        // the next record.
        at += kCentralSize + name_len + extra_len + comment_len;

        std::string base = base_name_of(name);
        // Left-out members skip the checks below, so an unsupported method in one of them does not
        // fail the archive.
        if (base.empty() || base[0] == '.' || name.find("__MACOSX/") != std::string::npos) continue;
        // A NUL would cut the name short when it becomes a path.
        if (base.find('\0') != std::string::npos) return false;
        // In the ZIP format this value says that the real size is in a ZIP64 extra field, which is
        // not read here.
        if (compressed == 0xFFFFFFFFu || size == 0xFFFFFFFFu) return false;

        std::uint8_t local[kLocalSize];
        if (local_at + kLocalSize > archive_size || !source.read(local_at, local, sizeof local))
            return false;
        if (le32(local) != kLocalSignature) return false;
        // The local header has its own name and extra lengths, which may differ from the
        // directory's. With the header at 0, a 5-byte name and no extra field, the data starts at
        // 35.
        const std::uint64_t data_at = local_at + kLocalSize + le16(local + 26) + le16(local + 28);
        if (data_at + compressed > archive_size) return false;
        if (method == 0) {
            if (compressed != size) return false;
        } else if (method != 8) {
            return false;
        }
        // This tests the declared size; extraction stops before exceeding it, so the limit also
        // holds for the bytes written.
        if (size > max_member_size) return false;

        ZipEntry entry;
        entry.base_name = std::move(base);
        entry.method = method;
        entry.crc = crc;
        entry.compressed_size = compressed;
        entry.size = size;
        entry.data_offset = data_at;
        entry.local_offset = local_at;
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const ZipEntry& entry : entries)
        spans.emplace_back(entry.local_offset, entry.data_offset + entry.compressed_size);
    std::sort(spans.begin(), spans.end());
    // After sorting by start, comparing neighbours is enough to find any overlap. Spans 0-135 and
    // 135-200 may touch, while 0-135 and 100-200 are refused.
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return false;
    return true;
}

namespace {

// An empty member skips the loop and leaves the CRC at 0, which is the CRC-32 of no bytes.
bool extract_stored(ZipSource& source, const ZipEntry& entry, ZipSink& sink, std::uint32_t& crc) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, kChunk)));
    std::uint64_t done = 0;
    while (done < entry.size) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(entry.size - done, kChunk));
        if (!source.read(entry.data_offset + done, buffer.data(), n)) return false;
        crc = zip_crc32(crc, buffer.data(), n);
        if (!sink.write(buffer.data(), n)) return false;
        done += n;
    }
    return true;
}

bool extract_deflated(ZipSource& source, const ZipEntry& entry, ZipSink& sink, std::uint32_t& crc) {
    z_stream stream{};
    // Negative window bits select raw deflate, the form zip members use, without a zlib header or
    // trailer.
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(
        std::clamp<std::uint64_t>(entry.compressed_size, 1, kChunk)));
    std::vector<std::uint8_t> out(kChunk);
    std::uint64_t read_so_far = 0;
    std::uint64_t produced = 0;
    bool ok = false;
    for (;;) {
        // Refill only when inflate has used up its input; next_in still points into `in` until
        // then.
        if (stream.avail_in == 0 && read_so_far < entry.compressed_size) {
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(entry.compressed_size - read_so_far, in.size()));
            if (!source.read(entry.data_offset + read_so_far, in.data(), n)) break;
            read_so_far += n;
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(n);
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const uInt avail_before = stream.avail_in;
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const std::size_t got = out.size() - stream.avail_out;
        // Z_BUF_ERROR only means that no progress was possible this round, so the check at the
        // loop's end decides whether to give up.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
        // `produced` never exceeds entry.size, so the subtraction cannot wrap. Testing before the
        // write keeps surplus bytes from the sink: with 10 declared and 8 produced, 3 more end the
        // loop.
        if (got > entry.size - produced) break;  // more than declared
        if (got) {
            crc = zip_crc32(crc, out.data(), got);
            if (!sink.write(out.data(), got)) break;
            produced += got;
        }
        if (rc == Z_STREAM_END) {
            // Ending early is a failure too; the stream must give exactly the declared size.
            ok = produced == entry.size;
            break;
        }
        // No progress: the input is used up before the stream ended, or inflate is stuck.
        if (got == 0 && stream.avail_in == avail_before &&
            (stream.avail_in != 0 || read_so_far == entry.compressed_size))
            break;
    }
    // Failures in the loop break instead of returning, so that inflate's state is released here.
    inflateEnd(&stream);
    return ok;
}

} // namespace

// The CRC is known only after the last byte, so the sink may already hold the whole member when
// this returns false; the caller must then discard it. Methods other than 0 and 8 fail without a
// write.
bool zip_extract(ZipSource& source, const ZipEntry& entry, ZipSink& sink) {
    std::uint32_t crc = 0;
    bool ok = false;
    if (entry.method == 0) {
        ok = entry.compressed_size == entry.size && extract_stored(source, entry, sink, crc);
    } else if (entry.method == 8) {
        ok = extract_deflated(source, entry, sink, crc);
    }
    return ok && crc == entry.crc;
}

} // namespace ui

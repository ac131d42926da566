// Reader for ".zip" archives: the central directory, stored and deflated members, CRC-32.
// Members are streamed to a sink in pieces; neither the archive nor a member is held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ui {

// Standard CRC-32 (reflected polynomial EDB88320h) in zlib's running form: start with 0.
std::uint32_t zip_crc32(std::uint32_t crc, const void* bytes, std::size_t length);

// Random-access bytes of an archive.
class ZipSource {
public:
    virtual ~ZipSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly `length` bytes at `offset`; false when they are not all there.
    virtual bool read(std::uint64_t offset, void* buffer, std::size_t length) = 0;
};

class MemoryZipSource final : public ZipSource {
public:
    MemoryZipSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* buffer, std::size_t length) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Reads an open stream; the caller keeps it open while the source is used.
class FileZipSource final : public ZipSource {
public:
    explicit FileZipSource(std::FILE* file);
    bool ok() const { return ok_; }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* buffer, std::size_t length) override;

private:
    std::FILE* file_;
    std::uint64_t size_ = 0;
    bool ok_ = false;
};

// One member worth extracting, taken from its central-directory record.
struct ZipEntry {
    std::string base_name;   // after the last "/" or "\" of the stored name
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;  // uncompressed
    std::uint64_t data_offset = 0;
    std::uint64_t local_offset = 0; // of its local header: the member spans from here to its data's end
};

// Receives a member's bytes in order. Returning false stops the extraction.
class ZipSink {
public:
    virtual ~ZipSink() = default;
    virtual bool write(const std::uint8_t* bytes, std::size_t length) = 0;
};

// Walks the central directory and collects the members to extract (folder entries, names
// beginning with "." and anything under "__MACOSX/" are left out). False when any record is
// damaged or unsupported, a member declares more than `max_member_size` bytes, or two members
// share bytes of the archive (records pointing at one member's data would inflate it again and
// again from a small file).
bool zip_list_members(ZipSource& source, std::uint64_t max_member_size,
                      std::vector<ZipEntry>& entries);

// Streams one member into the sink and checks its size and CRC-32; false on any mismatch,
// inflate error, read error or refusal of the sink.
bool zip_extract(ZipSource& source, const ZipEntry& entry, ZipSink& sink);

} // namespace ui

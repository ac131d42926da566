// libFuzzer target for the ".zip" reader: lists an archive from the fuzzer's bytes and
// extracts every member it accepts into a sink that only counts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/zip_reader.h"

namespace {

class CountSink final : public ui::ZipSink {
public:
    std::uint64_t total = 0;
    bool write(const std::uint8_t*, std::size_t length) override {
        total += length;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ui::MemoryZipSource source(data, size);
    std::vector<ui::ZipEntry> entries;
    if (!ui::zip_list_members(source, 8u << 20, entries)) return 0;
    for (const ui::ZipEntry& entry : entries) {
        CountSink sink;
        if (ui::zip_extract(source, entry, sink) && sink.total != entry.size) __builtin_trap();
    }
    return 0;
}

// A host table over stdio files for the disk tests, with a switchable media_ready answer and
// helpers that make image files in a scratch folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/x68k.h"

namespace scsitest {

struct MediaGate {
    bool ready = true;
    uint64_t notReadyFrom = ~uint64_t(0); // offsets at or past this are not ready
    int asked = 0;
    uint64_t lastOffset = 0, lastLength = 0;
};

MediaGate &gate();
x68k_host_ops fileHostTable(bool withMediaReady);

// A fresh scratch folder for the calling test.
std::string scratchDir();
// Writes an image of 'size' bytes at 'path' in which byte i is pattern(i, seed); returns path.
std::string makeImage(const std::string &path, int64_t size, uint8_t seed = 0);
// A sparse file of 'size' bytes (reads as zeros).
std::string makeSparse(const std::string &path, int64_t size);
int64_t fileSize(const std::string &path);
std::vector<uint8_t> readAt(const std::string &path, int64_t offset, int length);
void writeAt(const std::string &path, int64_t offset, const std::vector<uint8_t> &bytes);
uint8_t pattern(int64_t i, uint8_t seed);

} // namespace scsitest

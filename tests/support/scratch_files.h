// Scratch folders for the calling test, removed when the test program ends, and image files
// with a recognisable byte pattern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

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

} // namespace testsupport

// The line record's size and layout: what a line shows, compared to tell whether it changed.
#pragma once

#include <cstddef>

namespace x68k {

constexpr size_t kLineRecordBytes = 120;
constexpr size_t kLineRecordCrtc = 53; // R00-R23, big-endian
static_assert(kLineRecordBytes % 8 == 0, "records are compared in 8-byte words");

} // namespace x68k

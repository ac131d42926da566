// A hard-disk image through the host table: each access opens the file for itself and closes
// it again, and no write ever makes the file grow.
#pragma once

#include <cstdint>

#include "machine/x68k.h"

namespace x68k {

// Whether the host has the bytes at offset ready; true when it cannot tell or there is no image.
bool imageReady(const x68k_host_ops *ops, const char *path, uint64_t offset, uint64_t length);
// The size of the file at path, or -1 when it cannot be opened or measured.
int64_t imageSize(const x68k_host_ops *ops, const char *path);
// Reads length bytes at offset; false unless all of them were read.
bool readImageAt(const x68k_host_ops *ops, const char *path, int64_t offset, void *buffer, int32_t length);
// Writes length bytes at offset in place; refused when they do not lie inside the file.
bool writeImageAt(const x68k_host_ops *ops, const char *path, int64_t offset, const void *data, int32_t length);

} // namespace x68k

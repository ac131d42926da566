// The host's side of the machine's callback table.
#pragma once

#include <cstdint>

#include "machine/x68k.h"

namespace host {

// The ten file, listing, log and clock slots and rename filled; midi_out, audio_out,
// opm_event and media_ready null.
x68k_host_ops host_table_defaults();

// A C stream or null. Mode 0 opens an existing regular file (read-write, else read-only);
// any other mode creates or truncates one for reading and writing.
void *host_open(const char *path, int mode);
int host_close(void *stream);
int32_t host_read(void *stream, void *buffer, int32_t length);
int32_t host_write(void *stream, const void *buffer, int32_t length);
// whence 0 from the start, 1 from the current position, anything else from the end.
int64_t host_seek(void *stream, int64_t offset, int32_t whence);
void *host_dir_open(const char *path);
int host_dir_read(void *handle, x68k_dir_entry *entry);
void host_dir_close(void *handle);
void host_log(const char *text);
uint64_t host_now_us();
// The rename slot: replace_file.
int host_rename(const char *from, const char *to);
// The remove slot: a named file (never a descriptor path); 0 when it was removed.
int host_remove(const char *path);

} // namespace host

// File system services: file kinds, access checks, 64-bit seeks, replacing and listing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

enum class FileKind { Missing, Regular, Directory, Other };

// The kind of the file a path names (symbolic links followed).
FileKind kindOfPath(const char *path);

// The kind of the file behind an open descriptor of this process.
FileKind kindOfDescriptor(int descriptor);

// The identity of the file a path names (symbolic links followed): its device and inode.
struct FileId {
    uint64_t device = 0, inode = 0;
    bool operator==(const FileId &) const = default;
};
bool fileIdOf(const char *path, FileId &id);

// Whether the calling process may read the named file.
bool readableByName(const char *path);

// Why the named file is not a plain file that this process may read, as a clause ("there is no
// such file", "it is a folder", "it is not a plain file", "it cannot be read (permission
// denied)"), or "" when it is one.
std::string whyNotReadable(const char *path);

// Seeks a stream with a 64-bit offset (whence 0 begin, 1 current, 2 end) and returns the
// position afterwards, or -1 when the position cannot be told.
int64_t seekStream(std::FILE *stream, int64_t offset, int whence);

// Moves the file at 'from' over the file at 'to': the source's data is flushed to the device
// first, then it is renamed over the target and the directory entry is flushed. A failure
// leaves the source in place and the target unchanged.
bool replaceFile(const char *from, const char *to);

// Directory listing; names come in the system's order, "." and ".." included.
struct Directory;
Directory *openDirectory(const char *path);
// The next name, valid until the next call, or null at the end.
const char *nextName(Directory *directory);
void closeDirectory(Directory *directory);

} // namespace platform

// The per-file report of a load: every file of a module folder with its size, its SHA-256 and
// what the module took it as (or why not), logged to standard error and kept per kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/synth/module_table.h"
#include "host/synth/synth_host.h"
#include "modules/common/grouped_digits.h"

namespace synth {

struct FolderEntry;

// A folder's files as one load sees them; logged and kept for the kind by keep().
class FileReport {
public:
    explicit FileReport(ModuleKind kind) : kind_(kind) {}

    // Reads a folder's file of at most 'maximum' bytes for a module: true with its bytes; false
    // when it is empty, larger or cannot be read, or is no file (a directory, a named pipe, ...),
    // with the reason as its verdict. Either way the entry gets a line (the last one) whose
    // digest is that of the bytes read.
    bool read(const FolderEntry &entry, uint64_t maximum, std::vector<uint8_t> &bytes);
    // The lines so far; the module writes the verdicts of the files offered to it.
    modules::FileReport &lines() { return lines_; }
    // Logs each line to standard error ("[sc55] NAME: N bytes, SHA-256 HEX: VERDICT", or
    // "[sc55] NAME: VERDICT" for an entry that is no file) and keeps the lines as the kind's report.
    void keep();

private:
    ModuleKind kind_;
    modules::FileReport lines_;
    std::vector<bool> noFile_; // per line: the entry is no file (its size means nothing)
};

// Reads a file of at most 'maximum' bytes: "" with its bytes, else why not ("empty", "larger
// than 1,048,576 bytes", "cannot be read"); 'size' is the file's size (0 when unknown).
std::string read_candidate(const std::string &path, uint64_t maximum, std::vector<uint8_t> &bytes, uint64_t &size);

using modules::grouped_digits;

// Lowercase hexadecimal SHA-256 of the bytes.
std::string sha256_hex(const std::vector<uint8_t> &bytes);

} // namespace synth

/*
 * Records what a load found in a module folder. FileReport::read adds one line per entry, with a
 * digest or a refusal; the module then writes its verdicts through lines(), and keep() logs the
 * lines and moves them into the shared state. synth_file_report copies them out under the same
 * mutex.
 */
#include "host/synth/file_report.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/synth/synth_state.h"
#include "modules/common/sha256.h"

namespace synth {

std::string sha256_hex(const std::vector<uint8_t> &bytes)
{
    uint8_t digest[32];
    modules::sha256_of(bytes.data(), uint32_t(bytes.size()), digest);
    // 64 digits and a NUL. Each snprintf writes two digits and a NUL that the next one overwrites.
    char hex[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

std::string read_candidate(const std::string &path, uint64_t maximum, std::vector<uint8_t> &bytes, uint64_t &size)
{
    std::error_code error;
    uintmax_t n = std::filesystem::file_size(std::filesystem::u8path(path), error);
    size = error ? 0 : uint64_t(n);
    if (!error && n == 0)
        return "empty";
    if (!error && n > maximum)
        return "larger than " + grouped_digits(maximum) + " bytes";
    // read_file checks the size again, so a file that grew past the maximum since the query above
    // is still refused.
    if (error || !read_file(path, bytes, maximum))
        return "cannot be read";
    return std::string();
}

bool FileReport::read(const FolderEntry &entry, uint64_t maximum, std::vector<uint8_t> &bytes)
{
    SynthFileLine line;
    line.name = file_name_of(entry.path);
    std::string problem = entry.not_file.empty() ? read_candidate(entry.path, maximum, bytes, line.size) : entry.not_file;
    if (problem.empty())
        line.sha256 = sha256_hex(bytes);
    else
        line.verdict = "not used: " + problem;
    lines_.push_back(std::move(line));
    // Sized from lines_, since the module can change that list through lines().
    noFile_.resize(lines_.size());
    noFile_.back() = !entry.not_file.empty();
    return problem.empty();
}

void FileReport::keep()
{
    const char *folder = kind_info(kind_).folder;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const SynthFileLine &line = lines_[i];
        if (i < noFile_.size() && noFile_[i])
            std::fprintf(stderr, "[%s] %s: %s\n", folder, line.name.c_str(), line.verdict.c_str());
        else if (line.sha256.empty())
            std::fprintf(stderr, "[%s] %s: %llu bytes: %s\n", folder, line.name.c_str(),
                         (unsigned long long)line.size, line.verdict.c_str());
        else
            std::fprintf(stderr, "[%s] %s: %llu bytes, SHA-256 %s: %s\n", folder, line.name.c_str(),
                         (unsigned long long)line.size, line.sha256.c_str(), line.verdict.c_str());
    }
    HostState &s = state();
    // Taken after the logging, so slow output does not hold up readers of the reports.
    std::lock_guard<std::mutex> lock(s.report_mutex);
    if (kind_ != ModuleKind::Off)
        s.reports[index_of(kind_)] = std::move(lines_);
    // A moved-from vector has no promised content; clearing it makes the object ready for another
    // load.
    lines_.clear();
    noFile_.clear();
}

} // namespace synth

std::vector<SynthFileLine> synth_file_report(int32_t kind)
{
    synth::HostState &s = synth::state();
    std::lock_guard<std::mutex> lock(s.report_mutex);
    return kind > 0 && kind < synth::kKindCount ? s.reports[kind] : modules::FileReport();
}

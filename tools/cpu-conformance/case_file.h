// Loading of single-instruction 68000 case files (gzip-compressed JSON arrays).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace conformance {

struct CpuState {
    uint32_t d[8] = {};
    uint32_t a[7] = {};
    uint32_t usp = 0;
    uint32_t ssp = 0;
    uint32_t sr = 0;
    uint32_t pc = 0;
    uint16_t prefetch[2] = {};
    std::vector<std::pair<uint32_t, uint8_t>> ram; // 24-bit address, byte
};

struct Case {
    std::string name;
    CpuState initial;
    CpuState final;
    int length = 0;
};

struct CaseFile {
    std::vector<Case> cases;
    std::string error; // empty when the file loaded
};

// Reads and decodes one case file; on failure, `error` says what was wrong.
CaseFile load_case_file(const std::string &path);

} // namespace conformance

/*
 * Turns one compressed case file into a list of cases in memory. The file is inflated whole,
 * parsed as JSON, then checked and converted case by case. Each helper returns false and fills an
 * error string, which the loader passes on in its result. Loading is all or nothing: one bad case
 * discards those already converted. No state is shared between calls, so several files can be
 * loaded in parallel.
 */
#include "tools/cpu-conformance/case_file.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

namespace conformance {
namespace {

using nlohmann::json;

// Appends the inflated bytes to out, which may hold part of the data when the result is false.
bool read_gzip(const std::string &path, std::string &out, std::string &error)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open";
        return false;
    }
    // zlib accepts a new buffer size only before the first read.
    gzbuffer(file, 1 << 16);
    char chunk[1 << 16];
    for (;;) {
        int n = gzread(file, chunk, sizeof chunk);
        if (n < 0) {
            int code = 0;
            // Copied before gzclose, which frees the message.
            error = std::string("gzip error: ") + gzerror(file, &code);
            gzclose(file);
            return false;
        }
        if (n == 0)
            break;
        out.append(chunk, static_cast<size_t>(n));
    }
    gzclose(file);
    return true;
}

// Accepts only non-negative integers up to max; out is untouched on failure. The limit is tested
// in 64 bits before narrowing, so 0x100000000 is refused instead of becoming 0.
bool get_uint(const json &obj, const char *key, uint64_t max, uint32_t &out, std::string &error)
{
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_unsigned() || it->get<uint64_t>() > max) {
        error = std::string("missing or bad \"") + key + "\"";
        return false;
    }
    out = static_cast<uint32_t>(it->get<uint64_t>());
    return true;
}

// Stops at the first bad field and leaves s partly filled, so the caller must drop it on false.
bool get_state(const json &obj, CpuState &s, std::string &error)
{
    if (!obj.is_object()) {
        error = "state is not an object";
        return false;
    }
    static const char *const dn[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
    static const char *const an[7] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};
    for (int i = 0; i < 8; i++)
        if (!get_uint(obj, dn[i], 0xFFFFFFFF, s.d[i], error))
            return false;
    for (int i = 0; i < 7; i++)
        if (!get_uint(obj, an[i], 0xFFFFFFFF, s.a[i], error))
            return false;
    if (!get_uint(obj, "usp", 0xFFFFFFFF, s.usp, error) || !get_uint(obj, "ssp", 0xFFFFFFFF, s.ssp, error) ||
        !get_uint(obj, "sr", 0xFFFF, s.sr, error) || !get_uint(obj, "pc", 0xFFFFFFFF, s.pc, error))
        return false;

    auto pf = obj.find("prefetch");
    if (pf == obj.end() || !pf->is_array() || pf->size() != 2) {
        error = "missing or bad \"prefetch\"";
        return false;
    }
    for (int i = 0; i < 2; i++) {
        const json &w = (*pf)[i];
        if (!w.is_number_unsigned() || w.get<uint64_t>() > 0xFFFF) {
            error = "bad \"prefetch\" word";
            return false;
        }
        s.prefetch[i] = static_cast<uint16_t>(w.get<uint64_t>());
    }

    auto ram = obj.find("ram");
    if (ram == obj.end() || !ram->is_array()) {
        error = "missing or bad \"ram\"";
        return false;
    }
    s.ram.reserve(ram->size());
    for (const json &entry : *ram) {
        // The shape is tested first because indexing a const value that is not an array is
        // invalid. The 24-bit address limit matters to the runner, which indexes its RAM with
        // these addresses unmasked when comparing.
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_unsigned() ||
            !entry[1].is_number_unsigned() || entry[0].get<uint64_t>() > 0xFFFFFF ||
            entry[1].get<uint64_t>() > 0xFF) {
            error = "bad \"ram\" entry";
            return false;
        }
        s.ram.emplace_back(static_cast<uint32_t>(entry[0].get<uint64_t>()),
                           static_cast<uint8_t>(entry[1].get<uint64_t>()));
    }
    return true;
}

} // namespace

CaseFile load_case_file(const std::string &path)
{
    CaseFile result;
    std::string text;
    if (!read_gzip(path, text, result.error))
        return result;

    // The last argument turns exceptions off: bad syntax gives a discarded value instead.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) {
        result.error = "not a JSON array of cases";
        return result;
    }
    // Frees the text before the cases are built, so the two are not held together; clear alone
    // would keep the capacity.
    text.clear();
    text.shrink_to_fit();

    result.cases.reserve(doc.size());
    for (size_t i = 0; i < doc.size(); i++) {
        const json &c = doc[i];
        Case out;
        std::string error;
        // For a non-object all three become end(), which keeps the lookups valid until the chain
        // below rejects it.
        auto name = c.is_object() ? c.find("name") : c.end();
        auto initial = c.is_object() ? c.find("initial") : c.end();
        auto final = c.is_object() ? c.find("final") : c.end();
        uint32_t length = 0;
        // The first failing test supplies the message. The length is read only after both states
        // succeed, so it can't overwrite their error. A name is optional but must be a string.
        if (!c.is_object())
            error = "not an object";
        else if (name != c.end() && !name->is_string())
            error = "bad \"name\"";
        else if (initial == c.end() || final == c.end())
            error = "missing \"initial\" or \"final\"";
        else if (get_state(*initial, out.initial, error) && get_state(*final, out.final, error))
            get_uint(c, "length", 1000000, length, error);
        if (!error.empty()) {
            // The index counts from 0, so a fault in the third case is reported as "case 2: ...".
            result.cases.clear();
            result.error = "case " + std::to_string(i) + ": " + error;
            return result;
        }
        if (name != c.end())
            out.name = name->get<std::string>();
        // Fits an int, as the length was limited to 1000000.
        out.length = static_cast<int>(length);
        result.cases.push_back(std::move(out));
    }
    return result;
}

} // namespace conformance

/*
 * Turns the text form of a MIDI sequence into time-ordered events and hands them out one at a
 * time. parse_events cuts the text into entries, reads each one's time and hex bytes, has the
 * bytes split into messages and sorts the result. EventList walks such a list by index, and
 * MergedEvents picks the earlier of two sources. With either, a caller asks next_time first and
 * calls take only after it returned true.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tools/probe-support/probe.h"

namespace probe {

namespace {

std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    // The cast matters: isspace is undefined for negative values, which a plain char above 0x7F
    // can have.
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

bool parseHexByte(const std::string &token, uint8_t &value)
{
    // One or two digits are accepted, so "9" is 9 and "7f" is 7 * 16 + 15 = 127. 'value' is
    // written only on success.
    if (token.empty() || token.size() > 2)
        return false;
    unsigned v = 0;
    for (char c : token) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    value = uint8_t(v);
    return true;
}

// Splits a byte stream into messages: a status byte starts a message (data bytes after it,
// running status included, stay with it), F7 ends a system exclusive, and real-time bytes
// stand alone.
bool splitMessages(const Bytes &stream, std::vector<Bytes> &messages)
{
    bool inSysex = false;
    for (uint8_t b : stream) {
        if (b >= 0xF8) {
            messages.push_back(Bytes{b});
            continue;
        }
        if (inSysex) {
            messages.back().push_back(b);
            if (b == 0xF7)
                inSysex = false;
            else if (b >= 0x80) {
                // A status byte interrupts the exclusive; it starts a message of its own.
                messages.back().pop_back();
                messages.push_back(Bytes{b});
                inSysex = b == 0xF0;
            }
            continue;
        }
        // Outside an exclusive, 90 3C 64 3E 64 80 3C 00 becomes two messages, 90 3C 64 3E 64 and
        // 80 3C 00.
        if (b >= 0x80) {
            messages.push_back(Bytes{b});
            inSysex = b == 0xF0;
        } else if (messages.empty()) {
            // A data byte with no message before it has nothing to belong to, so the whole entry
            // is refused.
            return false;
        } else {
            messages.back().push_back(b);
        }
    }
    return true;
}

} // namespace

bool parse_events(const std::string &text, std::vector<Event> &events, std::string &message)
{
    events.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry = trim(text.substr(start, end - start));
        // After the last entry this is one past the text's size, which ends the loop. Empty
        // entries are skipped, so an empty text gives an empty list and succeeds.
        start = end + 1;
        if (entry.empty())
            continue;
        size_t colon = entry.find(':');
        std::string time = colon == std::string::npos ? std::string() : trim(entry.substr(0, colon));
        // An entry without a colon has an empty time and fails here, before colon + 1 is used.
        // Twelve digits at most keep the conversion below far from overflow.
        bool timeOk = !time.empty() && time.size() <= 12 &&
                      std::all_of(time.begin(), time.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!timeOk) {
            message = "bad event time in '" + entry + "'";
            return false;
        }
        Bytes stream;
        std::string rest = entry.substr(colon + 1);
        size_t p = 0;
        while (p < rest.size()) {
            while (p < rest.size() && std::isspace(static_cast<unsigned char>(rest[p])))
                ++p;
            size_t q = p;
            while (q < rest.size() && !std::isspace(static_cast<unsigned char>(rest[q])))
                ++q;
            // Only trailing blanks were left.
            if (q == p)
                break;
            uint8_t value = 0;
            if (!parseHexByte(rest.substr(p, q - p), value)) {
                message = "bad byte '" + rest.substr(p, q - p) + "' in '" + entry + "'";
                return false;
            }
            stream.push_back(value);
            p = q;
        }
        std::vector<Bytes> messages;
        if (stream.empty() || !splitMessages(stream, messages)) {
            message = "no status byte in '" + entry + "'";
            return false;
        }
        uint64_t ms = std::strtoull(time.c_str(), nullptr, 10);
        for (Bytes &m : messages)
            events.push_back(Event{ms, std::move(m)});
    }
    // Messages of one entry share its time, so the sort must be stable to keep them in the order
    // written.
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.ms < b.ms; });
    return true;
}

bool EventList::next_time(uint64_t &ms)
{
    if (next_ >= events_.size())
        return false;
    ms = events_[next_].ms;
    return true;
}

// Does no bounds check of its own; next_time must have returned true for this position.
void EventList::take(Bytes &bytes) { bytes = events_[next_++].bytes; }

// Looks at both sources afresh and draws from neither, so next_time and the take after it choose
// the same one.
EventSource *MergedEvents::due()
{
    uint64_t a = 0, b = 0;
    bool hasA = first_.next_time(a), hasB = second_.next_time(b);
    if (hasA && (!hasB || a <= b))
        return &first_;
    return hasB ? &second_ : nullptr;
}

bool MergedEvents::next_time(uint64_t &ms)
{
    EventSource *source = due();
    return source && source->next_time(ms);
}

void MergedEvents::take(Bytes &bytes) { due()->take(bytes); }

} // namespace probe

// The configuration file "config": drive, SASI and SCSI paths, the start folder and the
// MIDI volume, in the "[RuvI68v]" section.
#include <cstdio>
#include <cstring>

#include "machine/media/data_folder.h"
#include "machine/media/media.h"

namespace x68k {

namespace {

// The key points into the config text and has no terminator, so the lengths are compared first and
// memcmp then stays inside both strings. Upper and lower case differ.
bool keyIs(const char *key, size_t length, const char *name)
{
    return std::strlen(name) == length && !std::memcmp(key, name, length);
}

// Decimal digits from the start (at least one); false when there are none or the number
// exceeds 'limit'.
bool leadingNumber(const char *text, size_t length, long limit, long *out)
{
    size_t i = 0;
    long v = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Tested after every digit, so v cannot overflow however many digits follow: with limit
        // 15, "16" fails at its second digit. The scan ends at the first other character, so "3x"
        // gives 3.
        if (v > limit)
            return false;
    }
    if (i == 0)
        return false;
    *out = v;
    return true;
}

// A signed decimal integer after optional blanks, saturated to +/-1,000,000.
long decimalValue(const char *text, size_t length)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long v = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        if (v < 1000000)
            v = v * 10 + (text[i] - '0');
    return negative ? -v : v;
}

void copyValue(char *to, const char *value, size_t length)
{
    // Nothing is bounded here: the caller must keep length below the size of the destination.
    // readConfig drops values of kPath bytes or more before any copy.
    std::memcpy(to, value, length);
    to[length] = 0;
}

} // namespace

// Returns 0 when the file is written, 1 when the text outgrows configText_ and -1 when writeFile
// fails.
int Media::writeConfig()
{
    size_t used = 0;
    bool fits = true;
    auto line = [&](const char *format, auto... args) {
        if (!fits)
            return;
        size_t room = sizeof configText_ - used;
        int n = std::snprintf(configText_ + used, room, format, args...);
        // snprintf returns the length it needed, so n equal to room already means a lost last
        // character. From then on fits stays false, later lines are skipped and no cut-off text is
        // written.
        if (n < 0 || size_t(n) >= room)
            fits = false;
        else
            used += size_t(n);
    };
    line("%s", "[RuvI68v]\n");
    if (startDir_[0])
        line("%s=%s\n", "StartDir", startDir_);
    else
        line("%s=%s/\n", "StartDir", folder_->folder);
    char key[16];
    for (int d = 0; d < 2; ++d) {
        std::snprintf(key, sizeof key, "FDD%d", d);
        line("%s=%s\n", key, ejected_[d][0] ? ejected_[d] : path_[d]);
    }
    for (int u = 0; u < 16; ++u) {
        std::snprintf(key, sizeof key, "HDD%d", u);
        line("%s=%s\n", key, hdd_[u]);
    }
    for (int id = 0; id < 7; ++id) {
        std::snprintf(key, sizeof key, "SCSI%d", id);
        line("%s=%s\n", key, scsi_[id]);
    }
    line("MIDIVOLDB=%d\n", volume_.get ? volume_.get() : 0);
    if (!fits) {
        logLine(ops_, "config: the text reaches 8,012 bytes and is not written");
        return 1;
    }
    return folder_->writeFile("config", configText_, int32_t(used)) ? 0 : -1;
}

void Media::readConfig()
{
    int32_t n = folder_->readFile("config", configText_, kConfigBytes - 1);
    if (n <= 0)
        return;
    char fdd[2][kPath] = {};
    const char *p = configText_, *end = configText_ + n;
    while (p < end) {
        while (p < end && (*p == '\r' || *p == '\n'))
            ++p;
        const char *start = p;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        size_t length = size_t(p - start);
        // The first '=' splits the line, so a value may hold another: "FDD0=a=b.dim" gives the
        // path "a=b.dim". Lines without one are skipped, the section header among them, so the
        // section name is not checked.
        const char *eq = static_cast<const char *>(std::memchr(start, '=', length));
        if (!eq)
            continue;
        const char *key = start, *value = eq + 1;
        size_t keyLength = size_t(eq - start), valueLength = size_t(p - value);
        if (valueLength >= size_t(kPath)) {
            logLine(ops_, "config: the value of %.*s is 300 bytes or longer and is ignored", int(keyLength < 40 ? keyLength : 40),
                    key);
            continue;
        }
        long number = 0;
        if (keyIs(key, keyLength, "StartDir")) {
            copyValue(startDir_, value, valueLength);
        } else if (keyIs(key, keyLength, "FDD0") || keyIs(key, keyLength, "FDD1")) {
            copyValue(fdd[key[3] - '0'], value, valueLength);
        } else if (keyLength > 3 && !std::memcmp(key, "HDD", 3) && leadingNumber(key + 3, keyLength - 3, 15, &number)) {
            // The limit of 15 keeps the index within the 16 entries that writeConfig puts out.
            // "HDD07" also sets entry 7.
            copyValue(hdd_[number], value, valueLength);
        } else if (keyLength == 5 && !std::memcmp(key, "SCSI", 4) && key[4] >= '0' && key[4] <= '6') {
            copyValue(scsi_[key[4] - '0'], value, valueLength);
        } else if (keyIs(key, keyLength, "MIDIVOLDB")) {
            if (volume_.set)
                volume_.set(int(decimalValue(value, valueLength)));
        }
    }
    // Disks are inserted only after the whole text is parsed: drive 0 goes first whatever the
    // order of the lines, and a repeated key counts once, with its last value. An empty value
    // inserts nothing.
    for (int d = 0; d < 2; ++d) {
        if (!fdd[d][0])
            continue;
        insert(d, fdd[d]);
        copyValue(saved_[d], fdd[d], std::strlen(fdd[d]));
    }
}

} // namespace x68k

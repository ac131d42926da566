/*
 * Wraps the platform layer's file, sleep and priority calls for the host, and converts strictly
 * between UTF-8 and UTF-16. A listing runs from list_dir_begin through list_dir_next until null,
 * then list_dir_end, which closes the directory. The conversions give up the whole text at the
 * first malformed sequence, so an empty result can mean either empty or malformed input.
 */
#include "host/services/host_services.h"

#include <climits>
#include <cstring>

#include "host/platform/files.h"
#include "host/platform/platform_time.h"
#include "host/platform/thread_priority.h"

namespace host {

struct DirListing {
    platform::Directory *directory = nullptr;
    const char *first = nullptr; // the entry read at the start, not yet returned
    bool firstPending = false;
    // Holds names of up to 780 bytes and the closing zero. Each list_dir_next overwrites it, so a
    // caller must copy a name it wants to keep.
    char name[781] = {};
};

DirListing *list_dir_begin(const char *path)
{
    platform::Directory *directory = platform::openDirectory(path);
    if (!directory)
        return nullptr;
    auto *listing = new DirListing;
    listing->directory = directory;
    listing->first = platform::nextName(directory);
    // An empty directory leaves this false; the first list_dir_next then asks the directory again.
    listing->firstPending = listing->first != nullptr;
    return listing;
}

const char *list_dir_next(DirListing *listing)
{
    if (!listing)
        return nullptr;
    const char *name;
    if (listing->firstPending) {
        listing->firstPending = false;
        name = listing->first;
    } else {
        name = platform::nextName(listing->directory);
    }
    if (!name)
        return nullptr;
    size_t length = std::strlen(name);
    // An empty name, unlike null, does not end the listing, so the entries after an overlong one
    // are still reached.
    if (length >= sizeof listing->name)
        length = 0; // cannot be held: an empty name
    std::memcpy(listing->name, name, length);
    listing->name[length] = '\0';
    return listing->name;
}

void list_dir_end(DirListing *listing)
{
    if (!listing)
        return;
    platform::closeDirectory(listing->directory);
    delete listing;
}

void sleep_us(uint32_t microseconds)
{
    // Rounds up, so a short wait does not become none: 1 gives 1 ms, 1500 gives 2 ms. The 64-bit
    // sum cannot wrap for large values.
    platform::sleepMs(uint32_t((uint64_t(microseconds) + 999u) / 1000u));
}

void set_pro_audio_priority()
{
    platform::raiseThreadPriority();
}

int replace_file(const char *source, const char *target)
{
    return platform::replaceFile(source, target) ? 0 : -1;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; false for a malformed one.
bool decodeUtf8(const unsigned char *s, size_t n, size_t &i, char32_t &c)
{
    unsigned char b = s[i];
    int extra;
    // The smallest value that needs this many bytes. The bytes C0 80 decode to 0, below 0x80, and
    // are refused as overlong.
    char32_t min;
    if (b < 0x80) {
        c = b;
        ++i;
        return true;
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F, extra = 1, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F, extra = 2, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07, extra = 3, min = 0x10000;
    } else {
        return false;
    }
    // The last continuation byte must lie inside the text; a sequence cut off at the end is
    // malformed.
    if (i + size_t(extra) >= n)
        return false;
    for (int k = 1; k <= extra; ++k) {
        unsigned char t = s[i + size_t(k)];
        if ((t & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (t & 0x3F);
    }
    // Surrogate values are refused too, as they stand for characters only in pairs in UTF-16.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    i += size_t(extra) + 1;
    return true;
}

std::u16string wideFrom(const char *text, size_t n)
{
    std::u16string out;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < n;) {
        char32_t c;
        if (!decodeUtf8(s, n, i, c))
            return {};
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper and lower ten bits give the pair D83D DE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

} // namespace

std::string utf8_from_wide(const char16_t *text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Reading one ahead stays within the text: at worst it is the closing zero, which
            // fails the test for a low surrogate.
            char32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                return {};
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return {};
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string wide_from_utf8(const std::string &text)
{
    // Stops at the first zero byte, whereas wide_from_utf8_bytes converts the full size and keeps
    // zeros as characters.
    return wideFrom(text.c_str(), std::strlen(text.c_str()));
}

std::u16string wide_from_utf8_bytes(const std::string &text)
{
    return wideFrom(text.data(), text.size());
}

// Accepts the prefix followed by decimal digits to the end: "/proc/self/fd/7" gives 7, while a
// sign, a further slash or a missing number is refused. The output is written only on success, and
// may be null to test the form alone.
bool parse_descriptor_path(const char *path, int *descriptor)
{
    static constexpr char kPrefix[] = "/proc/self/fd/";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    if (!path || std::strncmp(path, kPrefix, kPrefixLength) != 0)
        return false;
    const char *digits = path + kPrefixLength;
    if (*digits == '\0')
        return false;
    long long value = 0;
    for (const char *p = digits; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        // Tested after each digit, so the long long cannot overflow however many digits follow.
        if (value > INT_MAX)
            return false;
    }
    if (descriptor)
        *descriptor = int(value);
    return true;
}

} // namespace host

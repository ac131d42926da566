/*
 * Keeps one SHA-256 context in a private state, fed piece by piece and closed when the text form
 * is asked for.
 */
#include "tools/render-digests/digest.h"

#include <algorithm>

#include "modules/common/sha256.h"

namespace digests {

struct Digest::State {
    modules::sha256_context context;
};

Digest::Digest() : state_(std::make_unique<State>()) { modules::sha256_reset(&state_->context); }

Digest::~Digest() = default;

void Digest::add(const void *bytes, size_t length)
{
    const auto *p = static_cast<const uint8_t *>(bytes);
    while (length > 0) {
        // The count n has 32 bits, so a longer buffer goes in as pieces of at most 1 GiB.
        const uint32_t n = uint32_t(std::min<size_t>(length, 1u << 30));
        modules::sha256_input(&state_->context, p, n);
        p += n;
        length -= n;
    }
}

std::string Digest::hex()
{
    uint8_t d[modules::SHA256_HASH_SIZE] = {};
    modules::sha256_result(&state_->context, d);
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    // Two digits per byte, high nibble first: 0x3A gives "3a".
    for (int i = 0; i < 8; ++i) {
        s.push_back(kHex[d[i] >> 4]);
        s.push_back(kHex[d[i] & 15]);
    }
    return s;
}

} // namespace digests

// SHA-224 and SHA-256 (FIPS 180-4) with a streaming interface: reset, input, optional final
// bits, result. Every operation returns a status; an error is sticky until the next reset.
// The modules recognise their ROM files by these digests, and the host reports them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace modules {

enum sha_status : int {
    sha_success = 0,
    sha_null = 1,            // null context, null data with a length, null result buffer
    sha_input_too_long = 2,  // the 64-bit bit count overflowed
    sha_state_error = 3,     // input or final bits after the digest was computed
    sha_bad_param = 4,       // final bits with a count of 8 or more
};

constexpr int SHA224_HASH_SIZE = 28;
constexpr int SHA256_HASH_SIZE = 32;

// Shared by both variants; SHA-224 reports the first seven hash words.
struct sha256_context {
    uint32_t intermediate_hash[8];
    uint32_t length_high;
    uint32_t length_low;
    int16_t block_index;
    uint8_t message_block[64];
    int computed;
    int corrupted;
};

int sha224_reset(sha256_context *context);
int sha224_input(sha256_context *context, const uint8_t *data, uint32_t length);
int sha224_final_bits(sha256_context *context, uint8_t bits, uint32_t bit_count);
int sha224_result(sha256_context *context, uint8_t digest[SHA224_HASH_SIZE]);

int sha256_reset(sha256_context *context);
int sha256_input(sha256_context *context, const uint8_t *data, uint32_t length);
int sha256_final_bits(sha256_context *context, uint8_t bits, uint32_t bit_count);
int sha256_result(sha256_context *context, uint8_t digest[SHA256_HASH_SIZE]);

// Reset, one input over the buffer and result into a zero-filled digest; any failure leaves
// zeros, which match no expected digest.
void sha256_of(const uint8_t *data, uint32_t length, uint8_t digest[SHA256_HASH_SIZE]);

using Sha256Digest = std::array<uint8_t, SHA256_HASH_SIZE>;

// The digest of 'length' bytes in one call; all zeros (which match nothing) for more than
// 4 GiB - 1 bytes.
Sha256Digest sha256_digest(const uint8_t *bytes, size_t length);

} // namespace modules

/*
 * Hashes a byte stream in 64-byte blocks. Input bytes gather in the context's block, and a full
 * block is folded into the eight hash words at once, so without an error fewer than 64 bytes wait
 * between calls. Final bits or the first result call pad the message and process the last block or
 * two; later result calls only read the hash words out. A context must be reset before its first
 * input, and the reset alone chooses the variant by loading its initial words.
 */
#include "modules/common/sha256.h"

#include <cstring>

namespace modules {

namespace {

constexpr uint32_t kH224[8] = {0xC1059ED8, 0x367CD507, 0x3070DD17, 0xF70E5939,
                               0xFFC00B31, 0x68581511, 0x64F98FA7, 0xBEFA4FA4};
constexpr uint32_t kH256[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                               0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr uint32_t kK[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};
// Both tables are indexed by the count of final bits, 0-7, which sit at the top of the byte: for 3
// bits of 0xBF, mask 0xE0 keeps 0xA0 and marker 0x10 makes the padding byte 0xB0.
constexpr uint8_t kFinalMask[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr uint8_t kFinalMarker[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// n must lie in 1-31, since a shift by 32 is undefined; the callers use 2 to 25.
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void sha_process_block(sha256_context *c)
{
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
        const uint8_t *p = c->message_block + 4 * t;
        // The cast comes before the shift because a byte promotes to int, where 0x80 or more
        // shifted by 24 would not fit.
        w[t] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    for (int t = 16; t < 64; ++t) {
        uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = c->intermediate_hash[0], b = c->intermediate_hash[1], cc = c->intermediate_hash[2],
             d = c->intermediate_hash[3], e = c->intermediate_hash[4], f = c->intermediate_hash[5],
             g = c->intermediate_hash[6], h = c->intermediate_hash[7];
    for (int t = 0; t < 64; ++t) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[t] + w[t];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & cc) ^ (b & cc));
        // The order matters from here: each variable is copied down before it is overwritten, and
        // t1 and t2 already hold what is needed of the old values.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = cc;
        cc = b;
        b = a;
        a = t1 + t2;
    }
    c->intermediate_hash[0] += a;
    c->intermediate_hash[1] += b;
    c->intermediate_hash[2] += cc;
    c->intermediate_hash[3] += d;
    c->intermediate_hash[4] += e;
    c->intermediate_hash[5] += f;
    c->intermediate_hash[6] += g;
    c->intermediate_hash[7] += h;
    c->block_index = 0;
}

// Adds 'bits' to the 64-bit message length; an overflow marks the context.
void add_length(sha256_context *c, uint32_t bits)
{
    uint32_t low = c->length_low + bits;
    // The unsigned sum has wrapped when it is smaller than before: 0xFFFFFFF8 + 8 gives 0. Only
    // then is the high word incremented, and its own wrap to 0 is the overflow.
    if (low < c->length_low && ++c->length_high == 0)
        c->corrupted = sha_input_too_long;
    c->length_low = low;
}

// Needs block_index below 64 so that the padding byte fits. The last 8 bytes of the final block
// hold the bit length: after 55 waiting bytes the padding byte makes 56 and one block is enough,
// while 56 make 57, so that block is zero-filled and processed and the length goes into a second.
void sha_finalize(sha256_context *c, uint8_t pad_byte)
{
    c->message_block[c->block_index++] = pad_byte;
    if (c->block_index > 56) {
        while (c->block_index < 64)
            c->message_block[c->block_index++] = 0;
        sha_process_block(c);
    }
    while (c->block_index < 56)
        c->message_block[c->block_index++] = 0;
    for (int i = 0; i < 4; ++i) {
        c->message_block[56 + i] = uint8_t(c->length_high >> (24 - 8 * i));
        c->message_block[60 + i] = uint8_t(c->length_low >> (24 - 8 * i));
    }
    sha_process_block(c);
    std::memset(c->message_block, 0, sizeof c->message_block);
    c->length_high = 0;
    c->length_low = 0;
    c->computed = 1;
}

int reset(sha256_context *c, const uint32_t (&initial)[8])
{
    if (!c)
        return sha_null;
    c->length_high = 0;
    c->length_low = 0;
    c->block_index = 0;
    c->computed = 0;
    c->corrupted = 0;
    std::memcpy(c->intermediate_hash, initial, sizeof initial);
    return sha_success;
}

int final_bits(sha256_context *c, uint8_t bits, uint32_t bit_count)
{
    if (!c)
        return sha_null;
    if (bit_count == 0)
        return sha_success;
    if (c->corrupted)
        return c->corrupted;
    if (c->computed)
        return c->corrupted = sha_state_error;
    if (bit_count >= 8)
        return c->corrupted = sha_bad_param;
    add_length(c, bit_count);
    sha_finalize(c, uint8_t((bits & kFinalMask[bit_count]) | kFinalMarker[bit_count]));
    return c->corrupted;
}

int result(sha256_context *c, uint8_t *digest, int words)
{
    if (!c || !digest)
        return sha_null;
    if (c->corrupted)
        return c->corrupted;
    // Padding happens once; the computed flag then lets repeated calls return the same digest.
    if (!c->computed)
        sha_finalize(c, 0x80);
    // Words go out big-endian: i = 5 reads word 1 shifted right by 16.
    for (int i = 0; i < 4 * words; ++i)
        digest[i] = uint8_t(c->intermediate_hash[i >> 2] >> (24 - 8 * (i & 3)));
    return sha_success;
}

} // namespace

int sha224_reset(sha256_context *context) { return reset(context, kH224); }
int sha256_reset(sha256_context *context) { return reset(context, kH256); }

int sha256_input(sha256_context *c, const uint8_t *data, uint32_t length)
{
    if (!c)
        return sha_null;
    // Tested before the data pointer, so null data with zero length succeeds.
    if (length == 0)
        return sha_success;
    if (!data)
        return sha_null;
    // Recording the error makes later result calls fail too, although the digest was already
    // computed.
    if (c->computed)
        return c->corrupted = sha_state_error;
    if (c->corrupted)
        return c->corrupted;
    for (uint32_t i = 0; i < length && !c->corrupted; ++i) {
        c->message_block[c->block_index++] = data[i];
        add_length(c, 8);
        if (!c->corrupted && c->block_index == 64)
            sha_process_block(c);
    }
    return c->corrupted;
}

int sha224_input(sha256_context *context, const uint8_t *data, uint32_t length)
{
    return sha256_input(context, data, length);
}

int sha224_final_bits(sha256_context *context, uint8_t bits, uint32_t bit_count)
{
    return final_bits(context, bits, bit_count);
}
int sha256_final_bits(sha256_context *context, uint8_t bits, uint32_t bit_count)
{
    return final_bits(context, bits, bit_count);
}

int sha224_result(sha256_context *context, uint8_t digest[SHA224_HASH_SIZE]) { return result(context, digest, 7); }
int sha256_result(sha256_context *context, uint8_t digest[SHA256_HASH_SIZE]) { return result(context, digest, 8); }

void sha256_of(const uint8_t *data, uint32_t length, uint8_t digest[SHA256_HASH_SIZE])
{
    std::memset(digest, 0, SHA256_HASH_SIZE);
    sha256_context context;
    if (sha256_reset(&context) == sha_success && sha256_input(&context, data, length) == sha_success)
        sha256_result(&context, digest);
}

Sha256Digest sha256_digest(const uint8_t *bytes, size_t length)
{
    Sha256Digest d{};
    // Without this test the cast would cut the length: 2^32 + 1 bytes would hash as one.
    if (length <= UINT32_MAX)
        sha256_of(bytes, uint32_t(length), d.data());
    return d;
}

} // namespace modules

/*
 * Checks the streaming SHA-224 and SHA-256 calls and the one-call helpers against known digests
 * and status codes. A context goes through reset, any number of inputs, optional trailing bits and
 * then result; digest() follows that path for the vector table. The status test reuses one context
 * to show which errors stay until the next reset. Digests are compared as hex text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "modules/common/sha256.h"

using namespace modules;

namespace {

std::string hex(const uint8_t *d, int n)
{
    std::string s;
    // Two hex digits and the terminating zero that snprintf writes.
    char b[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

// One message with its expected digests. The message is fed repeat times, so "a" with 1000000
// makes a million one-byte input calls on one context. A bit_count of 0 means the message ends on
// a whole byte and bits is ignored.
struct Vector {
    std::string message;
    uint32_t repeat;
    uint8_t bits;
    uint32_t bit_count;
    const char *sha224;
    const char *sha256;
};

// Runs one vector through the streaming calls and returns the digest in hex. Both variants share
// the context type, so is224 must pick the matching reset, final bits and result calls throughout.
std::string digest(bool is224, const Vector &v)
{
    sha256_context c;
    EXPECT_EQ(is224 ? sha224_reset(&c) : sha256_reset(&c), sha_success);
    for (uint32_t i = 0; i < v.repeat; ++i)
        EXPECT_EQ(sha256_input(&c, reinterpret_cast<const uint8_t *>(v.message.data()), uint32_t(v.message.size())),
                  sha_success);
    if (v.bit_count) {
        EXPECT_EQ(is224 ? sha224_final_bits(&c, v.bits, v.bit_count) : sha256_final_bits(&c, v.bits, v.bit_count),
                  sha_success);
    }
    // Sized for the longer digest; SHA-224 yields 28 bytes, and just those are turned into text.
    uint8_t out[32] = {};
    EXPECT_EQ(is224 ? sha224_result(&c, out) : sha256_result(&c, out), sha_success);
    return hex(out, is224 ? 28 : 32);
}

// The one-call form over a byte count: the same digests across the padding boundaries and for
// a long input.
TEST(Sha256, DigestOfABufferAcrossPaddingBoundaries)
{
    auto digestOf = [](const std::string &text) {
        Sha256Digest d = sha256_digest(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        return hex(d.data(), int(d.size()));
    };
    EXPECT_EQ(digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first padding block.
    EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    std::vector<uint8_t> million(1000000, 'a');
    Sha256Digest d = sha256_digest(million.data(), million.size());
    EXPECT_EQ(hex(d.data(), int(d.size())), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

} // namespace

TEST(Sha256, PublishedAndPaddingVectors)
{
    // In the trailing-bit cases, 0xB0 with 5 bits appends 10110, and 0xBF with 3 bits appends 101
    // while its low ones must not count. 55 bytes and 7 bits make 447 bits: the padding's one bit
    // brings that to 448, and the 64-bit length exactly fills the 512-bit block.
    const Vector vectors[] = {
        {"", 1, 0, 0, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, 0, 0, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, 0, 0,
         "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a", 1000000, 0, 0, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55 bytes pad in one block, 56 need a second, 64 fill one exactly.
        {std::string(55, 'a'), 1, 0, 0, "fb0bd626a70c28541dfa781bb5cc4d7d7f56622a58f01a0b1ddd646f",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), 1, 0, 0, "d40854fc9caf172067136f2e29e1380b14626bf6f0dd06779f820dcd",
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), 1, 0, 0, "a88cd5cde6d6fe9136a4e58b49167461ea95d388ca2bdb7afdc3cbf4",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        // Trailing bits, held in the high end of the byte.
        {"abc", 1, 0xB0, 5, "0973d63234bdba3a4cc92bfa266e859e8024e59e72a656fd13a19558",
         "67c79aa9ca35e9f99b953bef905cd4cbaf73bde1dfabdec9592ebba71e82f756"},
        {"", 1, 0xBF, 3, "0dab2ee5972a83cec1c0876c094b15ab0668bf8172f7daa06707f6f5",
         "36c2b2165533d184079d0431fdfa588021eff5cb79a6a6ad82d7d0377c81928b"},
        {std::string(55, 'a'), 1, 0xFE, 7, "e5615685d7a55c5578014a927023317c5a72b97bd2e8b49fcfdb2aaa",
         "8f10e8f0bc35003b4578ec913431882db6e0f5b625bcb54c55bac6d644f2c466"},
        {std::string(63, 'a'), 1, 0x80, 1, "65979f0bf87e8264d2b27af58358636ff6dbe3a30df4b2ca90941784",
         "41b3d6ba8b2cedd740d077352dab1fac5d043a10620d642849c9676a21f09b89"},
    };
    for (const Vector &v : vectors) {
        // Names the failing vector by its first eight characters, repeat count and bit count,
        // since many messages differ in length alone.
        SCOPED_TRACE(v.message.substr(0, 8) + " x" + std::to_string(v.repeat) + " +" + std::to_string(v.bit_count));
        EXPECT_EQ(digest(true, v), v.sha224);
        EXPECT_EQ(digest(false, v), v.sha256);
    }
}

TEST(Sha256, StatusCodesAndStickyErrors)
{
    sha256_context c;
    uint8_t out[32];
    EXPECT_EQ(sha256_reset(nullptr), sha_null);
    EXPECT_EQ(sha256_input(nullptr, out, 1), sha_null);
    ASSERT_EQ(sha256_reset(&c), sha_success);
    EXPECT_EQ(sha256_input(&c, nullptr, 0), sha_success); // a zero count looks at nothing
    EXPECT_EQ(sha256_input(&c, nullptr, 1), sha_null);
    // With a count of zero the bits byte adds nothing, even when it is 0xFF.
    EXPECT_EQ(sha256_final_bits(&c, 0xFF, 0), sha_success);
    EXPECT_EQ(sha256_result(&c, nullptr), sha_null);

    // Result twice gives the same digest; input afterwards is a state error that sticks.
    const uint8_t abc[] = {'a', 'b', 'c'};
    ASSERT_EQ(sha256_reset(&c), sha_success);
    ASSERT_EQ(sha256_input(&c, abc, 3), sha_success);
    uint8_t first[32], second[32];
    ASSERT_EQ(sha256_result(&c, first), sha_success);
    ASSERT_EQ(sha256_result(&c, second), sha_success);
    EXPECT_EQ(hex(first, 32), hex(second, 32));
    EXPECT_EQ(sha256_input(&c, abc, 3), sha_state_error);
    // Starts as zeros so that the check below shows no digest was handed out along with the error.
    uint8_t untouched[32] = {};
    EXPECT_EQ(sha256_result(&c, untouched), sha_state_error);
    EXPECT_EQ(hex(untouched, 32), std::string(64, '0'));
    EXPECT_EQ(sha256_final_bits(&c, 0, 1), sha_state_error);

    // Eight or more final bits are a bad parameter, kept until the next reset.
    ASSERT_EQ(sha256_reset(&c), sha_success);
    // Eight bits would be a whole byte, which belongs in sha256_input; final bits take at most
    // seven.
    EXPECT_EQ(sha256_final_bits(&c, 0, 8), sha_bad_param);
    EXPECT_EQ(sha256_input(&c, abc, 3), sha_bad_param);
    EXPECT_EQ(sha256_result(&c, out), sha_bad_param);
    ASSERT_EQ(sha256_reset(&c), sha_success);
    EXPECT_EQ(sha256_input(&c, abc, 3), sha_success);

    // A bit count past 2^64 - 1 is an input too long.
    ASSERT_EQ(sha256_reset(&c), sha_success);
    // The length is counted in bits across two 32-bit halves. It is set by hand to 2^64 - 8, as
    // feeding that much data is impractical; three more bytes add 24 bits and carry it past the
    // limit.
    c.length_high = 0xFFFFFFFF;
    c.length_low = 0xFFFFFFF8;
    EXPECT_EQ(sha256_input(&c, abc, 3), sha_input_too_long);
    EXPECT_EQ(sha256_result(&c, out), sha_input_too_long);
}

TEST(Sha256, OneCallHelperZeroesOnFailureOnly)
{
    std::vector<uint8_t> data(1000, 0x5A);
    uint8_t one[32], parts[32];
    sha256_of(data.data(), uint32_t(data.size()), one);
    sha256_context c;
    sha256_reset(&c);
    // 300 bytes are four blocks and 44 bytes over, so the second call has to complete a partly
    // filled block and still match the single call.
    sha256_input(&c, data.data(), 300);
    sha256_input(&c, data.data() + 300, 700);
    sha256_result(&c, parts);
    EXPECT_EQ(hex(one, 32), hex(parts, 32));
    // Left uninitialized on purpose: the zeros expected below have to be written by the helper
    // when it fails on the null data.
    uint8_t none[32];
    sha256_of(nullptr, 5, none);
    EXPECT_EQ(hex(none, 32), std::string(64, '0'));
}

/*
 * Hashes known messages with the one-call SHA-256 helper and compares the digests as lowercase hex
 * text, so that a mismatch prints readably.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/cm64/sha256.h"

namespace {

std::string hex(const cm64::Digest &d)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    // Each byte gives two digits, high half first: 0xBA becomes "ba", in the order published
    // digests are written.
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string digestOf(const std::string &text)
{
    return hex(cm64::sha256_digest(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

TEST(Sha256, KnownVectorsAcrossPaddingBoundaries)
{
    EXPECT_EQ(digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first padding block.
    EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes span 15625 whole blocks of 64, so the padding falls in a block of its own.
    std::vector<uint8_t> million(1000000, 'a');
    EXPECT_EQ(hex(cm64::sha256_digest(million.data(), million.size())),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

} // namespace

// SHA-256 and the text forms of bytes, against known values.
#include "digest/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks SHA-256 as lowercase hex, the single-quoted policy form of the hash, and both Base64
// alphabets against fixed values.
TEST(Digest, Sha256OfKnownTexts) {
    EXPECT_EQ(digest::hex(digest::sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest::policy_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(Digest, Base64FormsDifferInAlphabetAndPadding) {
    EXPECT_EQ(digest::base64("\xfb\xff"), "+/8=");
    EXPECT_EQ(digest::base64url("\xfb\xff"), "-_8");
    // The explicit length keeps the zero bytes; a bare literal would end at the first one.
    EXPECT_EQ(digest::base64url(std::string("\0\0\0", 3)), "AAAA");
    EXPECT_EQ(digest::base64url(""), "");
    EXPECT_EQ(digest::hex(std::string("\x00\xff", 2)), "00ff");
}

}  // namespace

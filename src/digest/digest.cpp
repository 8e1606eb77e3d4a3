/*
 * Hashes and encodes byte strings through libsodium, checking that the library is initialised
 * before each hash or encoding. Both base64 forms share one helper and differ only in the variant
 * passed.
 */
#include "digest/digest.h"

#include <sodium.h>

#include <stdexcept>

namespace digest {

namespace {

const unsigned char* data_of(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

void ready() {
    // Initialised once, even under concurrent first calls; 1 means already initialised, so only
    // negatives are failures.
    static const int result = sodium_init();
    if (result < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string base64_variant(std::string_view bytes, int variant) {
    ready();
    // The length includes the NUL: one byte with padding needs 5, cut to 4 below.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data_of(bytes), bytes.size(), variant);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

}  // namespace

std::string sha256(std::string_view bytes) {
    ready();
    std::string out(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()), data_of(bytes), bytes.size());
    return out;
}

std::string base64(std::string_view bytes) {
    return base64_variant(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::string base64url(std::string_view bytes) {
    return base64_variant(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string hex(std::string_view bytes) {
    ready();
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data_of(bytes), bytes.size());
    out.resize(out.size() - 1);
    return out;
}

std::string policy_hash(std::string_view bytes) {
    // Encodes the raw 32-byte hash, not its hex text, giving 44 characters between the prefix and
    // closing quote.
    return "'sha256-" + base64(sha256(bytes)) + "'";
}

}  // namespace digest

/*
 * Decodes minisign keys and signatures and checks them with libsodium. Both inputs are base64
 * around a text file whose lines hold base64 again, so decoding happens twice: once for the file,
 * then for the single lines. verify_signature first proves the data and then the trusted comment,
 * and only a comment that passed is returned. check_signed_version verifies nothing itself, so it
 * should be given that returned comment.
 */
#include "shell/updater/minisign.h"

#include "shell/updater/error.h"
#include "shell/updater/version.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace updater {

namespace {

// The records are two algorithm letters, an 8-byte key id and then the key or signature, which
// makes 42 and 74 bytes; the offsets 2 and 10 used below follow from this.
constexpr std::size_t KEY_RECORD_SIZE = 2 + 8 + 32;
constexpr std::size_t SIGNATURE_RECORD_SIZE = 2 + 8 + 64;
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// sodium_init returns 1 when the library is already set up, so calling this before each use is
// fine; only a negative result is a failure.
void init_sodium() {
    if (sodium_init() < 0) throw Error("the signature library could not be initialised");
}

std::vector<unsigned char> decode_base64(std::string_view text, const std::string& what) {
    // The extra 3 bytes make room for an incomplete last group, since the division rounds down: 10
    // characters give a buffer of 9 for at most 7 decoded bytes.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Whitespace is skipped. Because `end` is requested, the decoder may report success after
    // stopping at a foreign character, so `end` must also be compared with the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        throw Error(what + " is not valid base64");
    }
    out.resize(length);
    return out;
}

// Splits text into lines, dropping a trailing carriage return from each.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. A final newline adds no
    // empty line: "a\nb\n" gives two.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Must come before the removal below, because npos + 1 wraps to 0 and the loop would never
        // finish.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string as_text(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

PublicKey parse_public_key(std::string_view base64_file) {
    init_sodium();
    auto file = as_text(decode_base64(base64_file, "the update public key"));
    auto lines = lines_of(file);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
        throw Error("the update public key is not a minisign public-key file");
    }
    auto record = decode_base64(lines[1], "the update public key's key line");
    if (record.size() != KEY_RECORD_SIZE || record[0] != 'E' || record[1] != 'd') {
        throw Error("the update public key is not an Ed25519 minisign key");
    }
    PublicKey key;
    std::memcpy(key.key_id.data(), record.data() + 2, 8);
    std::memcpy(key.key.data(), record.data() + 10, 32);
    return key;
}

std::string verify_signature(std::string_view data, std::string_view signature_file_base64,
                             const PublicKey& key) {
    init_sodium();
    auto file = as_text(decode_base64(signature_file_base64, "the signature"));
    auto lines = lines_of(file);
    // The order is fixed: untrusted comment, signature line, trusted comment, signature over the
    // trusted comment. The size test comes first so that the indexing stays in range.
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with(TRUSTED_PREFIX)) {
        throw Error("the signature is not a minisign signature file");
    }
    auto record = decode_base64(lines[1], "the signature line");
    if (record.size() != SIGNATURE_RECORD_SIZE || record[0] != 'E') {
        throw Error("the signature is not a minisign Ed25519 signature");
    }
    // Comparing the ids first gives a wrong key its own message instead of a plain mismatch.
    if (std::memcmp(record.data() + 2, key.key_id.data(), 8) != 0) {
        throw Error("the signature was made with another key than the update public key");
    }
    // Points into `record`, which therefore has to stay unchanged until the comment has been
    // checked as well.
    const unsigned char* signature = record.data() + 10;

    int verified;
    if (record[1] == 'D') {  // prehashed
        // The maximum size is 64 bytes, the BLAKE2b-512 length that the prehashed form signs; a
        // shorter digest would be a different hash and would not verify.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        verified = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
    } else if (record[1] == 'd') {  // legacy
        verified = crypto_sign_verify_detached(signature,
                                               reinterpret_cast<const unsigned char*>(data.data()),
                                               data.size(), key.key.data());
    } else {
        throw Error("the signature uses an unknown minisign algorithm");
    }
    if (verified != 0) throw Error("the signature does not match the downloaded bundle");

    std::string comment(lines[2].substr(TRUSTED_PREFIX.size()));
    auto global = decode_base64(lines[3], "the trusted comment's signature");
    // The verify call takes only a pointer and reads crypto_sign_BYTES from it, so a shorter
    // buffer would be read past its end.
    if (global.size() != crypto_sign_BYTES) {
        throw Error("the trusted comment's signature has the wrong length");
    }
    // The second signature covers the first signature's 64 bytes followed by the comment without
    // its prefix. This ties the comment to this signature, so one taken from another signature
    // file fails.
    std::vector<unsigned char> signed_comment(signature, signature + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global.data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0) {
        throw Error("the signature's trusted comment was altered");
    }
    return comment;
}

void check_signed_version(std::string_view trusted_comment, const pm::SemVer& offered) {
    constexpr std::string_view PREFIX = "version:";
    while (!trusted_comment.empty()) {
        auto end = trusted_comment.find('\t');
        auto field = trusted_comment.substr(0, end);
        // Fields are tried from left to right, and the first one with the prefix decides. In
        // "file:a\tversion:1.2.0" the first is passed over and "1.2.0" is compared with the
        // offered version.
        if (field.starts_with(PREFIX)) {
            auto text = field.substr(PREFIX.size());
            auto signed_version = parse_feed_version(text);
            // Text that cannot be parsed as a version counts as a mismatch.
            if (!signed_version || compare_versions(*signed_version, offered) != 0) {
                throw Error("the signature is for version " + std::string(text) +
                            ", the update offers " + offered.text());
            }
            return;
        }
        // The last field has no tab after it; going on would add 1 to npos, remove nothing and
        // loop for ever.
        if (end == std::string_view::npos) break;
        trusted_comment.remove_prefix(end + 1);
    }
}

}  // namespace updater

// Checking minisign signatures: the prehashed "ED" form (Ed25519 over the
// BLAKE2b-512 of the data) and the legacy "Ed" form (Ed25519 over the data),
// each with the signature over the trusted comment.
#pragma once

#include "core/semver.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace updater {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// Reads the configured key: base64 (standard alphabet) of a minisign
// public-key file, a comment line and the key line. Throws updater::Error.
PublicKey parse_public_key(std::string_view base64_file);

// Checks `signature_file_base64` (base64 of a .minisig file) over `data`;
// returns the trusted comment. Throws updater::Error when anything fails.
std::string verify_signature(std::string_view data, std::string_view signature_file_base64,
                             const PublicKey& key);

// The tab-separated trusted comment may name the signed version with a
// "version:" field; when it does, it must be `offered`. Throws updater::Error.
void check_signed_version(std::string_view trusted_comment, const pm::SemVer& offered);

}  // namespace updater

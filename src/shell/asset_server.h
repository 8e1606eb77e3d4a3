// Answering the web view's requests from the compiled-in asset table.
#pragma once

#include "shell/asset_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct AssetResponse {
    int status = 200;
    std::string key;  // the table entry served
    std::string content_type;
    std::string body;                   // decoded bytes
    std::optional<std::string> policy;  // "Content-Security-Policy" of a document
};

// Answers a request for `path` (as it appears in the URL, percent-encoded):
// one trailing "/" dropped, percent-decoded, then the key, key + ".html",
// key + "/index.html" and finally "/index.html" are tried, so any unknown
// path yields the page document. Files are decoded afresh on every request.
AssetResponse answer_asset_request(const AssetTable& table, std::string_view path,
                                   std::string_view configured_policy);

// The policy sent with `document`: the configured one with script-src
// (created when absent) holding 'self' and every script hash and the
// document's inline script hashes; inline style hashes go to style-src.
std::string document_policy(const AssetTable& table, std::string_view document,
                            std::string_view configured_policy);

// The content type of a file, told by its name.
std::string content_type_for(std::string_view key);

// Brotli-decodes a stored file; throws std::runtime_error on corrupt data.
std::string decode_brotli(const unsigned char* data, std::size_t size);

}  // namespace shell

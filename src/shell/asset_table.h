// The page's files, compiled into the program when it is built. Every file is
// stored Brotli-compressed and keyed by its path under the page build with a
// leading "/"; beside them the policy's hash lists.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace shell {

struct AssetEntry {
    std::string_view path;  // "/index.html", "/assets/index-….js", …
    const unsigned char* data;
    std::size_t size;
};

// One hash source of an inline script or style of a document.
struct InlineHash {
    std::string_view document;  // the document's key
    bool style;                 // false: inline script
    std::string_view source;    // "'sha256-…'"
};

struct AssetTable {
    std::span<const AssetEntry> files;  // sorted by path
    // "'sha256-…'" of every served script: added to each document's script-src.
    std::span<const std::string_view> script_hashes;
    // Every document of the table, each with its (possibly empty) inline list.
    std::span<const std::string_view> documents;
    std::span<const InlineHash> inline_hashes;

    // The entry stored under exactly `path`, or nullptr.
    const AssetEntry* find(std::string_view path) const;
};

// The table generated from the page build.
const AssetTable& compiled_assets();

}  // namespace shell

/*
 * Turns a request path from the web view into a response: the path is normalised, looked up in the
 * asset table under a few candidate keys, and the entry found is decompressed and given a content
 * type. An HTML entry also gets a policy, made by parsing the configured text into directives,
 * adding the table's hash sources and joining the directives again. Nothing computed is kept
 * between calls, and an entry that fails to decode surfaces as an exception from the request.
 */
#include "shell/asset_server.h"

#include "text/percent.h"
#include "text/utf8.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace shell {

namespace {

std::string trim(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Splits on ';' and then on spaces, the first word of a part being the directive's name:
// "default-src 'self'; img-src data:" gives two directives with one source each. Repeated names
// stay separate entries, in the order written.
std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string part = trim(policy.substr(start, end - start));
        // After the last part this becomes size + 1, which ends the loop.
        start = end + 1;
        // Blank parts, such as the one after a trailing ';', are dropped, so each directive
        // returned has a name.
        if (part.empty()) continue;
        Directive d;
        std::size_t pos = 0;
        while (pos < part.size()) {
            auto next = part.find(' ', pos);
            if (next == std::string::npos) next = part.size();
            if (next > pos) {
                std::string word = part.substr(pos, next - pos);
                if (d.name.empty()) {
                    d.name = word;
                } else {
                    d.sources.push_back(word);
                }
            }
            pos = next + 1;
        }
        directives.push_back(std::move(d));
    }
    return directives;
}

// The reference points into the vector, so a later call that appends a directive may invalidate
// it. For a repeated name the first entry is returned.
Directive& directive(std::vector<Directive>& directives, const std::string& name) {
    for (auto& d : directives) {
        if (d.name == name) return d;
    }
    directives.push_back({name, {}});
    return directives.back();
}

void add_source(Directive& d, std::string_view source) {
    if (std::find(d.sources.begin(), d.sources.end(), source) == d.sources.end()) {
        d.sources.emplace_back(source);
    }
}

}  // namespace

std::string decode_brotli(const unsigned char* data, std::size_t size) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) throw std::runtime_error("brotli decoder unavailable");
    std::string out;
    const uint8_t* next_in = data;
    size_t available_in = size;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each round adds room for four times the compressed size, at least 4096 bytes, then trims
    // what was not filled: 1000 bytes of input add 4096 per round, 2000 add 8000. The output
    // pointer is taken anew each round because resizing may move the buffer.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t used = out.size();
        out.resize(used + std::max<std::size_t>(size * 4, 4096));
        size_t available_out = out.size() - used;
        uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data() + used);
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.resize(out.size() - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Truncated input ends the loop asking for more input, so it is rejected here as well.
    if (result != BROTLI_DECODER_RESULT_SUCCESS) throw std::runtime_error("corrupt asset");
    return out;
}

std::string content_type_for(std::string_view key) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},          {".woff2", "font/woff2"},   {".woff", "font/woff"},
        {".svg", "image/svg+xml"},     {".png", "image/png"},      {".ico", "image/x-icon"},
        {".json", "application/json"}, {".txt", "text/plain"},     {".wasm", "application/wasm"},
    };
    // The match is case-sensitive. No listed extension is a suffix of another, so the order does
    // not matter.
    for (auto& [ext, type] : types) {
        if (key.ends_with(ext)) return std::string(type);
    }
    return "application/octet-stream";
}

std::string document_policy(const AssetTable& table, std::string_view document,
                            std::string_view configured_policy) {
    auto directives = parse_policy(configured_policy);
    Directive& script = directive(directives, "script-src");
    add_source(script, "'self'");
    for (auto hash : table.script_hashes) add_source(script, hash);
    for (const auto& h : table.inline_hashes) {
        if (h.document != document) continue;
        // The directive is looked up again for each hash: creating style-src may reallocate the
        // vector and leave the `script` reference dangling.
        add_source(
            h.style ? directive(directives, "style-src") : directive(directives, "script-src"),
            h.source);
    }
    std::string policy;
    for (const auto& d : directives) {
        if (!policy.empty()) policy += "; ";
        policy += d.name;
        for (const auto& s : d.sources) policy += " " + s;
    }
    return policy;
}

AssetResponse answer_asset_request(const AssetTable& table, std::string_view path,
                                   std::string_view configured_policy) {
    if (path.ends_with('/')) path.remove_suffix(1);
    // Percent escapes decoded; bytes that are not UTF-8 are replaced.
    std::string decoded = text::lossy_utf8(text::percent_decode(path));
    if (decoded.empty()) {
        decoded = "index.html";
    } else if (decoded.front() == '/') {
        decoded.erase(0, 1);
    }
    // The first key present wins: "/about/" has become "about" here, giving "/about",
    // "/about.html", "/about/index.html", then "/index.html".
    const std::string candidates[] = {"/" + decoded, "/" + decoded + ".html",
                                      "/" + decoded + "/index.html", "/index.html"};
    const AssetEntry* entry = nullptr;
    for (const auto& key : candidates) {
        entry = table.find(key);
        if (entry != nullptr) break;
    }
    AssetResponse response;
    // Reached only when the table lacks "/index.html" too; the body stays empty and no policy is
    // set.
    if (entry == nullptr) {
        response.status = 404;
        response.content_type = "text/plain";
        return response;
    }
    response.key = std::string(entry->path);
    response.content_type = content_type_for(entry->path);
    response.body = decode_brotli(entry->data, entry->size);
    // The policy follows the document actually served, so the fallback for an
    // unknown path carries it too.
    if (entry->path.ends_with(".html")) {
        response.body = text::lossy_utf8(response.body);
        response.content_type += "; charset=utf-8";
        response.policy = document_policy(table, entry->path, configured_policy);
    }
    return response;
}

}  // namespace shell

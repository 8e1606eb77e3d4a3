// Build step: turns the page build folder into a C++ source holding every file
// Brotli-compressed, the script hashes and the documents' inline hashes.
//
//   generate_asset_table DIST_DIR OUTPUT.cpp
#include "digest/digest.h"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string brotli(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

struct Inline {
    bool style;
    std::string source;
};

// Hashes of the inline scripts (without src) and inline styles of a document.
std::vector<Inline> inline_hashes(const std::string& html) {
    std::vector<Inline> found;
    static const std::regex element(R"(<(script|style)\b([^>]*)>([\s\S]*?)</\1\s*>)",
                                    std::regex::icase);
    static const std::regex src(R"(\bsrc\s*=)", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), element);
         it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        bool style = g_ascii_strcasecmp(m[1].str().c_str(), "style") == 0;
        if (!style && std::regex_search(m[2].str(), src)) continue;
        found.push_back({style, digest::policy_hash(m[3].str())});
    }
    return found;
}

std::string c_literal(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool is_script(const std::string& key) {
    return key.ends_with(".js") || key.ends_with(".mjs");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: generate_asset_table DIST_DIR OUTPUT.cpp\n";
        return 2;
    }
    try {
        fs::path dist = argv[1];
        std::vector<std::pair<std::string, fs::path>> files;
        for (const auto& entry : fs::recursive_directory_iterator(dist)) {
            if (!entry.is_regular_file()) continue;
            std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
            files.emplace_back(key, entry.path());
        }
        std::sort(files.begin(), files.end());
        if (files.empty()) throw std::runtime_error("the page build is empty: " + dist.string());

        std::ostringstream out;
        out << "// Generated from the page build; do not edit.\n"
               "#include \"shell/asset_table.h\"\n\nnamespace shell {\n\nnamespace {\n\n";
        std::vector<std::string> script_hashes;
        std::vector<std::string> documents;
        std::vector<std::pair<std::string, Inline>> inlines;
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string bytes = read_file(files[i].second);
            const std::string& key = files[i].first;
            if (is_script(key)) script_hashes.push_back(digest::policy_hash(bytes));
            if (key.ends_with(".html")) {
                documents.push_back(key);
                for (auto& h : inline_hashes(bytes)) inlines.emplace_back(key, h);
            }
            std::string packed = brotli(bytes);
            out << "// " << key << ": " << bytes.size() << " bytes served\n";
            out << "const unsigned char file_" << i << "[] = {";
            for (std::size_t b = 0; b < packed.size(); ++b) {
                if (b % 24 == 0) out << "\n";
                out << static_cast<unsigned>(static_cast<unsigned char>(packed[b])) << ",";
            }
            out << "\n};\n\n";
        }
        out << "const AssetEntry files[] = {\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            out << "    {" << c_literal(files[i].first) << ", file_" << i << ", sizeof file_" << i
                << "},\n";
        }
        out << "};\n\nconst std::string_view script_hashes[] = {\n";
        for (auto& h : script_hashes) out << "    " << c_literal(h) << ",\n";
        out << "    \"\"};\n\nconst std::string_view documents[] = {\n";
        for (auto& d : documents) out << "    " << c_literal(d) << ",\n";
        out << "    \"\"};\n\nconst InlineHash inline_hashes[] = {\n";
        for (auto& [doc, h] : inlines) {
            out << "    {" << c_literal(doc) << ", " << (h.style ? "true" : "false") << ", "
                << c_literal(h.source) << "},\n";
        }
        out << "    {\"\", false, \"\"}};\n\n}  // namespace\n\n";
        // Each list carries one empty sentinel so that no array is empty.
        out << "const AssetTable& compiled_assets() {\n"
               "    static const AssetTable table{\n"
               "        files,\n"
               "        std::span(script_hashes, "
            << script_hashes.size()
            << "),\n"
               "        std::span(documents, "
            << documents.size()
            << "),\n"
               "        std::span(inline_hashes, "
            << inlines.size()
            << "),\n"
               "    };\n"
               "    return table;\n}\n\n}  // namespace shell\n";

        fs::path output = argv[2];
        fs::create_directories(output.parent_path());
        fs::path temporary = output;
        temporary += ".partial";
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            file << out.str();
            if (!file) throw std::runtime_error("cannot write " + temporary.string());
        }
        fs::rename(temporary, output);
    } catch (const std::exception& e) {
        std::cerr << "generate_asset_table: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

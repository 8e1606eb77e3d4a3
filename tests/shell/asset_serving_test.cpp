// Serving the page from the compiled-in asset table: request rules, content
// types, the document policy and the stored bytes against the page build.
#include "shell/asset_server.h"
#include "shell/asset_table.h"
#include "shell/context.h"

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shell::answer_asset_request;
using shell::compiled_assets;

std::string sha256_source(const std::string& bytes) {
    guint8 digest[32];
    gsize length = sizeof digest;
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, length);
    std::string out = std::string("'sha256-") + b64 + "'";
    g_free(b64);
    return out;
}

std::vector<std::string> split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(by, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + by.size();
    }
}

fs::path page_build() {
    const char* source = std::getenv("PM_SOURCE_DIR");
    return fs::path(source ? source : ".") / "web" / "dist";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const shell::AssetEntry& the_script() {
    const auto& files = compiled_assets().files;
    auto it = std::find_if(files.begin(), files.end(),
                           [](const shell::AssetEntry& e) { return e.path.ends_with(".js"); });
    EXPECT_NE(it, files.end());
    return *it;
}

// ---- The compiled-in table and the page build ------------------------------

TEST(CompiledAssets, EveryStoredEntryDecodesToThePageBuildsBytes) {
    const auto& table = compiled_assets();
    std::vector<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(page_build())) {
        if (entry.is_regular_file()) {
            on_disk.push_back("/" + fs::relative(entry.path(), page_build()).generic_string());
        }
    }
    std::sort(on_disk.begin(), on_disk.end());
    std::vector<std::string> stored;
    for (const auto& e : table.files) stored.emplace_back(e.path);
    EXPECT_EQ(stored, on_disk);
    for (const auto& e : table.files) {
        SCOPED_TRACE(std::string(e.path));
        EXPECT_EQ(shell::decode_brotli(e.data, e.size),
                  read_file(page_build() / std::string(e.path.substr(1))));
    }
}

TEST(CompiledAssets, ScriptHashListHoldsTheServedScriptsHash) {
    const auto& table = compiled_assets();
    const auto& script = the_script();
    ASSERT_EQ(table.script_hashes.size(), 1u);
    EXPECT_EQ(table.script_hashes[0],
              sha256_source(shell::decode_brotli(script.data, script.size)));
    EXPECT_EQ(table.script_hashes[0].size(), 53u);
    ASSERT_EQ(table.documents.size(), 1u);
    EXPECT_EQ(table.documents[0], "/index.html");
    EXPECT_TRUE(table.inline_hashes.empty());
}

// ---- Requests against the compiled-in table --------------------------------

struct DocumentCase {
    const char* path;
};

class DocumentRequest : public testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentRequest, AnswersThePageDocumentWithThePolicy) {
    auto answer =
        answer_asset_request(compiled_assets(), GetParam().path, shell::configured_policy());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.key, "/index.html");
    EXPECT_EQ(answer.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(answer.body, read_file(page_build() / "index.html"));
    ASSERT_TRUE(answer.policy.has_value());

    // The five configured directives unchanged, plus script-src with 'self'
    // and exactly the served script's hash.
    auto directives = split(*answer.policy, "; ");
    auto configured = split(shell::configured_policy(), "; ");
    ASSERT_EQ(configured.size(), 5u);
    ASSERT_EQ(directives.size(), 6u);
    for (const auto& d : configured) {
        EXPECT_NE(std::find(directives.begin(), directives.end(), d), directives.end()) << d;
    }
    const auto& script = the_script();
    EXPECT_EQ(directives[5],
              "script-src 'self' " + sha256_source(shell::decode_brotli(script.data, script.size)));
}

INSTANTIATE_TEST_SUITE_P(Paths, DocumentRequest,
                         testing::Values(DocumentCase{"/"}, DocumentCase{""},
                                         DocumentCase{"/index.html"}, DocumentCase{"/meetings"},
                                         DocumentCase{"/meetings/"}, DocumentCase{"/app/review/42"},
                                         DocumentCase{"/index%2Ehtml"}, DocumentCase{"/%FF%FE"}));

TEST(AssetRequest, FilesOtherThanDocumentsCarryNoPolicy) {
    for (const auto& e : compiled_assets().files) {
        if (e.path.ends_with(".html")) continue;
        SCOPED_TRACE(std::string(e.path));
        auto answer = answer_asset_request(compiled_assets(), e.path, shell::configured_policy());
        EXPECT_EQ(answer.key, e.path);
        EXPECT_FALSE(answer.policy.has_value());
        EXPECT_EQ(answer.body, read_file(page_build() / std::string(e.path.substr(1))));
    }
}

TEST(AssetRequest, ContentTypesFollowTheFileKind) {
    struct Case {
        const char* key;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-x.js", "text/javascript"},
        {"/assets/index-x.css", "text/css"},
        {"/assets/inter-x.woff2", "font/woff2"},
        {"/brand/mark.svg", "image/svg+xml"},
        {"/icon.png", "image/png"},
        {"/data.bin", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::content_type_for(c.key), c.type) << c.key;
}

// ---- Request rules on a small table of their own ---------------------------

std::string brotli(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

class SmallTable : public testing::Test {
  protected:
    void SetUp() override {
        // Sorted by path, as the generator writes them.
        const std::pair<const char*, const char*> contents[] = {
            {"/about.html", "about"}, {"/app.js", "script"},     {"/docs/index.html", "docs"},
            {"/index.html", "home"},  {"/ünï code.txt", "text"},
        };
        for (auto& [path, text] : contents) {
            packed_.push_back(brotli(text));
            paths_.emplace_back(path);
        }
        for (std::size_t i = 0; i < packed_.size(); ++i) {
            entries_.push_back({paths_[i],
                                reinterpret_cast<const unsigned char*>(packed_[i].data()),
                                packed_[i].size()});
        }
        table_.files = entries_;
        table_.script_hashes = scripts_;
        table_.documents = documents_;
        table_.inline_hashes = inline_;
    }

    shell::AssetResponse get(const char* path, const char* policy = "default-src 'self'") {
        return answer_asset_request(table_, path, policy);
    }

    std::vector<std::string> packed_;
    std::vector<std::string> paths_;
    std::vector<shell::AssetEntry> entries_;
    const std::string_view scripts_[1] = {"'sha256-AAAA'"};
    const std::string_view documents_[3] = {"/about.html", "/docs/index.html", "/index.html"};
    const shell::InlineHash inline_[2] = {{"/about.html", false, "'sha256-INLINE'"},
                                          {"/about.html", true, "'sha256-STYLE'"}};
    shell::AssetTable table_;
};

TEST_F(SmallTable, FallsBackThroughHtmlAndIndexToThePageDocument) {
    struct Case {
        const char* path;
        const char* key;
        const char* body;
    } cases[] = {
        {"/about", "/about.html", "about"},
        {"/about/", "/about.html", "about"},
        {"/docs", "/docs/index.html", "docs"},
        {"/docs/", "/docs/index.html", "docs"},
        {"/app.js", "/app.js", "script"},
        {"/app.js/", "/app.js", "script"},
        {"/%C3%BCn%C3%AF%20code.txt", "/ünï code.txt", "text"},
        {"/nowhere", "/index.html", "home"},
        {"//", "/index.html", "home"},
    };
    for (const auto& c : cases) {
        auto answer = get(c.path);
        EXPECT_EQ(answer.key, c.key) << c.path;
        EXPECT_EQ(answer.body, c.body) << c.path;
    }
}

TEST_F(SmallTable, PolicyGathersScriptAndInlineHashesIntoTheirDirectives) {
    auto about = get("/about");
    ASSERT_TRUE(about.policy.has_value());
    EXPECT_EQ(*about.policy,
              "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-INLINE'; "
              "style-src 'sha256-STYLE'");
    auto home = get("/", "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'");
    EXPECT_EQ(*home.policy,
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-AAAA'");
    EXPECT_FALSE(get("/app.js").policy.has_value());
}

TEST(EmptyTable, AnswersNotFound) {
    shell::AssetTable empty;
    auto answer = answer_asset_request(empty, "/", "default-src 'self'");
    EXPECT_EQ(answer.status, 404);
    EXPECT_FALSE(answer.policy.has_value());
}

TEST(BrotliDecoding, CorruptBytesAreAnErrorNotAPage) {
    const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37, 0x42};
    EXPECT_THROW(shell::decode_brotli(junk, sizeof junk), std::runtime_error);
}

}  // namespace

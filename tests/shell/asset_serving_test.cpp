// Serving the page from the compiled-in asset table: request rules, content
// types, the document policy and the stored bytes against the page build.
#include "digest/digest.h"
#include "shell/asset_server.h"
#include "shell/asset_table.h"
#include "shell/context.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shell::answer_asset_request;
using shell::compiled_assets;

// The result has at least one part: empty text gives one empty string, and two separators in a row
// give an empty part between them. The separator must not be empty, since `start` would then stop
// advancing.
std::vector<std::string> split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(by, start);
        // In the last round `end` is npos, so `end - start` is larger than what is left and substr
        // cuts it to the tail.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + by.size();
    }
}

// Without PM_SOURCE_DIR the path is relative to the working directory, so the tests must then run
// from the source root.
fs::path page_build() {
    const char* source = std::getenv("PM_SOURCE_DIR");
    return fs::path(source ? source : ".") / "web" / "dist";
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so it shows up as a failed comparison in the caller and not as an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Picks the first path ending in .js. That stands for all scripts because the file list test
// further down allows exactly one.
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
            // Table paths start with a slash and use forward slashes, so the name on disk is
            // brought into the same form before the two lists are compared.
            on_disk.push_back("/" + fs::relative(entry.path(), page_build()).generic_string());
        }
    }
    // Directory iteration has no defined order. Sorting this side only means the comparison also
    // checks that the table itself is sorted by path, not just that it holds the same files.
    std::sort(on_disk.begin(), on_disk.end());
    std::vector<std::string> stored;
    for (const auto& e : table.files) stored.emplace_back(e.path);
    EXPECT_EQ(stored, on_disk);
    for (const auto& e : table.files) {
        SCOPED_TRACE(std::string(e.path));
        // The leading slash is cut off with substr(1) because joining a filesystem path with an
        // absolute one drops the left side: "dist" / "/icon.svg" would be "/icon.svg".
        EXPECT_EQ(shell::decode_brotli(e.data, e.size),
                  read_file(page_build() / std::string(e.path.substr(1))));
    }
}

TEST(CompiledAssets, ScriptHashListHoldsTheServedScriptsHash) {
    const auto& table = compiled_assets();
    const auto& script = the_script();
    // A fatal check, because the next line reads element 0. The same holds for `documents` below.
    ASSERT_EQ(table.script_hashes.size(), 1u);
    EXPECT_EQ(table.script_hashes[0],
              digest::policy_hash(shell::decode_brotli(script.data, script.size)));
    // A SHA-256 digest is 32 bytes, or 44 base64 characters. With the 7 characters of "sha256-"
    // and the two single quotes that makes 53, so the quotes are part of the stored hash.
    EXPECT_EQ(table.script_hashes[0].size(), 53u);
    ASSERT_EQ(table.documents.size(), 1u);
    EXPECT_EQ(table.documents[0], "/index.html");
    EXPECT_TRUE(table.inline_hashes.empty());
}

// ---- What the page build puts into the table --------------------------------

// Content-hashed names from the page build: eight base64url characters.
const std::string kHash = "[A-Za-z0-9_-]{8}";

// A missing path is reported here and gives an empty string, so the calling test goes on to fail
// in its own comparison instead of reading through a null entry.
std::string stored_file(std::string_view path) {
    const auto* entry = compiled_assets().find(path);
    EXPECT_NE(entry, nullptr) << path;
    return entry ? shell::decode_brotli(entry->data, entry->size) : std::string();
}

TEST(CompiledAssets, HoldExactlyTheDocumentScriptStyleSheetSevenInterSubsetsAndThreeImages) {
    const std::vector<std::string> patterns = {
        "/index\\.html",
        "/assets/index-" + kHash + "\\.js",
        "/assets/index-" + kHash + "\\.css",
        // The Inter Variable subsets, in the table's order.
        "/assets/inter-cyrillic-ext-wght-normal-" + kHash + "\\.woff2",
        "/assets/inter-cyrillic-wght-normal-" + kHash + "\\.woff2",
        "/assets/inter-greek-ext-wght-normal-" + kHash + "\\.woff2",
        "/assets/inter-greek-wght-normal-" + kHash + "\\.woff2",
        "/assets/inter-latin-ext-wght-normal-" + kHash + "\\.woff2",
        "/assets/inter-latin-wght-normal-" + kHash + "\\.woff2",
        "/assets/inter-vietnamese-wght-normal-" + kHash + "\\.woff2",
        "/brand/mark\\.svg",
        "/brand/pellimoor-dark\\.svg",
        "/icon\\.svg",
    };
    const auto& files = compiled_assets().files;
    // The patterns exclude each other, so the equal count together with one match per pattern
    // proves that no unlisted file is in the table.
    EXPECT_EQ(files.size(), patterns.size());
    std::vector<std::size_t> positions;
    for (const auto& pattern : patterns) {
        std::regex re(pattern);
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // regex_match must cover the whole path, which keeps the "greek" pattern from also
            // matching the "greek-ext" file.
            if (std::regex_match(std::string(files[i].path), re)) found.push_back(i);
        }
        // Stopping here on a miss keeps `positions` in step with `patterns`, so that positions[k]
        // belongs to patterns[k].
        ASSERT_EQ(found.size(), 1u) << pattern;
        // The seven fonts are patterns 3 to 9, so the loop below starts at 4 and compares each
        // with the one before. The script and style sheet are left out: their names differ first
        // in the hash, so their order can change with each page build.
        positions.push_back(found[0]);
    }
    // The fonts stand in the table in the order listed above.
    for (std::size_t i = 4; i < 10; ++i) EXPECT_LT(positions[i - 1], positions[i]) << patterns[i];
}

TEST(CompiledAssets, DocumentHeadIsInOrderWithNothingInline) {
    // Every element of the document, in order; white space may stand between.
    const std::vector<std::string> elements = {
        "<!doctype html>",
        R"(<html lang="en" data-theme="dark">)",
        "<head>",
        R"(<meta charset="UTF-8" ?/?>)",
        R"(<meta name="viewport" content="width=device-width, initial-scale=1\.0" ?/?>)",
        R"(<link rel="icon" href="/icon\.svg" type="image/svg\+xml" ?/?>)",
        "<title>PelliMoor</title>",
        R"re(<script type="module" crossorigin src="(/assets/index-)re" + kHash +
            R"re(\.js)"></script>)re",
        R"re(<link rel="stylesheet" crossorigin href="(/assets/index-)re" + kHash +
            R"re(\.css)" ?/?>)re",
        "</head>",
        "<body>",
        R"(<div id="root"></div>)",
        "</body>",
        "</html>",
    };
    std::string pattern = "\\s*";
    // Only white space is allowed between elements. Since the whole document must match, an added
    // inline script or style makes the test fail.
    for (const auto& e : elements) pattern += e + "\\s*";
    // The match results point into this string, so it has to outlive `parts`.
    const std::string document = stored_file("/index.html");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(document, parts, std::regex(pattern, std::regex::icase)))
        << document;
    // It names the table's own script and style sheet.
    for (std::size_t i : {1u, 2u}) {
        // Groups 1 and 2 are the only ones in the pattern: the script path, then the style sheet
        // path.
        EXPECT_NE(compiled_assets().find(parts[i].str()), nullptr) << parts[i];
    }
}

// One @font-face rule as the style sheet gives it; ranges as [first, last].
struct FontFace {
    // The order of the fields matters: the expected faces below are filled in by position, six
    // strings and then the ranges.
    std::string family, style, weight, display, file, format;
    std::vector<std::pair<unsigned, unsigned>> ranges;
    bool operator==(const FontFace&) const = default;
};

// Lets a failed comparison print the faces as readable text.
std::ostream& operator<<(std::ostream& out, const FontFace& f) {
    out << f.family << '|' << f.style << '|' << f.weight << '|' << f.display << '|' << f.file
        << '|' << f.format << '|';
    // std::hex stays set on the stream, so std::dec puts it back for whatever is printed next.
    for (auto [a, b] : f.ranges) out << std::hex << a << '-' << b << std::dec << ',';
    return out;
}

// "U+460-52F,U+20B4,U+1F??" as ranges; "?" stands for any hex digit.
std::vector<std::pair<unsigned, unsigned>> unicode_ranges(const std::string& text) {
    std::vector<std::pair<unsigned, unsigned>> ranges;
    for (auto item : split(text, ",")) {
        // The expected lists have a space after each comma and a minified style sheet may have
        // none. Dropping leading spaces makes both read the same.
        item = item.substr(item.find_first_not_of(' '));
        if (item.rfind("U+", 0) != 0 && item.rfind("u+", 0) != 0) {
            ranges.push_back({1, 0});  // not a range: never equal to a real one
            continue;
        }
        item = item.substr(2);
        auto dash = item.find('-');
        // "460-52F" becomes {0x460, 0x52F}.
        if (dash != std::string::npos) {
            ranges.push_back({std::stoul(item.substr(0, dash), nullptr, 16),
                              std::stoul(item.substr(dash + 1), nullptr, 16)});
        } else {
            std::string low = item, high = item;
            for (auto& c : low) c = c == '?' ? '0' : c;
            for (auto& c : high) c = c == '?' ? 'F' : c;
            ranges.push_back({std::stoul(low, nullptr, 16), std::stoul(high, nullptr, 16)});
        }
    }
    return ranges;
}

// Reads the rules with regular expressions, not a CSS parser, and keeps them in style sheet order.
// Properties not named below are ignored, and a repeated property keeps its last value.
std::vector<FontFace> font_faces(const std::string& css) {
    std::vector<FontFace> faces;
    static const std::regex rule(R"(@font-face\s*\{([^}]*)\})");
    // The value runs up to the next semicolon, without trailing white space. The `$` accepts a
    // last declaration that has no semicolon, as minified CSS leaves it.
    static const std::regex declaration(R"(\s*([a-z-]+)\s*:\s*([^;]*[^;\s])\s*(;|$))");
    static const std::regex source(
        R"re(url\(["']?([^)"']+)["']?\)\s*format\(["']([^"']+)["']\))re");
    // The default-made `end` marks the end of any such iterator, so the inner loop uses it too.
    for (std::sregex_iterator r(css.begin(), css.end(), rule), end; r != end; ++r) {
        FontFace face;
        // The inner iterator keeps positions in this string, so it must be a named copy and not a
        // temporary.
        const std::string body = (*r)[1];
        for (std::sregex_iterator d(body.begin(), body.end(), declaration); d != end; ++d) {
            const std::string name = (*d)[1], value = (*d)[2];
            if (name == "font-family") {
                face.family = value;
                // The family compares equal whether or not the style sheet puts double quotes
                // around it.
                std::erase(face.family, '"');
            } else if (name == "font-style") {
                face.style = value;
            } else if (name == "font-weight") {
                face.weight = value;
            } else if (name == "font-display") {
                face.display = value;
            } else if (name == "unicode-range") {
                face.ranges = unicode_ranges(value);
            } else if (name == "src") {
                std::smatch m;
                if (std::regex_search(value, m, source)) {
                    face.file = m[1];
                    face.format = m[2];
                } else {
                    // A source in another form is kept whole with an empty format, so the
                    // comparison fails and prints the text that was found.
                    face.file = value;
                }
            }
        }
        faces.push_back(face);
    }
    return faces;
}

std::string served_name(const std::string& pattern) {
    for (const auto& e : compiled_assets().files) {
        if (std::regex_match(std::string(e.path), std::regex(pattern))) return std::string(e.path);
    }
    // No path looks like this text, so a missing file fails the comparison and names the pattern
    // that found nothing.
    return "(none for " + pattern + ")";
}

TEST(CompiledAssets, StyleSheetDeclaresTheSevenInterSubsetsWithTheirRanges) {
    // Listed in the order of the rules in the style sheet, which the comparison checks. It differs
    // from the order in the table, where vietnamese comes last.
    const std::pair<const char*, const char*> subsets[] = {
        {"cyrillic-ext",
         "U+460-52F, U+1C80-1C8A, U+20B4, U+2DE0-2DFF, U+A640-A69F, U+FE2E-FE2F"},
        {"cyrillic", "U+301, U+400-45F, U+490-491, U+4B0-4B1, U+2116"},
        {"greek-ext", "U+1F00-1FFF"},
        {"greek", "U+370-377, U+37A-37F, U+384-38A, U+38C, U+38E-3A1, U+3A3-3FF"},
        {"vietnamese",
         "U+102-103, U+110-111, U+128-129, U+168-169, U+1A0-1A1, U+1AF-1B0, U+300-301, "
         "U+303-304, U+308-309, U+323, U+329, U+1EA0-1EF9, U+20AB"},
        {"latin-ext",
         "U+100-2BA, U+2BD-2C5, U+2C7-2CC, U+2CE-2D7, U+2DD-2FF, U+304, U+308, U+329, "
         "U+1D00-1DBF, U+1E00-1E9F, U+1EF2-1EFF, U+2020, U+20A0-20AB, U+20AD-20C0, U+2113, "
         "U+2C60-2C7F, U+A720-A7FF"},
        {"latin",
         "U+0-FF, U+131, U+152-153, U+2BB-2BC, U+2C6, U+2DA, U+2DC, U+304, U+308, U+329, "
         "U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD"},
    };
    std::vector<FontFace> expected;
    for (auto [subset, ranges] : subsets) {
        // The file is looked up in the table, so the style sheet must name each font by the exact
        // path it is served under.
        expected.push_back({"Inter Variable", "normal", "100 900", "swap",
                            served_name("/assets/inter-" + std::string(subset) +
                                        "-wght-normal-" + kHash + "\\.woff2"),
                            "woff2-variations", unicode_ranges(ranges)});
    }
    const std::string css = stored_file(served_name("/assets/index-" + kHash + "\\.css"));
    EXPECT_EQ(font_faces(css), expected);
}

// ---- Requests against the compiled-in table --------------------------------

struct DocumentCase {
    const char* path;
};

class DocumentRequest : public testing::TestWithParam<DocumentCase> {};

// Every path in the list below must end at the page document with status 200, including app routes
// that match no file.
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
    // Both counts are fatal checks, as directives[5] is read below. Five configured plus one added
    // makes six.
    ASSERT_EQ(configured.size(), 5u);
    ASSERT_EQ(directives.size(), 6u);
    for (const auto& d : configured) {
        // The configured directives may stand in any order, but script-src must come last.
        EXPECT_NE(std::find(directives.begin(), directives.end(), d), directives.end()) << d;
    }
    const auto& script = the_script();
    EXPECT_EQ(directives[5],
              "script-src 'self' " + digest::policy_hash(shell::decode_brotli(script.data, script.size)));
}

// "/index%2Ehtml" only names the document after percent-decoding, and "/%FF%FE" decodes to bytes
// that are not valid UTF-8 yet still gets the page.
INSTANTIATE_TEST_SUITE_P(Paths, DocumentRequest,
                         testing::Values(DocumentCase{"/"}, DocumentCase{""},
                                         DocumentCase{"/index.html"}, DocumentCase{"/meetings"},
                                         DocumentCase{"/meetings/"}, DocumentCase{"/app/review/42"},
                                         DocumentCase{"/index%2Ehtml"}, DocumentCase{"/%FF%FE"}));

TEST(AssetRequest, FilesOtherThanDocumentsCarryNoPolicy) {
    for (const auto& e : compiled_assets().files) {
        // Documents are told apart by their suffix here; they are the entries that carry a policy.
        if (e.path.ends_with(".html")) continue;
        SCOPED_TRACE(std::string(e.path));
        auto answer = answer_asset_request(compiled_assets(), e.path, shell::configured_policy());
        EXPECT_EQ(answer.key, e.path);
        EXPECT_FALSE(answer.policy.has_value());
        EXPECT_EQ(answer.body, read_file(page_build() / std::string(e.path.substr(1))));
    }
}

// The type depends on the name alone, so the keys need not be in the table. An unknown suffix
// gives the general binary type. The charset seen on the document answer is not part of this
// result.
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
    // Holds the room available going in and the compressed length coming out, which is why the
    // buffer is cut to it afterwards.
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A table small enough to trace by hand. The members own the bytes that the entries point to, so
// they must live as long as the table is used.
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
        // Entries are made in a second loop, once `packed_` has stopped growing. Growth moves the
        // strings, and a short string keeps its bytes inside itself, so pointers taken earlier
        // would dangle.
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
    // The paths answered with a policy; "/app.js" is not among them and gets none.
    const std::string_view documents_[3] = {"/about.html", "/docs/index.html", "/index.html"};
    // The flag tells styles from scripts: false puts the hash into script-src, true into
    // style-src. Both belong to "/about.html" alone.
    const shell::InlineHash inline_[2] = {{"/about.html", false, "'sha256-INLINE'"},
                                          {"/about.html", true, "'sha256-STYLE'"}};
    shell::AssetTable table_;
};

// A trailing slash makes no difference. "/about" is found by adding ".html", "/docs" by adding
// "/index.html", and what matches nothing gets the page document.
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
        // For the encoded path, %C3%BC and %C3%AF are the UTF-8 bytes of ü and ï, and %20 is the
        // space.
        auto answer = get(c.path);
        EXPECT_EQ(answer.key, c.key) << c.path;
        EXPECT_EQ(answer.body, c.body) << c.path;
    }
}

TEST_F(SmallTable, PolicyGathersScriptAndInlineHashesIntoTheirDirectives) {
    auto about = get("/about");
    ASSERT_TRUE(about.policy.has_value());
    // The given policy has no script-src, so one is added with 'self', then the table's script
    // hash, then the inline one. The added style-src holds just the inline hash, without 'self'.
    EXPECT_EQ(*about.policy,
              "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-INLINE'; "
              "style-src 'sha256-STYLE'");
    // An existing script-src is extended at its end rather than repeated, and the inline hashes of
    // "/about.html" do not appear for the home page.
    auto home = get("/", "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'");
    EXPECT_EQ(*home.policy,
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-AAAA'");
    EXPECT_FALSE(get("/app.js").policy.has_value());
}

// With no entries even the fallback to the page document finds nothing, and this is what leads to
// a 404.
TEST(EmptyTable, AnswersNotFound) {
    shell::AssetTable empty;
    auto answer = answer_asset_request(empty, "/", "default-src 'self'");
    EXPECT_EQ(answer.status, 404);
    EXPECT_FALSE(answer.policy.has_value());
}

// Bytes that do not decode must raise an exception, so that they cannot be served as an empty or
// partial body.
TEST(BrotliDecoding, CorruptBytesAreAnErrorNotAPage) {
    const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37, 0x42};
    EXPECT_THROW(shell::decode_brotli(junk, sizeof junk), std::runtime_error);
}

}  // namespace

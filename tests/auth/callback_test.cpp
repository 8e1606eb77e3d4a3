// The pure pieces of the browser sign-in: the callback request line, the
// page written back to the browser, the connect address and its secrets.
#include "core/auth/sign_in.h"
#include "text/percent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using auth::CallbackOutcome;
using auth::Code;
using auth::NotCallback;
using auth::Refusal;

// 32 characters, the length of the state a real sign-in sends. It mixes letter case and has `-`
// and `_`, so the table can probe exact comparison, and its first character is `q`, which the
// `escaped_state` case writes as `%71`.
constexpr const char* STATE = "q3Rk-_Zx09AbCdEfGhIjKlMnOpQrStUv";

// One request line and the outcome `parse_callback` must give for it. `name` also becomes the
// suffix of the generated test name, so it has to be unique in the table and made of letters,
// digits and underscores.
struct LineCase {
    const char* name;
    std::string line;
    CallbackOutcome expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name instead of dumping
// the struct's bytes when a case fails.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\n";
}
// `rest` is appended as it stands, so it must be empty or bring its own leading `&`.
std::string with_state(const std::string& rest) {
    return std::string("/callback?state=") + STATE + rest;
}

class CallbackLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CallbackLine, IsReadAsExpected) {
    EXPECT_EQ(auth::parse_callback(GetParam().line, STATE), GetParam().expected);
}

// The table fixes precedence as well as syntax. A wrong or missing state gives `NotCallback` even
// beside an `error`; once the state matches, `error` wins over `code`, even when empty. The first
// of a repeated name counts. Values are decoded before comparison: `%71` is `q` and `STATE + 1`
// skips that character, so `escaped_state` matches. `%FF` decodes to a byte that is not UTF-8 and
// comes out as the three bytes of U+FFFD before the `a`; that literal is split so the `a` is not
// read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, CallbackLine,
    ::testing::Values(
        LineCase{"approval", get(with_state("&code=abc")), Code{"abc"}},
        LineCase{"code_first", get("/callback?code=abc&state=" + std::string(STATE)), Code{"abc"}},
        LineCase{"head", "HEAD " + with_state("&code=abc") + " HTTP/1.1\r\n", NotCallback{}},
        LineCase{"lower_case_get", "get " + with_state("&code=abc") + " HTTP/1.1\r\n",
                 NotCallback{}},
        LineCase{"trailing_slash", get("/callback/?state=" + std::string(STATE) + "&code=abc"),
                 NotCallback{}},
        LineCase{"longer_path", get("/callbacks?state=" + std::string(STATE) + "&code=abc"),
                 NotCallback{}},
        LineCase{"wrong_state", get("/callback?state=other&code=abc"), NotCallback{}},
        LineCase{"state_differs_in_case",
                 get("/callback?state=Q3Rk-_Zx09AbCdEfGhIjKlMnOpQrStUv&code=abc"), NotCallback{}},
        LineCase{"missing_state", get("/callback?code=abc"), NotCallback{}},
        LineCase{"first_state_counts", get(with_state("&state=other&code=abc")), Code{"abc"}},
        LineCase{"later_right_state_ignored",
                 get("/callback?state=other&state=" + std::string(STATE) + "&code=abc"),
                 NotCallback{}},
        LineCase{"plus_is_space", get(with_state("&code=a+b")), Code{"a b"}},
        LineCase{"escaped_plus", get(with_state("&code=a%2Bb")), Code{"a+b"}},
        LineCase{"first_code_counts", get(with_state("&code=one&code=two")), Code{"one"}},
        LineCase{"empty_code", get(with_state("&code=")), NotCallback{}},
        LineCase{"no_code", get(with_state("")), NotCallback{}},
        LineCase{"code_and_error", get(with_state("&code=abc&error=access_denied")), Refusal{}},
        LineCase{"empty_error", get(with_state("&error=")), Refusal{}},
        LineCase{"error_without_state", get("/callback?error=access_denied"), NotCallback{}},
        LineCase{"escaped_state", get("/callback?state=%71" + std::string(STATE + 1) + "&code=x"),
                 Code{"x"}},
        LineCase{"fragment_dropped", get(with_state("&code=abc#more")), Code{"abc"}},
        LineCase{"dot_segments", get("/x/../callback?state=" + std::string(STATE) + "&code=abc"),
                 Code{"abc"}},
        LineCase{"tabs_separate", "GET\t" + with_state("&code=abc") + "\tHTTP/1.1\n", Code{"abc"}},
        LineCase{"unicode_space_separates", "GET\u00a0" + with_state("&code=abc"), Code{"abc"}},
        LineCase{"no_version", "GET " + with_state("&code=abc"), Code{"abc"}},
        LineCase{"method_only", "GET\r\n", NotCallback{}},
        LineCase{"empty_line", "", NotCallback{}},
        LineCase{"bad_port", "GET :99999/callback?state=" + std::string(STATE) + "&code=abc",
                 NotCallback{}},
        LineCase{"bytes_not_utf8", get(with_state("&code=%FFa")),
                 Code{"\xEF\xBF\xBD"
                      "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The head is compared whole, with Content-Length computed from the body actually received, so a
// wrong length or an extra header fails. `split + 4` steps over the blank line's `\r\n\r\n`.
TEST(CallbackPage, HasTheFixedHeadAndAnExactLength) {
    std::string response = auth::callback_page("404 Not Found", "Not found.");
    auto split = response.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    std::string head = response.substr(0, split);
    std::string body = response.substr(split + 4);
    EXPECT_EQ(head,
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Content-Length: " +
                  std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close");
    // The fixed page start is 170 bytes and `<p>Not found.</p>` is 17, so 187 in all. This has to
    // be an ASSERT: on a body shorter than 170 bytes the `substr(170)` below would throw.
    ASSERT_EQ(body.size(), 170u + std::string("<p>Not found.</p>").size());
    EXPECT_EQ(body.substr(0, 170),
              "<!doctype html><meta charset=utf-8><title>PelliMoor</title><body style=\"font:16px "
              "system-ui;background:#1b1e24;color:#f5f7fa;display:grid;place-items:center;"
              "height:90vh\">");
    EXPECT_EQ(body.substr(170), "<p>Not found.</p>");
}

TEST(ConnectAddress, CarriesTheFourPairsInOrderFormEncoded) {
    EXPECT_EQ(auth::connect_address("https://web.example", "http://127.0.0.1:50123/callback",
                                    "st-_9", "ch"),
              "https://web.example/desktop/connect?redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%"
              "2Fcallback&state=st-_9&code_challenge=ch&code_challenge_method=S256");
    // Form encoding differs from plain percent-encoding: a space becomes `+`, `*` stays and `~` is
    // escaped. `é` is two bytes in UTF-8, hence the two escapes `%C3%A9`.
    EXPECT_EQ(text::form_encode("a b*~/é"), "a+b*%7E%2F%C3%A9");
}

// A published input and output pin the hash and its unpadded base64url form together. The sign-in
// tests rely on `challenge_of` to link a sent verifier to its challenge, so an error here would
// undermine them too.
TEST(ProofKey, ChallengeIsTheS256OfTheVerifier) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(auth::challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(RandomText, IsUrlSafeBase64OfTheAskedLength) {
    std::set<std::string> seen;
    // Unpadded base64 needs the byte count times 8, divided by 6 and rounded up: 32 bytes are 256
    // bits, so 43 characters; 1 byte gives 2. 300 bytes checks a longer request than the sign-in's
    // own.
    for (auto [bytes, characters] : {std::pair{32u, 43u}, {24u, 32u}, {300u, 400u}, {1u, 2u}}) {
        std::string text = auth::random_text(bytes);
        EXPECT_EQ(text.size(), characters);
        EXPECT_EQ(text.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << text;
        seen.insert(text);
    }
    // With 256 random bits a chance repeat is negligible, so equal texts would mean the generator
    // is not random.
    EXPECT_NE(auth::random_text(32), auth::random_text(32));
}

}  // namespace

/*
 * Carries one sign-in from fresh random values to a stored device token. `sign_in` starts the
 * listener before it opens the browser, because the redirect address needs the real port, then
 * passes request lines to `parse_callback` until one with the expected state brings a code or a
 * refusal. The URL helpers bring a raw request target into the form that `parse_callback`
 * compares. Attempts share the `ATTEMPT` counter, which lets a later start or a cancellation end
 * an earlier run.
 */
#include "core/auth/sign_in.h"

#include "core/auth/keychain.h"
#include "core/desktop.h"
#include "core/failure.h"
#include "core/json.h"
#include "core/workspace/msg.h"
#include "core/workspace/web_service.h"
#include "digest/digest.h"
#include "text/percent.h"
#include "text/utf8.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

namespace auth {

std::atomic<std::uint64_t> ATTEMPT{0};

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail_with_errno(int error) {
    throw pm::Failure(workspace::msg(std::system_error(error, std::system_category())));
}

// ---- White space ------------------------------------------------------

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Pieces of valid UTF-8 `text` between runs of white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
    // The pieces are views into `text`, so the caller has to keep that text alive while using
    // them.
    std::vector<std::string_view> pieces;
    // npos means that no piece is open. That is why a run of spaces yields no empty piece: "GET
    // /a" gives "GET" and "/a".
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t n = text::utf8_sequence(text, i, cp);
        if (n == 0) n = 1;  // cannot happen on lossy-decoded text
        if (is_unicode_space(cp)) {
            if (start != std::string_view::npos) pieces.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += n;
    }
    if (start != std::string_view::npos) pieces.push_back(text.substr(start));
    return pieces;
}

// ---- URL pieces -----------------------------------------------------------

// The name=value pairs of an application/x-www-form-urlencoded text.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string piece(query.substr(start, end - start));
        if (!piece.empty()) {
            // Plus signs are turned into spaces before percent-decoding, so that an encoded plus
            // survives: "a+b%2Bc" becomes "a b+c".
            for (char& c : piece) {
                if (c == '+') c = ' ';
            }
            // The split is at the first "=" and before decoding: "a=b=c" gives "a" and "b=c", an
            // encoded "%3D" does not split, and a piece without "=" becomes a name with an empty
            // value.
            std::size_t eq = piece.find('=');
            std::string name = piece.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : piece.substr(eq + 1);
            pairs.emplace_back(text::lossy_utf8(text::percent_decode(name)),
                               text::lossy_utf8(text::percent_decode(value)));
        }
        start = end + 1;
    }
    return pairs;
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
bool is_double_dot(std::string_view s) {
    if (s == "..") return true;
    // The encoded spellings are 4 bytes (".%2e", "%2e.") or 6 bytes ("%2e%2e") long, so other
    // lengths are ruled out before the copy is made.
    if (s.size() != 4 && s.size() != 6) return false;
    std::string lower(s);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A path with "\" read as "/" and its dot segments resolved, as a URL
// parser does.
std::string normalized_path(std::string_view raw) {
    std::string path(raw);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    std::vector<std::string> segments;
    std::size_t start = path.empty() || path[0] != '/' ? 0 : 1;
    bool trailing_slash = false;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view segment(path.data() + start, end - start);
        bool last = end == path.size();
        // "/a/../callback" becomes "/callback", and at the root ".." removes nothing. A dot
        // segment at the very end leaves a slash, so "/a/b/.." becomes "/a/". Other percent
        // escapes stay as they are, so "/%63allback" does not turn into "/callback".
        if (is_double_dot(segment)) {
            if (!segments.empty()) segments.pop_back();
            trailing_slash = last;
        } else if (is_single_dot(segment)) {
            trailing_slash = last;
        } else {
            segments.emplace_back(segment);
            trailing_slash = false;
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    if (trailing_slash || out.empty()) out += "/";
    return out;
}

// Splits "http://127.0.0.1" + target into its path and query. Nothing when
// that text is not a valid URL.
std::optional<std::pair<std::string, std::string>> split_target(std::string_view target) {
    // Whatever precedes the first "/", "\", "?" or "#" continues the host.
    std::size_t authority_end = target.find_first_of("/\\?#");
    if (authority_end == std::string_view::npos) authority_end = target.size();
    std::string authority = "127.0.0.1" + std::string(target.substr(0, authority_end));
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority;
    if (auto colon = authority.rfind(':'); colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        if (port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        if (!port.empty() && (port.size() > 5 || std::stoul(port) > 65535)) return std::nullopt;
        host = authority.substr(0, colon);
    }
    if (host.empty() || host.find_first_of(" #%/:<>?@[\\]^|") != std::string::npos) {
        return std::nullopt;
    }

    std::string_view rest = target.substr(authority_end);
    // The fragment goes before the query is looked for, so in "/callback#a?b" the question mark
    // starts no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    return std::make_pair(normalized_path(rest), std::string(query));
}

constexpr std::string_view PAGE_HEAD =
    "<!doctype html>"
    "<meta charset=utf-8>"
    "<title>PelliMoor</title>"
    "<body style=\""
    "font:16px system-ui;background:#1b1e24;color:#f5f7fa;display:grid;place-items:center;"
    "height:90vh"
    "\">";
static_assert(PAGE_HEAD.size() == 170);

}  // namespace

std::string random_text(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t done = 0; done < count;) {
        // getentropy() refuses requests above 256 bytes, so a count of 600 is drawn as 256, 256
        // and 88.
        std::size_t chunk = std::min<std::size_t>(256, count - done);
        if (::getentropy(bytes.data() + done, chunk) != 0) fail_with_errno(errno);
        done += chunk;
    }
    return digest::base64url(bytes);
}

// The hash covers the key's text as given, not the random bytes it encodes, because that same text
// is later sent as `code_verifier` and has to give the same hash.
std::string challenge_of(std::string_view proof_key) {
    return digest::base64url(digest::sha256(proof_key));
}

std::string connect_address(std::string_view base_url, std::string_view redirect_uri,
                            std::string_view state, std::string_view challenge) {
    return std::string(base_url) +
           "/desktop/connect?redirect_uri=" + text::form_encode(redirect_uri) +
           "&state=" + text::form_encode(state) +
           "&code_challenge=" + text::form_encode(challenge) + "&code_challenge_method=S256";
}

CallbackOutcome parse_callback(std::string_view line, std::string_view expected_state) {
    // Kept in a named variable because `pieces` and the target passed on are views into it.
    const std::string request_line = text::lossy_utf8(line);
    auto pieces = split_white_space(request_line);
    // Two pieces are enough: a line without the HTTP version is still read.
    if (pieces.size() < 2 || pieces[0] != "GET") return NotCallback{};
    auto url = split_target(pieces[1]);
    if (!url || url->first != "/callback") return NotCallback{};

    std::optional<std::string> state, error, code;
    for (auto& [name, value] : form_decode(url->second)) {
        if (name == "state" && !state) state = value;
        if (name == "error" && !error) error = value;
        if (name == "code" && !code) code = value;
    }
    // The expected state is random base64url text, so the decoded value
    // compares byte for byte.
    if (!state || *state != expected_state) return NotCallback{};
    // Reached only with the right state, so a stray request that carries just "error" cannot end
    // the sign-in. When both are present, "error" wins over "code".
    if (error) return Refusal{};
    if (code && !code->empty()) return Code{*code};
    return NotCallback{};
}

std::string callback_page(std::string_view status, std::string_view message) {
    // Built first because Content-Length has to give its size in bytes.
    std::string body = std::string(PAGE_HEAD) + "<p>" + std::string(message) + "</p>";
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

void answer(int connection, std::string_view status, std::string_view message) {
    std::string bytes = callback_page(status, message);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // by default end the process. send() may take only part of the bytes, so the loop goes on
        // from `sent`.
        ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void sign_in(const std::function<Clock::time_point()>& now) {
    // fetch_add returns the old value, so with the counter at 4 this is attempt 5, and a run that
    // remembered 4 is now outdated.
    const std::uint64_t attempt = ATTEMPT.fetch_add(1) + 1;

    // The 32 bytes become 43 characters of base64url and the 24 bytes of the state become 32. The
    // state travels through the browser and back; of the proof key the browser sees only the
    // challenge.
    std::string proof_key = random_text(32);
    std::string state = random_text(24);

    CallbackListener listener;
    std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener.port()) + "/callback";

    std::string base = workspace::web_base_url();
    // Checked before the browser opens; rfind() from position 0 matches only at the start of the
    // text.
    if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0) {
        throw pm::Failure("relative URL without a base: " + base);
    }
    pm::desktop().open_url(connect_address(base, redirect_uri, state, challenge_of(proof_key)));
    const auto deadline = now() + WAIT_LIMIT;

    std::string code;
    for (;;) {
        if (ATTEMPT.load() != attempt) throw pm::Failure("Sign-in was restarted.");
        if (now() > deadline) throw pm::Failure("Sign-in timed out. Try again.");

        // Connections are read side by side: one that says nothing holds
        // up no other, and the counter and the deadline are looked at
        // every TURN.
        auto request = listener.next(TURN);
        if (!request) continue;
        CallbackOutcome outcome =
            request->line ? parse_callback(*request->line, state) : NotCallback{};
        // Strays such as a favicon request get a 404 and the wait goes on. `finish` is enough here
        // because the loop calls `next` again, which sees the closing through.
        if (std::holds_alternative<NotCallback>(outcome)) {
            answer(request->connection.get(), "404 Not Found", "Not found.");
            listener.finish(std::move(*request));
            continue;
        }
        if (std::holds_alternative<Refusal>(outcome)) {
            answer(request->connection.get(), "200 OK", "Not connected. You can close this tab.");
            // No call to `next` follows, so the connection is closed here, waiting up to
            // CLOSE_TIME; leaving at once could lose the page.
            finish_now(request->connection);
            throw pm::Failure("Sign-in was cancelled.");
        }
        // The page speaks only of a received request because the exchange comes later and can
        // still fail.
        answer(request->connection.get(), "200 OK",
               "Request received. Return to PelliMoor to check the connection.");
        finish_now(request->connection);
        code = std::get<Code>(outcome).value;
        break;
    }
    // Frees the port and drops the other connections, so none is left waiting while the exchange
    // runs.
    listener.close();

    // The service can hash `code_verifier` and compare it with the challenge from the connect
    // address, which ties the code to this attempt.
    pm::Json request = {
        {"code", code}, {"code_verifier", proof_key}, {"redirect_uri", redirect_uri}};
    std::string token = workspace::exchange_token(request);

    // The counter may have moved on during the exchange; without this second look a cancelled or
    // outdated attempt would still store its token.
    if (ATTEMPT.load() != attempt) throw pm::Failure("Sign-in was restarted.");
    keychain().set(token);
}

}  // namespace auth

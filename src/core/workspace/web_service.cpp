#include "core/workspace/web_service.h"

#include "core/http_client.h"

#include "core/auth/keychain.h"
#include "core/config.h"
#include "core/workspace/msg.h"
#include "core/workspace/root_certificates.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

namespace workspace {

namespace {

// What a test installed in place of the compiled-in service and roots.
struct Service {
    std::string base_url;
    std::string ca_pem;
};

std::mutex service_mutex;
Service test_service;

Service current_service() {
    std::lock_guard lock(service_mutex);
    Service s = test_service;
    if (s.base_url.empty()) s.base_url = std::string(pm::config::WEB_BASE_URL);
    return s;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Scheme, host and port of an absolute URL: what decides whether the bearer
// text may travel with a request.
struct Origin {
    std::string scheme;
    std::string host;  // lower case, brackets kept for IPv6
    std::string port;  // the scheme's default when the URL names none

    bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto part = [&](CURLUPart which, unsigned int flags) -> std::string {
        char* raw = nullptr;
        if (curl_url_get(parsed.get(), which, &raw, flags) != CURLUE_OK) return {};
        std::unique_ptr<char, CurlTextDeleter> text(raw);
        return text.get();
    };
    Origin origin{part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0),
                  part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    for (char& c : origin.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : origin.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
}

// HTTPS anywhere, plain HTTP only on this computer: the address every
// request (and every redirect) goes to must pass this.
void check_address(const std::string& url, const std::optional<Origin>& origin) {
    if (origin && origin->scheme == "https") return;
    if (origin && origin->scheme == "http" && is_loopback_host(origin->host)) return;
    throw RequestFailed(
        {std::nullopt, "plain HTTP is allowed only on a loopback address (" + url + ")"});
}

struct Request {
    const char* method = "GET";
    std::string path;  // after the base URL, query included
    std::optional<std::string> bearer;
    std::optional<std::string> json_body;
    bool read_answer = true;
    std::size_t limit = DOCUMENT_LIMIT;
    std::chrono::seconds whole_limit{0};  // 0: none (a stall still ends it)
};

// The answer of a request whose final status was 2xx.
struct Answer {
    std::string body;
};

bool is_success(long status) {
    return status >= 200 && status < 300;
}

// Redirects followed before a request gives up, as browsers do.
constexpr int REDIRECT_LIMIT = 20;

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One exchange of a request, redirects not followed.
struct Exchange {
    std::string url;
    std::string method;
    const std::string* body = nullptr;  // JSON to send
    bool authorised = false;            // send the bearer text
};

struct Transfer {
    CURL* handle = nullptr;
    const Request* request = nullptr;
    std::string body;
    std::string reason;  // reason phrase of the last status line
    bool over_limit = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // "HTTP/1.1 404 Not Found\r\n": keep what follows the code.
        auto first = line.find(' ');
        auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        std::string_view reason;
        if (second != std::string_view::npos) reason = line.substr(second + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
            reason.remove_suffix(1);
        }
        transfer->reason = std::string(reason);
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    // Only a successful answer is kept: redirects, error answers and unread
    // answers are dropped.
    if (!is_success(status) || !transfer->request->read_answer) return n;
    if (transfer->body.size() + n > transfer->request->limit) {
        transfer->over_limit = true;
        return 0;  // stops the transfer
    }
    transfer->body.append(data, n);
    return n;
}

// What one exchange ended with.
struct Outcome {
    CURLcode code = CURLE_OK;
    std::string error;  // the client's error buffer
    long status = 0;
    std::string reason;
    std::string location;  // where a redirect points, resolved
    std::string body;
    bool over_limit = false;
};

Outcome exchange(const Request& request, const Exchange& hop, std::string_view roots) {
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) throw RequestFailed({std::nullopt, "the HTTP client could not be created"});
    CURL* h = handle.get();

    Transfer transfer;
    transfer.handle = h;
    transfer.request = &request;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_slist* raw_headers = nullptr;
    // A large body would otherwise wait for "100 Continue" first.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    if (hop.authorised && request.bearer) {
        raw_headers = curl_slist_append(raw_headers, ("Authorization: " + *request.bearer).c_str());
    }
    if (hop.body) {
        raw_headers =
            curl_slist_append(raw_headers, "Content-Type: application/json; charset=utf-8");
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);

    const bool https = hop.url.rfind("https://", 0) == 0;
    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // followed by `perform`
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(CONNECT_TIMEOUT.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(STALL_LIMIT.count()));
    if (request.whole_limit.count() > 0) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(request.whole_limit.count()));
    }

    // Trust only the compiled-in roots (or a test's); the blob alone would
    // still let the system's folder of roots in.
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);

    if (hop.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        if (hop.body) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop.body->data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(hop.body->size()));
        }
        if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }

    Outcome outcome;
    outcome.code = curl_easy_perform(h);
    outcome.error = error_buffer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
    char* location = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        outcome.location = location;
    }
    outcome.reason = std::move(transfer.reason);
    outcome.body = std::move(transfer.body);
    outcome.over_limit = transfer.over_limit;
    return outcome;
}

// Performs one request on a new client, following redirects as an ordinary
// client does. Succeeds only on a final 2xx answer. Throws RequestFailed
// when the request could not be completed or its final answer is anything
// else; pm::Failure with the client's text when the answer is longer than
// its limit.
//
// The bearer text goes only to the web service's own origin (scheme, host
// and port): a redirect elsewhere is followed without it. 301, 302, 307 and
// 308 repeat the request with its method and body. A 303 turns a GET into a
// GET of the new address; any other request answered 303 ends there as a
// failure, since reading some other document in its place would count a
// request that sent data (an upload) as done without a 2xx for that data.
// For the same reason a request with a body follows a redirect only within
// its own origin: elsewhere it would hand the body (a transcript, a sign-in
// code and proof key) to whoever answers there, and their 2xx would count
// as done. It ends as a failure with the redirect's status instead.
Answer perform(const Request& request) {
    pm::init_http_client();
    Service service = current_service();
    std::string_view roots = service.ca_pem.empty() ? compiled_roots() : service.ca_pem;

    Exchange hop;
    hop.url = service.base_url + request.path;
    hop.method = request.method;
    hop.body = request.json_body ? &*request.json_body : nullptr;
    const std::optional<Origin> home = origin_of(hop.url);
    check_address(hop.url, home);

    Outcome outcome;
    for (int redirects = 0;; ++redirects) {
        const std::optional<Origin> origin = origin_of(hop.url);
        hop.authorised = home && origin == home;
        outcome = exchange(request, hop, roots);
        if (outcome.code != CURLE_OK || !is_redirect(outcome.status) || outcome.location.empty()) {
            break;
        }
        if (outcome.status == 303 && hop.method != "GET") break;
        const std::optional<Origin> next = origin_of(outcome.location);
        if (hop.body && (!next || next != origin)) break;
        if (redirects == REDIRECT_LIMIT) {
            throw RequestFailed({outcome.status, "more than " + std::to_string(REDIRECT_LIMIT) +
                                                     " redirects"});
        }
        if (origin && origin->scheme == "https" && next && next->scheme != "https") {
            throw RequestFailed(
                {outcome.status, "redirected from HTTPS to " + outcome.location});
        }
        check_address(outcome.location, next);
        hop.url = outcome.location;
    }

    const long status = outcome.status;
    if (status != 0 && !is_success(status)) {
        std::string text = "server answered " + std::to_string(status);
        if (!outcome.reason.empty()) text += " " + outcome.reason;
        throw RequestFailed({status, text});
    }
    if (outcome.over_limit) {
        throw pm::Failure("answer body is longer than " + std::to_string(request.limit) + " bytes");
    }
    if (outcome.code != CURLE_OK) {
        // curl's detailed text when it has one (it may already end with the
        // short text, which would read twice), else the short text.
        std::string text =
            !outcome.error.empty() ? outcome.error : curl_easy_strerror(outcome.code);
        throw RequestFailed({std::nullopt, text});
    }
    return {std::move(outcome.body)};
}

pm::Json read_json(const std::string& body) {
    try {
        return pm::parse(body);
    } catch (const std::exception& error) {
        throw pm::Failure(msg(error));
    }
}

std::string review_path(const std::string& id) {
    return "/v1/desktop/workspace?recording=" + id;
}

}  // namespace

RequestFailed::RequestFailed(ClientError error)
    : pm::Failure(api_error(error)), error_(std::move(error)) {}

std::string api_error(const ClientError& error) {
    if (error.status == 401) return "Sign in again.";
    if (error.status == 404) return "Recording not found.";
    if (error.status == 409) return "Review changed elsewhere. Reopen it before editing.";
    return "Workspace unavailable. Check " + web_base_url() + ". " + error.text;
}

std::string web_base_url() {
    return current_service().base_url;
}

std::string token() {
    auto stored = auth::token();
    if (!stored) throw pm::Failure("Sign in again.");
    return "Bearer " + *stored;
}

pm::Json workspace(const std::string& bearer) {
    Request request;
    request.path = "/v1/desktop/workspace";
    request.bearer = bearer;
    return read_json(perform(request).body);
}

pm::Json read_review(const std::string& bearer, const std::string& id) {
    Request request;
    request.path = review_path(id);
    request.bearer = bearer;
    request.limit = REVIEW_LIMIT;
    return read_json(perform(request).body);
}

pm::Json update_review(const std::string& bearer, const std::string& id, const pm::Json& review) {
    Request request;
    request.method = "PATCH";
    request.path = review_path(id);
    request.bearer = bearer;
    request.json_body = pm::write(review);
    request.limit = REVIEW_LIMIT;
    return read_json(perform(request).body);
}

void upload(const std::string& bearer, const pm::Json& job_upload) {
    Request request;
    request.method = "POST";
    request.path = "/v1/desktop/workspace";
    request.bearer = bearer;
    request.json_body = pm::write(job_upload);
    request.read_answer = false;
    perform(request);
}

void disconnect(const std::string& bearer) {
    Request request;
    request.method = "DELETE";
    request.path = "/v1/desktop/workspace";
    request.bearer = bearer;
    request.read_answer = false;
    perform(request);
}

std::string exchange_token(const pm::Json& token_request) {
    Request request;
    request.method = "POST";
    request.path = "/v1/desktop/token";
    request.json_body = pm::write(token_request);
    request.whole_limit = TOKEN_EXCHANGE_LIMIT;
    Answer answer;
    try {
        answer = perform(request);
    } catch (const RequestFailed& failed) {
        throw pm::Failure("Couldn't finish sign-in: " + failed.error().text);
    }
    // The answer must be an object with exactly one string `token`.
    pm::ParsedJson parsed;
    try {
        parsed = pm::parse_tracking_repeats(answer.body);
    } catch (const std::exception& error) {
        throw pm::Failure(msg(error));
    }
    if (!parsed.value.is_object()) {
        throw pm::Failure("token answer: expected an object with a `token` string");
    }
    auto it = parsed.value.find("token");
    if (it == parsed.value.end()) throw pm::Failure("token answer: missing field `token`");
    if (parsed.repeats_key("", "token")) {
        throw pm::Failure("token answer: duplicate field `token`");
    }
    if (!it->is_string()) throw pm::Failure("token answer: `token` is not a string");
    return it->get<std::string>();
}

namespace testing {
void use_service(const std::string& base_url, const std::string& ca_pem) {
    std::lock_guard lock(service_mutex);
    test_service = {base_url, ca_pem};
}
}  // namespace testing

}  // namespace workspace

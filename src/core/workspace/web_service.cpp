#include "core/workspace/web_service.h"

#include "core/auth/keychain.h"
#include "core/config.h"
#include "core/workspace/msg.h"
#include "core/workspace/root_certificates.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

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

void init_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The host part of an absolute http(s) URL, brackets kept for IPv6.
std::string host_of(const std::string& url) {
    auto start = url.find("://");
    if (start == std::string::npos) return {};
    start += 3;
    auto end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        return authority.substr(0, close == std::string::npos ? close : close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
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

// The answer of a request whose status was below 400.
struct Answer {
    std::string body;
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
    // An error answer's body and an unread answer are dropped.
    if (status >= 400 || !transfer->request->read_answer) return n;
    if (transfer->body.size() + n > transfer->request->limit) {
        transfer->over_limit = true;
        return 0;  // stops the transfer
    }
    transfer->body.append(data, n);
    return n;
}

// Performs one request on a new client. Throws RequestFailed when it could
// not be completed or answered 400 or above; pm::Failure with the client's
// text when the answer is longer than its limit.
Answer perform(const Request& request) {
    init_curl();
    Service service = current_service();
    std::string url = service.base_url + request.path;

    bool https = url.rfind("https://", 0) == 0;
    if (!https && !(url.rfind("http://", 0) == 0 && is_loopback_host(host_of(url)))) {
        throw RequestFailed(
            {std::nullopt, "plain HTTP is allowed only on a loopback address (" + url + ")"});
    }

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
    if (request.bearer) {
        raw_headers = curl_slist_append(raw_headers, ("Authorization: " + *request.bearer).c_str());
    }
    if (request.json_body) {
        raw_headers =
            curl_slist_append(raw_headers, "Content-Type: application/json; charset=utf-8");
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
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
    std::string_view roots = service.ca_pem.empty() ? compiled_roots() : service.ca_pem;
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);

    std::string method = request.method;
    if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.json_body) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.json_body->data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.json_body->size()));
        }
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method);
    }

    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    if (status >= 400) {
        std::string text = "server answered " + std::to_string(status);
        if (!transfer.reason.empty()) text += " " + transfer.reason;
        throw RequestFailed({status, text});
    }
    if (transfer.over_limit) {
        throw pm::Failure("answer body is longer than " + std::to_string(request.limit) + " bytes");
    }
    if (code != CURLE_OK) {
        // curl's detailed text when it has one (it may already end with the
        // short text, which would read twice), else the short text.
        std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
        throw RequestFailed({std::nullopt, text});
    }
    return {std::move(transfer.body)};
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

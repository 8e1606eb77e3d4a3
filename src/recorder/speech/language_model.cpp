/*
 * Sends one system and one user message to a chat-completions server on this machine and returns
 * the text of its first choice. The setting is split into a URL and a model name, and the URL is
 * checked and completed once, before the model object exists; requests then use that endpoint
 * unchanged. Each request has its own curl handle, so no conversation or connection carries over.
 * An unusable setting gives null, while a failed request throws Failure.
 */
#include "recorder/speech/language_model.h"

#include "recorder/operations.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>

namespace recorder::speech {

namespace {

// One deleter for four kinds of libcurl memory, chosen by pointer type; the char overload is for
// strings that curl_url_get allocates.
struct CurlFreer {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(char* s) const { curl_free(s); }
};

// True for "localhost" and for IPv4/IPv6 loopback literals only; names
// that merely resolve to loopback are not trusted.
bool loopback_host(std::string host) {
    if (host == "localhost") return true;
    // A URL carries an IPv6 host in brackets, which inet_pton does not accept: "[::1]" is tested
    // as "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        in6_addr v6{};
        return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// The chat-completions endpoint for `base`, or "" when `base` is not an
// http(s) URL on a loopback address.
std::string loopback_endpoint(const std::string& base) {
    std::unique_ptr<CURLU, CurlFreer> url(curl_url());
    // With no flags set, libcurl refuses a base that has no scheme instead of guessing one.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return "";
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return "";
    // Ownership is taken before raw is used for the next part, so the early returns below free
    // what was already fetched.
    std::unique_ptr<char, CurlFreer> scheme(raw);
    if (std::string(scheme.get()) != "http" && std::string(scheme.get()) != "https") return "";
    if (curl_url_get(url.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return "";
    std::unique_ptr<char, CurlFreer> host(raw);
    if (!loopback_host(host.get())) return "";
    // The endpoint is built from the parsed URL rather than from base, so the host that was
    // checked is the host that is called.
    if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return "";
    std::unique_ptr<char, CurlFreer> full(raw);
    std::string endpoint(full.get());
    const std::string suffix = "/chat/completions";
    if (endpoint.size() >= suffix.size() &&
        endpoint.compare(endpoint.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return endpoint;
    }
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
    return endpoint + suffix;
}

// libcurl may deliver one response in several calls, so the data is appended. Returning any other
// count than was received would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

class LoopbackChatModel : public LanguageModel {
  public:
    LoopbackChatModel(std::string endpoint, std::string model)
        : endpoint_(std::move(endpoint)), model_(std::move(model)) {}

    std::string respond(const std::string& instructions, const std::string& prompt) override {
        const nlohmann::json request = {
            {"model", model_},
            {"stream", false},
            {"messages",
             {{{"role", "system"}, {"content", instructions}},
              {{"role", "user"}, {"content", prompt}}}},
        };
        const std::string body = request.dump();
        std::unique_ptr<CURL, CurlFreer> curl(curl_easy_init());
        if (!curl) throw Failure("The language model could not be reached.");
        std::unique_ptr<curl_slist, CurlFreer> headers(
            curl_slist_append(nullptr, "Content-Type: application/json"));
        std::string answer;
        char error[CURL_ERROR_SIZE] = {};
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, endpoint_.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        // libcurl keeps this pointer and does not copy the body, so body must stay alive and
        // unchanged until curl_easy_perform returns. The same goes for headers, error and answer.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // The transcript stays on this machine: no proxy, no redirect.
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Without this libcurl may use signals for timeouts, which act on the whole process and do
        // not suit a program with threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
        // Generous, but a hung server must not hold processing forever.
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 900L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
        const CURLcode code = curl_easy_perform(c);
        if (code != CURLE_OK) {
            // The buffer stays empty when libcurl has no details to give; the general text for the
            // code is used then.
            throw Failure(std::string("The language model could not be reached: ") +
                          (error[0] ? error : curl_easy_strerror(code)));
        }
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // Parsing without exceptions turns malformed text into a discarded value. It is not an
        // object, so an error page in HTML ends in the plain status message below.
        const auto parsed = nlohmann::json::parse(answer, nullptr, false);
        // An HTTP error status still counts as a completed transfer, so it has to be tested here.
        // Both {"error": {"message": "..."}} and {"error": "..."} are understood.
        if (status < 200 || status >= 300) {
            if (parsed.is_object() && parsed.contains("error")) {
                const auto& e = parsed["error"];
                if (e.is_object() && e.contains("message") && e["message"].is_string()) {
                    throw Failure(e["message"].get<std::string>());
                }
                if (e.is_string()) throw Failure(e.get<std::string>());
            }
            throw Failure("The language model failed (status " + std::to_string(status) + ").");
        }
        // An empty choices list, a missing key, a null content and a discarded value all raise a
        // json exception, so they end in the same Failure.
        try {
            return parsed.at("choices").at(0).at("message").at("content").get<std::string>();
        } catch (const nlohmann::json::exception&) {
            throw Failure("The language model's answer could not be read.");
        }
    }

  private:
    std::string endpoint_;
    std::string model_;
};

}  // namespace

std::unique_ptr<LanguageModel> language_model_from(const char* setting) {
    if (setting == nullptr) return nullptr;
    std::istringstream words(setting);
    std::string base, model, extra;
    // Exactly two words are accepted; a third one makes the setting invalid rather than being
    // ignored.
    if (!(words >> base >> model) || (words >> extra)) return nullptr;
    auto endpoint = loopback_endpoint(base);
    if (endpoint.empty()) return nullptr;
    return std::make_unique<LoopbackChatModel>(std::move(endpoint), std::move(model));
}

std::unique_ptr<LanguageModel> default_language_model() {
    return language_model_from(std::getenv("PELLIMOOR_LANGUAGE_MODEL"));
}

}  // namespace recorder::speech

/*
 * Performs one blocking HTTPS GET with libcurl and gathers the body in memory under a byte limit.
 * https_get sets up a new handle for each call, and libcurl passes the arriving pieces to
 * receive(), which shares the Receiver with it through the user pointer. The handle and the header
 * list belong to unique pointers, so a throw on the way releases both.
 */
#include "shell/updater/http.h"

#include "core/http_client.h"
#include "shell/updater/error.h"

#include <curl/curl.h>

#include <memory>

namespace updater {

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Receiver {
    std::string* body;
    std::size_t limit;
    bool over_limit = false;
};

// Returning fewer bytes than were offered makes libcurl stop with a write error; over_limit tells
// that case from a real failure. With a limit of 10 and 8 bytes held, a piece of 2 is appended and
// a piece of 3 is refused whole.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    std::size_t length = size * count;
    if (receiver->body->size() + length > receiver->limit) {
        receiver->over_limit = true;
        return 0;  // aborts the transfer
    }
    receiver->body->append(data, length);
    return length;
}

// Whole multiples of 1048576 are shown in MiB: 2097152 gives "2 MiB", 1500 gives "1500 bytes".
std::string limit_text(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

HttpResponse https_get(const HttpRequest& request) {
    pm::init_http_client();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw Error("the HTTP client could not be created");

    // libcurl keeps a pointer to this list and does not copy it, so the list must live until the
    // transfer has ended.
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));

    HttpResponse response;
    Receiver receiver{&response.body, request.max_body_bytes};
    char error_text[CURL_ERROR_SIZE] = "";
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process and
    // not just this thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A stalled server must not hold the updater thread for ever.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
    // Gives up when the speed stays below 1 byte per second for 300 seconds; a slow download that
    // keeps moving has no total time limit.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 300L);
    // Refuses early when the server announces a size over the limit; receive() covers bodies whose
    // size is not announced.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    if (request.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file->c_str());

    CURLcode code = curl_easy_perform(h);
    // Tested before the general error, since an abort by receive() also arrives as a code other
    // than CURLE_OK.
    if (receiver.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        throw Error(request.url + " sends more than " + limit_text(request.max_body_bytes));
    }
    if (code != CURLE_OK) {
        std::string detail = error_text[0] ? error_text : curl_easy_strerror(code);
        throw Error("request to " + request.url + " failed: " + detail);
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace updater

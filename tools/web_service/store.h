// The web service's state: accounts with their meetings, companies and
// practice goals, device tokens, pending sign-in codes, uploaded recordings
// with their reviews. Kept in one JSON file, replaced atomically after every
// change, so it survives restarts. Tokens are stored only as their SHA-256.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace web_double {

using Json = nlohmann::json;

// An answer of the desktop interface: status and JSON body.
struct Reply {
    int status;
    Json body;
};

std::string sha256_hex(const std::string& text);
std::string random_token(std::size_t bytes);

class Store {
public:
    // Loads `file`, or starts with the demo account when it does not exist.
    // An empty path keeps the state in memory only.
    explicit Store(std::filesystem::path file);

    // The account the connect page signs in as.
    Json signing_account();
    // Makes `user_id` (created with `account` when new) the one the connect
    // page signs in as.
    void set_signing_user(const std::string& user_id, const Json& account);

    // A one-time code for the signing user, bound to the challenge and the
    // redirect URI.
    std::string approve(const std::string& challenge, const std::string& redirect_uri);
    // Exchanges a code for a new device token: the verifier must match the
    // challenge and the redirect URI the one approved. The code is used up
    // by every attempt.
    Reply exchange(const Json& request);

    // A new device token for `user_id`, without the browser.
    std::string issue_token(const std::string& user_id);
    // The user of an "Authorization" header value, if it carries a live token.
    std::optional<std::string> user_of(const std::string& authorization);

    Reply workspace(const std::string& user_id);
    Reply review(const std::string& user_id, const std::string& recording);
    Reply update_review(const std::string& user_id, const std::string& recording,
                        const Json& update);
    Reply upload(const std::string& user_id, const Json& job);
    Reply disconnect(const std::string& authorization);

    // Extra bytes added to every workspace document (`padding` member) and
    // every review document (inside `summary`), for size tests.
    void set_padding(std::size_t workspace_bytes, std::size_t review_bytes);

    // The whole state, for tests.
    Json snapshot();

private:
    void save();  // under the lock
    Json& user(const std::string& user_id);

    std::mutex mutex_;
    std::filesystem::path file_;
    Json state_;
};

}  // namespace web_double

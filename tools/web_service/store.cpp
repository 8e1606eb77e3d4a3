/*
 * Keeps the web service's whole state as one JSON tree in memory, guarded by one mutex, and writes
 * it to disk after changes. Sign-in runs from approve, which makes a short-lived code, through
 * exchange, which trades it for a token, to user_of, which maps the token back to a user until
 * disconnect drops it. Recordings enter through upload, are listed by workspace, shown by review
 * and edited by update_review under revision checks. Public methods take the lock and then call
 * user() and save(), which rely on it being held. Refused requests come back as a Reply with an
 * error body, while a failed write throws.
 */
#include "store.h"

#include "digest/digest.h"

#include <openssl/rand.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace web_double {

namespace {

// Wall-clock time rather than a steady clock, because code expiry times are saved in the file and
// must still mean the same after a restart.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ISO 8601 in UTC, whole minutes: "2026-05-04T13:30:00Z".
std::string iso_in_minutes(std::int64_t minutes) {
    // Integer division drops the seconds before the offset is added. With the clock at 1000 s and
    // an offset of 90: 1000 / 60 = 16, 16 + 90 = 106, 106 * 60 = 6360, which prints as 01:46:00.
    std::time_t t = static_cast<std::time_t>((now_seconds() / 60 + minutes) * 60);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Added to the current time in approve and compared in exchange. A code approved at second 1000 is
// still accepted at 1600 and refused from 1601.
constexpr std::int64_t CODE_LIFETIME_SECONDS = 600;

// Meetings carry an offset in minutes instead of a date, so workspace can place them ahead of the
// current time whenever it is asked. The top-level keys set here are the ones the methods below
// read without checking, so a saved file needs them too.
Json demo_state() {
    Json meetings = Json::array({
        {{"id", "m-northwind-tech"},
         {"company", "Northwind"},
         {"title", "Technical interview"},
         {"inMinutes", 90},
         {"actions", {"Lead with the result", "Ask how the team runs on-call"}}},
        {{"id", "m-contoso-hm"},
         {"company", "Contoso"},
         {"title", "Hiring manager call"},
         {"inMinutes", 1500},
         {"actions", Json::array()}},
        {{"id", "m-fabrikam-team"},
         {"company", "Fabrikam"},
         {"title", "Team fit chat"},
         {"inMinutes", 2940},
         {"actions", {"Give a concrete number"}}},
    });
    Json demo = {
        {"account",
         {{"name", "Alex Morgan"}, {"username", "alexm"}, {"email", "alex@example.com"}}},
        {"meetings", meetings},
        {"directory",
         {{{"id", "c-northwind"}, {"name", "Northwind"}},
          {{"id", "c-contoso"}, {"name", "Contoso"}},
          {{"id", "c-fabrikam"}, {"name", "Fabrikam"}}}},
        {"practice", {"Lead with the result", "Give a concrete number"}},
    };
    return {
        {"users", {{"u-demo", demo}}},
        {"signingUser", "u-demo"},
        {"tokens", Json::object()},
        {"codes", Json::object()},
        {"recordings", Json::object()},
        {"uploads", 0},
        {"padding", {{"workspace", 0}, {"review", 0}}},
    };
}

Json error_body(const std::string& code, const std::string& description) {
    return {{"error", code}, {"error_description", description}};
}

// True only for an object holding all four answers as strings. Empty strings pass, and so do extra
// keys, which saved_answers later leaves behind.
bool is_answers(const Json& value) {
    if (!value.is_object()) return false;
    for (const char* key : {"worked", "improve", "fit", "practice"}) {
        auto it = value.find(key);
        if (it == value.end() || !it->is_string()) return false;
    }
    return true;
}

// Requires that is_answers has accepted the input, since the keys are read without a check.
// Copying just the four answers keeps other client fields out of the state, and the revision comes
// from the caller, not from the client's object.
Json saved_answers(const Json& answers, std::int64_t revision) {
    return {{"worked", answers["worked"]},
            {"improve", answers["improve"]},
            {"fit", answers["fit"]},
            {"practice", answers["practice"]},
            {"revision", revision}};
}

// Null, meaning nothing saved yet, counts as revision 0, so the first saved version gets 1.
std::int64_t revision_of(const Json& answers) {
    if (!answers.is_object()) return 0;
    auto it = answers.find("revision");
    return it != answers.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// A missing version must stay distinct from 0, because 0 is the valid version for a review without
// a draft.
std::optional<std::int64_t> version_of(const Json& update) {
    auto it = update.find("version");
    if (it == update.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

}  // namespace

// Gives the key under which tokens are stored. Changing its output would make every token already
// in the file unknown.
std::string sha256_hex(const std::string& text) {
    return digest::hex(digest::sha256(text));
}

std::string random_token(std::size_t bytes) {
    std::string raw(bytes, '\0');
    // RAND_bytes reports success with 1. On anything else the buffer can't be relied on as random,
    // so no token is made from it.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return digest::base64url(raw);
}

Store::Store(std::filesystem::path file) : file_(std::move(file)) {
    if (!file_.empty() && std::filesystem::exists(file_)) {
        std::ifstream in(file_);
        // A file that isn't valid JSON makes the parse throw, so construction fails and the file
        // is left as it was.
        state_ = Json::parse(in);
    } else {
        state_ = demo_state();
        std::lock_guard lock(mutex_);
        save();
    }
}

// The caller must hold the lock, as the whole tree is read here. The new text goes to a
// neighbouring file first, so a failed write throws before the previous state file is touched.
void Store::save() {
    if (file_.empty()) return;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path());
    auto temporary = file_;
    // Appends to the file name without a separator, so state.json becomes state.json.tmp in the
    // same directory, where a rename can replace the target in one step.
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << state_.dump(1);
        // Flushing before the check brings out errors that would otherwise stay hidden in the
        // stream's buffer. The enclosing block closes the file before the rename.
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, file_);
}

// Finds the user or creates a bare one named after the id. Call it with the lock held: it doesn't
// lock, and the returned reference points into the shared state. It doesn't save either, so a new
// entry reaches the file with the next save.
Json& Store::user(const std::string& user_id) {
    auto& users = state_["users"];
    if (!users.contains(user_id)) {
        users[user_id] = {{"account", {{"name", user_id}}},
                          {"meetings", Json::array()},
                          {"directory", Json::array()},
                          {"practice", Json::array()}};
    }
    return users[user_id];
}

Json Store::signing_account() {
    std::lock_guard lock(mutex_);
    return user(state_["signingUser"].get<std::string>())["account"];
}

// Any object given as the account replaces the stored one, also for an existing user. Any other
// value, such as null, leaves the account alone and just switches the signing user.
void Store::set_signing_user(const std::string& user_id, const Json& account) {
    std::lock_guard lock(mutex_);
    Json& u = user(user_id);
    if (account.is_object()) u["account"] = account;
    state_["signingUser"] = user_id;
    save();
}

std::string Store::approve(const std::string& challenge, const std::string& redirect_uri) {
    std::lock_guard lock(mutex_);
    std::string code = random_token(24);
    state_["codes"][code] = {{"challenge", challenge},
                             {"redirectUri", redirect_uri},
                             {"userId", state_["signingUser"]},
                             {"expires", now_seconds() + CODE_LIFETIME_SECONDS}};
    save();
    return code;
}

Reply Store::exchange(const Json& request) {
    std::lock_guard lock(mutex_);
    // Treats a request that isn't an object, a missing key and a non-string value alike, so one
    // check below covers them. Such a request is refused before the lookup and leaves the code
    // unspent.
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (!request.is_object()) return std::nullopt;
        auto it = request.find(key);
        if (it == request.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto code = text("code");
    auto verifier = text("code_verifier");
    auto redirect_uri = text("redirect_uri");
    if (!code || !verifier || !redirect_uri) {
        return {400,
                error_body("invalid_request", "code, code_verifier and redirect_uri are required")};
    }
    auto& codes = state_["codes"];
    if (!codes.contains(*code)) return {400, error_body("invalid_grant", "unknown code")};
    // Must be a copy, since the entry is erased on the next line and the checks below still need
    // its values.
    Json grant = codes[*code];
    codes.erase(*code);  // one attempt per code
    // Saved before the checks, so a refused attempt stays spent even after a restart.
    save();
    if (grant["expires"].get<std::int64_t>() < now_seconds()) {
        return {400, error_body("invalid_grant", "code expired")};
    }
    if (grant["redirectUri"] != *redirect_uri) {
        return {400, error_body("invalid_grant", "redirect_uri differs from the approved one")};
    }
    // The challenge is the base64url form of the verifier's SHA-256, as in PKCE's S256 method.
    // Whoever redeems the code thereby shows they hold the secret behind the challenge.
    if (digest::base64url(digest::sha256(*verifier)) != grant["challenge"].get<std::string>()) {
        return {400, error_body("invalid_grant", "code_verifier does not match the challenge")};
    }
    std::string token = random_token(32);
    state_["tokens"][sha256_hex(token)] = {{"userId", grant["userId"]}};
    // The token is on disk before the caller receives it. Only its hash is stored, so this reply
    // is the one chance to read the token itself.
    save();
    return {200, {{"token", token}}};
}

std::string Store::issue_token(const std::string& user_id) {
    std::lock_guard lock(mutex_);
    // Called for its side effect: it makes sure the user exists before a token refers to them.
    user(user_id);
    std::string token = random_token(32);
    state_["tokens"][sha256_hex(token)] = {{"userId", user_id}};
    save();
    return token;
}

std::optional<std::string> Store::user_of(const std::string& authorization) {
    static const std::string prefix = "Bearer ";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It is case-sensitive: "bearer abc" is refused.
    if (authorization.rfind(prefix, 0) != 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto& tokens = state_["tokens"];
    auto it = tokens.find(sha256_hex(authorization.substr(prefix.size())));
    if (it == tokens.end()) return std::nullopt;
    return (*it)["userId"].get<std::string>();
}

Reply Store::workspace(const std::string& user_id) {
    std::lock_guard lock(mutex_);
    Json& u = user(user_id);
    Json upcoming = Json::array();
    for (const auto& m : u["meetings"]) {
        upcoming.push_back({{"id", m["id"]},
                            {"company", m["company"]},
                            {"title", m["title"]},
                            {"at", iso_in_minutes(m["inMinutes"].get<std::int64_t>())},
                            {"actions", m["actions"]}});
    }
    // Uploaded recordings, in upload order.
    std::vector<std::pair<std::int64_t, Json>> listed;
    for (const auto& [id, recording] : state_["recordings"].items()) {
        if (recording["userId"] != user_id) continue;
        // A copy, so the fields dropped and set below change the listing and not the stored job.
        // Transcript and summary are left to review().
        Json job = recording["job"];
        job.erase("transcript");
        job.erase("summary");
        job["state"] = "ready";
        // Only a published review counts; a recording with just a draft is listed as not reviewed.
        job["reviewed"] = !recording["review"].is_null();
        listed.emplace_back(recording["order"].get<std::int64_t>(), job);
    }
    // The recordings are keyed by id and come out in key order, so upload order has to be restored
    // from the counter saved with each one.
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Json jobs = Json::array();
    for (auto& entry : listed) jobs.push_back(std::move(entry.second));

    Json document = {{"userId", user_id},           {"account", u["account"]},
                     {"upcoming", upcoming},        {"jobs", jobs},
                     {"directory", u["directory"]}, {"practice", u["practice"]}};
    auto padding = state_["padding"]["workspace"].get<std::size_t>();
    // With a padding of 0 the member is left out altogether.
    if (padding > 0) document["padding"] = std::string(padding, 'x');
    return {200, document};
}

Reply Store::review(const std::string& user_id, const std::string& recording) {
    std::lock_guard lock(mutex_);
    auto& recordings = state_["recordings"];
    // The contains check has to come first, because indexing a missing key would insert an empty
    // entry. A recording of another user gets the same 404 as an unknown one.
    if (!recordings.contains(recording) || recordings[recording]["userId"] != user_id) {
        return {404, error_body("not_found", "no such recording")};
    }
    const Json& r = recordings[recording];
    const Json& job = r["job"];
    std::string summary = job.value("summary", "");
    summary += std::string(state_["padding"]["review"].get<std::size_t>(), ' ');
    // True for a call that was recorded rather than imported. A job without a kind gives false,
    // and a call without the imported flag gives true.
    bool dual = job.value("kind", "") == "call" && !job.value("imported", false);
    return {200,
            {{"transcript", job.value("transcript", "")},
             {"summary", summary},
             {"marks", job.value("marks", Json::array())},
             {"draft", r["draft"]},
             {"review", r["review"]},
             {"dualTrack", dual}}};
}

// Accepts three shapes, tried in order: a draft to save, answers to publish, or bare answers.
// Revisions stop one client from overwriting another. With no draft, version 0 is accepted and
// saves draft 1; a second client still sending 0 then gets a conflict, while one sending 1 may go
// on. Malformed input is refused before versions are compared.
Reply Store::update_review(const std::string& user_id, const std::string& recording,
                           const Json& update) {
    std::lock_guard lock(mutex_);
    auto& recordings = state_["recordings"];
    if (!recordings.contains(recording) || recordings[recording]["userId"] != user_id) {
        return {404, error_body("not_found", "no such recording")};
    }
    Json& r = recordings[recording];
    std::int64_t draft_revision = revision_of(r["draft"]);
    std::int64_t published_revision = revision_of(r["review"]);
    auto conflict = Reply{409, error_body("conflict", "the review changed elsewhere")};
    auto invalid = Reply{400, error_body("invalid_request", "not a review update")};

    if (update.is_object() && update.contains("draft")) {
        auto version = version_of(update);
        if (!version || !is_answers(update["draft"])) return invalid;
        if (*version != draft_revision) return conflict;
        r["draft"] = saved_answers(update["draft"], draft_revision + 1);
        save();
        return {200, r["draft"]};
    }
    if (update.is_object() && update.contains("publish")) {
        auto version = version_of(update);
        if (!version || !is_answers(update["publish"])) return invalid;
        // Publishing is checked against the draft's revision, not the published one, so a draft
        // saved meanwhile by someone else blocks it.
        if (*version != draft_revision) return conflict;
        r["review"] = saved_answers(update["publish"], published_revision + 1);
        // Clearing the draft puts its revision back to 0, so the next draft starts at 1 again,
        // while the published revision keeps counting up.
        r["draft"] = nullptr;
        save();
        return {200, r["review"]};
    }
    if (is_answers(update)) {
        // Published straight from the answers: only when no draft has been
        // saved meanwhile and the answers start from the published version.
        if (draft_revision != 0 || revision_of(update) != published_revision) return conflict;
        r["review"] = saved_answers(update, published_revision + 1);
        r["draft"] = nullptr;
        save();
        return {200, r["review"]};
    }
    return invalid;
}

Reply Store::upload(const std::string& user_id, const Json& job) {
    std::lock_guard lock(mutex_);
    // The order of the tests matters: each one makes the next access valid. Of the id only the
    // type and length are checked.
    if (!job.is_object() || !job.contains("id") || !job["id"].is_string() ||
        job["id"].get<std::string>().size() != 36) {
        return {400, error_body("invalid_request", "a recording needs an id")};
    }
    std::string id = job["id"];
    auto& recordings = state_["recordings"];
    if (recordings.contains(id)) {
        if (recordings[id]["userId"] != user_id) {
            return {409, error_body("conflict", "the recording belongs to someone else")};
        }
        // A repeated upload by the owner replaces the job alone. Draft, review and place in the
        // list stay as they were.
        recordings[id]["job"] = job;
    } else {
        // The counter only grows, so each new recording gets a unique order, starting at 1 in a
        // fresh state.
        std::int64_t order = state_["uploads"].get<std::int64_t>() + 1;
        state_["uploads"] = order;
        recordings[id] = {{"userId", user_id},
                          {"job", job},
                          {"draft", nullptr},
                          {"review", nullptr},
                          {"order", order}};
    }
    save();
    return {201, {{"id", id}}};
}

Reply Store::disconnect(const std::string& authorization) {
    static const std::string prefix = "Bearer ";
    std::lock_guard lock(mutex_);
    auto& tokens = state_["tokens"];
    // A header without the prefix yields an empty key, which ends in the same 401 as an unknown
    // token.
    std::string key =
        authorization.rfind(prefix, 0) == 0 ? sha256_hex(authorization.substr(prefix.size())) : "";
    if (key.empty() || !tokens.contains(key)) {
        return {401, error_body("unauthorized", "unknown device")};
    }
    tokens.erase(key);
    save();
    return {204, nullptr};
}

// Part of the saved state, so the sizes apply to every user and last across restarts until set
// again. Passing 0 for both turns the padding off.
void Store::set_padding(std::size_t workspace_bytes, std::size_t review_bytes) {
    std::lock_guard lock(mutex_);
    state_["padding"] = {{"workspace", workspace_bytes}, {"review", review_bytes}};
    save();
}

Json Store::snapshot() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while other threads go on
    // changing the state.
    return state_;
}

}  // namespace web_double

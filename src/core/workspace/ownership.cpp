// Who owns a recording: the binding of the token to its user, and the
// check against the web service before a recording is processed or removed.
#include "core/workspace/folders.h"
#include "core/workspace/jobs.h"
#include "core/workspace/web_service.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

// The user that `session.json` binds to `bearer`, or empty when the file is
// missing, unreadable, not JSON, stale or names no user.
std::string bound_user(const fs::path& root_dir, const std::string& bearer) {
    pm::Json session;
    try {
        session = pm::parse_tracking_repeats(read_file(root_dir / SESSION_FILE)).value;
    } catch (const std::exception&) {
        return {};
    }
    if (!session.is_object()) return {};
    auto binding = session.find("binding");
    auto user = session.find("userId");
    if (binding == session.end() || !binding->is_string() || user == session.end() ||
        !user->is_string()) {
        return {};
    }
    if (binding->get_ref<const std::string&>() != bearer_digest(bearer)) return {};
    return user->get<std::string>();
}

}  // namespace

std::string recording_owner(const std::string& bearer) {
    std::string user = bound_user(root(), bearer);
    if (!user.empty()) return user;
    return document_user_id(workspace(bearer));
}

pm::Json checked_job(const fs::path& folder, const std::string& bearer) {
    pm::Json job = read_job(folder);
    std::string user = document_user_id(workspace(bearer));
    if (job.is_object()) {
        auto owner = job.find("owner");
        if (owner != job.end() && owner->is_string() &&
            owner->get_ref<const std::string&>() == user) {
            return job;
        }
    }
    throw pm::Failure(std::string(OTHER_ACCOUNT));
}

}  // namespace workspace

// The per-recording job record (`job.json`), the token-to-user binding
// (`session.json`) and the checks and listing built on them.
//
// A `Job` is held as a generic JSON object: the keys the core sets are
// added or replaced, every other key passes through unchanged. Records are
// written compact with keys sorted at every depth; a non-finite number is
// stored as null.
//
// Every function reports a failure by throwing pm::Failure with the page's
// text.
#pragma once

#include "core/failure.h"
#include "core/json.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace workspace {

inline constexpr std::string_view JOB_FILE = "job.json";
inline constexpr std::string_view SESSION_FILE = "session.json";
inline constexpr std::string_view SIGN_IN_AGAIN = "Sign in again.";
inline constexpr std::string_view OTHER_ACCOUNT = "This recording belongs to another account.";

// folder/job.json parsed: the file system's text when it cannot be read, the
// JSON reader's text (with line and column) when it is not JSON.
pm::Json read_job(const std::filesystem::path& folder);

// Writes `job` to folder/job.json with `save`.
void write_job(const std::filesystem::path& folder, const pm::Json& job);

// The 64 lower-case hexadecimal digits of the SHA-256 of `bearer`'s bytes.
std::string bearer_digest(std::string_view bearer);

// The `session.json` object binding `bearer` to `user_id`.
pm::Json session_binding(std::string_view bearer, const std::string& user_id);

// The user id of a workspace document: its `userId` when that is a
// non-empty string, else "Sign in again.".
std::string document_user_id(const pm::Json& document);

// The user id behind `bearer`: from `session.json` when its binding matches
// the bearer and names a user, otherwise from the web service. Never writes
// `session.json`.
std::string recording_owner(const std::string& bearer);

// folder/job.json, only if its `owner` is the account that the web service
// names for `bearer` (always asked). The file is read first, so a missing
// job.json fails without a request.
pm::Json checked_job(const std::filesystem::path& folder, const std::string& bearer);

// The job records of `user_id` under the root, in the order the file system
// lists the folders. Skips plain files, symbolic links, folders without a
// readable JSON job.json and jobs of other owners.
std::vector<pm::Json> pending(const std::string& user_id);

}  // namespace workspace

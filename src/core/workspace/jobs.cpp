/*
 * Reads and writes the job record of a recording folder, and builds and checks the small JSON
 * documents that tie a bearer to a user. Reading goes through `read_file` and `parse_record`,
 * which both report trouble as pm::Failure. `pending` relies on that: it catches this one type to
 * pass over a folder whose record cannot be read, while a root that cannot be opened ends the
 * whole listing.
 */
#include "core/workspace/jobs.h"

#include "core/workspace/folders.h"
#include "core/workspace/msg.h"
#include "digest/digest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace workspace {

namespace fs = std::filesystem;

namespace {

pm::Json parse_record(const std::string& text) {
    try {
        return pm::parse_tracking_repeats(text).value;
    } catch (const std::exception& error) {
        throw pm::Failure(msg(error));
    }
}

// Lets unique_ptr close the listing on every way out of `pending`, including a throw from
// `is_folder`.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Whether the listing entry is a folder, symbolic links not followed.
bool is_folder(DIR* dir, const dirent& entry) {
    // Some file systems report DT_UNKNOWN, and only then is the extra fstatat needed.
    // AT_SYMLINK_NOFOLLOW keeps both ways in agreement, since d_type describes a link itself and
    // not its target.
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        throw fs_failure(errno);
    }
    return S_ISDIR(info.st_mode);
}

}  // namespace

pm::Json read_job(const fs::path& folder) {
    return parse_record(read_file(folder / JOB_FILE));
}

void write_job(const fs::path& folder, const pm::Json& job) {
    save(folder, std::string(JOB_FILE), pm::write(job));
}

std::string bearer_digest(std::string_view bearer) {
    return digest::hex(digest::sha256(bearer));
}

pm::Json session_binding(std::string_view bearer, const std::string& user_id) {
    // The document holds the digest of the bearer, not the bearer itself; a later check has to
    // hash its own bearer and compare.
    return pm::Json{{"binding", bearer_digest(bearer)}, {"userId", user_id}};
}

std::string document_user_id(const pm::Json& document) {
    if (document.is_object()) {
        auto it = document.find("userId");
        // The type test has to come before get_ref, which cannot give a string reference to
        // another kind of value.
        if (it != document.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            return it->get<std::string>();
        }
    }
    throw pm::Failure(std::string(SIGN_IN_AGAIN));
}

std::vector<pm::Json> pending(const std::string& user_id) {
    fs::path dir = root();
    std::unique_ptr<DIR, DirCloser> listing(::opendir(dir.c_str()));
    if (!listing) throw fs_failure(errno);
    std::vector<pm::Json> jobs;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) break;  // the end, or an entry that cannot be read
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!is_folder(listing.get(), *entry)) continue;
        pm::Json job;
        try {
            job = read_job(dir / entry->d_name);
        } catch (const pm::Failure&) {
            continue;
        }
        // Valid JSON may still be an array or a number, which has no `owner` to look up.
        if (!job.is_object()) continue;
        auto owner = job.find("owner");
        if (owner == job.end() || !owner->is_string() ||
            owner->get_ref<const std::string&>() != user_id) {
            continue;
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace workspace

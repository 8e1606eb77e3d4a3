// Fixtures of the updater's tests: temporary folders, minisign keys and
// signatures made with the real minisign, crafted tar.gz bundles and the
// update host double over HTTPS.
#pragma once

#include "digest/digest.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace updater_test {

namespace fs = std::filesystem;

// The file that marks a folder as the program's own bundle, as release
// bundles carry it.
inline const std::string MARKER = ".pellimoor-bundle";

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string base64(const std::string& bytes) { return digest::base64(bytes); }

inline std::string unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw std::runtime_error("not base64: " + text);
    }
    out.resize(length);
    return out;
}

// Runs a command through the shell; throws when it fails.
inline void run(const std::string& command) {
    int status = std::system(command.c_str());
    if (status != 0) throw std::runtime_error("command failed: " + command);
}

inline std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "pm-updater-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// A minisign key pair without password, made by the real minisign.
struct KeyPair {
    fs::path public_file, secret_file;

    explicit KeyPair(const fs::path& dir, const std::string& name = "release") {
        public_file = dir / (name + ".pub");
        secret_file = dir / (name + ".key");
        run("minisign -G -W -p " + quote(public_file) + " -s " + quote(secret_file) +
            " </dev/null >/dev/null");
    }

    // The configured form: base64 of the public-key file.
    std::string configured() const { return base64(read_file(public_file)); }

    // Base64 of the .minisig file of `file`, as the manifest carries it.
    std::string sign(const fs::path& file, const std::string& trusted_comment,
                     bool legacy = false) const {
        fs::path signature = file.string() + ".minisig";
        fs::remove(signature);
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quote(secret_file) +
            " -m " + quote(file) + " -x " + quote(signature) + " -t " + quote(trusted_comment) +
            " </dev/null >/dev/null");
        return base64(read_file(signature));
    }
};

// One entry of a crafted archive.
struct Entry {
    std::string path;
    enum Kind { file, folder, symlink, hardlink, fifo } kind = file;
    std::string content;  // file content, or link target
    int mode = 0644;
};

// A gzip-compressed tar archive of `entries`, exactly as listed.
inline std::string make_bundle(const std::vector<Entry>& entries) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_set_bytes_in_last_block(a, 1);  // no zero padding after the gzip stream
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
            case Entry::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case Entry::folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case Entry::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
            case Entry::hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.content.c_str());
                break;
            case Entry::fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
        }
        archive_write_header(a, entry);
        if (e.kind == Entry::file) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Every file below `root` with its content, for "nothing changed" checks.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        auto relative = fs::relative(item.path(), root).string();
        files[relative] = item.is_regular_file() ? read_file(item.path()) : std::string("<dir>");
    }
    return files;
}

inline std::string tls_file(const char* name) {
    return std::string(PM_TEST_TLS_DIR) + "/" + name;
}

}  // namespace updater_test

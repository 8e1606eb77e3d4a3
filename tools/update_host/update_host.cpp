/*
 * Answers HTTPS GET requests on loopback with files from one folder and records what was asked
 * for. The constructor installs a single catch-all handler, binds the port, starts the serving
 * thread and returns once its loop runs; the destructor stops that loop and joins the thread.
 * Handlers run on the server's threads while a test reads the records, so one mutex guards both
 * the record list and the listener.
 */
#include "update_host.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace update_host {

namespace fs = std::filesystem;

namespace {

// None means the file could not be opened; an empty file gives an empty string instead. Binary
// mode keeps bundle bytes unchanged.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

UpdateHost::UpdateHost(fs::path root, const fs::path& certificate, const fs::path& private_key,
                       int port)
    : root_(std::move(root)),
      server_(std::make_unique<httplib::SSLServer>(certificate.c_str(), private_key.c_str())) {
    if (!server_->is_valid())
        throw std::runtime_error("the update host's certificate did not load");
    server_->set_tcp_nodelay(true);
    server_->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        // Dots are folded before the path meets root_: "/a/../b.json" becomes "b.json", while
        // "/../x" stays "../x" and is answered 404, as is a bare "/".
        fs::path relative = fs::path(request.path).relative_path().lexically_normal();
        bool inside = !relative.empty() && *relative.begin() != "..";
        fs::path file = root_ / relative;
        if (!inside) {
            // The status file is looked up first, so it wins over an existing NAME and also works
            // when there is no NAME. The number ends at the first non-digit, so "204" with a
            // trailing newline gives 204.
            response.status = 404;
        } else if (auto status = read_file(file.string() + ".status")) {
            response.status = std::stoi(*status);
        } else if (auto body = read_file(file); body && fs::is_regular_file(file)) {
            std::string type =
                file.extension() == ".json" ? "application/json" : "application/octet-stream";
            response.set_content(*body, type.c_str());
        } else {
            response.status = 404;
        }
        RecordedRequest record{request.path, request.get_header_value("Accept"),
                               request.get_header_value("User-Agent"), response.status};
        // The listener is copied under the lock but called after it is released, so it may call
        // requests() or count() without deadlocking on mutex_.
        std::function<void(const RecordedRequest&)> listener;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(record);
            listener = listener_;
        }
        if (listener) listener(record);
    });
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        // A failed bind becomes -1, so the one check below covers both ways of binding.
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (port_ <= 0) throw std::runtime_error("the update host could not listen on loopback");
    // Bound already: connections made before the loop runs wait in the backlog.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server whose loop runs, so wait for it.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateHost::~UpdateHost() {
    server_->stop();
    // The thread's lambda uses this object, so it must end before the members are destroyed.
    if (thread_.joinable()) thread_.join();
}

std::string UpdateHost::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> UpdateHost::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int UpdateHost::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : requests_) n += r.path == path;
    return n;
}

void UpdateHost::on_request(std::function<void(const RecordedRequest&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

}  // namespace update_host

// An update host for tests: HTTPS on loopback, serving files from a folder
// (the feed at "/linux/latest.json", bundles beside it) and recording every
// request. A file "NAME.status" beside "NAME" makes the host answer NAME
// with that status and an empty body (204 for "no update", 500, ...).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace update_host {

struct RecordedRequest {
    std::string path;
    std::string accept;
    std::string user_agent;
    int status = 0;
};

class UpdateHost {
  public:
    // Listens on 127.0.0.1 at `port` (0: any free port) until destroyed.
    UpdateHost(std::filesystem::path root, const std::filesystem::path& certificate,
               const std::filesystem::path& private_key, int port = 0);
    ~UpdateHost();
    UpdateHost(const UpdateHost&) = delete;
    UpdateHost& operator=(const UpdateHost&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;  // "https://127.0.0.1:PORT" + path

    std::vector<RecordedRequest> requests() const;
    int count(const std::string& path) const;

    // Called for every request, after it was answered (the command-line host logs with it).
    void on_request(std::function<void(const RecordedRequest&)> listener);

  private:
    std::filesystem::path root_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::function<void(const RecordedRequest&)> listener_;
};

}  // namespace update_host

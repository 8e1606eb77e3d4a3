// Talking to the sign-in's loopback listener the way a browser does.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>

namespace auth_tests {

// The query of a URL as a map (values left encoded; the tests only read
// base64url values and the form-encoded redirect URI).
inline std::map<std::string, std::string> query_of(const std::string& url) {
    std::map<std::string, std::string> pairs;
    auto q = url.find('?');
    if (q == std::string::npos) return pairs;
    std::string query = url.substr(q + 1);
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        auto piece = query.substr(start, end - start);
        auto eq = piece.find('=');
        if (eq != std::string::npos) pairs.emplace(piece.substr(0, eq), piece.substr(eq + 1));
        start = end + 1;
    }
    return pairs;
}

// The listener's port from the form-encoded redirect URI of a connect URL.
inline int listener_port(const std::string& connect_url) {
    std::string redirect = query_of(connect_url).at("redirect_uri");
    const std::string prefix = "http%3A%2F%2F127.0.0.1%3A";
    if (redirect.rfind(prefix, 0) != 0) throw std::runtime_error("odd redirect " + redirect);
    return std::stoi(redirect.substr(prefix.size()));
}

class Connection {
public:
    explicit Connection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to the listener");
        }
    }
    ~Connection() { ::close(fd_); }

    void send(const std::string& text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

    // Everything until the listener closes (bounded generously).
    std::string read_all() {
        std::string out;
        char buffer[4096];
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fd_ = -1;
};

// One request line (and headers) sent, the whole answer read.
inline std::string exchange(int port, const std::string& request) {
    Connection c(port);
    c.send(request);
    return c.read_all();
}

}  // namespace auth_tests

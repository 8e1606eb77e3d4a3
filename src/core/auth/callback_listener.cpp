/*
 * Runs the loopback socket and all its half-read connections on the caller's thread. `next` drives
 * everything: it accepts, expires and reads, and a connection moves from `waiting_` to `ready_`
 * once its line is settled, then out to the caller. The caller writes an answer and either hands
 * the request back through `finish`, which puts it into `waiting_` again with `reading` false, or
 * closes it on the spot with `finish_now`. No thread works in between, so time-outs and closing
 * connections advance only while `next` runs.
 */
#include "core/auth/callback_listener.h"

#include "core/failure.h"
#include "core/workspace/msg.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

namespace auth {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes of a closing connection read and dropped before it is let go.
constexpr std::size_t DRAIN_LIMIT = 65536;

[[noreturn]] void fail_with_errno(int error) {
    throw pm::Failure(workspace::msg(std::system_error(error, std::system_category())));
}

// A poll() time-out that does not wake before `until`.
int poll_timeout(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    // The cast truncates: 1.7 ms left becomes 1, and the added one makes it 2. Without it poll()
    // could return early and the caller would spin through the last millisecond. A negative count
    // gives 0, which makes poll() look without waiting.
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

void finish_now(Socket& connection) {
    ::shutdown(connection.get(), SHUT_WR);
    char sink[4096];
    const auto until = Clock::now() + CLOSE_TIME;
    std::size_t drained = 0;
    // A silent peer is ended by the deadline, a busy one by DRAIN_LIMIT: poll() reports waiting
    // data even with a time-out of 0, so the clock alone would not stop a peer that keeps sending.
    while (drained < DRAIN_LIMIT) {
        pollfd p{connection.get(), POLLIN, 0};
        int ready = ::poll(&p, 1, poll_timeout(until));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = ::recv(connection.get(), sink, sizeof sink, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
    }
    connection.close();
}

CallbackListener::CallbackListener()
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    if (listener_.get() < 0) fail_with_errno(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), SOMAXCONN) != 0) {
        fail_with_errno(errno);
    }
    // Port 0 left the choice to the system, so the real number is read back from the bound socket.
    socklen_t length = sizeof address;
    if (::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail_with_errno(errno);
    }
    port_ = ntohs(address.sin_port);
}

std::optional<CallbackListener::Request> CallbackListener::next(std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    std::vector<pollfd> fds;
    for (;;) {
        // Requests already completed go out first, so when one poll() round completes three lines,
        // the following two calls return without waiting.
        if (!ready_.empty()) {
            Request request = std::move(ready_.front());
            ready_.pop_front();
            return request;
        }
        accept_pending();

        const auto now = Clock::now();
        // `complete` and `drop` erase entry i and shift the next one into its place, so the index
        // moves on only past an entry that stays.
        for (std::size_t i = 0; i < waiting_.size();) {
            if (waiting_[i].until > now) {
                ++i;
            } else if (waiting_[i].reading) {
                complete(i, false);  // whatever arrived is the line
            } else {
                drop(i);
            }
        }
        if (!ready_.empty()) continue;
        // This test comes before poll(), so a `wait` of zero still accepts and expires connections
        // but reads nothing from them.
        if (now >= until) return std::nullopt;

        auto wake = until;
        fds.clear();
        // Slot 0 is the listener, which puts waiting_[k] in fds[k + 1]. The read loop below relies
        // on this, so `waiting_` must not change before it.
        fds.push_back({listener_.get(), POLLIN, 0});
        for (const Waiting& w : waiting_) {
            fds.push_back({w.connection.get(), POLLIN, 0});
            wake = std::min(wake, w.until);
        }
        int count = ::poll(fds.data(), fds.size(), poll_timeout(wake));
        if (count < 0 && errno != EINTR) fail_with_errno(errno);
        if (count <= 0) continue;
        // From the newest down, so that taking one out moves none still to
        // be looked at.
        for (std::size_t i = waiting_.size(); i > 0; --i) {
            // Hang-ups and errors count as events too: recv() then reports them and `read_from`
            // ends the connection.
            if (fds[i].revents != 0) read_from(i - 1);
        }
    }
}

void CallbackListener::finish(Request request) {
    ::shutdown(request.connection.get(), SHUT_WR);
    waiting_.push_back(
        Waiting{std::move(request.connection), {}, Clock::now() + CLOSE_TIME, false, 0});
}

void CallbackListener::close() {
    ready_.clear();
    waiting_.clear();
    listener_.close();
}

void CallbackListener::accept_pending() {
    for (;;) {
        // Requests not yet handed out count towards the limit; one the caller is holding does not
        // until `finish` brings it back.
        if (waiting_.size() + ready_.size() >= MAX_CONNECTIONS && !make_room()) return;
        Socket connection(
            ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.get() < 0) {
            int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            // Interrupted, or a connection that gave up before we took it.
            if (error == EINTR || error == ECONNABORTED) continue;
            fail_with_errno(error);
        }
        waiting_.push_back(Waiting{std::move(connection), {}, Clock::now() + READ_TIMEOUT, true, 0});
    }
}

bool CallbackListener::make_room() {
    // The oldest closing connection goes first: it has had its answer.
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        if (!waiting_[i].reading) {
            drop(i);
            return true;
        }
    }
    // Else the oldest reader is cut off; its answer (and close) frees the
    // room once the caller has taken it.
    if (ready_.empty() && !waiting_.empty()) complete(0, false);
    // Still false after a cut-off: the entry only moved from `waiting_` to `ready_`, so the total
    // is unchanged.
    return false;
}

void CallbackListener::read_from(std::size_t index) {
    Waiting& w = waiting_[index];
    char buffer[READ_BUFFER];
    ssize_t n = ::recv(w.connection.get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (!w.reading) {
        w.drained += n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n <= 0 || w.drained >= DRAIN_LIMIT) drop(index);
        return;
    }
    if (n <= 0) {
        complete(index, false);  // closed or failed: whatever arrived is the line
        return;
    }
    std::string_view got(buffer, static_cast<std::size_t>(n));
    const auto lf = got.find('\n');
    // Bytes after the first line feed are dropped: of "GET /callback HTTP/1.1\r\nHost: x" the
    // first 24 are kept. The size test comes next, so a line of 8193 bytes is too long even when
    // its line feed has arrived.
    w.line.append(got.substr(0, lf == std::string_view::npos ? got.size() : lf + 1));
    if (w.line.size() > MAX_REQUEST_LINE) {
        complete(index, true);
    } else if (lf != std::string_view::npos) {
        complete(index, false);
    }
}

void CallbackListener::complete(std::size_t index, bool too_long) {
    Waiting& w = waiting_[index];
    Request request{std::move(w.connection), std::nullopt};
    if (!too_long) request.line = std::move(w.line);
    ready_.push_back(std::move(request));
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
}

void CallbackListener::drop(std::size_t index) {
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace auth

// The sign-in's listener on 127.0.0.1, where the browser brings back the
// approval. Any local process can connect to it too, so it never serves one
// connection at a time: every waiting connection is read side by side (one
// poll() on the sign-in's thread), each with its own read time-out, and a
// connection that says nothing or dribbles bytes holds up no other.
#pragma once

#include "files/descriptor.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace auth {

// A connection has this long to deliver its request line.
inline constexpr std::chrono::seconds READ_TIMEOUT{5};
// Request lines are read through a buffer of this size; a line longer than
// MAX_REQUEST_LINE bytes is not a callback (a real one is a few hundred).
inline constexpr std::size_t READ_BUFFER = 8192;
inline constexpr std::size_t MAX_REQUEST_LINE = 8192;
// Connections read or closed at the same time. Past this, the oldest one
// is cut off as if its time-out had come, so a flood of connections can
// hold up a newer one only briefly and never exhausts descriptors.
inline constexpr std::size_t MAX_CONNECTIONS = 256;
// How long an answered connection is given to read the answer and close.
inline constexpr std::chrono::seconds CLOSE_TIME{1};

// Closes a descriptor when it goes out of scope.
using Socket = files::Descriptor;

// Ends our side and lets the peer read the answer before the socket goes:
// closing with unread request bytes would reset the connection and could
// lose the page. Waits at most CLOSE_TIME; the peer's close ends it at once.
void finish_now(Socket& connection);

class CallbackListener {
public:
    // A connection whose request line arrived (up to and including its
    // first line feed), or was cut off by its read time-out, the peer's
    // close or an error: then whatever arrived is the line. No line when it
    // grew past MAX_REQUEST_LINE.
    struct Request {
        Socket connection;
        std::optional<std::string> line;
    };

    // Listens on 127.0.0.1 on a port the system picks. Throws pm::Failure
    // with the system's text.
    CallbackListener();

    int port() const { return port_; }

    // The next request, waiting at most `wait` for one. Throws pm::Failure
    // with the system's text when accepting fails for any reason but a
    // connection that gave up before it was taken.
    std::optional<Request> next(std::chrono::milliseconds wait);

    // Takes back an answered request: its connection is closed as in
    // `finish_now`, in the background of later calls to `next`.
    void finish(Request request);

    // Stops listening and drops every connection.
    void close();

private:
    using Clock = std::chrono::steady_clock;

    struct Waiting {
        Socket connection;
        std::string line;
        Clock::time_point until;
        bool reading = true;      // false: answered, waiting for the peer to close
        std::size_t drained = 0;  // bytes read and dropped while closing
    };

    // Takes every connection the system holds for us, as room allows.
    void accept_pending();
    // Frees a place for one more connection when it can at once.
    bool make_room();
    // Reads what the connection at `index` has; it leaves `waiting_` when
    // its line is complete or it is done with.
    void read_from(std::size_t index);
    // Moves the reading connection at `index` to the ready requests.
    void complete(std::size_t index, bool too_long);
    // Closes the connection at `index`.
    void drop(std::size_t index);

    Socket listener_;
    int port_ = 0;
    std::vector<Waiting> waiting_;  // oldest first
    std::deque<Request> ready_;
};

}  // namespace auth

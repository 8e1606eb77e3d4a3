/*
 * Runs a loopback HTTP or HTTPS service that signs a desktop client in and answers its workspace
 * calls, with switches that let tests disturb the traffic. Each request first passes the
 * pre-routing handler, which records it and may delay, fail or redirect it; then a route checks
 * and unpacks the input and leaves the answer to the store; last, the post-routing handler adds
 * the body to the record. One mutex guards the records and the pending disturbances, which are set
 * from control routes or directly by a test. The constructor registers everything before it binds
 * and starts the serving thread, and stopping joins that thread.
 */
#include "server.h"

#include "pages.h"
#include "text/percent.h"

#include <httplib.h>

#include <optional>
#include <stdexcept>

namespace web_double {

namespace {

// Bounds recent_ only; count_ keeps rising, so the reported count can exceed the length of the
// list.
constexpr std::size_t RECENT_LIMIT = 50;

// The request this server thread is answering (one request per thread at a time).
thread_local std::size_t current_sequence = 0;
constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

bool is_loopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

void send_json(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    // A 204 answer carries no content in HTTP, so the reply's body is left out.
    if (reply.status != 204) res.set_content(reply.body.dump(), JSON_TYPE);
}

// These pages can carry sign-in values in their form, so the browser is told not to keep a copy.
void send_page(httplib::Response& res, int status, const std::string& html) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(html, "text/html; charset=utf-8");
}

// A valid sign-in request: a loopback callback address, an S256 challenge
// and a state.
bool valid_sign_in(const std::string& redirect_uri, const std::string& state,
                   const std::string& challenge, const std::string& method) {
    static const std::string prefix = "http://127.0.0.1:";
    if (redirect_uri.rfind(prefix, 0) != 0) return false;
    auto slash = redirect_uri.find('/', prefix.size());
    if (slash == std::string::npos || redirect_uri.substr(slash) != "/callback") return false;
    std::string port = redirect_uri.substr(prefix.size(), slash - prefix.size());
    // Checks the port's form only: one to five digits, with no range check.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // An S256 challenge is a 32-byte SHA-256 digest in base64url without padding: 256 bits at 6
    // bits a character need 43 characters.
    return !state.empty() && challenge.size() == 43 && method == "S256";
}

struct SignInRequest {
    std::string redirect_uri, state, challenge;
};

// The sign-in values the connect page's link (GET) and form (POST) carry;
// none when they do not make a valid sign-in request.
std::optional<SignInRequest> sign_in_request(const httplib::Request& req) {
    // An absent parameter reads as an empty string, which the check below turns down, so missing
    // and malformed values end the same way.
    SignInRequest r{req.get_param_value("redirect_uri"), req.get_param_value("state"),
                    req.get_param_value("code_challenge")};
    if (!valid_sign_in(r.redirect_uri, r.state, r.challenge,
                       req.get_param_value("code_challenge_method"))) {
        return std::nullopt;
    }
    return r;
}

// None means the text was not JSON. A parsed value can still be an array, a number or null, so a
// caller that reads fields must also check is_object().
std::optional<Json> json_body(const httplib::Request& req) {
    try {
        return Json::parse(req.body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// options_ is declared before store_ in the class and so is initialised first; the store's file
// must be read from options_, because the parameter has been moved from by then.
Server::Server(Options options) : options_(std::move(options)), store_(options_.state_file) {
    if (!is_loopback(options_.host)) {
        throw std::runtime_error("the web service listens on loopback addresses only");
    }
    // Either file alone is enough to choose TLS, so giving only one of the two ends in the error
    // below rather than in a silent fall back to plain HTTP.
    if (!options_.cert_file.empty() || !options_.key_file.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(options_.cert_file.c_str(),
                                                        options_.key_file.c_str());
        if (!tls->is_valid()) throw std::runtime_error("the certificate or key cannot be used");
        http_ = std::move(tls);
    } else {
        http_ = std::make_unique<httplib::Server>();
    }
    http_->set_tcp_nodelay(true);
    http_->set_keep_alive_max_count(100);
    // Address reuse, so a connection another server left in TIME-WAIT on the
    // port does not stop the start; no port sharing (the library's default),
    // so a second service on a port already served fails instead of
    // splitting the connections with the first.
    http_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Handlers must be in place before the thread below starts, since a client may connect as soon
    // as the port is bound.
    add_routes();

    // With port 0 the number is known only after the bind, so port_ takes the call's result; a
    // fixed port is copied from the options once the bind succeeds.
    if (options_.port == 0) {
        port_ = http_->bind_to_any_port(options_.host);
        if (port_ <= 0) throw std::runtime_error("cannot bind " + options_.host);
    } else {
        if (!http_->bind_to_port(options_.host, options_.port)) {
            throw std::runtime_error("cannot bind " + options_.host + ":" +
                                     std::to_string(options_.port));
        }
        port_ = options_.port;
    }
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    // Stopping works only once the loop runs, so wait for it.
    while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Server::~Server() {
    // The handlers use store_, mutex_ and the records through this, so the serving thread has to
    // end before any member is destroyed.
    stop();
}

// May be called more than once: after the first join the thread is no longer joinable, so the
// destructor can follow an explicit stop().
void Server::stop() {
    if (http_) http_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string Server::base_url() const {
    bool tls = !options_.cert_file.empty();
    std::string host = options_.host == "::1" ? "[::1]" : options_.host;
    return std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(port_);
}

std::size_t Server::request_count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

// Returns a copy, so the caller can walk it without the lock while new requests arrive.
std::vector<RecordedRequest> Server::requests() const {
    std::lock_guard lock(mutex_);
    return recent_;
}

// Replaces what is left of an earlier call instead of adding to it; a count of 0 cancels pending
// failures.
void Server::fail_next(int status, int count) {
    std::lock_guard lock(mutex_);
    fail_status_ = status;
    fail_count_ = count;
}

// Holds a single delay: a second call before it is used overwrites the first, and zero cancels it.
void Server::hold_next(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    hold_ = delay;
}

void Server::redirect_next(int status, std::string origin, std::string method, int count) {
    std::lock_guard lock(mutex_);
    redirect_status_ = status;
    redirect_origin_ = std::move(origin);
    redirect_method_ = std::move(method);
    redirect_count_ = count;
}

void Server::add_routes() {
    // Counting, recording and injected failures come before any route. The
    // body is read only after this, so it is filled in once answered.
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Control requests leave before the lock and the counter, so they are neither recorded nor
        // disturbed, and a test can still reach the service while failures are pending.
        if (req.path.rfind("/_control/", 0) == 0)
            return httplib::Server::HandlerResponse::Unhandled;
        std::unique_lock lock(mutex_);
        // The number is kept per thread so that the post-routing handler, which runs on the same
        // thread for the same request, can find this record again.
        current_sequence = ++count_;
        std::string target = req.target.empty() ? req.path : req.target;
        recent_.push_back({req.method, target, req.get_header_value("Content-Type"),
                           req.get_header_value("Authorization"), "", current_sequence});
        // Drops the oldest record: when request 51 comes in, number 1 goes and 2 to 51 stay.
        if (recent_.size() > RECENT_LIMIT) recent_.erase(recent_.begin());
        if (hold_.count() > 0 && req.path.rfind("/v1/", 0) == 0) {
            auto delay = hold_;
            // The delay is cleared before the lock is released, so just one request takes it.
            // Sleeping without the lock lets other requests and control calls proceed meanwhile.
            hold_ = std::chrono::milliseconds(0);
            lock.unlock();
            std::this_thread::sleep_for(delay);
            lock.lock();
        }
        // Checked after the hold, so one request can be both delayed and failed. A failure comes
        // before a redirect and does not use it up: with one of each pending, the first request
        // fails and the second is redirected.
        if (fail_count_ > 0 && req.path.rfind("/v1/", 0) == 0) {
            --fail_count_;
            send_json(res, {fail_status_, {{"error", "injected failure"}}});
            return httplib::Server::HandlerResponse::Handled;
        }
        // A request whose method does not match passes through without lowering the count.
        if (redirect_count_ > 0 && req.path.rfind("/v1/", 0) == 0 &&
            (redirect_method_.empty() || redirect_method_ == req.method)) {
            --redirect_count_;
            res.status = redirect_status_;
            res.set_header("Location", redirect_origin_ + target);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        if (req.path.rfind("/_control/", 0) == 0) return;
        std::lock_guard lock(mutex_);
        // Searches by sequence number, not position, because other threads may have added or
        // dropped records since. If this one has already been dropped, nothing matches and the
        // body is let go.
        for (auto& r : recent_) {
            if (r.sequence == current_sequence) r.body = req.body;
        }
    });

    http_->Get("/", [](const httplib::Request&, httplib::Response& res) {
        send_page(res, 200,
                  message_page("PelliMoor local web service",
                               "This service stands in for the PelliMoor web application."));
    });
    // Matches "/app" and "/app/x" but not "/apple". The path is echoed back, and message_page
    // escapes it.
    http_->Get(R"(/app(/.*)?)", [](const httplib::Request& req, httplib::Response& res) {
        send_page(
            res, 200,
            message_page("PelliMoor", "The web application would show " + req.path + " here."));
    });

    // ---- Browser sign-in ------------------------------------------------
    http_->Get("/desktop/connect", [this](const httplib::Request& req, httplib::Response& res) {
        auto sign_in = sign_in_request(req);
        if (!sign_in) {
            send_page(res, 400, message_page("Cannot connect", "This sign-in link is not valid."));
            return;
        }
        // Showing the page approves nothing; the values travel through the form's hidden fields
        // and are checked afresh when it is posted.
        send_page(res, 200,
                  connect_page(store_.signing_account(), sign_in->redirect_uri, sign_in->state,
                               sign_in->challenge));
    });
    http_->Post("/desktop/connect", [this](const httplib::Request& req, httplib::Response& res) {
        auto sign_in = sign_in_request(req);
        if (!sign_in) {
            send_page(res, 400, message_page("Cannot connect", "This sign-in link is not valid."));
            return;
        }
        std::string location = sign_in->redirect_uri;
        // Any decision other than "approve", including a missing one, counts as a refusal.
        if (req.get_param_value("decision") == "approve") {
            // The store receives the challenge and callback address along with the approval; the
            // code it returns is encoded because it becomes part of a query.
            location += "?code=" + text::form_encode(
                                       store_.approve(sign_in->challenge, sign_in->redirect_uri));
        } else {
            location += "?error=access_denied";
        }
        // The state goes back on refusal too, so the client can match either answer to its own
        // request, as in "/callback?error=access_denied&state=xyz".
        location += "&state=" + text::form_encode(sign_in->state);
        // A 303 makes the browser fetch the callback with GET instead of repeating the form's
        // POST.
        res.status = 303;
        res.set_header("Location", location);
        res.set_header("Cache-Control", "no-store");
    });
    http_->Post("/v1/desktop/token", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = json_body(req);
        if (!body) {
            send_json(res, {400, {{"error", "invalid_request"}}});
            return;
        }
        send_json(res, store_.exchange(*body));
    });

    // ---- Desktop interface ----------------------------------------------
    auto authorised = [this](const httplib::Request& req,
                             httplib::Response& res) -> std::optional<std::string> {
        auto user = store_.user_of(req.get_header_value("Authorization"));
        if (!user) send_json(res, {401, {{"error", "unauthorized"}}});
        return user;
    };
    http_->Get("/v1/desktop/workspace",
               [this, authorised](const httplib::Request& req, httplib::Response& res) {
                   auto user = authorised(req, res);
                   if (!user) return;
                   // One path serves two documents: with a recording parameter it answers that
                   // recording's review, without one the whole workspace.
                   if (req.has_param("recording")) {
                       send_json(res, store_.review(*user, req.get_param_value("recording")));
                   } else {
                       send_json(res, store_.workspace(*user));
                   }
               });
    http_->Patch("/v1/desktop/workspace", [this, authorised](const httplib::Request& req,
                                                             httplib::Response& res) {
        // The token is checked before the body, so a caller without a valid one gets 401 even when
        // the JSON is broken.
        auto user = authorised(req, res);
        if (!user) return;
        auto body = json_body(req);
        if (!body || !req.has_param("recording")) {
            send_json(res, {400, {{"error", "invalid_request"}}});
            return;
        }
        send_json(res, store_.update_review(*user, req.get_param_value("recording"), *body));
    });
    http_->Post("/v1/desktop/workspace",
                [this, authorised](const httplib::Request& req, httplib::Response& res) {
                    auto user = authorised(req, res);
                    if (!user) return;
                    auto body = json_body(req);
                    if (!body) {
                        send_json(res, {400, {{"error", "invalid_request"}}});
                        return;
                    }
                    send_json(res, store_.upload(*user, *body));
                });
    http_->Delete("/v1/desktop/workspace",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      // Does not use authorised: the raw header goes to the store, whose reply
                      // decides the status.
                      send_json(res, store_.disconnect(req.get_header_value("Authorization")));
                  });

    // ---- Control --------------------------------------------------------
    http_->Get("/_control/requests", [this](const httplib::Request&, httplib::Response& res) {
        Json list = Json::array();
        // requests() and request_count() each take the lock on their own, so the count may already
        // include a request that came in after the list was copied. Holding mutex_ around them
        // would deadlock.
        for (const auto& r : requests()) {
            list.push_back({{"method", r.method},
                            {"target", r.target},
                            {"contentType", r.content_type},
                            {"authorization", r.authorization},
                            {"body", r.body}});
        }
        send_json(res, {200, {{"count", request_count()}, {"requests", list}}});
    });
    http_->Get("/_control/state", [this](const httplib::Request&, httplib::Response& res) {
        send_json(res, {200, store_.snapshot()});
    });
    http_->Post("/_control/token", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = json_body(req);
        // Broken JSON, a body that is not an object and a missing userId all collapse to an empty
        // user and so share one 400 answer.
        std::string user = body && body->is_object() ? body->value("userId", "") : "";
        if (user.empty()) {
            send_json(res, {400, {{"error", "userId required"}}});
            return;
        }
        send_json(res, {200, {{"token", store_.issue_token(user)}}});
    });
    http_->Post("/_control/fail", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = json_body(req);
        if (!body || !body->is_object()) {
            send_json(res, {400, {{"error", "status required"}}});
            return;
        }
        // An empty object asks for a single 500; fields that are left out take these defaults.
        fail_next(body->value("status", 500), body->value("count", 1));
        send_json(res, {200, {{"ok", true}}});
    });
    http_->Post("/_control/hold", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = json_body(req);
        if (!body || !body->is_object()) {
            send_json(res, {400, {{"error", "ms required"}}});
            return;
        }
        // Without "ms" the delay is 0, which cancels a pending hold.
        hold_next(std::chrono::milliseconds(body->value("ms", 0)));
        send_json(res, {200, {{"ok", true}}});
    });
    http_->Post("/_control/redirect", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = json_body(req);
        if (!body || !body->is_object()) {
            send_json(res, {400, {{"error", "status required"}}});
            return;
        }
        // An empty object redirects one request of any method to its own target with 307, a status
        // that has the client repeat the same method and body.
        redirect_next(body->value("status", 307), body->value("origin", ""),
                      body->value("method", ""), body->value("count", 1));
        send_json(res, {200, {{"ok", true}}});
    });
    http_->Post("/_control/padding", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = json_body(req);
        if (!body || !body->is_object()) {
            send_json(res, {400, {{"error", "sizes required"}}});
            return;
        }
        // The typed zeros make value() read the sizes as std::size_t. A size left out is passed as
        // 0, so one call sets both.
        store_.set_padding(body->value("workspace", std::size_t{0}),
                           body->value("review", std::size_t{0}));
        send_json(res, {200, {{"ok", true}}});
    });
    http_->Post("/_control/signing-user",
                [this](const httplib::Request& req, httplib::Response& res) {
                    auto body = json_body(req);
                    std::string user = body && body->is_object() ? body->value("userId", "") : "";
                    if (user.empty()) {
                        send_json(res, {400, {{"error", "userId required"}}});
                        return;
                    }
                    // body can be used here without another check, since a non-empty user proves
                    // it is an object. A missing account is passed as JSON null.
                    store_.set_signing_user(user, body->value("account", Json()));
                    send_json(res, {200, {{"ok", true}}});
                });
}

}  // namespace web_double

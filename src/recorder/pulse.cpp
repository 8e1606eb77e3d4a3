/*
 * Wraps PulseAudio's threaded main loop in blocking calls. The constructor starts the loop thread
 * and waits until the context is ready or has failed. Each query then passes a local struct to a
 * callback on the loop thread, which fills it and signals, while the caller sleeps in wait_until.
 * Callers of the queries and of wait_until must hold the connection's Lock, which the wait gives
 * up while it sleeps.
 */
#include "recorder/pulse.h"

#include "recorder/operations.h"

namespace recorder::pulse {

namespace {

void on_context_state(pa_context*, void* userdata) {
    static_cast<const Connection*>(userdata)->signal();
}

SourceInfo source_from(const pa_source_info* info) {
    SourceInfo out;
    out.name = info->name ? info->name : "";
    out.description = info->description ? info->description : out.name;
    out.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    // Only a port reported as unavailable rules a source out; no active port, or an unknown state,
    // counts as available.
    out.available = !(info->active_port && info->active_port->available == PA_PORT_AVAILABLE_NO);
    return out;
}

struct SourceQuery {
    const Connection* connection;
    std::vector<SourceInfo> found;
};

// Runs once per source with eol 0, then a last time with eol non-zero, negative on error, so the
// waiter is woken only at the end.
void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<SourceQuery*>(userdata);
    if (eol == 0 && info) query->found.push_back(source_from(info));
    if (eol != 0) query->connection->signal();
}

struct ServerQuery {
    const Connection* connection;
    Defaults defaults;
};

void on_server(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<ServerQuery*>(userdata);
    // Without info the defaults stay empty, and test_microphone() refuses an empty source name.
    if (info) {
        query->defaults.sink = info->default_sink_name ? info->default_sink_name : "";
        query->defaults.source = info->default_source_name ? info->default_source_name : "";
    }
    query->connection->signal();
}

}  // namespace

Connection::Connection(const char* thread_name) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw Failure("Cannot start the audio event loop.");
    pa_threaded_mainloop_set_name(loop_, thread_name);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "PelliMoor");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "dev.pellimoor.desktop");
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "PelliMoor", props);
    pa_proplist_free(props);
    // A throwing constructor gets no destructor call, so each failure path frees what exists so
    // far.
    if (!context_) {
        pa_threaded_mainloop_free(loop_);
        throw Failure("Cannot create the audio server connection.");
    }
    pa_context_set_state_callback(context_, on_context_state, this);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
        throw Failure("Cannot start the audio event loop.");
    }
    // The message is kept until the lock's scope has ended, because close() stops the loop thread,
    // which must not be done with the lock held.
    std::string error;
    {
        Lock lock(*this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            error = error_text();
        } else {
            wait_until([this] {
                const auto state = pa_context_get_state(context_);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            });
            if (pa_context_get_state(context_) != PA_CONTEXT_READY) error = error_text();
        }
    }
    if (!error.empty()) {
        close();
        throw Failure(error);
    }
}

Connection::~Connection() {
    close();
}

// A null loop_ marks a closed connection, so a second call does nothing.
void Connection::close() {
    if (!loop_) return;
    {
        Lock lock(*this);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
    }
    // Stopping joins the loop thread, which needs the lock to finish; hence the scope above.
    pa_threaded_mainloop_stop(loop_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    context_ = nullptr;
}

void Connection::wait_until(const std::function<bool()>& done) const {
    while (!done()) pa_threaded_mainloop_wait(loop_);
}

// Takes over the operation's reference. A lost connection cancels the operation, which ends the
// wait as well.
void Connection::finish(pa_operation* operation) const {
    if (!operation) throw Failure(error_text());
    wait_until([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    pa_operation_unref(operation);
}

std::string Connection::error_text() const {
    const char* text = pa_strerror(pa_context_errno(context_));
    return text ? text : "Audio server error.";
}

bool Connection::ready() const {
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// Unlike list_sources(), gives false instead of throwing when the request cannot be issued; an
// unknown name also gives false, and `out` is then left untouched.
bool find_source(const Connection& c, const std::string& name, SourceInfo& out) {
    SourceQuery query{&c, {}};
    pa_operation* op =
        pa_context_get_source_info_by_name(c.context(), name.c_str(), on_source, &query);
    if (!op) return false;
    c.wait_until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    pa_operation_unref(op);
    if (query.found.empty()) return false;
    out = query.found.front();
    return true;
}

std::vector<SourceInfo> list_sources(const Connection& c) {
    SourceQuery query{&c, {}};
    c.finish(pa_context_get_source_info_list(c.context(), on_source, &query));
    return query.found;
}

Defaults server_defaults(const Connection& c) {
    ServerQuery query{&c, {}};
    c.finish(pa_context_get_server_info(c.context(), on_server, &query));
    return query.defaults;
}

}  // namespace recorder::pulse

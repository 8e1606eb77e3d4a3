#include "shell/bridge.h"

#include "core/commands/command_surface.h"
#include "core/config.h"
#include "core/desktop.h"
#include "core/failure.h"
#include "shell/app.h"
#include "shell/permissions.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

namespace {

constexpr std::string_view kPageScript = R"JS((() => {
  if (window.__PELLIMOOR_IPC__) return;
  const channel = window.webkit.messageHandlers.pellimoor;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const callbacks = new Map();
  let nextCallback = 1;
  // Each answer arrives as the JSON text of {ok, value} or {ok, error}.
  const invoke = (cmd, args) =>
    channel
      .postMessage({ cmd: String(cmd), args: stringify(args === undefined ? {} : args) })
      .then((text) => {
        let answer;
        try {
          answer = parse(text);
        } catch {
          throw "The answer is not JSON.";
        }
        if (answer && answer.ok) return answer.value;
        throw answer ? answer.error : "No answer";
      });
  Object.defineProperty(window, "__PELLIMOOR_IPC__", {
    value: Object.freeze({
      invoke,
      transformCallback(fn) {
        const id = nextCallback++;
        callbacks.set(id, fn);
        return id;
      },
      unregisterCallback(id) {
        callbacks.delete(id);
      },
      runCallback(id, data) {
        const fn = callbacks.get(id);
        if (fn) fn(data);
      },
    }),
  });
})();)JS";

// A page's registered event listener.
struct Listener {
    WebKitWebView* view;
    std::string event;
    long long id;
    long long callback;  // the page's callback id
};

// Main thread only.
std::vector<Listener> listeners;
long long next_listener_id = 1;

// The JSON text of the page's answer envelope; built on whichever thread
// the command ends.
std::string envelope_of(const pm::Reply& reply) {
    return reply.ok ? R"({"ok":true,"value":)" + reply.json + "}"
                    : R"({"ok":false,"error":)" + pm::write(reply.json) + "}";
}

// The one JavaScript context that answers are made in: created on the main
// thread at the first answer and kept for the whole process. A message's own
// context is WebKit's to keep or drop; holding it across a long command could
// make that command's end the last release of a whole JavaScript machine, torn
// down at an arbitrary moment.
JSCContext* answer_context() {
    static JSCContext* const context = jsc_context_new();
    return context;
}

// Main thread only. The page turns the text into its value in its own world.
void answer_with(WebKitScriptMessageReply* target, const std::string& envelope) {
    GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
    JSCValue* value = jsc_value_new_string_from_bytes(answer_context(), bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(target, value);
    g_object_unref(value);
}

// One pending call of the page, answered exactly once on the main thread. A
// call dropped unanswered is rejected rather than left hanging.
class PendingReply {
  public:
    explicit PendingReply(WebKitScriptMessageReply* reply)
        : reply_(webkit_script_message_reply_ref(reply)) {}

    ~PendingReply() {
        // WebKit's objects are main-thread only, and the last holder of a
        // reply may be a pool thread.
        auto* reply = reply_;
        bool answered = answered_;
        run_on_main([reply, answered] {
            if (!answered) {
                answer_with(reply, envelope_of(pm::Reply{
                                       false, "The call was dropped without an answer."}));
            }
            webkit_script_message_reply_unref(reply);
        });
    }

    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Main thread only.
    void answer(const std::string& envelope) {
        if (answered_) return;
        answered_ = true;
        answer_with(reply_, envelope);
    }
    void answer(const pm::Reply& reply) { answer(envelope_of(reply)); }

  private:
    WebKitScriptMessageReply* reply_;
    bool answered_ = false;
};

// Hands a pending reply to the main thread for answering; any thread.
pm::Responder responder_for(std::shared_ptr<PendingReply> pending) {
    return [pending](pm::Reply reply) {
        run_on_main([pending, envelope = envelope_of(reply)] { pending->answer(envelope); });
    };
}

std::string js_string(const std::string& text) {
    return pm::write(pm::Json(text));
}

GtkWindow* window_of(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void deliver(WebKitWebView* view, long long callback, const std::string& data_json) {
    std::string script = "window.__PELLIMOOR_IPC__ && window.__PELLIMOOR_IPC__.runCallback(" +
                         std::to_string(callback) + "," + data_json + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void emit_on_main(const std::string& event, const std::string& payload_json,
                  std::optional<std::string> target_label) {
    // Copy: a listener may be added or removed while events are delivered.
    auto snapshot = listeners;
    for (const auto& l : snapshot) {
        if (l.event != event) continue;
        if (target_label && window_label(window_of(l.view)) != *target_label) continue;
        std::string data = R"({"event":)" + js_string(event) + R"(,"id":)" + std::to_string(l.id) +
                           R"(,"payload":)" + payload_json + "}";
        deliver(l.view, l.callback, data);
    }
}

const pm::Json& member(const pm::Json& args, const char* key) {
    static const pm::Json null_value;
    auto it = args.find(key);
    return it == args.end() ? null_value : *it;
}

std::string text_member(const pm::Json& args, const char* key, std::string_view command) {
    const auto& v = member(args, key);
    if (!v.is_string()) {
        throw pm::Failure("invalid args `" + std::string(key) + "` for command `" +
                          std::string(command) + "`");
    }
    return v.get<std::string>();
}

long long integer_member(const pm::Json& args, const char* key, std::string_view command) {
    const auto& v = member(args, key);
    if (!v.is_number_integer()) {
        throw pm::Failure("invalid args `" + std::string(key) + "` for command `" +
                          std::string(command) + "`");
    }
    return v.get<long long>();
}

// Runs a granted desktop-layer command on the main thread; returns its JSON.
std::string run_framework_command(WebKitWebView* view, const std::string& name,
                                  const pm::Json& args) {
    if (name == "event|listen") {
        std::string event = text_member(args, "event", name);
        long long callback = integer_member(args, "handler", name);
        long long id = next_listener_id++;
        listeners.push_back({view, event, id, callback});
        return std::to_string(id);
    }
    if (name == "event|unlisten") {
        std::string event = text_member(args, "event", name);
        long long id = integer_member(args, "eventId", name);
        std::erase_if(listeners, [&](const Listener& l) {
            return l.view == view && l.event == event && l.id == id;
        });
        return "null";
    }
    if (name == "event|emit" || name == "event|emit_to") {
        std::string event = text_member(args, "event", name);
        std::optional<std::string> target;
        if (name == "event|emit_to") target = text_member(args, "target", name);
        emit_on_main(event, pm::write(member(args, "payload")), target);
        return "null";
    }
    if (name == "opener|open_url") {
        std::string url = text_member(args, "url", name);
        std::optional<std::string> with;
        if (const auto& w = member(args, "with"); !w.is_null()) {
            with = w.is_string() ? w.get<std::string>() : w.dump();
        }
        if (auto refusal = check_open_url(url, with)) throw pm::Failure(*refusal);
        pm::desktop().open_url(url);
        return "null";
    }
    if (name == "app|name") return js_string(std::string(pm::config::PRODUCT_NAME));
    if (name == "app|version") return js_string(std::string(pm::config::VERSION));
    if (name == "app|identifier") return js_string(std::string(pm::config::BUNDLE_ID));
    throw pm::Failure("Command " + name + " is not available");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    auto pending = std::make_shared<PendingReply>(reply);

    std::string name;
    std::string args_text = "{}";
    if (jsc_value_is_object(message)) {
        JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
        JSCValue* args = jsc_value_object_get_property(message, "args");
        if (jsc_value_is_string(cmd)) {
            gchar* text = jsc_value_to_string(cmd);
            name = text;
            g_free(text);
        }
        if (jsc_value_is_string(args)) {
            gchar* text = jsc_value_to_string(args);
            args_text = text;
            g_free(text);
        }
        g_object_unref(cmd);
        g_object_unref(args);
    }

    pm::ParsedJson parsed;
    try {
        parsed = pm::parse_tracking_repeats(args_text);
    } catch (const std::exception& e) {
        pending->answer(pm::Reply{false, e.what()});
        return TRUE;
    }

    if (is_framework_command(name)) {
        const char* uri = webkit_web_view_get_uri(view);
        std::string label = window_label(window_of(view));
        if (auto refusal = check_command({name, label, uri ? uri : ""})) {
            pending->answer(pm::Reply{false, *refusal});
            return TRUE;
        }
        try {
            pending->answer(pm::Reply{true, run_framework_command(view, name, parsed.value)});
        } catch (const std::exception& e) {
            pending->answer(pm::Reply{false, e.what()});
        }
        return TRUE;
    }

    pm::CommandCall call;
    call.name = name;
    call.args = std::move(parsed);
    call.window = window_of(view);
    call.respond = responder_for(pending);
    if (!pm::dispatch_command(std::move(call))) {
        pending->answer(pm::Reply{false, pm::not_found_text(name)});
    }
    return TRUE;
}

void forget_view(GtkWidget* widget, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(widget);
    std::erase_if(listeners, [&](const Listener& l) { return l.view == view; });
}

// A new page starts with no listeners of its own.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        std::erase_if(listeners, [&](const Listener& l) { return l.view == view; });
    }
}

}  // namespace

std::string_view bridge_script() {
    return kPageScript;
}

void attach_bridge(WebKitWebView* view, WebKitUserContentManager* manager) {
    std::string source(kPageScript);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, BRIDGE_CHANNEL,
                                                                           nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + BRIDGE_CHANNEL;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), view);
    g_signal_connect(view, "destroy", G_CALLBACK(forget_view), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void emit_event(std::string_view event, const pm::Json& payload) {
    std::string name(event);
    std::string payload_json = pm::write(payload);
    run_on_main([name, payload_json] { emit_on_main(name, payload_json, std::nullopt); });
}

}  // namespace shell

#include "shell/bridge.h"

#include "core/commands/command_surface.h"
#include "core/config.h"
#include "core/desktop.h"
#include "core/failure.h"
#include "shell/app.h"
#include "shell/permissions.h"

#include <gtk/gtk.h>

#include <atomic>
#include <map>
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
  const calls = new Map();
  let nextCallback = 1;
  let nextCall = 1;
  // This document's mark: answers and events meant for an earlier document
  // of the same view are dropped.
  const page = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join("-");
  // A call is posted as the JSON text of [page, call id, command, arguments
  // text]; its answer arrives later through `answer`, as the JSON text of
  // {ok, value} or {ok, error}.
  const invoke = (cmd, args) => {
    const message = [page, nextCall++, String(cmd), stringify(args === undefined ? {} : args)];
    return new Promise((resolve, reject) => {
      calls.set(message[1], resolve);
      try {
        channel.postMessage(stringify(message));
      } catch (error) {
        calls.delete(message[1]);
        reject(error);
      }
    }).then((text) => {
      let answer;
      try {
        answer = parse(text);
      } catch {
        throw "The answer is not JSON.";
      }
      if (answer && answer.ok) return answer.value;
      throw answer ? answer.error : "No answer";
    });
  };
  const runCallback = (id, data) => {
    const fn = callbacks.get(id);
    if (fn) fn(data);
  };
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
      runCallback,
      // The program's side: the answer to a call, and an event for a
      // registered callback, each as JSON text read with the parser saved
      // above.
      answer(to, id, text) {
        const resolve = to === page && calls.get(id);
        if (!resolve) return;
        calls.delete(id);
        resolve(text);
      },
      event(to, id, text) {
        if (to === page) runCallback(id, parse(text));
      },
    }),
  });
})();)JS";

// A page's registered event listener.
struct Listener {
    WebKitWebView* view;
    std::string page;  // the document's mark
    std::string event;
    long long id;
    long long callback;  // the page's callback id
};

// Main thread only.
std::vector<Listener> listeners;
long long next_listener_id = 1;

// The document each live view shows: a number that changes with every new
// document, so an answer that outlives its document goes nowhere. Main
// thread only.
std::map<WebKitWebView*, unsigned long long> documents;
unsigned long long next_document = 1;

// The JSON text of the page's answer envelope; built on whichever thread
// the command ends.
std::string envelope_of(const pm::Reply& reply) {
    return reply.ok ? R"({"ok":true,"value":)" + reply.json + "}"
                    : R"({"ok":false,"error":)" + pm::write(reply.json) + "}";
}

// `text` as a JavaScript string literal: JSON string syntax in ASCII only,
// so no character of the text can end the literal or the script early.
std::string script_literal(const std::string& text) {
    return pm::Json(text).dump(-1, ' ', true, pm::Json::error_handler_t::replace);
}

// Runs `script` in the view's current document. The page's policy does not
// apply to it; its result is left to WebKit.
void run_in_page(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Where a call came from: the view, the document it showed then, the page's
// own mark for that document and the page's call id.
struct Caller {
    WebKitWebView* view;
    unsigned long long document;
    std::string page;
    long long id;
};

// The script that hands `envelope` to the calling page; any thread.
std::string answer_script(const Caller& caller, const std::string& envelope) {
    return "window.__PELLIMOOR_IPC__&&window.__PELLIMOOR_IPC__.answer(" +
           script_literal(caller.page) + "," + std::to_string(caller.id) + "," +
           script_literal(envelope) + ");void 0";
}

// Main thread only. An answer for a document that is gone is dropped.
void answer_with(const Caller& caller, const std::string& script) {
    auto it = documents.find(caller.view);
    if (it == documents.end() || it->second != caller.document) return;
    run_in_page(caller.view, script);
}

// One pending call of the page, answered exactly once on the main thread. A
// call dropped unanswered is rejected rather than left hanging.
class PendingCall {
  public:
    explicit PendingCall(Caller caller) : caller_(std::move(caller)) {}

    ~PendingCall() {
        if (answered_) return;
        // The last holder may be a pool thread.
        run_on_main([caller = caller_] {
            answer_with(caller, answer_script(caller, envelope_of(pm::Reply{
                                                          false, "The call was dropped without an answer."})));
        });
    }

    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    const Caller& caller() const { return caller_; }

    // Main thread only; `script` is answer_script's.
    void answer_with_script(const std::string& script) {
        if (answered_) return;
        answered_ = true;
        answer_with(caller_, script);
    }
    void answer(const pm::Reply& reply) {
        answer_with_script(answer_script(caller_, envelope_of(reply)));
    }

  private:
    Caller caller_;
    std::atomic<bool> answered_{false};
};

// Hands a pending call's answer to the main thread; any thread. The answer's
// script, which may be large, is made where the command ended.
pm::Responder responder_for(std::shared_ptr<PendingCall> pending) {
    return [pending](pm::Reply reply) {
        run_on_main([pending, script = answer_script(pending->caller(), envelope_of(reply))] {
            pending->answer_with_script(script);
        });
    };
}

std::string js_string(const std::string& text) {
    return pm::write(pm::Json(text));
}

GtkWindow* window_of(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Hands an event to a listener's callback, as JSON text that the page
// parses: spliced in as a literal, a "__proto__" key would set a prototype.
void deliver(const Listener& l, const std::string& data_json) {
    run_in_page(l.view, "window.__PELLIMOOR_IPC__&&window.__PELLIMOOR_IPC__.event(" +
                            script_literal(l.page) + "," + std::to_string(l.callback) + "," +
                            script_literal(data_json) + ");void 0");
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
        deliver(l, data);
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
std::string run_framework_command(const Caller& caller, const std::string& name,
                                  const pm::Json& args) {
    WebKitWebView* view = caller.view;
    if (name == "event|listen") {
        std::string event = text_member(args, "event", name);
        long long callback = integer_member(args, "handler", name);
        long long id = next_listener_id++;
        listeners.push_back({view, caller.page, event, id, callback});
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

// A call as the page posts it: the JSON text of [page mark, call id,
// command, arguments text]. Only the text is read from WebKit's value.
struct Message {
    std::string page;
    long long id = 0;
    std::string name;
    std::string args_text = "{}";
};

std::optional<Message> read_message(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
    gchar* raw = jsc_value_to_string(value);
    std::string text = raw ? raw : "";
    g_free(raw);
    pm::Json parts;
    try {
        parts = pm::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!parts.is_array() || parts.size() != 4 || !parts[0].is_string() ||
        !parts[1].is_number_integer()) {
        return std::nullopt;
    }
    Message message;
    message.page = parts[0].get<std::string>();
    message.id = parts[1].get<long long>();
    if (parts[2].is_string()) message.name = parts[2].get<std::string>();
    if (parts[3].is_string()) message.args_text = parts[3].get<std::string>();
    return message;
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    auto document = documents.find(view);
    if (document == documents.end()) return;
    auto message = read_message(result);
    if (!message) return;  // not our page's bridge: no one to answer
    const std::string& name = message->name;
    auto pending = std::make_shared<PendingCall>(
        Caller{view, document->second, message->page, message->id});

    pm::ParsedJson parsed;
    try {
        parsed = pm::parse_tracking_repeats(message->args_text);
    } catch (const std::exception& e) {
        pending->answer(pm::Reply{false, e.what()});
        return;
    }

    if (is_framework_command(name)) {
        const char* uri = webkit_web_view_get_uri(view);
        std::string label = window_label(window_of(view));
        if (auto refusal = check_command({name, label, uri ? uri : ""})) {
            pending->answer(pm::Reply{false, *refusal});
            return;
        }
        try {
            pending->answer(
                pm::Reply{true, run_framework_command(pending->caller(), name, parsed.value)});
        } catch (const std::exception& e) {
            pending->answer(pm::Reply{false, e.what()});
        }
        return;
    }

    pm::CommandCall call;
    call.name = name;
    call.args = std::move(parsed);
    call.window = window_of(view);
    call.respond = responder_for(pending);
    if (!pm::dispatch_command(std::move(call))) {
        pending->answer(pm::Reply{false, pm::not_found_text(name)});
    }
}

void forget_view(GtkWidget* widget, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(widget);
    documents.erase(view);
    std::erase_if(listeners, [&](const Listener& l) { return l.view == view; });
}

// A new document starts with no listeners of its own, and answers to the
// calls of the one before go nowhere.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        if (auto it = documents.find(view); it != documents.end()) it->second = next_document++;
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
    documents[view] = next_document++;
    // Messages without a reply: an answer is a script run in the page later,
    // so the program never makes, keeps or releases a JavaScript value.
    std::string signal = std::string("script-message-received::") + BRIDGE_CHANNEL;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), view);
    webkit_user_content_manager_register_script_message_handler(manager, BRIDGE_CHANNEL);
    g_signal_connect(view, "destroy", G_CALLBACK(forget_view), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void emit_event(std::string_view event, const pm::Json& payload) {
    std::string name(event);
    std::string payload_json = pm::write(payload);
    run_on_main([name, payload_json] { emit_on_main(name, payload_json, std::nullopt); });
}

}  // namespace shell

/*
 * Holds back start-up work until the page reports its first contentful paint or a timeout passes.
 * An injected script posts the paint time to on_first_paint, which releases the queued items;
 * on_fallback releases a single item whose time ran out. Both hand the item to an idle callback,
 * which runs the work and frees it. The queue and the painted flag are unlocked globals, so this
 * must all stay on the main thread.
 */
#include "shell/first_paint_probe.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace shell {

namespace {

// Runs in the page before its own script: reports the paint timing entry of the
// first contentful paint, whenever it comes.
constexpr const char* kProbeScript = R"JS((() => {
  const report = (entry) => window.webkit.messageHandlers.pmFirstPaint.postMessage(
    String(performance.timeOrigin + entry.startTime));
  new PerformanceObserver((list, observer) => {
    for (const entry of list.getEntries()) {
      if (entry.name === "first-contentful-paint") { report(entry); observer.disconnect(); }
    }
  }).observe({ type: "paint", buffered: true });
})();)JS";

// Owned by the `waiting` list until release() passes it to the idle callback. `fallback` is the id
// of a timer that is still pending, or 0 for none.
struct Waiting {
    std::function<void()> work;
    guint fallback = 0;
};

bool painted = false;
std::vector<std::unique_ptr<Waiting>> waiting;

// Takes ownership back from the main loop. A timer still pending holds a pointer to this item, so
// it is removed before the item is freed.
gboolean run_work(gpointer data) {
    std::unique_ptr<Waiting> item(static_cast<Waiting*>(data));
    if (item->fallback != 0) g_source_remove(item->fallback);
    item->work();
    return G_SOURCE_REMOVE;
}

// The work waits no longer: it runs in an idle turn of the main loop, after
// the frame that is being drawn now.
void release(Waiting* item) {
    // The item is looked up because its timer may fire between its release and its idle turn. It
    // is then no longer in the list, and the work is not scheduled twice.
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it->get() == item) {
            it->release();
            waiting.erase(it);
            g_idle_add(run_work, item);
            return;
        }
    }
}

gboolean on_fallback(gpointer data) {
    auto* item = static_cast<Waiting*>(data);
    // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared first to keep run_work from
    // removing a source that is gone.
    item->fallback = 0;
    release(item);
    return G_SOURCE_REMOVE;
}

void on_first_paint(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    if (std::getenv("PM_BENCH_FIRST_PAINT") != nullptr) {
        char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
        // The page sends milliseconds as text with a decimal point, which g_ascii_strtod reads in
        // any locale: "2500.5" prints as 2.500500.
        double epoch_ms = g_ascii_strtod(text, nullptr);
        g_free(text);
        std::printf("first-paint %.6f\n", epoch_ms / 1000.0);
        std::fflush(stdout);
    }
    if (painted) return;  // a reloaded page paints again
    painted = true;
    while (!waiting.empty()) release(waiting.front().get());
}

}  // namespace

void watch_first_paint(WebKitUserContentManager* manager) {
    // Connected before the channel is registered, so that no message can arrive without a
    // listener.
    g_signal_connect(manager, "script-message-received::pmFirstPaint", G_CALLBACK(on_first_paint),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "pmFirstPaint");
    WebKitUserScript* script = webkit_user_script_new(
        kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void after_first_paint(std::function<void()> work, std::chrono::milliseconds fallback) {
    auto item = std::make_unique<Waiting>();
    item->work = std::move(work);
    // After the paint no timer is needed, yet the work still goes through an idle turn and does
    // not run inside this call.
    if (painted) {
        g_idle_add(run_work, item.release());
        return;
    }
    // The timer keeps a raw pointer. It stays valid when the list grows, because only the owning
    // pointers move, not the items.
    item->fallback = g_timeout_add(static_cast<guint>(fallback.count()), on_fallback, item.get());
    waiting.push_back(std::move(item));
}

void report_drawing(WebKitSettings* settings) {
    if (std::getenv("PM_BENCH_FIRST_PAINT") == nullptr) return;
    const bool flat = webkit_settings_get_hardware_acceleration_policy(settings) ==
                      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    std::printf("compositing %s\n", flat ? "off" : "on");
    std::fflush(stdout);
}

}  // namespace shell

#include "shell/first_paint_probe.h"

#include <cstdio>
#include <cstdlib>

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

void on_first_paint(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    double epoch_ms = g_ascii_strtod(text, nullptr);
    g_free(text);
    std::printf("first-paint %.6f\n", epoch_ms / 1000.0);
    std::fflush(stdout);
}

}  // namespace

void watch_first_paint(WebKitUserContentManager* manager) {
    if (std::getenv("PM_BENCH_FIRST_PAINT") == nullptr) return;
    g_signal_connect(manager, "script-message-received::pmFirstPaint", G_CALLBACK(on_first_paint),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "pmFirstPaint");
    WebKitUserScript* script = webkit_user_script_new(
        kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void report_drawing(WebKitSettings* settings) {
    if (std::getenv("PM_BENCH_FIRST_PAINT") == nullptr) return;
    const bool flat = webkit_settings_get_hardware_acceleration_policy(settings) ==
                      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    std::printf("compositing %s\n", flat ? "off" : "on");
    std::fflush(stdout);
}

}  // namespace shell

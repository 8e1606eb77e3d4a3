// The page bridge: the page calls named commands with a JSON object and gets a
// promise of the JSON answer (or a rejection with the message text), listens
// to named events and opens URLs through the URL opener.
#pragma once

#include "core/json.h"

#include <webkit2/webkit2.h>

#include <string_view>

namespace shell {

// The name of the script message channel the page posts its calls to.
inline constexpr const char* BRIDGE_CHANNEL = "pellimoor";

// Installs the page side of the bridge into `manager` and answers the calls
// that pages of `view` post to it.
void attach_bridge(WebKitWebView* view, WebKitUserContentManager* manager);

// Sends `event` with `payload` to every page listener of the event.
// Callable from any thread; delivered on the main thread.
void emit_event(std::string_view event, const pm::Json& payload);

// The page-side script injected before the page's own scripts: it sets the
// global marker `window.__PELLIMOOR_IPC__` with invoke, transformCallback,
// unregisterCallback and runCallback, and the two functions the program
// calls with JSON text: answer (a call's answer) and event.
std::string_view bridge_script();

}  // namespace shell

// Start-up measurement for scripts/bench: with PM_BENCH_FIRST_PAINT set in the
// environment, the page's first contentful paint is printed to standard output
// as "first-paint SECONDS" (wall-clock seconds since the epoch). The benchmark's
// bare comparison window prints the same line the same way.
#pragma once

#include <webkit2/webkit2.h>

namespace shell {

// Adds the probe to a web view's content manager when the benchmark asks for
// it; does nothing otherwise.
void watch_first_paint(WebKitUserContentManager* manager);

// Tells the benchmark how the web view draws ("compositing on" or
// "compositing off"), so that its bare window can draw the same way; does
// nothing unless the benchmark asks.
void report_drawing(WebKitSettings* settings);

}  // namespace shell

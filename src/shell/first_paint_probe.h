// The page's first contentful paint, as the page itself observes it. Start-up
// work that the first frame need not wait for runs after it. With
// PM_BENCH_FIRST_PAINT set in the environment it is also printed to standard
// output as "first-paint SECONDS" (wall-clock seconds since the epoch) for
// scripts/bench, whose bare comparison window prints the same line the same
// way.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

namespace shell {

// Watches the first contentful paint of the page in a web view with this
// content manager (the main window's).
void watch_first_paint(WebKitUserContentManager* manager);

// Runs `work` once on the main thread, after the page's first contentful
// paint, or `fallback` after this call when none comes (a hidden window
// paints nothing). Main thread only.
void after_first_paint(std::function<void()> work,
                       std::chrono::milliseconds fallback = std::chrono::seconds(10));

// Tells the benchmark how the web view draws ("compositing on" or
// "compositing off"), so that its bare window can draw the same way; does
// nothing unless the benchmark asks.
void report_drawing(WebKitSettings* settings);

}  // namespace shell

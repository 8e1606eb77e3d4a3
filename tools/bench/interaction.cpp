// Click → next screen drawn, for scripts/bench: the program signed in against
// the local web service, driven through WebKitWebDriver in the real window,
// next to its floor, the bare window (bare_window.c) showing a page that swaps
// a DOM subtree of the same size on a click.
//
//   interaction BARE_WINDOW CLICKS
//
// Both are measured by the same script in the page: from the click event's
// time stamp until the first animation frame after the next screen is in the
// document has run and the frame has been handed on (a message posted from
// that frame arrives), i.e. the next screen drawn. For every interaction it
// prints "NAME program MS MS ..." and "NAME floor MS MS ...", and the size of
// what the click brought ("NAME size NODES CHARACTERS").
#include "e2e/app_session.h"
#include "e2e/page_driving.h"
#include "e2e/web_surroundings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::AppSession;
using e2e::wait_until;
using namespace std::chrono_literals;

// Clicks the enabled button whose text is `label` and settles with the time
// from the click to the frame that drew the next screen: the element that
// `selector` finds, with the text `text` when one is given, and the element
// `also` finds when one is given. A negative number when none came within
// ten seconds. (The page's policy allows no code from strings.)
constexpr const char* kTimedClick = R"JS(
    const [label, selector, text, also] = arguments;
    const done = arguments[arguments.length - 1];
    const arrived = () => {
        const element = document.querySelector(selector);
        return !!element && (!text || element.textContent === text) &&
               (!also || !!document.querySelector(also));
    };
    const button = [...document.querySelectorAll("button")].find(
        (b) => b.textContent.trim() === label && !b.disabled);
    if (!button) { done(-1); return; }
    let clicked;
    button.addEventListener("click", (event) => { clicked = event.timeStamp; },
                            { capture: true, once: true });
    let settled = false;
    const finish = (value) => { if (!settled) { settled = true; observer.disconnect(); done(value); } };
    const check = () => {
        if (clicked === undefined || !arrived()) return;
        observer.disconnect();
        requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => finish(performance.now() - clicked);
            channel.port2.postMessage(0);
        });
    };
    const observer = new MutationObserver(check);
    observer.observe(document.documentElement,
                     { subtree: true, childList: true, attributes: true, characterData: true });
    setTimeout(() => finish(-1), 10000);
    button.click();
    check();
)JS";

// What one screen of the program holds: elements and characters.
constexpr const char* kSize = R"JS(
    const root = document.querySelector("#root");
    return [root.getElementsByTagName("*").length, root.textContent.length];
)JS";

// The floor's page: a button that replaces the stage with a new subtree of
// window.size[0] elements holding window.size[1] characters, built with the
// DOM calls a page's framework uses; "Back" empties it again.
constexpr const char* kFloorPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Floor</title></head>
<body style="background:#1b1e24;color:#d6dbe3;font-family:sans-serif">
<div id="root"><div data-screen="floor">
<button type="button" id="swap">Swap</button><button type="button" id="back">Back</button>
<div id="stage"></div></div></div>
<script>
window.__PELLIMOOR_IPC__ = {};
window.size = [100, 1000];
const stage = document.getElementById("stage");
document.getElementById("swap").addEventListener("click", () => {
  const [nodes, characters] = window.size;
  const per = Math.max(1, Math.floor(characters / nodes));
  const text = "word ".repeat(Math.ceil(per / 5)).slice(0, per);
  const next = document.createElement("div");
  next.className = "next";
  let parent = next;
  for (let i = 1; i < nodes; ++i) {
    const element = document.createElement(i % 3 === 0 ? "p" : "span");
    element.textContent = text;
    parent.appendChild(element);
    if (i % 20 === 0) parent = next;
    else if (i % 5 === 0) parent = element;
  }
  stage.replaceChildren(next);
});
document.getElementById("back").addEventListener("click", () => stage.replaceChildren());
</script></body></html>
)HTML";

struct Interaction {
    std::string name;
    std::string label;     // the button clicked
    std::string selector;  // finds the next screen
    std::string text;      // its text, when that tells it
    std::string also;      // finds what it must hold, when anything
};

double timed_click(AppSession& app, const Interaction& step) {
    const auto value = app.eval_async(
        kTimedClick, pm::Json::array({step.label, step.selector, step.text, step.also}));
    return value.is_number() ? value.get<double>() : -1;
}

void print(const std::string& name, const char* who, const std::vector<double>& values) {
    std::printf("%s %s", name.c_str(), who);
    for (double v : values) std::printf(" %.2f", v);
    std::printf("\n");
    std::fflush(stdout);
}

// The floor: the same number of clicks, each swapping a subtree of `size`.
std::vector<double> floor_clicks(AppSession& floor, const pm::Json& size, int clicks) {
    floor.eval("window.size = arguments[0];", pm::Json::array({size}));
    const Interaction swap{"swap", "Swap", "#stage .next", "", ""};
    const Interaction back{"back", "Back", "#stage:empty", "", ""};
    std::vector<double> times;
    for (int i = 0; i < clicks; ++i) {
        times.push_back(timed_click(floor, swap));
        timed_click(floor, back);
    }
    return times;
}

std::string screen(const std::string& name) {
    return "#root [data-screen=\"" + name + "\"]";
}

int run(const fs::path& bare_window, int clicks) {
    // The floor page, served by the bare window from a folder of its own.
    const fs::path page_dir = fs::temp_directory_path() / ("pm-bench-floor." + std::to_string(getpid()));
    fs::create_directories(page_dir);
    std::ofstream(page_dir / "index.html") << kFloorPage;

    // No meeting coming up, so "Record call" asks "Which call?".
    const pm::Json user = {
        {"account", {{"name", "Alex Morgan"}, {"username", "alex"}, {"email", "alex@example.com"}}},
        {"meetings", pm::Json::array()},
        {"directory", pm::Json::array({{{"id", "c-1"}, {"name", "Acme"}}})},
        {"practice", pm::Json::array({"Give concrete numbers"})}};
    e2e::LocalService service({{"users", {{"u-demo", user}}},
                               {"signingUser", "u-demo"},
                               {"tokens", pm::Json::object()},
                               {"codes", pm::Json::object()},
                               {"recordings", pm::Json::object()},
                               {"uploads", 0},
                               {"padding", {{"workspace", 0}, {"review", 0}}}});
    // A reviewed call with a transcript of about 1 MB.
    const std::string id = "5b3f6a1e-8c2d-4e7f-9a10-2b3c4d5e6f70";
    std::string transcript;
    for (int second = 0; transcript.size() < 1'000'000; second += 7) {
        transcript += "[" + std::to_string(second) + "s] " + (second % 2 ? "Me" : "Call") +
                      ": We talked about the billing service, the team and how changes are reviewed.\n";
    }
    transcript.pop_back();
    service.store().upload("u-demo", {{"id", id},         {"label", "Acme · Onsite"},
                                      {"kind", "call"},   {"createdAt", 1797512709000},
                                      {"seconds", 3600},  {"marks", pm::Json::array()},
                                      {"warning", ""},    {"transcript", transcript},
                                      {"summary", "They asked about the billing project."}});
    service.sign_in();
    e2e::BrowserHome home;

    std::vector<std::pair<std::string, pm::Json>> sizes;
    {
        AppSession app(home.options());
        if (!wait_until([&] { return e2e::screen_of(app) == "home"; }, 60s)) {
            throw std::runtime_error("the program did not reach its home screen");
        }
        const Interaction steps[] = {{"record-call", "Record call", screen("which"), "", ""},
                                     {"next", "Next", screen("consent"), "", ""},
                                     {"cancel", "Cancel", screen("home"), "", ""}};
        std::vector<double> times[3];
        for (int i = 0; i < clicks; ++i) {
            for (int s = 0; s < 3; ++s) {
                times[s].push_back(timed_click(app, steps[s]));
                if (i == 0) sizes.emplace_back(steps[s].name, app.eval(kSize));
                if (times[s].back() < 0) {
                    throw std::runtime_error("no screen came after \u201C" + steps[s].label +
                                             "\u201D, on " + e2e::screen_of(app));
                }
            }
        }
        for (int s = 0; s < 3; ++s) print(steps[s].name, "program", times[s]);

        // The review, opened from the recordings list; then between two tabs.
        app.eval(R"JS(
            const row = [...document.querySelectorAll(".item")].find((r) => r.textContent.includes("Acme · Onsite"));
            if (row) row.click();
        )JS");
        if (!wait_until([&] {
                return app.eval("return !!document.querySelector('main .tabs');") == true;
            }, 30s)) {
            throw std::runtime_error("the review did not open");
        }
        const Interaction transcript_tab{"review-tab", "Transcript", ".tabs .active", "Transcript",
                                         ".speech"};
        const Interaction overview_tab{"overview", "Overview", ".tabs .active", "Overview", ""};
        std::vector<double> tab_times;
        for (int i = 0; i < clicks; ++i) {
            tab_times.push_back(timed_click(app, transcript_tab));
            if (i == 0) sizes.emplace_back("review-tab", app.eval(kSize));
            timed_click(app, overview_tab);
        }
        print("review-tab", "program", tab_times);
    }

    e2e::AppOptions options;
    options.program = bare_window;
    options.args = {page_dir.string()};
    // The program's window once signed in; drawn the same way (a WebDriver
    // session keeps WebKit's default drawing in both).
    options.env["PM_BENCH_WINDOW_SIZE"] = "1110x740";
    AppSession floor(options);
    for (const auto& [name, size] : sizes) {
        std::printf("%s size %d %d\n", name.c_str(), size[0].get<int>(), size[1].get<int>());
        print(name, "floor", floor_clicks(floor, size, clicks));
    }
    fs::remove_all(page_dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BARE_WINDOW CLICKS\n", argv[0]);
        return 2;
    }
    try {
        return run(argv[1], std::atoi(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}

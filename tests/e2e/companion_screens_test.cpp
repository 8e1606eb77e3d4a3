// The compact companion screens in the real window, where the web view's own
// rules matter: the choice rows of "Which call?" as WebKitGTK draws them, and
// a real click on the consent screen's "Copy" putting the request on the
// desktop's clipboard.
#include "e2e/app_session.h"
#include "e2e/page_driving.h"
#include "e2e/web_surroundings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using e2e::AppSession;
using e2e::click;
using e2e::shown_screen;
using e2e::shell;
using e2e::wait_until;
using namespace std::chrono_literals;

// The text on the desktop's clipboard, read as another program would.
std::string clipboard_text() {
    return shell("xclip -selection clipboard -out -target UTF8_STRING 2>/dev/null");
}


// Clicks the button whose text is `label` with the X pointer, as a user does:
// the page sees a trusted click with the user's activation. Where the page
// sits in the window is learnt from where it sees the pointer.
void pointer_click(AppSession& app, const std::string& label) {
    const std::string window = std::to_string(app.main_window());
    app.eval(R"JS(
        window.pmPointer = null;
        // What the page saw, for a failure's message.
        window.pmEvents = [];
        for (const type of ["mousemove", "mousedown", "mouseup"])
            addEventListener(type, (e) => window.pmEvents.push([type, Math.round(e.timeStamp), e.clientX, e.clientY]), true);
        addEventListener("mousemove", (e) => { window.pmPointer = [e.clientX, e.clientY]; });
        addEventListener("click", (e) => { window.pmClick = [e.isTrusted, e.clientX, e.clientY, e.target.textContent]; }, true);
    )JS");
    // WebKit may also report the pointer where it last knew it: a place is
    // taken only when two moves one pixel apart are seen one pixel apart.
    int probe = 60;
    pm::Json seen;
    pm::Json before;
    ASSERT_TRUE(wait_until([&] {
        probe = probe == 60 ? 61 : 60;  // a move to a new point each time, so an event follows
        app.eval("window.pmPointer = null;");
        shell("xdotool mousemove --sync --window " + window + " 200 " + std::to_string(probe + 100));
        const pm::Json last = before;
        before = seen = app.eval("return window.pmPointer;");
        return seen.is_array() && last.is_array() && seen[0] == last[0] &&
               seen[1].get<int>() - last[1].get<int>() == (probe == 61 ? 1 : -1);
    }, 20s)) << "the page never saw the pointer";
    const int left = 200 - seen[0].get<int>();
    const int top = probe + 100 - seen[1].get<int>();
    auto centre = app.eval(R"JS(
        const [label] = arguments;
        const hit = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === label);
        if (!hit) return null;
        const box = hit.getBoundingClientRect();
        return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
    )JS",
                           pm::Json::array({label}));
    ASSERT_TRUE(centre.is_array()) << "no button " << label;
    shell("xdotool mousemove --sync --window " + window + " " + std::to_string(left + centre[0].get<int>()) + " " +
          std::to_string(top + centre[1].get<int>()) + " click 1");
}

TEST(CompanionScreens, WhichCallRowsAndCopyOnTheConsentScreen) {
    e2e::LocalService service;
    service.sign_in();
    e2e::BrowserHome home;
    AppSession app(home.options());
    ASSERT_TRUE(wait_until([&] { return shown_screen(app) == "studio"; }, 30s)) << shown_screen(app);
    // Signed in, the window takes the normal size; the pointer aims once it has.
    ASSERT_TRUE(wait_until([&] { return app.eval("return [innerWidth, innerHeight];") == pm::Json::array({1110, 740}); }, 20s));
    ASSERT_TRUE(click(app, "Other call"));
    ASSERT_TRUE(wait_until([&] { return shown_screen(app) == "which"; }, 20s)) << shown_screen(app);

    // The choice rows, their markers and the company field as WebKitGTK draws them.
    struct Measure {
        const char* what;
        const char* selector;
        const char* property;
        const char* expected;
    };
    const Measure measures[] = {
        {"the heading", "main h1", "font-size", "17px"},
        {"the selected row's corners", "main label:has(input:checked)", "border-radius", "13px"},
        {"the selected row's padding", "main label:has(input:checked)", "padding", "12px 14px"},
        {"the selected row's border", "main label:has(input:checked)", "border-top-color", "rgb(98, 199, 51)"},
        {"the other row's border", "main label:has(input:not(:checked))", "border-top-color", "rgb(65, 71, 81)"},
        {"the selected marker", "main label:has(input:checked) span[aria-hidden]", "border-top-width", "5px"},
        // (The other marker's 1.5 px ring is drawn 1 px wide: WebKit rounds borders down to whole device pixels.)
        {"the other marker's ring", "main label:has(input:not(:checked)) span[aria-hidden]", "border-top-color",
         "rgb(164, 174, 186)"},
        {"a marker's size", "main label span[aria-hidden]", "width", "16px"},
        {"the company field's height", "main input[type=text]", "height", "32px"},
        {"the company field's corners", "main input[type=text]", "border-radius", "10px"},
        {"a button's height", "main button[data-kind=primary]", "height", "40px"},
    };
    for (const Measure& m : measures) {
        EXPECT_EQ(app.eval("const [s, p] = arguments; const e = document.querySelector(s);"
                           "return e ? getComputedStyle(e).getPropertyValue(p) : null;",
                           pm::Json::array({m.selector, m.property})),
                  std::string(m.expected))
            << m.what;
    }
    ASSERT_TRUE(click(app, "Next"));
    ASSERT_TRUE(wait_until([&] { return shown_screen(app) == "consent"; }, 20s)) << shown_screen(app);

    const auto request = app.eval("return document.querySelector('[data-screen] main p.select-text').textContent;");
    ASSERT_TRUE(request.is_string());
    EXPECT_EQ(request.get<std::string>().rfind("May I record our audio for a private interview review? ", 0), 0u)
        << request;

    pointer_click(app, "Copy");
    EXPECT_TRUE(wait_until(
        [&] {
            return app.eval("return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Copied');") ==
                   true;
        },
        10s))
        << app.eval(
               "return [window.pmPointer, window.pmClick, window.pmEvents.slice(-12), "
               "document.body.innerText];")
        << " " << shell("xdotool getmouselocation");
    EXPECT_EQ(clipboard_text(), request.get<std::string>());
    app.screenshot("companion-consent-copied");
}

}  // namespace

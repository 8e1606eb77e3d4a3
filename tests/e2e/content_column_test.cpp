// Only the content column scrolls: on every companion and studio screen the
// document is exactly as high as the window, with six meetings today and with
// names thousands of characters long, also after the arrow keys move through
// the choices of "Which call?". And names from the web service keep their
// order beside each other in any script.
#include "e2e/app_session.h"
#include "e2e/page_driving.h"
#include "e2e/web_surroundings.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using e2e::AppSession;
using e2e::click;
using e2e::screen_of;
using e2e::wait_until;
using namespace std::chrono_literals;

constexpr const char* kRecording = "8e2f6a1c-4b7d-4c9e-a3f5-1d0b9c8e7a62";

// Minutes from now of six meetings that are all still today's choices on
// "Which call?" (begun less than 90 minutes ago, or later today).
std::vector<int> todays_minutes() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int first = local.tm_hour >= 12 ? -60 : 10;
    std::vector<int> minutes;
    for (int i = 0; i < 6; ++i) minutes.push_back(first + 8 * i);
    return minutes;
}

// The web service's state: the signed-in user with six meetings today, a
// company directory and practice goals, every name `company` / `title`
// followed by its number.
pm::Json service_state(const std::string& company, const std::string& title, const std::string& account) {
    pm::Json meetings = pm::Json::array();
    pm::Json directory = pm::Json::array();
    int i = 0;
    for (int minutes : todays_minutes()) {
        const std::string n = std::to_string(++i);
        meetings.push_back({{"id", "m-" + n},
                            {"company", company + " " + n},
                            {"title", title + " " + n},
                            {"inMinutes", minutes},
                            {"actions", {title + " goal " + n}}});
        directory.push_back({{"id", "c-" + n}, {"name", company + " " + n}});
    }
    pm::Json user = {{"account", {{"name", account}, {"username", account}, {"email", "alex@example.com"}}},
                     {"meetings", meetings},
                     {"directory", directory},
                     {"practice", {title + " practice"}}};
    return {{"users", {{"u-demo", user}}},
            {"signingUser", "u-demo"},
            {"tokens", pm::Json::object()},
            {"codes", pm::Json::object()},
            {"recordings", pm::Json::object()},
            {"uploads", 0},
            {"padding", {{"workspace", 0}, {"review", 0}}}};
}

// `words` repeated up to `length` characters.
std::string long_name(const std::string& words, std::size_t length) {
    std::string name;
    while (name.size() < length) name += words;
    return name.substr(0, length);
}

// A service with that state and a ready recording labelled as the page
// labels a call, signed in.
struct Workspace {
    Workspace(const std::string& company, const std::string& title, const std::string& account)
        : service(service_state(company, title, account)) {
        service.store().upload("u-demo", {{"id", kRecording},
                                          {"label", company + " 1 \u00B7 " + title + " 1"},
                                          {"kind", "call"},
                                          {"createdAt", 1797500000000},
                                          {"seconds", 754},
                                          {"marks", pm::Json::array()}});
        service.sign_in();
    }
    e2e::LocalService service;
    e2e::BrowserHome home;
};

struct Case {
    const char* name;
    std::size_t length;  // of each name; 0: short names
    int width, height;   // the page's size; 0: as the program sets it
};

class ContentColumn : public testing::TestWithParam<Case> {};

TEST_P(ContentColumn, NoScreenScrollsTheDocument) {
    const Case& c = GetParam();
    const bool long_names = c.length > 0;
    Workspace workspace(long_names ? long_name("Northwind Traders ", c.length) : "Northwind",
                        long_names ? long_name("Technical interview ", c.length) : "Technical interview",
                        long_names ? long_name("Alex Morgan ", c.length) : "Alex Morgan");
    AppSession app(workspace.home.options());
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "home"; }, 30s)) << screen_of(app);
    ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelectorAll('.list .item').length;") == 1; }));
    ASSERT_TRUE(wait_until([&] { return app.eval("return innerHeight;") == 740; }, 20s));
    if (c.width > 0) app.resize_page(c.width, c.height);

    auto extent = [&] {
        return app.eval("const d = document.scrollingElement; return [d.scrollHeight, d.scrollTop, innerHeight];");
    };
    auto still = [&](const std::string& where) {
        // Let the screen's entrance and the window's size settle first.
        wait_until([&] { auto e = extent(); return e[0] == e[2] && e[1] == 0; }, 5s);
        auto e = extent();
        EXPECT_EQ(e[0], e[2]) << where << ": the document is " << e[0] << " px high in a " << e[2] << " px window";
        EXPECT_EQ(e[1], 0) << where << ": the document scrolled by " << e[1] << " px";
        app.screenshot(std::string("column-") + c.name + "-" + where);
    };
    auto shows = [&](const std::string& screen) { return wait_until([&] { return screen_of(app) == screen; }, 20s); };

    still("meetings");
    for (const char* page : {"Companies", "Playbook", "Settings"}) {
        ASSERT_TRUE(click(app, page));
        ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelector('main h1')?.textContent;") == page; }));
        still(page);
    }
    ASSERT_TRUE(click(app, "Meetings"));
    app.eval("document.querySelector('.list .item').click();");
    ASSERT_TRUE(shows("after"));
    ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelector('main .tabs') !== null;") == true; }, 20s));
    still("review");
    ASSERT_TRUE(click(app, "Meetings"));
    ASSERT_TRUE(shows("home"));

    ASSERT_TRUE(click(app, "Other call"));
    ASSERT_TRUE(shows("which"));
    still("which");
    // The arrow keys walk through the six meetings; the chosen row stays in view.
    app.eval("document.querySelector('main input:checked').focus();");
    for (int move = 1; move <= 5; ++move) {
        app.press_keys("Down");
        const std::string where = "which-after-" + std::to_string(move) + "-down";
        ASSERT_TRUE(wait_until([&] {
            return app.eval("return document.activeElement === document.querySelectorAll('main input[type=radio]')[arguments[0]];",
                            pm::Json::array({move})) == true;
        }, 5s)) << where;
        still(where);
        auto seen = app.eval(R"JS(
            const row = document.querySelector("main label:has(input:checked)").getBoundingClientRect();
            const column = document.querySelector("main").getBoundingClientRect();
            return [row.top - column.top, column.bottom - row.bottom, row.height <= column.height];
        )JS");
        EXPECT_GE(seen[0].get<double>(), -1) << where << ": the chosen row begins above the column";
        if (seen[2] == true) {
            EXPECT_GE(seen[1].get<double>(), -1) << where << ": the chosen row ends below the column";
        }
    }

    ASSERT_TRUE(click(app, "Next"));
    ASSERT_TRUE(shows("consent"));
    still("consent");
    ASSERT_TRUE(click(app, "They said no"));
    ASSERT_TRUE(shows("saidNo"));
    still("said-no");
    ASSERT_TRUE(click(app, "Voice note"));
    ASSERT_TRUE(shows("note"));
    still("voice-note");
    ASSERT_TRUE(click(app, "Back"));
    ASSERT_TRUE(shows("home"));

    // A call: the recording screen, then the after screen while it is processed.
    ASSERT_TRUE(click(app, "Record call"));
    ASSERT_TRUE(shows("consent"));
    ASSERT_TRUE(click(app, "They agreed"));
    ASSERT_TRUE(shows("recording")) << app.eval("return document.body.innerText.slice(0, 300);");
    still("recording");
    ASSERT_TRUE(click(app, "Stop"));
    ASSERT_TRUE(shows("after"));
    still("after");
}

INSTANTIATE_TEST_SUITE_P(Screens, ContentColumn,
                         testing::Values(Case{"six-meetings", 0, 740, 530}, Case{"long-names", 5000, 0, 0}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return info.param.length > 0 ? std::string("LongNames") : std::string("SixMeetings");
                         });

// Where `first` and `second` are drawn inside the element `selector`: the
// left and right edge and the top of each text.
pm::Json text_boxes(AppSession& app, const std::string& selector, const std::string& first, const std::string& second) {
    return app.eval(R"JS(
        const [selector, first, second] = arguments;
        const root = document.querySelector(selector);
        if (!root) return null;
        const nodes = [];
        let text = "";
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let node; (node = walker.nextNode()); ) { nodes.push([node, text.length]); text += node.data; }
        const point = (offset) => {
            for (let i = nodes.length - 1; i >= 0; i--) if (nodes[i][1] <= offset) return [nodes[i][0], offset - nodes[i][1]];
        };
        const box = (needle) => {
            const at = text.indexOf(needle);
            if (at < 0) return null;
            const range = document.createRange();
            range.setStart(...point(at));
            const [node, offset] = point(at + needle.length - 1);
            range.setEnd(node, offset + 1);
            const r = range.getBoundingClientRect();
            return [r.left, r.right, Math.round(r.top)];
        };
        const a = box(first), b = box(second);
        return a && b ? [a, b] : null;
    )JS",
                    pm::Json::array({selector, first, second}));
}

TEST(NamesInAnyScript, ARightToLeftCompanyStaysBeforeItsTitle) {
    const std::string company = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \U0001F389";  // Hebrew, then an emoji
    const std::string title = "\u0645\u0642\u0627\u0628\u0644\u0629\u2026 interview";            // Arabic, then English
    Workspace workspace(company, title, "Alex Morgan");
    AppSession app(workspace.home.options());
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "home"; }, 30s)) << screen_of(app);
    ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelectorAll('.list .item').length;") == 1; }));

    auto in_order = [&](const std::string& where, const std::string& selector) {
        auto boxes = text_boxes(app, selector, company + " 1", title + " 1");
        ASSERT_TRUE(boxes.is_array()) << where;
        EXPECT_EQ(boxes[0][2], boxes[1][2]) << where << ": not on one line " << boxes;
        EXPECT_LE(boxes[0][1].get<double>(), boxes[1][0].get<double>() + 0.5)
            << where << ": the company does not end before the title begins " << boxes;
    };
    in_order("the recording row", ".list .item .grow");
    app.screenshot("names-rtl-recording-row");
    ASSERT_TRUE(click(app, "Other call"));
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "which"; }, 20s));
    in_order("the which-call row", "main label");
    app.screenshot("names-rtl-which-call");
}

}  // namespace

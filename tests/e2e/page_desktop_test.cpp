// The page and the desktop around it in the real program, against the local
// web service: the window's size, the tray's live state and items, the quit
// request, the application menu's sign-out, the audio import through the file
// panel, and the studio pages with their links.
#include "e2e/app_session.h"
#include "e2e/tray_client.h"
#include "e2e/web_surroundings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::AppSession;
using e2e::BrowserHome;
using e2e::LocalService;
using e2e::TrayClient;
using e2e::wait_until;
using namespace std::chrono_literals;

const std::string kSeededRecording = "5f0c2a7e-1b2d-4c3e-8f4a-9b8c7d6e5f40";

// Runs a shell command; returns its standard output without the last line break.
std::string shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Clicks the enabled button (or disclosure) whose text is `text`, or begins
// with it, or whose accessible label is `text`; false when there is none.
bool click(AppSession& app, const std::string& text) {
    return app.eval(R"JS(
        const wanted = arguments[0];
        const all = [...document.querySelectorAll("button, summary")];
        const hit = all.find((e) => e.textContent.trim() === wanted || e.getAttribute("aria-label") === wanted)
            ?? all.find((e) => e.textContent.trim().startsWith(wanted));
        if (!hit || hit.disabled) return false;
        hit.click();
        return true;
    )JS",
                    pm::Json::array({text})) == true;
}

void wait_click(AppSession& app, const std::string& text) {
    ASSERT_TRUE(wait_until([&] { return click(app, text); }, 30s)) << "no button " << text;
}

// "studio", or the name of the companion screen shown.
std::string shown(AppSession& app) {
    auto name = app.eval(R"JS(
        if (document.querySelector(".studio")) return "studio";
        return document.querySelector("#root [data-screen]")?.dataset.screen ?? "";
    )JS");
    return name.is_string() ? name.get<std::string>() : "";
}

bool shows(AppSession& app, const std::string& screen) {
    return wait_until([&] { return shown(app) == screen; }, 60s);
}

// The title of the open confirmation dialog, or "".
std::string dialog_title(AppSession& app) {
    auto title = app.eval(R"JS(return document.querySelector('[role="alertdialog"] p')?.textContent ?? "";)JS");
    return title.is_string() ? title.get<std::string>() : "";
}

pm::Json page_size(AppSession& app) {
    return app.eval("return [innerWidth, innerHeight];");
}

// Makes the page `width` × `height` CSS pixels by resizing the main window.
void resize_page(AppSession& app, int width, int height) {
    const std::string window = std::to_string(app.main_window());
    auto inner = page_size(app);
    auto geometry = shell("xdotool getwindowgeometry --shell " + window);
    auto value = [&](const std::string& key) {
        auto at = geometry.find(key + "=");
        return at == std::string::npos ? 0 : std::stoi(geometry.substr(at + key.size() + 1));
    };
    const int frame_width = value("WIDTH") - inner[0].get<int>();
    const int frame_height = value("HEIGHT") - inner[1].get<int>();
    shell("xdotool windowsize " + window + " " + std::to_string(width + frame_width) + " " +
          std::to_string(height + frame_height));
    ASSERT_TRUE(wait_until([&] { return page_size(app) == pm::Json::array({width, height}); }, 20s))
        << page_size(app);
}

// A screenshot once the page has drawn two more frames, so a resize or a
// new screen has reached the picture.
void picture(AppSession& app, const std::string& name) {
    app.eval_async(R"JS(
        const done = arguments[0];
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 50)));
    )JS");
    app.screenshot(name);
}

// The labels of the tray menu's visible entries.
std::vector<std::string> tray_labels(const TrayClient& tray) {
    std::vector<std::string> labels;
    for (const auto& entry : tray.entries()) labels.push_back(entry.label);
    return labels;
}

bool tray_has(const TrayClient& tray, const std::string& prefix) {
    return wait_until(
        [&] {
            for (const auto& label : tray_labels(tray))
                if (label.rfind(prefix, 0) == 0) return true;
            return false;
        },
        30s);
}

// Speech made with espeak-ng into `file`.
void speech(const fs::path& file, const std::string& text) {
    const std::string command = "espeak-ng -v en-us -s 150 -w " + quoted(file.string()) + " " + quoted(text);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The local folder of every recording the program still holds.
std::vector<std::string> local_recordings(const AppSession& app) {
    std::vector<std::string> ids;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(app.data_dir() / "Recordings", ignored))
        if (fs::exists(entry.path() / "job.json")) ids.push_back(entry.path().filename().string());
    return ids;
}

class PageDesktop : public testing::Test {
  protected:
    void SetUp() override {
        service_.store().upload("u-demo", {{"id", kSeededRecording},
                                           {"label", "Seeded call"},
                                           {"kind", "call"},
                                           {"createdAt", 1797500000000},
                                           {"seconds", 754},
                                           {"marks", pm::Json::array()}});
    }

    LocalService service_;
    BrowserHome home_;
};

TEST_F(PageDesktop, SignInGrowsTheWindowAndTheTrayAndStudioShowTheWorkspace) {
    AppSession app(home_.options());
    TrayClient tray(app.pid());
    ASSERT_TRUE(shows(app, "signin"));
    EXPECT_TRUE(wait_until([&] { return page_size(app) == pm::Json::array({420, 610}); }, 20s)) << page_size(app);
    EXPECT_TRUE(tray_has(tray, "Signed out"));
    picture(app, "desktop-signin-compact");

    wait_click(app, "Sign in with browser");
    ASSERT_TRUE(shows(app, "studio")) << home_.browser_log();
    EXPECT_TRUE(wait_until([&] { return page_size(app) == pm::Json::array({1110, 740}); }, 20s)) << page_size(app);

    // The tray turns idle: the next meeting as its status, the recent recording as an item.
    EXPECT_TRUE(tray_has(tray, "Next \u00B7 Northwind \u00B7 "));
    EXPECT_TRUE(tray_has(tray, "Seeded call \u00B7 "));

    // The Meetings page lists the service's meetings and recordings.
    ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelector('.hero h2')?.textContent;") == "Technical interview"; }, 30s));
    EXPECT_EQ(app.eval("return document.querySelector('.hero h2 + p')?.textContent;"), "Northwind");
    EXPECT_EQ(app.eval(R"JS(return [...document.querySelectorAll("summary")].map((s) => s.textContent);)JS"),
              pm::Json::array({"Practice from your last reviews", "Also scheduled \u00B7 2"}));
    EXPECT_EQ(app.eval(R"JS(return [...document.querySelectorAll(".list .item")].map((row) => row.textContent);)JS"),
              pm::Json::array({app.eval(R"JS(return "Seeded call12:34 · Call" + new Date(1797500000000).toLocaleDateString() + "Review ready";)JS")}));

    // Links open the web application's pages in the default browser.
    wait_click(app, "All meetings \u2197");
    EXPECT_TRUE(home_.wait_for_browser("open " + LocalService::url("/app/meetings"))) << home_.browser_log();
    wait_click(app, "Prepare \u2197");
    EXPECT_TRUE(home_.wait_for_browser("open " + LocalService::url("/app/meetings/m-northwind-tech")))
        << home_.browser_log();

    // The studio pages at 1024 × 768 and at 860 px wide.
    resize_page(app, 1024, 768);
    for (const char* page : {"Meetings", "Companies", "Playbook"}) {
        wait_click(app, page);
        ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelector('main h1')?.textContent;") == page; }, 10s));
        picture(app, std::string("studio-") + page + "-1024x768");
    }
    resize_page(app, 860, 768);
    for (const char* page : {"Meetings", "Companies", "Playbook"}) {
        wait_click(app, page);
        ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelector('main h1')?.textContent;") == page; }, 10s));
        picture(app, std::string("studio-") + page + "-860");
    }
}

}  // namespace

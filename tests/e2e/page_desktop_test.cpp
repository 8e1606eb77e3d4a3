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
    app.screenshot("desktop-signin-compact");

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
    app.resize_page(1024, 768);
    for (const char* page : {"Meetings", "Companies", "Playbook"}) {
        wait_click(app, page);
        ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelector('main h1')?.textContent;") == page; }, 10s));
        app.screenshot(std::string("studio-") + page + "-1024x768");
    }
    app.resize_page(860, 768);
    for (const char* page : {"Meetings", "Companies", "Playbook"}) {
        wait_click(app, page);
        ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelector('main h1')?.textContent;") == page; }, 10s));
        app.screenshot(std::string("studio-") + page + "-860");
    }
}

// A recording the web service keeps whose label is `label`, or null.
pm::Json uploaded_with_label(LocalService& service, const std::string& label) {
    auto state = service.store().snapshot();
    for (auto& [id, recording] : state["recordings"].items())
        if (recording["job"].value("label", "") == label) return recording;
    return nullptr;
}

TEST_F(PageDesktop, TheTrayFollowsACallAndStopAndQuitLeavesItForTheNextStart) {
    service_.sign_in();
    const fs::path me = home_.path() / "me.wav";
    const fs::path them = home_.path() / "them.wav";
    speech(me, "I led the migration of our billing system and we cut the costs by a third.");
    speech(them, "Tell me about a project you are proud of and what you learned from it.");
    auto options = home_.options();
    options.keep_exit_status = true;
    std::string recording;
    {
        AppSession app(options);
        TrayClient tray(app.pid());
        ASSERT_TRUE(shows(app, "studio"));
        ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelector('.hero h2')?.textContent;") == "Technical interview"; }, 30s));
        wait_click(app, "Record call");
        ASSERT_TRUE(shows(app, "consent"));
        wait_click(app, "They agreed \u00B7 Start recording");
        ASSERT_TRUE(shows(app, "recording"));

        // The running time in the tray advances.
        std::string first;
        ASSERT_TRUE(wait_until([&] { return (first = tray.label()).rfind("\u25CF 00:0", 0) == 0; }, 30s)) << first;
        ASSERT_TRUE(wait_until(
            [&] {
                const auto later = tray.label();
                return later.rfind("\u25CF 00:", 0) == 0 && later > first;
            },
            30s))
            << tray.label();
        std::thread player([&] {
            std::system(("paplay -d pm_mic_in " + quoted(me.string()) + " & paplay -d pm_speakers " +
                         quoted(them.string()) + " & wait")
                            .c_str());
        });
        // The tray's mark reaches the page.
        ASSERT_TRUE(wait_until([&] { return tray.click("Mark Moment"); }, 30s));
        EXPECT_TRUE(wait_until(
            [&] { return app.eval("return document.querySelector('.markers')?.textContent ?? '';").get<std::string>().rfind(" 1 marked", 0) == 0; },
            20s));
        player.join();

        wait_click(app, "Pause");
        EXPECT_TRUE(wait_until([&] { return tray.label() == "\u25CF Paused"; }, 20s)) << tray.label();
        app.screenshot("desktop-call-paused");
        wait_click(app, "Resume");
        EXPECT_TRUE(wait_until([&] { return tray.label() != "\u25CF Paused"; }, 20s));

        // Quitting during the call asks first; stopping lists the recording and ends the program.
        app.press_keys("ctrl+q");
        ASSERT_TRUE(wait_until([&] { return dialog_title(app) == "Stop and quit?"; }, 20s));
        app.screenshot("desktop-stop-and-quit");
        EXPECT_TRUE(app.running());
        wait_click(app, "Stop and quit");
        ASSERT_TRUE(app.wait_for_exit(60s));
        EXPECT_EQ(app.exit_status(), 0);
        auto held = local_recordings(app);
        ASSERT_EQ(held.size(), 1u);
        recording = held[0];
        EXPECT_TRUE(service_.recording(recording).is_null());
    }

    // The next start finds it owed and processes and uploads it, with its mark.
    AppSession again(home_.options());
    ASSERT_TRUE(wait_until([&] { return !service_.recording(recording).is_null(); }, 240s))
        << again.eval("return document.body.innerText;");
    EXPECT_EQ(service_.recording(recording)["job"]["marks"].size(), 1u);
    EXPECT_TRUE(wait_until([&] { return local_recordings(again).empty(); }, 30s));
}

TEST_F(PageDesktop, TheApplicationMenusSignOutAsksFirstThenSignsOut) {
    service_.sign_in();
    AppSession app(home_.options());
    TrayClient tray(app.pid());
    ASSERT_TRUE(shows(app, "studio"));
    // What the application menu's "Sign out…" item activates.
    shell("gdbus call --session --dest dev.pellimoor.desktop --object-path /dev/pellimoor/desktop "
          "--method org.gtk.Actions.Activate menu \"[<'disconnect'>]\" '{}'");
    ASSERT_TRUE(wait_until([&] { return dialog_title(app) == "Sign out of PelliMoor?"; }, 20s));
    app.screenshot("desktop-sign-out-dialog");
    wait_click(app, "Sign out");
    ASSERT_TRUE(shows(app, "signin"));
    EXPECT_FALSE(auth::token().has_value());
    EXPECT_TRUE(service_.store().snapshot()["tokens"].empty());
    EXPECT_TRUE(tray_has(tray, "Signed out"));
    EXPECT_TRUE(wait_until([&] { return page_size(app) == pm::Json::array({420, 610}); }, 20s)) << page_size(app);
}

TEST_F(PageDesktop, ImportAsksForPermissionThenTheFilePanelAndTheFileIsProcessed) {
    service_.sign_in();
    const fs::path interview = home_.path() / "interview.wav";
    speech(interview, "Thank you for joining us today. Could you walk me through your last role and your biggest result there?");
    AppSession app(home_.options());
    ASSERT_TRUE(shows(app, "studio"));
    wait_click(app, "Import audio");
    ASSERT_TRUE(wait_until([&] { return dialog_title(app) == "Import audio?"; }, 20s));
    app.screenshot("desktop-import-dialog");
    wait_click(app, "I have permission \u00B7 Choose file");

    // The file panel, typed into as a user would.
    const std::string panel =
        shell("timeout 60 xdotool search --sync --onlyvisible --name '^Import audio$' 2>/dev/null | head -n1");
    ASSERT_FALSE(panel.empty()) << "no file panel";
    shell("xdotool windowfocus --sync " + panel);
    std::this_thread::sleep_for(500ms);  // the panel loads its folder first
    shell("xdotool key --clearmodifiers ctrl+l");
    std::this_thread::sleep_for(1s);
    shell("xdotool type --delay 15 " + quoted(interview.string()));
    std::this_thread::sleep_for(200ms);
    shell("xdotool key --clearmodifiers Return");

    ASSERT_TRUE(wait_until([&] { return !uploaded_with_label(service_, "Imported audio").is_null(); }, 240s))
        << app.eval("return document.body.innerText;");
    EXPECT_EQ(uploaded_with_label(service_, "Imported audio")["job"]["imported"], true);
}

}  // namespace

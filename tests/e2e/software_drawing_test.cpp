// The window as users get it without a GPU: started without WebDriver, the
// program draws its page without compositing (software GL), a path the
// WebDriver sessions of the other tests never take. The same walk, from
// sign-in through the studio to a running recording, is made twice: once
// under WebDriver, whose screenshots are the reference, and once as a user
// makes it, clicking the same places with the pointer and taking X
// screenshots of the window. Each screen must look the same both times.
#include "e2e/app_session.h"
#include "e2e/page_driving.h"
#include "e2e/pictures.h"
#include "e2e/web_surroundings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::AppSession;
using e2e::Picture;
using e2e::wait_until;

// Two pictures of a screen match when at most this share of the page's
// pixels differ by more than a little in some channel. Drawn by the same
// engine the page is the same but for the recording timer and level meters,
// which run on (paused, the timer may stand a second or two apart).
constexpr double kMatchingShare = 0.01;

// One screen of the walk: how the page tells it is drawn, and the button
// clicked there to reach the next.
struct Step {
    std::string name;
    std::string ready;  // a script answering true once the screen is there
    std::string next;   // the label of the button that leads on; "" at the end
};

const std::vector<Step> kWalk = {
    {"signin",
     R"JS(return document.body.innerText.includes("Connect your meetings and interview retros.");)JS",
     "Sign in with browser"},
    {"studio",
     R"JS(return !!document.querySelector(".studio") && document.body.innerText.includes("Alex Morgan");)JS",
     "Record call"},
    {"consent", R"JS(return document.querySelector("#root [data-screen]")?.dataset.screen === "consent";)JS",
     "They agreed"},
    {"recording",
     R"JS(return document.querySelector("#root [data-screen]")?.dataset.screen === "recording" &&
                 document.body.innerText.includes("Mark moment");)JS",
     "Pause"},
    {"paused", R"JS(return document.body.innerText.includes("Resume");)JS", ""},
};

fs::path output_folder() {
    const char* source = std::getenv("PM_SOURCE_DIR");
    fs::path folder = fs::path(source ? source : ".") / "tests" / "output" / "e2e";
    fs::create_directories(folder);
    return folder;
}

// What the WebDriver walk found on one screen.
struct Reference {
    Picture page;          // the WebDriver screenshot
    std::pair<int, int> window;  // the window's size, title bar included
    int left = 0, top = 0;       // where the page sits in the window
    int click_x = 0, click_y = 0;  // the next button's middle, in the window
};

class SoftwareDrawing : public ::testing::Test {
  protected:
    // A fresh home and no stored sign-in: each walk starts at sign-in.
    std::unique_ptr<AppSession> start(bool webdriver, e2e::BrowserHome& home) {
        auth::forget();
        e2e::AppOptions options = home.options();
        options.webdriver = webdriver;
        // The decision the program makes on a machine without a GPU, made
        // the same on one with a GPU.
        options.env["LIBGL_ALWAYS_SOFTWARE"] = "1";
        return std::make_unique<AppSession>(options);
    }

    e2e::LocalService service_;
};

TEST_F(SoftwareDrawing, EveryScreenOfTheWalkLooksAsUnderWebDriver) {
    std::vector<Reference> references;
    {
        e2e::BrowserHome home;
        auto app = start(true, home);
        for (const Step& step : kWalk) {
            ASSERT_TRUE(wait_until([&] { return app->eval(step.ready) == true; }, 60s))
                << step.name << ": " << app->eval("return document.body.innerText;");
            // The reference is the screen as it stays, not halfway through
            // its entrance: a busy machine can take the screenshot mid-fade.
            ASSERT_TRUE(wait_until(
                [&] {
                    return app->eval(R"JS(
                        return document.getAnimations().every((animation) =>
                            animation.effect?.getComputedTiming().endTime === Infinity ||
                            animation.playState !== "running");
                    )JS") == true;
                },
                30s))
                << step.name << ": its entrance never ends";
            Reference reference;
            reference.page = e2e::read_png(app->screenshot("drawn-" + step.name + "-webdriver"));
            reference.window = app->window_size();
            const pm::Json inner = app->eval("return [innerWidth, innerHeight];");
            ASSERT_EQ(inner, pm::Json::array({reference.page.width, reference.page.height}))
                << step.name << ": the screenshot is not the page";
            // The page fills the window below the title bar, inside an equal
            // border on the other three sides.
            const int border = (reference.window.first - reference.page.width) / 2;
            reference.left = border;
            reference.top = reference.window.second - reference.page.height - border;
            // What the X server shows of the composited window is that screenshot.
            const Picture shown = e2e::crop(app->window_picture(), reference.left, reference.top,
                                            reference.page.width, reference.page.height);
            const auto composited = e2e::difference(shown, reference.page);
            std::cout << step.name << " composited: " << composited.share * 100 << " % differ\n";
            if (!step.next.empty()) {
                const pm::Json middle = app->eval(R"JS(
                    const [label] = arguments;
                    const hit = [...document.querySelectorAll("button")]
                        .find((b) => b.textContent.trim().startsWith(label) && !b.disabled);
                    if (!hit) return null;
                    const r = hit.getBoundingClientRect();
                    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
                )JS",
                                                  pm::Json::array({step.next}));
                ASSERT_TRUE(middle.is_array()) << step.name << ": no button " << step.next;
                reference.click_x = reference.left + middle[0].get<int>();
                reference.click_y = reference.top + middle[1].get<int>();
                app->click_at(reference.click_x, reference.click_y);
            }
            references.push_back(std::move(reference));
        }
    }

    // The same walk as a user makes it: pointer clicks, X screenshots.
    e2e::BrowserHome home;
    auto app = start(false, home);
    const fs::path folder = output_folder();
    auto compare = [&](const std::string& name, const Reference& reference) {
        Picture page;
        e2e::Difference measured;
        // Each screen is compared once the window has the size it had under
        // WebDriver and its picture has come close, or after a while.
        wait_until(
            [&] {
                const Picture window = app->window_picture();
                if (std::make_pair(window.width, window.height) != reference.window) return false;
                page = e2e::crop(window, reference.left, reference.top, reference.page.width,
                                 reference.page.height);
                measured = e2e::difference(page, reference.page);
                return measured.share <= kMatchingShare;
            },
            30s);
        if (page.rgb.empty()) page = app->window_picture();
        e2e::write_png(page, folder / ("drawn-" + name + "-x.png"));
        e2e::write_png(e2e::difference_picture(page, reference.page),
                       folder / ("drawn-" + name + "-difference.png"));
        std::cout << name << " without compositing: " << measured.share * 100
                  << " % differ, by up to " << measured.largest << "\n";
        EXPECT_LE(measured.share, kMatchingShare)
            << name << ": see drawn-" << name << "-x.png and the WebDriver screenshot";
        return measured.share <= kMatchingShare;
    };
    for (std::size_t i = 0; i < kWalk.size(); ++i) {
        const Step& step = kWalk[i];
        ASSERT_TRUE(compare(step.name, references[i]));
        if (!step.next.empty()) app->click_at(references[i].click_x, references[i].click_y);
    }

    // Closed and opened again (a second start shows the window), the window
    // draws its page again: without compositing nothing else will.
    app->request_close();
    ASSERT_TRUE(wait_until([&] { return !app->window_visible(); }, 10s));
    EXPECT_EQ(app->launch_again(), 0);
    ASSERT_TRUE(wait_until([&] { return app->window_visible(); }, 10s));
    compare("paused-reopened", references.back());
}

// Without a GPU the web process paints the page on the CPU, also where it
// composites (under WebDriver): painted through software OpenGL, each new
// kind of drawing first has its shader compiled by the CPU, which held up
// the first frame of a screen by up to a second. The choice has to be in the
// web process's environment when it starts; one made by the user stays.
struct PaintingCase {
    const char* what;
    const char* given;     // the user's WEBKIT_SKIA_ENABLE_CPU_RENDERING; null: unset
    const char* expected;  // what the web process runs with
};

void PrintTo(const PaintingCase& c, std::ostream* os) {
    *os << c.what;
}

class WebProcessPainting : public testing::TestWithParam<PaintingCase> {};

std::string environment_entry(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(in, entry, '\0');) {
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    }
    return "(unset)";
}

TEST_P(WebProcessPainting, IsOnTheCpuWithoutAGpuUnlessTheUserChose) {
    const auto& c = GetParam();
    e2e::AppOptions options;
    options.env["LIBGL_ALWAYS_SOFTWARE"] = "1";  // as on a machine without a GPU
    if (c.given != nullptr) {
        options.env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = c.given;
    } else {
        options.unset_env.push_back("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    }
    AppSession app(options);
    pid_t web = 0;
    ASSERT_TRUE(wait_until([&] { return (web = app.web_process()) != 0; }, 20s));
    EXPECT_EQ(environment_entry(web, "WEBKIT_SKIA_ENABLE_CPU_RENDERING"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, WebProcessPainting,
                         testing::Values(PaintingCase{"Unset", nullptr, "1"},
                                         PaintingCase{"UserChoseTheGpu", "0", "0"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace

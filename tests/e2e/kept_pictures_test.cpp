// The brand pictures in the real window: loaded once, after the page's first
// frame, and kept, so that a screen or dialog that mounts one has it at hand
// instead of asking the program for it again before it can draw it.
#include "e2e/app_session.h"
#include "e2e/page_driving.h"
#include "e2e/web_surroundings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::AppSession;
using e2e::click;
using e2e::shown_screen;
using e2e::wait_until;
using namespace std::chrono_literals;


// Notes every picture that the page mounts from now on, with whether it was
// complete when it came into the document: a picture at hand is; one that
// has to be asked for again cannot be before the page's next task.
void note_mounted_pictures(AppSession& app) {
    app.eval(R"JS(
        window.pmPictures = [];
        new MutationObserver((records) => {
            for (const record of records) {
                for (const node of record.addedNodes) {
                    if (!(node instanceof Element)) continue;
                    const found = node.matches("img") ? [node] : [...node.querySelectorAll("img")];
                    for (const image of found) {
                        pmPictures.push([new URL(image.src).pathname, image.complete]);
                    }
                }
            }
        }).observe(document.body, { childList: true, subtree: true });
    )JS");
}

TEST(KeptPictures, ScreensAndDialogsFindTheBrandPicturesAtHand) {
    e2e::LocalService service;
    service.sign_in();
    e2e::BrowserHome home;
    AppSession app(home.options());
    ASSERT_TRUE(wait_until([&] { return shown_screen(app) == "studio"; }, 30s)) << shown_screen(app);
    note_mounted_pictures(app);

    // The compact toolbar's wordmark and the sidebar's, mounted again and
    // again, and the dialogs' mark, which no screen had shown before.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(click(app, "Other call"));
        ASSERT_TRUE(wait_until([&] { return shown_screen(app) == "which"; }, 20s)) << shown_screen(app);
        ASSERT_TRUE(click(app, "Back"));
        ASSERT_TRUE(wait_until([&] { return shown_screen(app) == "studio"; }, 20s)) << shown_screen(app);
    }
    ASSERT_TRUE(click(app, "Import audio"));
    ASSERT_TRUE(wait_until([&] { return app.eval("return !!document.querySelector('[role=alertdialog] img');") == true; }, 20s));

    const pm::Json mounted = app.eval("return window.pmPictures;");
    const pm::Json expected = pm::Json::array({pm::Json::array({"/brand/pellimoor-dark.svg", true}),
                                               pm::Json::array({"/brand/pellimoor-dark.svg", true}),
                                               pm::Json::array({"/brand/pellimoor-dark.svg", true}),
                                               pm::Json::array({"/brand/pellimoor-dark.svg", true}),
                                               pm::Json::array({"/brand/mark.svg", true})});
    EXPECT_EQ(mounted, expected) << mounted;
}

}  // namespace

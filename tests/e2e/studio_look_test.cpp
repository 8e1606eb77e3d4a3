// The studio's own style classes as WebKitGTK applies them in the real window,
// at the normal window size and at the narrow width where the sidebar, the
// date column, the hero's drawing and the content's margins give way; with a
// screenshot of each.
#include "e2e/app_session.h"
#include "e2e/test_sound.h"
#include "e2e/web_surroundings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using e2e::AppSession;
using e2e::wait_until;
using namespace std::chrono_literals;

struct Look {
    const char* what;
    const char* selector;  // the first match inside the studio
    // A computed-style property, or the element's share of the hero's width,
    // or its left padding's share of the main area's width.
    const char* property;
    const char* expected;
};

std::string look(AppSession& app, const Look& l) {
    auto value = app.eval(R"JS(
        const [selector, property] = arguments;
        const element = document.querySelector(".studio " + selector);
        if (!element) return "missing";
        if (property === "share of the hero's width") {
          const hero = element.closest(".hero");
          return Math.round((100 * element.getBoundingClientRect().width) / hero.clientWidth) + "%";
        }
        if (property === "padding's share of the main area") {
          // Layout rounds lengths to 1/64 px, so the share is read to one decimal.
          const padding = parseFloat(getComputedStyle(element).paddingLeft);
          return ((100 * padding) / element.closest("main").clientWidth).toFixed(1) + "%";
        }
        return getComputedStyle(element).getPropertyValue(property);
    )JS",
                          pm::Json::array({l.selector, l.property}));
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Makes `source` the sound server's default microphone for the life of the
// object, then gives the role back to the one before.
class DefaultMicrophone {
  public:
    explicit DefaultMicrophone(const std::string& source) : before_(e2e::sound_tool("pactl get-default-source")) {
        e2e::sound_tool("pactl set-default-source " + source);
    }
    ~DefaultMicrophone() { std::system(("pactl set-default-source " + before_).c_str()); }
    DefaultMicrophone(const DefaultMicrophone&) = delete;
    DefaultMicrophone& operator=(const DefaultMicrophone&) = delete;

  private:
    std::string before_;
};

class StudioLook : public testing::Test {
  protected:
    void SetUp() override {
        // One uploaded call fills a row of the recordings list.
        service_.store().upload("u-demo", {{"id", "5f0c2a7e-1b2d-4c3e-8f4a-9b8c7d6e5f41"},
                                           {"label", "Seeded call"},
                                           {"kind", "call"},
                                           {"createdAt", 1797500000000},
                                           {"seconds", 754},
                                           {"marks", pm::Json::array()}});
        service_.sign_in();
        app_ = std::make_unique<AppSession>(home_.options());
        // The demo account's next meeting fills the hero once the workspace is in.
        ASSERT_TRUE(wait_until(
            [&] { return app_->eval("return document.querySelector('.hero h2')?.textContent;") == "Technical interview"; },
            90s));
        ASSERT_TRUE(wait_until([&] { return app_->eval("return innerWidth;").get<int>() >= 1000; }, 20s));
    }

    // A default input whose name is far wider than the top bar's shortcut may be.
    e2e::ExtraMicrophone long_named_{"pm_mic_long", "An-External-USB-Conference-Microphone-With-A-Very-Long-Name"};
    DefaultMicrophone default_{long_named_.source()};
    e2e::LocalService service_;
    e2e::BrowserHome home_;
    std::unique_ptr<AppSession> app_;
};

TEST_F(StudioLook, NamedClassesAtTheNormalSizeAndAt860PixelsWide) {
    const Look wide[] = {
        {"sidebar width", "aside", "width", "212px"},
        {"sidebar side padding", "aside", "padding-left", "14px"},
        {"wordmark width", ".logo", "width", "121px"},
        {"active page button", "aside .active", "color", "rgb(162, 235, 121)"},
        {"account avatar", ".person .avatar", "background-color", "rgb(204, 216, 253)"},
        {"top bar height", ".bar", "height", "55px"},
        {"top bar buttons centre their content", ".bar button", "justify-content", "center"},
        {"sidebar buttons are left aligned", "aside button", "justify-content", "flex-start"},
        {"hero corners", ".hero", "border-top-left-radius", "15px"},
        {"hero background, an ellipse at 85 % 60 %", ".hero", "background-image",
         "radial-gradient(at 85% 60%, rgb(52, 84, 73), rgb(36, 46, 45) 50%, rgb(41, 46, 50))"},
        {"hero drawing width", ".hero .wave", "share of the hero's width", "59%"},
        {"hero drawing at full strength", ".hero .wave", "opacity", "1"},
        {"kicker colour", ".kicker", "color", "rgb(162, 235, 121)"},
        {"recording badge", ".item .badge", "width", "37px"},
        {"recording date column", ".item .date", "width", "104px"},
        {"recording status", ".item .status", "width", "118px"},
        {"content side padding", ".content", "padding's share of the main area", "4.6%"},
    };
    for (const Look& l : wide) EXPECT_EQ(look(*app_, l), l.expected) << l.what;

    // The input shortcut takes at most 45 % of the bar and cuts the name with
    // an ellipsis; "Voice note" stays whole inside the bar.
    ASSERT_TRUE(wait_until(
        [&] { return app_->eval("return document.querySelector('.bar .truncate')?.textContent;") ==
                     "An-External-USB-Conference-Microphone-With-A-Very-Long-Name"; },
        30s));
    auto bar = app_->eval(R"JS(
        const bar = document.querySelector(".studio .bar");
        const name = bar.querySelector(".truncate");
        const input = name.closest("button");
        const note = [...bar.querySelectorAll("button")].find((b) => b.textContent === "Voice note");
        return {
          share: input.getBoundingClientRect().width / bar.getBoundingClientRect().width,
          cut: name.scrollWidth > name.clientWidth && getComputedStyle(name).textOverflow === "ellipsis",
          noteInside: note.getBoundingClientRect().right <= bar.getBoundingClientRect().right,
        };
    )JS");
    EXPECT_LE(bar["share"].get<double>(), 0.45) << bar;
    EXPECT_EQ(bar["cut"], true) << bar;
    EXPECT_EQ(bar["noteInside"], true) << bar;
    app_->screenshot("studio-look-Meetings-wide");
    // Both disclosures open, for the picture of their rows.
    app_->eval("document.querySelectorAll('.studio details').forEach((d) => { d.open = true; });");
    app_->screenshot("studio-look-Meetings-disclosures");

    app_->resize_page(860, 740);
    const Look narrow[] = {
        {"sidebar width", "aside", "width", "170px"},
        {"sidebar side padding", "aside", "padding-left", "8px"},
        {"recording date column hidden", ".item .date", "display", "none"},
        {"hero drawing faded", ".hero .wave", "opacity", "0.45"},
        {"content side padding", ".content", "padding-left", "20px"},
    };
    for (const Look& l : narrow) EXPECT_EQ(look(*app_, l), l.expected) << l.what;
    app_->screenshot("studio-look-Meetings-860");
}

}  // namespace

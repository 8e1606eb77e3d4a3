// What every screen of the page stands on, in the real program: the document
// and its policy, the files served from the asset table, the style sheet as
// WebKitGTK applies it, the Inter faces, and the page's two ways to the
// program (commands, and events such as a tray menu click).
#include "core/auth/keychain.h"
#include "digest/digest.h"
#include "e2e/app_session.h"
#include "e2e/tray_client.h"
#include "e2e/web_surroundings.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::AppOptions;
using e2e::AppSession;
using e2e::TrayClient;
using e2e::wait_until;
using namespace std::chrono_literals;

// GLib reports the decoded length separately, and the string is built from that length rather than
// up to the first zero byte, so binary content survives. The buffer belongs to the caller, so it
// is copied first and then released with g_free.
std::string base64_decode(const std::string& text) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

// Every test here reads the page as it stands at start; one program serves
// them all (each test puts back what it changes).
class PageFoundation : public testing::Test {
  protected:
    // Runs once before the first test of the suite, so what one test does to the page or the
    // window is still there for the next.
    static void SetUpTestSuite() { app_ = std::make_unique<AppSession>(); }
    // Ends the session when the last test of the suite is done, rather than leaving it to the
    // destruction of static objects at process exit.
    static void TearDownTestSuite() { app_.reset(); }
    static std::unique_ptr<AppSession> app_;
};
// Empty until SetUpTestSuite fills it; the tests dereference it without a check because the
// framework runs that step before them.
std::unique_ptr<AppSession> PageFoundation::app_;

// The listener is in place before the inline script is appended, because the violation is reported
// only once. The served bytes become base64 since btoa takes text of one-byte characters. They are
// joined in pieces of 0x8000 to keep the argument count of each call bounded: 70000 bytes go as
// 32768, 32768 and 4464. The page answers once both the report and the bytes are there.
TEST_F(PageFoundation, PolicyAllowsExactlyTheServedScript) {
    // The policy as the web view enforces it, read from the report of an
    // inline script it refuses, and the script's bytes as served.
    auto seen = app_->eval_async(R"JS(
        const done = arguments[0];
        const src = document.querySelector("script[src]").getAttribute("src");
        const report = new Promise((resolve) => {
          document.addEventListener("securitypolicyviolation",
            (e) => resolve({ policy: e.originalPolicy, directive: e.effectiveDirective }), { once: true });
        });
        const inline = document.createElement("script");
        inline.textContent = "window.__inlineRan = true;";
        document.body.appendChild(inline);
        inline.remove();
        const bytes = fetch(src).then((r) => r.arrayBuffer()).then((buffer) => {
          const all = new Uint8Array(buffer);
          let text = "";
          for (let i = 0; i < all.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, all.subarray(i, i + 0x8000));
          }
          return btoa(text);
        });
        Promise.all([report, bytes]).then(
          ([r, b]) => done({ src, policy: r.policy, directive: r.directive, script: b,
                             ran: window.__inlineRan === true }),
          (e) => done({ error: String(e) }));
    )JS");
    // A failed fetch answers with an error field alone, so the test stops here instead of reading
    // fields that are absent.
    ASSERT_FALSE(seen.contains("error")) << seen;
    EXPECT_FALSE(seen["ran"].get<bool>());
    EXPECT_EQ(seen["directive"], "script-src-elem");  // it falls back to script-src
    // Back to the exact bytes the page was served, since a hash over anything re-encoded would
    // differ from the one in the policy.
    const std::string script = base64_decode(seen["script"].get<std::string>());

    // Cuts the policy at each semicolon and drops the leading spaces, so " script-src 'self'" is
    // compared as "script-src 'self'". The space at the end of the prefix keeps script-src-elem
    // and similar names out. A piece made only of spaces becomes empty and is passed over.
    std::vector<std::string> script_src;
    std::stringstream directives(seen["policy"].get<std::string>());
    for (std::string d; std::getline(directives, d, ';');) {
        d.erase(0, d.find_first_not_of(' '));
        if (d.rfind("script-src ", 0) == 0) script_src.push_back(d);
    }
    // Comparing the whole list demands a single script-src directive holding exactly 'self' and
    // the hash, in that order. A second directive, an added source or a hash of other bytes each
    // fails it.
    EXPECT_EQ(script_src, std::vector<std::string>{"script-src 'self' " + digest::policy_hash(script)})
        << seen["policy"];
}

// The paths come from the live document, so names that change with the content need no upkeep
// here: four from the page and its head, one from each font-face rule, and the two brand images
// named outright. With seven font faces that makes 4 + 7 + 2 = 13. Each is fetched again to read
// its status, type and size.
TEST_F(PageFoundation, ServesItsThirteenFilesWithTheirTypes) {
    // Every file the page refers to: the document, its script, style sheet and
    // icon, the style sheet's font files and the two brand images.
    auto served = app_->eval_async(R"JS(
        const done = arguments[0];
        const path = (url) => new URL(url, location.href).pathname;
        const paths = [
          location.pathname,
          path(document.querySelector("script[src]").src),
          path(document.querySelector("link[rel=stylesheet]").href),
          path(document.querySelector("link[rel=icon]").href),
        ];
        for (const sheet of document.styleSheets) {
          for (const rule of sheet.cssRules) {
            if (rule instanceof CSSFontFaceRule) {
              paths.push(path(/url\(["']?([^"')]+)/.exec(rule.style.getPropertyValue("src"))[1]));
            }
          }
        }
        paths.push("/brand/mark.svg", "/brand/pellimoor-dark.svg");
        Promise.all(paths.map((p) => fetch(p).then(async (r) =>
          [p, r.status, r.headers.get("content-type"), (await r.arrayBuffer()).byteLength])))
          .then(done, (e) => done(String(e)));
    )JS");
    // A failure in the page answers with its text instead of a list, and that text is then shown.
    ASSERT_TRUE(served.is_array()) << served;

    // A group of served files: a pattern the whole path must match, the content type they share,
    // and how many there must be.
    struct Kind {
        const char* pattern;
        const char* type;
        int count;
    };
    // The counts add up to the thirteen files: 1 + 1 + 1 + 7 + 3. A new font subset or image has
    // to be counted here and in the number of distinct paths below.
    const Kind kinds[] = {
        {R"(/index\.html)", "text/html", 1},
        {R"(/assets/index-[\w-]{8}\.js)", "text/javascript", 1},
        {R"(/assets/index-[\w-]{8}\.css)", "text/css", 1},
        {R"(/assets/inter-[a-z-]+-wght-normal-[\w-]{8}\.woff2)", "font/woff2", 7},
        {R"(/brand/mark\.svg|/brand/pellimoor-dark\.svg|/icon\.svg)", "image/svg+xml", 3},
    };
    // A set, so that a path listed twice counts once and cannot make up for a missing file.
    std::set<std::string> distinct;
    for (const auto& file : served) {
        const std::string path = file[0];
        distinct.insert(path);
        EXPECT_EQ(file[1], 200) << path;
        EXPECT_GT(file[3].get<int>(), 0) << path;
    }
    EXPECT_EQ(distinct.size(), 13u) << served.dump(1);
    for (const Kind& kind : kinds) {
        int count = 0;
        for (const auto& file : served) {
            if (!std::regex_match(file[0].get<std::string>(), std::regex(kind.pattern))) continue;
            ++count;
            // A response without a content type gives null here; it is turned into an empty string
            // so that the comparison fails with the file's name instead of the conversion
            // throwing.
            const std::string type = file[2].is_string() ? file[2].get<std::string>() : "";
            // Parameters after the type are left out: "text/html; charset=utf-8" is compared as
            // "text/html". With no semicolon, find returns npos and the whole text is kept.
            EXPECT_EQ(type.substr(0, type.find(';')), kind.type) << file[0];
        }
        EXPECT_EQ(count, kind.count) << kind.pattern;
    }
}

// Each image is read in two ways: its text is parsed for the root element's attributes and title,
// and an image element loads it to show that the engine can draw it. The title must be a direct
// child of the root, so one nested in a group does not count.
TEST_F(PageFoundation, BrandImagesAreTitledImagesOfTheirViewBoxesAndDraw) {
    struct Image {
        const char* path;
        const char* view_box;
        int width, height;  // as drawn by an image element
    };
    // The natural size is reported in whole pixels, which is why the view box width of 704.31 is
    // expected as 704.
    const Image images[] = {
        {"/brand/mark.svg", "0 0 64 64", 64, 64},
        {"/brand/pellimoor-dark.svg", "0 0 704.31 120", 704, 120},
        {"/icon.svg", "0 0 32 32", 32, 32},
    };
    for (const Image& image : images) {
        SCOPED_TRACE(image.path);
        auto read = app_->eval_async(R"JS(
            const [path, done] = arguments;
            const drawn = new Promise((resolve) => {
              const img = new Image();
              img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
              img.onerror = () => resolve("not drawn");
              img.src = path;
            });
            const text = fetch(path).then((r) => r.text());
            Promise.all([text, drawn]).then(([t, size]) => {
              const svg = new DOMParser().parseFromString(t, "image/svg+xml").documentElement;
              done({ root: svg.localName, viewBox: svg.getAttribute("viewBox"), role: svg.getAttribute("role"),
                     title: svg.querySelector(":scope > title")?.textContent, size });
            }, (e) => done({ error: String(e) }));
        )JS",
                                     pm::Json::array({image.path}));
        EXPECT_EQ(read["root"], "svg") << read;
        EXPECT_EQ(read["viewBox"], image.view_box);
        EXPECT_EQ(read["role"], "img");
        EXPECT_EQ(read["title"], "Pellimoor");
        // An image that fails to load puts the text "not drawn" in this field, which differs from
        // any pair of numbers.
        EXPECT_EQ(read["size"], pm::Json::array({image.width, image.height}));
    }
}

// Puts `html` into a probe box at the end of the body (outside the page's own
// tree) and reads the computed `property` of its element marked data-probe.
std::string computed(AppSession& app, const std::string& html, const std::string& property) {
    // The value is read before the box is removed, because the computed style is live and an
    // element outside the document has none. Without a data-probe mark the first element of `html`
    // is measured, so nested cases must mark their target.
    auto value = app.eval(R"JS(
        const [html, property] = arguments;
        const box = document.createElement("div");
        box.innerHTML = html;
        document.body.appendChild(box);
        const target = box.querySelector("[data-probe]") || box.firstElementChild;
        const value = getComputedStyle(target).getPropertyValue(property);
        box.remove();
        return value;
    )JS",
                          pm::Json::array({html, property}));
    // An answer that is not text is returned as its JSON, so that a failed comparison shows what
    // came back.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// One row of a style table: `html` is handed to computed() and `expected` is compared with the
// engine's own spelling of the value; `what` only labels a failure.
struct StyleCase {
    const char* what;
    const char* html;
    const char* property;
    const char* expected;
};

TEST_F(PageFoundation, StyleSheetAsWebKitGtkAppliesIt) {
    // Computed colours are spelled as rgb() however the style sheet writes them: #1b1e24 would
    // read as rgb(27, 30, 36).
    EXPECT_EQ(app_->eval("return getComputedStyle(document.body).backgroundColor;"),
              "rgb(27, 30, 36)");
    EXPECT_EQ(app_->eval("return getComputedStyle(document.body).color;"), "rgb(214, 219, 227)");
    EXPECT_EQ(app_->eval("return getComputedStyle(document.documentElement).colorScheme;"), "dark");
    EXPECT_EQ(app_->eval("return getComputedStyle(document.body).fontFamily;"),
              "system-ui, \"Inter Variable\", sans-serif");

    // Several rows set two rules against each other to pin down which one wins. For mono text the
    // size utility does, giving 52px; inside the companion layout the recording label keeps 14px
    // despite text-18, and the meter track keeps its own height and background. Reordering the
    // style sheet's layers can turn these results around.
    const StyleCase cases[] = {
        {"a heading", "<h1>Title</h1>", "color", "rgb(245, 247, 250)"},
        {"a heading's weight", "<h2>Title</h2>", "font-weight", "600"},
        {"a small heading", "<h3>Title</h3>", "color", "rgb(245, 247, 250)"},
        {"a heading in the studio", "<div class='studio'><h1 data-probe>Title</h1></div>", "color",
         "rgb(245, 247, 250)"},
        {"mono text", "<span class='mono'>0:42</span>", "font-size", "12px"},
        {"mono text's face", "<span class='mono'>0:42</span>", "font-family",
         "ui-monospace, \"SF Mono\", Menlo, Consolas, monospace"},
        {"mono under a size utility", "<span class='mono text-52'>0:42</span>", "font-size",
         "52px"},
        {"the recording label over a size utility",
         "<div class='companion'><p data-probe class='record-label text-18'>Acme</p></div>",
         "font-size", "14px"},
        {"the meter track over a height utility",
         "<div class='companion'><div data-probe class='meter-track h-1.5 bg-pm-sunken'></div></div>",
         "height", "8px"},
        {"the meter track over a background utility",
         "<div class='companion'><div data-probe class='meter-track h-1.5 bg-pm-sunken'></div></div>",
         "background-color", "rgba(255, 255, 255, 0.137)"},
        {"a primary button in the companion layout",
         "<div class='companion'><button data-probe data-kind='primary'>Go</button></div>",
         "border-radius", "13px"},
        {"the companion layout's background", "<div class='companion full'></div>",
         "background-color", "rgb(29, 32, 38)"},
        {"the studio's text", "<div class='studio'></div>", "font-size", "14px"},
    };
    for (const StyleCase& c : cases) {
        EXPECT_EQ(computed(*app_, c.html, c.property), c.expected) << c.what;
    }
}

TEST_F(PageFoundation, TextIsSelectableOnlyInFieldsAndSelectText) {
    // The rows cover both the default and its exceptions, including a span that has no class of
    // its own and gets its value from the select-text paragraph around it.
    const StyleCase cases[] = {
        {"a paragraph", "<p>Words</p>", "-webkit-user-select", "none"},
        {"a button", "<button>Go</button>", "-webkit-user-select", "none"},
        {"a studio paragraph", "<div class='studio'><p data-probe>Words</p></div>",
         "-webkit-user-select", "none"},
        {"an input field", "<input value='Words'>", "-webkit-user-select", "text"},
        {"a text area", "<textarea>Words</textarea>", "-webkit-user-select", "text"},
        {"select-text", "<p class='select-text'>Words</p>", "-webkit-user-select", "text"},
        {"inside select-text", "<p class='select-text'><span data-probe>Words</span></p>",
         "-webkit-user-select", "text"},
        {"studio speech", "<div class='studio'><p data-probe class='speech'>Words</p></div>",
         "-webkit-user-select", "text"},
        {"a studio text area", "<div class='studio'><textarea data-probe>Words</textarea></div>",
         "-webkit-user-select", "text"},
        {"the pointer over text", "<p>Words</p>", "cursor", "default"},
    };
    for (const StyleCase& c : cases) {
        EXPECT_EQ(computed(*app_, c.html, c.property), c.expected) << c.what;
    }

    // What a user's selection takes in: nothing of plain text, all of
    // select-text.
    auto taken = app_->eval(R"JS(
        const box = document.createElement("div");
        box.innerHTML = "<p>Plain words</p><p class='select-text'>Chosen words</p>";
        document.body.appendChild(box);
        const selection = getSelection();
        const take = (node) => { selection.selectAllChildren(node); return selection.toString(); };
        const result = [take(box.children[0]), take(box.children[1])];
        selection.removeAllRanges();
        box.remove();
        return result;
    )JS");
    // The computed property alone does not prove what a selection yields, so the text is really
    // selected. The plain paragraph goes first and must give an empty string. The ranges are
    // cleared before the box goes, leaving no selection in the shared page.
    EXPECT_EQ(taken, pm::Json::array({"", "Chosen words"}));
}

TEST_F(PageFoundation, ShortWindowTightensTheToolbarAndTheColumn) {
    const std::string toolbar = "<header class='toolbar'></header>";
    const std::string column = "<div class='companion'><main data-probe class='gap-3.5'></main></div>";
    struct Height {
        int height;
        const char* top;
        const char* bottom;
        const char* gap;
    };
    // The limit lies between 540 and 541, so both sides of it are measured. The order goes from
    // tight to roomy and back to tight, which shows that the values follow the height both ways.
    const Height heights[] = {{540, "10px", "2px", "10px"},
                              {580, "14px", "6px", "14px"},
                              {541, "14px", "6px", "14px"},
                              {500, "10px", "2px", "10px"}};
    // The window's title bar is drawn inside the X window, above the page.
    const auto [width, outer_height] = app_->window_size();
    // What the page does not get of the window's height. If the window is 700 high and the page
    // 663, the difference is 37, and a page of 540 needs a window of 577.
    const int title_bar = outer_height - app_->eval("return innerHeight;").get<int>();
    for (const Height& h : heights) {
        SCOPED_TRACE(h.height);
        app_->resize_window(width, h.height + title_bar);
        // The resize takes effect some time after the request, and styles read before then would
        // still follow the previous height.
        ASSERT_TRUE(wait_until(
            [&] { return app_->eval("return innerHeight;") == h.height; }, 10s))
            << app_->eval("return innerHeight;");
        EXPECT_EQ(computed(*app_, toolbar, "padding-top"), h.top);
        EXPECT_EQ(computed(*app_, toolbar, "padding-bottom"), h.bottom);
        EXPECT_EQ(computed(*app_, toolbar, "padding-left"), "24px");
        EXPECT_EQ(computed(*app_, column, "row-gap"), h.gap);
        if (h.height == 540) app_->screenshot("foundation-540-high");
    }
    // The program is shared with the other tests of the suite, so the size is put back and waited
    // for before the next one starts.
    app_->resize_window(width, outer_height);
    EXPECT_TRUE(wait_until([&] { return app_->window_size().second == outer_height; }, 10s));
}

TEST_F(PageFoundation, InterFacesLoadForCyrillicAndGreekText) {
    struct Sample {
        const char* script;
        const char* text;
        const char* range;  // the subset's first range, as the face reports it
    };
    // Each text stays within one subset, so loading it should bring in one face; a sample mixing
    // scripts would bring in more and fail the size check.
    const Sample samples[] = {
        {"Cyrillic", "Запись", "U+301"},
        {"Greek", "Καλημέρα", "U+370-377"},
        {"Latin", "Recording", "U+0-ff"},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.script);
        auto faces = app_->eval_async(R"JS(
            const [text, done] = arguments;
            document.fonts.load('16px "Inter Variable"', text).then(
              (faces) => done({
                faces: faces.map((f) => [f.family, f.status, f.unicodeRange]),
                check: document.fonts.check('16px "Inter Variable"', text) }),
              (e) => done({ error: String(e) }));
        )JS",
                                      pm::Json::array({s.text}));
        ASSERT_TRUE(faces.contains("faces")) << faces;
        // The load also succeeds with an empty list when no face covers the text, so the count is
        // checked before the first face is read.
        ASSERT_EQ(faces["faces"].size(), 1u) << faces;
        const auto& face = faces["faces"][0];
        EXPECT_EQ(face[0], "Inter Variable");
        EXPECT_EQ(face[1], "loaded");
        // A search allowed to match only at position 0, which makes it a prefix test: further
        // ranges may follow the first one.
        EXPECT_EQ(face[2].get<std::string>().rfind(s.range, 0), 0u) << faces;
        EXPECT_EQ(faces["check"], true);
    }
}

TEST_F(PageFoundation, DeviceStatusComesBackFromTheProgram) {
    // As the page's device() asks: the answer is the status as JSON text.
    auto answer = app_->call("input_status", {{"test", false}});
    ASSERT_TRUE(answer.ok) << answer.error;
    ASSERT_TRUE(answer.value.is_string()) << answer.value;
    // The answer is a JSON string that itself holds JSON, so it needs a second parse before its
    // fields can be read.
    auto status = pm::Json::parse(answer.value.get<std::string>());
    ASSERT_TRUE(status.is_object()) << status;
    for (const char* key : {"inputs", "input", "mic", "system", "locales"}) {
        EXPECT_TRUE(status.contains(key)) << key << " in " << status;
    }
    // The test sound server's microphone is the default input.
    std::vector<std::string> names;
    // An entry without a name adds an empty string instead of throwing, so the failure message
    // below can still show the whole status.
    for (const auto& input : status["inputs"]) names.push_back(input.value("name", ""));
    EXPECT_NE(std::find(names.begin(), names.end(), "Test-Microphone"), names.end()) << status;
    EXPECT_EQ(status["input"], "Test-Microphone") << status;
    EXPECT_TRUE(status["locales"].is_array() && !status["locales"].empty()) << status;
}

// Uses a program of its own, since it starts signed out and ends by quitting, which the shared
// session could not survive.
TEST(PageFoundationEvents, TrayMenuItemsAndQuitRequestsReachThePage) {
    // The browser stand-in only notes the address it is asked to open.
    e2e::BrowserHome home;
    AppOptions options = home.options();
    options.env["PM_BROWSER_DECISION"] = "ignore";
    auth::forget();  // a home of its own: as fresh as AppSession's own
    AppSession app(options);
    TrayClient tray(app.pid());
    app.screenshot("foundation-start");

    // The page told the tray it is signed out; the tray's sign-in item comes
    // back to the page as a menu event, and the page asks the program to
    // open the browser.
    ASSERT_TRUE(wait_until([&] { return tray.click("Sign In\u2026"); }, 30s))
        << "the tray offers no sign-in item";
    EXPECT_TRUE(home.wait_for_browser("open " + e2e::LocalService::url("/")))
        << home.browser_log();
    app.screenshot("foundation-signin-waiting");

    // A quit request while the tray shows a capture reaches the page, which
    // asks in a dialog.
    auto tray_state = app.call(
        "set_tray", {{"state", {{"mode", "recording"}, {"title", "0:01"}, {"note", false}}}});
    ASSERT_TRUE(tray_state.ok) << tray_state.error;
    app.press_keys("ctrl+q");
    ASSERT_TRUE(wait_until(
        [&] { return app.eval("return !!document.querySelector('[role=alertdialog]');") == true; },
        20s));
    app.screenshot("foundation-quit-dialog");
    // The dialog has to hold the quit back, so the program must still be alive while the question
    // is open.
    EXPECT_TRUE(app.running());

    // The program's own quit is never held back.
    app.send("quit");
    EXPECT_TRUE(app.wait_for_exit(30s));
}

// With no screen in the layout the script gives null, which becomes an empty string here; callers
// can then compare names without checking the type.
std::string screen_of(AppSession& app) {
    auto name = app.eval("return document.querySelector('#root [data-screen]')?.dataset.screen ?? null;");
    return name.is_string() ? name.get<std::string>() : "";
}

// Signed in, the companion screens carry the toolbar: the wordmark and the
// account button, with a padding that follows the window's height.
TEST(PageFoundationSignedIn, CompanionToolbarCarriesTheAccountAndFollowsTheWindowHeight) {
    // The sign-in comes before the session is created, so the program finds the account when it
    // starts. The service and the home are declared first and so are destroyed after the session
    // that uses them.
    e2e::LocalService service;
    service.sign_in();
    e2e::BrowserHome home;
    AppSession app(home.options());
    // Read once without waiting, so it relies on the page already showing its screen when the
    // session's constructor returns.
    ASSERT_EQ(screen_of(app), "home");
    TrayClient tray(app.pid());
    ASSERT_TRUE(wait_until([&] { return tray.click("Record a Call\u2026"); }, 30s))
        << "the tray offers no call item";
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "which"; }, 20s)) << screen_of(app);
    // The account comes with the first workspace load, which may still be on its way.
    EXPECT_TRUE(wait_until(
        [&] { return app.eval("return document.querySelector('.account-button .avatar + span')?.textContent;") != "Account"; },
        30s));

    // Without an account button the `account` field becomes null, so the comparison below fails
    // and prints the toolbar instead of the script throwing.
    auto toolbar = app.eval(R"JS(
        const bar = document.querySelector("[data-screen] > header.toolbar");
        const logo = bar.querySelector("img");
        const account = bar.querySelector(".account-button");
        return { logo: [logo.getAttribute("src"), logo.alt, logo.getBoundingClientRect().width],
                 // The name, "Account for" said before it, comes from the button's text.
                 account: account && [account.querySelector(".avatar + span").textContent,
                                      account.querySelector(".avatar").textContent] };
    )JS");
    EXPECT_EQ(toolbar["logo"], pm::Json::array({"/brand/pellimoor-dark.svg", "PelliMoor", 108}));
    EXPECT_EQ(toolbar["account"], pm::Json::array({"Account for Alex Morgan", "AM"})) << toolbar;

    // The window in its normal mode, made as short as the rule's edge and
    // just taller (its width above the normal mode's minimum).
    const auto [outer_width, outer_height] = app.window_size();
    const int frame_height = outer_height - app.eval("return innerHeight;").get<int>();
    struct Height {
        int height;
        const char* padding;
        const char* gap;
    };
    // The padding reads top, right, bottom, left. Only top and bottom change with the height: 10 +
    // 2 = 12px in the short window against 14 + 6 = 20px in the taller one.
    const Height heights[] = {{540, "10px 18px 2px 24px", "10px"}, {580, "14px 18px 6px 24px", "14px"}};
    for (const Height& h : heights) {
        SCOPED_TRACE(h.height);
        app.resize_window(800, h.height + frame_height);
        ASSERT_TRUE(wait_until([&] { return app.eval("return innerHeight;") == h.height; }, 10s));
        EXPECT_EQ(app.eval("return getComputedStyle(document.querySelector('header.toolbar')).padding;"),
                  h.padding);
        EXPECT_EQ(app.eval("return getComputedStyle(document.querySelector('[data-screen] > main')).rowGap;"),
                  h.gap);
        app.screenshot("foundation-which-call-" + std::to_string(h.height) + "-high");
    }
    // Not waited for, as the checks that follow look at which elements are there and not at sizes.
    app.resize_window(outer_width, outer_height);

    // The voice note screen, from the tray as well, in the same frame.
    ASSERT_TRUE(wait_until([&] { return tray.click("Record a Voice Note\u2026"); }, 30s));
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "note"; }, 20s)) << screen_of(app);
    // The child selector demands that the toolbar sits directly in the screen element, the same
    // place as on the call screen.
    EXPECT_EQ(app.eval("return !!document.querySelector('[data-screen] > header.toolbar .account-button');"),
              true);
    app.screenshot("foundation-voice-note");
}

}  // namespace

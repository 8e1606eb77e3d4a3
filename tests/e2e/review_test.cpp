// The review of a recording in the real program, signed in against the local
// web service: a two-sided call recorded from the test sound server becomes
// ready and opens its review; answers are typed into the real window,
// drafted and published; a publish against a version that moved on shows
// the conflict and keeps the edits; "Export…" writes them through the real
// save panel.
#include "core/auth/keychain.h"
#include "e2e/app_session.h"
#include "e2e/screen_reader.h"
#include "e2e/web_surroundings.h"
#include "workspace/capture/audio_signals.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::AppSession;
using e2e::wait_until;
using namespace std::chrono_literals;

const std::string kUser = "u-demo";

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Page snippets: buttons and fields are found by what the user reads.
const char* kClick = R"JS(
    const name = arguments[0];
    const button = [...document.querySelectorAll("button")].find(
      (b) => b.textContent.trim() === name && !b.disabled);
    if (!button) return false;
    button.click();
    return true;
)JS";
const char* kHasText = R"JS(
    return document.body.innerText.includes(arguments[0]);
)JS";
const char* kField = R"JS(
    const label = [...document.querySelectorAll("label")].find((l) => l.textContent === arguments[0]);
    const field = label && document.getElementById(label.htmlFor);
    if (!field) return null;
    if (arguments[1]) field.focus();
    return { value: field.value, disabled: field.disabled };
)JS";

// A signed-in program with its own data folder, talking to the local web
// service on the build's web base URL.
class ReviewInTheProgram : public testing::Test {
  protected:
    void SetUp() override {
        const std::string base(pm::config::WEB_BASE_URL);
        if (base.rfind("http://localhost:", 0) != 0 && base.rfind("http://127.0.0.1:", 0) != 0) {
            GTEST_SKIP() << "the build's web application is not on this machine: " << base;
        }
        service_ = std::make_unique<e2e::LocalService>();
        token_ = service_->store().issue_token(kUser);
        auth::keychain().set(token_);
        home_ = std::make_unique<e2e::BrowserHome>();
        app_ = std::make_unique<AppSession>(program_options());
    }
    virtual e2e::AppOptions program_options() { return home_->options(); }
    void TearDown() override {
        app_.reset();
        home_.reset();
        service_.reset();
    }

    bool click(const std::string& name) { return app_->eval(kClick, pm::Json::array({name})) == true; }
    void click_when_ready(const std::string& name, std::chrono::milliseconds timeout = 30s) {
        ASSERT_TRUE(wait_until([&] { return click(name); }, timeout))
            << "no button " << name << " in " << app_->eval("return document.body.innerHTML;");
    }
    bool shows(const std::string& text) { return app_->eval(kHasText, pm::Json::array({text})) == true; }
    bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout = 30s) {
        return wait_until([&] { return shows(text); }, timeout);
    }
    pm::Json field(const std::string& question) { return app_->eval(kField, pm::Json::array({question, false})); }

    // Puts the caret at the end of the answer to `question` and types `text`
    // into the window from the keyboard, as the user does.
    void type_answer(const std::string& question, const std::string& text) {
        ASSERT_FALSE(app_->eval(kField, pm::Json::array({question, true})).is_null()) << question;
        const std::string before = field(question)["value"].get<std::string>();
        const std::string window = std::to_string(app_->main_window());
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " type --delay 20 -- " +
                               quoted(text) + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        ASSERT_TRUE(wait_until([&] { return field(question)["value"] == before + text; }, 20s))
            << question << " reads " << field(question)["value"];
    }

    // A screenshot of the studio at its full size, once the page has drawn
    // two more frames.
    void picture(const std::string& name, int least_width = 1000) {
        ASSERT_TRUE(wait_until([&] { return app_->eval("return innerWidth;").get<int>() >= least_width; }, 20s))
            << "the studio did not take the normal window size";
        app_->eval_async(R"JS(
            const done = arguments[0];
            requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 50)));
        )JS");
        app_->screenshot(name);
    }

    pm::Json stored_review(const std::string& id) { return service_->recording(id); }

    // Uploads a recording and opens its review from the recordings list once
    // the workspace has loaded.
    void upload_and_open(const pm::Json& upload) {
        ASSERT_EQ(service_->store().upload(kUser, upload).status, 201);
        const std::string label = upload["label"].get<std::string>();
        ASSERT_TRUE(wait_for_text(label)) << app_->eval("return document.body.innerText;");
        ASSERT_TRUE(app_->eval(R"JS(
            const row = [...document.querySelectorAll(".item")].find((r) => r.textContent.includes(arguments[0]));
            if (row) row.click();
            return !!row;
        )JS",
                               pm::Json::array({label})) == true);
        ASSERT_TRUE(wait_for_text("Export…"));
    }

    std::unique_ptr<e2e::LocalService> service_;
    std::unique_ptr<e2e::BrowserHome> home_;
    std::unique_ptr<AppSession> app_;
    std::string token_;
};

// The newest recording folder's tracks have audio from the sound server.
bool tracks_have_audio(const fs::path& recordings) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(recordings, ec)) {
        auto call = fs::file_size(entry.path() / "call.pcm", ec);
        if (ec) continue;
        auto mic = fs::file_size(entry.path() / "mic.pcm", ec);
        if (!ec && call > 8000 && mic > 8000) return true;
    }
    return false;
}

TEST_F(ReviewInTheProgram, ARecordedTwoSidedCallBecomesReadyAndOpensItsReview) {
    const fs::path scratch = home_->path() / "speech";
    fs::create_directories(scratch);
    auto them = workspace_tests::make_speech(
        scratch, "them", "Thank you for joining us today. Tell me about the last project you worked on.",
        "en-us");
    auto me = workspace_tests::make_speech(scratch, "me",
                                           "I moved our billing system to a new database.", "en-us");

    // The demo account has a meeting today: the hero records it.
    click_when_ready("Record call");
    click_when_ready("They agreed · Start recording");
    ASSERT_TRUE(wait_until([&] { return tracks_have_audio(app_->data_dir() / "Recordings"); }, 60s))
        << "no audio reached the recording";
    workspace_tests::Player::play({{"pm_speakers", &them}});
    click_when_ready("Mark moment Ctrl+Shift+M");
    workspace_tests::Player::play({{"pm_mic_in", &me}});
    click_when_ready("Stop");

    // Transcribed on this machine, uploaded, and shown as ready.
    ASSERT_TRUE(wait_until([&] { return shows("Export…"); }, 300s))
        << app_->eval("return document.body.innerText;");
    auto listed = service_->store().workspace(kUser).body["jobs"];
    ASSERT_EQ(listed.size(), 1u);
    const std::string label = listed[0]["label"].get<std::string>();
    EXPECT_EQ(app_->eval("return document.querySelector('h1').textContent;"), label);
    picture("review-recorded-overview");

    click_when_ready("Transcript");
    const auto transcript =
        app_->eval("return document.querySelector('.speech').innerText;").get<std::string>();
    EXPECT_TRUE(std::regex_search(transcript, std::regex(R"((^|\n)\[\d+s\] Call: \S)"))) << transcript;
    EXPECT_TRUE(std::regex_search(transcript, std::regex(R"((^|\n)\[\d+s\] Me: \S)"))) << transcript;
    const auto marks = app_->eval(R"JS(
        return [...document.querySelectorAll("p")].map((p) => p.textContent)
          .find((t) => t.startsWith("Marked moments · ")) ?? "";
    )JS").get<std::string>();
    EXPECT_TRUE(std::regex_match(marks, std::regex(R"(Marked moments · 00:\d\d)"))) << marks;
    picture("review-recorded-transcript");

    // "Copy transcript" puts the transcript on the desktop's clipboard: pasted
    // from the keyboard into an answer, it arrives whole. The button is
    // pressed from the keyboard, since the clipboard takes text only from a
    // user's own action.
    const std::string window = std::to_string(app_->main_window());
    ASSERT_EQ(app_->eval(R"JS(
        const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Copy transcript");
        button?.focus();
        return document.activeElement === button;
    )JS"), true);
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " key Return >/dev/null 2>&1").c_str()), 0);
    ASSERT_TRUE(wait_until([&] { return shows("Copied"); }, 10s)) << app_->eval("return document.body.innerText;");
    click_when_ready("Overview");
    ASSERT_FALSE(app_->eval(kField, pm::Json::array({"What went well?", true})).is_null());
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " key ctrl+v >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(wait_until([&] { return field("What went well?")["value"] == transcript; }, 10s))
        << field("What went well?")["value"];
}

// The same program with its accessibility bridge on, as a screen reader user
// runs it.
class ReviewWithAScreenReader : public ReviewInTheProgram {
  protected:
    e2e::AppOptions program_options() override {
        auto options = home_->options();
        options.unset_env.push_back("NO_AT_BRIDGE");
        return options;
    }
    // Waits until a screen reader reads `text` in the program, or stops
    // reading it; false when that did not come within ten seconds.
    bool screen_reader_reads(const std::string& text, bool reads = true) {
        return wait_until(
            [&] {
                return (e2e::screen_reader_text("pellimoor").find(text) != std::string::npos) ==
                       reads;
            },
            10s);
    }
};

// A long transcript is read and selected line for line. Once shown, it stays
// laid out behind the other tabs, so that it comes back at once: meanwhile
// it takes no room, and is neither seen, read by a screen reader nor reached
// with the Tab key; and it comes back whole.
TEST_F(ReviewWithAScreenReader,
       ATranscriptShownOnceIsOutOfReachBehindTheOtherTabsAndComesBackWhole) {
    std::string transcript;
    for (int line = 0; line < 2000; ++line) {
        transcript += "[" + std::to_string(line * 7) + "s] " + (line % 2 ? "Me: " : "Call: ") +
                      "we went through the design of the billing service " + std::to_string(line) +
                      "\n";
    }
    transcript.pop_back();
    ASSERT_NO_FATAL_FAILURE(upload_and_open({{"id", "0c9b7e2a-4f1d-4b6e-8a3c-5d2e1f0a9b87"},
                                             {"label", "Globex · Final"},
                                             {"kind", "call"},
                                             {"createdAt", 1797512709000},
                                             {"seconds", 14000},
                                             {"marks", {5}},
                                             {"warning", ""},
                                             {"transcript", transcript},
                                             {"summary", ""}}));
    const char* kOverviewHeight = "return document.querySelector('.review').scrollHeight;";
    const auto height = app_->eval(kOverviewHeight);

    click_when_ready("Transcript");
    ASSERT_TRUE(wait_until(
        [&] { return app_->eval("return !!document.querySelector('.speech');") == true; }));
    // Read, and selected as a user selects it to copy it, it is the text line for line.
    EXPECT_EQ(app_->eval(R"JS(
        const speech = document.querySelector(".speech");
        getSelection().selectAllChildren(speech);
        const selected = getSelection().toString();
        getSelection().removeAllRanges();
        return [speech.innerText, selected];
    )JS"),
              pm::Json::array({transcript, transcript}));
    EXPECT_TRUE(screen_reader_reads("billing service 0\n[7s] Me:"));
    EXPECT_TRUE(screen_reader_reads("billing service 1999"));
    const auto width = app_->eval(R"JS(
        const speech = document.querySelector(".speech");
        speech.kept = true;
        return speech.getBoundingClientRect().width;
    )JS");

    click_when_ready("Overview");
    ASSERT_TRUE(wait_until(
        [&] { return app_->eval("return !!document.querySelector('textarea');") == true; }));
    EXPECT_EQ(app_->eval(kOverviewHeight), height);
    // Still laid out at its width, yet unseen.
    EXPECT_EQ(app_->eval(R"JS(
        const kept = document.querySelector(".speech");
        return [kept.getBoundingClientRect().width, kept.checkVisibility({ visibilityProperty: true }),
                document.body.innerText.includes("billing service 0")];
    )JS"),
              pm::Json::array({width, false, false}));
    EXPECT_TRUE(screen_reader_reads("What went well?"));
    EXPECT_TRUE(screen_reader_reads("billing service", false));
    EXPECT_TRUE(screen_reader_reads("Copy transcript", false));
    // A walk with the Tab key, round the whole page, never lands in it.
    app_->eval(R"JS(
        window.focusedOnWalk = [];
        document.addEventListener("focusin", (e) => window.focusedOnWalk.push(e.target.textContent || e.target.tagName));
        document.querySelector(".tabs button").focus();
    )JS");
    for (int press = 0; press < 40; ++press) app_->press_keys("Tab");
    const auto walked = app_->eval("return window.focusedOnWalk;");
    EXPECT_GE(walked.size(), 8u) << walked;
    for (const auto& stop : walked) EXPECT_NE(stop.get<std::string>(), "Copy transcript") << walked;

    click_when_ready("Transcript");
    ASSERT_TRUE(wait_until([&] {
        return app_->eval("return document.querySelector('.tabs .active').textContent;") ==
               "Transcript";
    }));
    EXPECT_EQ(app_->eval(R"JS(
        const speech = document.querySelector(".speech");
        return [speech.kept === true, speech.checkVisibility({ visibilityProperty: true }), speech.innerText === arguments[0]];
    )JS",
                         pm::Json::array({transcript})),
              pm::Json::array({true, true, true}));
    picture("review-transcript-again");
}

TEST_F(ReviewInTheProgram, AnswersAreDraftedPublishedAndAStalePublishKeepsTheEditsForExport) {
    const std::string id = "5b3f6a1e-8c2d-4e7f-9a10-2b3c4d5e6f70";
    const std::string transcript =
        "[0s] Call: Welcome, tell us about your last project.\n"
        "[6s] Me: I built the billing service and we cut failed payments by 40% in a quarter.\n"
        "[19s] Call: On our team we review every change in pairs.\n"
        "[27s] Me: That suits me, I like code reviews.";
    const std::string summary = "They asked about the billing project and how the team reviews code.";
    const pm::Json upload = {{"id", id},         {"label", "Acme · Onsite"},
                             {"kind", "call"},   {"createdAt", 1797512709000},
                             {"seconds", 754},   {"marks", {5, 70}},
                             {"warning", ""},    {"transcript", transcript},
                             {"summary", summary}};
    ASSERT_NO_FATAL_FAILURE(upload_and_open(upload));
    EXPECT_TRUE(shows("Use suggestion · I gave a concrete number. [6s] Me: “I built the billing"));
    for (const char* tab : {"Overview", "Transcript", "My performance", "Company fit"}) {
        click_when_ready(tab);
        ASSERT_TRUE(wait_until([&] {
            return app_->eval("return document.querySelector('.tabs .active').textContent;") == tab;
        }));
        if (std::string(tab) == "Transcript") {
            // Each line of the transcript opens a row of its own at the block's left edge.
            const auto starts = app_->eval(R"JS(
                const block = document.querySelector(".speech");
                const left = block.getBoundingClientRect().left;
                const lines = [...block.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE);
                return lines.map((line) => {
                  const range = document.createRange();
                  range.setStart(line, 0);
                  range.setEnd(line, 1);
                  const box = range.getClientRects()[0];
                  return [Math.round(box.left - left), Math.round(box.top)];
                });
            )JS");
            ASSERT_EQ(starts.size(), 4u) << starts.dump();
            for (std::size_t i = 0; i < starts.size(); ++i) {
                EXPECT_EQ(starts[i][0], 0) << starts.dump();
                if (i > 0) {
                    EXPECT_GT(starts[i][1].get<int>(), starts[i - 1][1].get<int>()) << starts.dump();
                }
            }
        }
        std::string name = tab;
        for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(c));
        picture("review-tab-" + name);
    }
    click_when_ready("Overview");

    // Typed, drafted, published.
    type_answer("What went well?", "Clear story about the migration");
    type_answer("What will I try next time?", "Lead with the result");
    ASSERT_TRUE(wait_for_text("Unsaved changes. The last answer updates your Playbook."));
    click_when_ready("Save draft");
    ASSERT_TRUE(wait_for_text("Draft saved. The last answer updates your Playbook."));
    EXPECT_EQ(stored_review(id)["draft"]["worked"], "Clear story about the migration");
    EXPECT_EQ(stored_review(id)["draft"]["revision"], 1);
    click_when_ready("Save review");
    ASSERT_TRUE(wait_until([&] {
        return app_->eval(R"JS(
            return [...document.querySelectorAll("button")].some((b) => b.textContent === "Saved" && b.disabled);
        )JS") == true;
    }));
    EXPECT_EQ(stored_review(id)["review"]["practice"], "Lead with the result");
    EXPECT_EQ(stored_review(id)["review"]["revision"], 1);
    EXPECT_TRUE(stored_review(id)["draft"].is_null());

    // Another device publishes while this one edits.
    type_answer("What could improve?", "Shorter answers");
    httplib::Client web("127.0.0.1", service_->server().port());
    const pm::Json theirs = {{"worked", "From the web"}, {"improve", ""}, {"fit", ""},
                             {"practice", "Breathe"},    {"revision", 1}};
    auto patched = web.Patch("/v1/desktop/workspace?recording=" + id,
                             httplib::Headers{{"Authorization", "Bearer " + token_}}, theirs.dump(),
                             "application/json");
    ASSERT_TRUE(patched);
    ASSERT_EQ(patched->status, 200) << patched->body;

    click_when_ready("Save review");
    ASSERT_TRUE(wait_for_text("This review changed elsewhere. Export your draft before discarding it."));
    EXPECT_FALSE(shows("Review changed elsewhere. Reopen it before editing."));
    EXPECT_EQ(field("What could improve?"), pm::Json({{"value", "Shorter answers"}, {"disabled", true}}));
    EXPECT_EQ(field("What went well?")["value"], "Clear story about the migration");
    EXPECT_EQ(stored_review(id)["review"]["worked"], "From the web");
    picture("review-conflict");

    // Export… writes the edits where the user chooses in the save panel.
    const fs::path target = home_->path() / "exported review.txt";
    ASSERT_TRUE(click("Export…"));
    const std::string panel = "timeout 60 xdotool search --sync --onlyvisible --name '^Export review$'";
    ASSERT_EQ(std::system(("w=$(" + panel + " | head -n1) && [ -n \"$w\" ] && sleep 0.5 && "
                           "xdotool windowfocus --sync \"$w\" key --clearmodifiers ctrl+a && "
                           "xdotool type --delay 20 -- " + quoted(target.string()) +
                           " && xdotool key --clearmodifiers Return")
                              .c_str()),
              0);
    ASSERT_TRUE(wait_until([&] { return fs::exists(target) && fs::file_size(target) > 0; }, 30s));
    const auto when = app_->eval("return new Date(arguments[0]).toLocaleString();",
                                 pm::Json::array({upload["createdAt"]}))
                          .get<std::string>();
    const std::string expected = "Acme · Onsite\n\n" + when +
                                 "\n\nWhat went well?\nClear story about the migration"
                                 "\n\nWhat could improve?\nShorter answers"
                                 "\n\nWhat did I learn about the team?\n"
                                 "\n\nWhat will I try next time?\nLead with the result"
                                 "\n\n" + summary + "\n\nTranscript\n\n" + transcript;
    EXPECT_EQ(read_file(target), expected);

    click_when_ready("Discard local edits and reload saved answers");
    ASSERT_TRUE(wait_until([&] { return !shows("This review changed elsewhere."); }));
    EXPECT_EQ(field("What went well?"), pm::Json({{"value", "From the web"}, {"disabled", false}}));
    EXPECT_EQ(field("What will I try next time?")["value"], "Breathe");

    // At the least width of the normal window the buttons go under the title.
    const std::string window = std::to_string(app_->main_window());
    ASSERT_EQ(std::system(("xdotool windowsize " + window + " 740 600").c_str()), 0);
    ASSERT_TRUE(wait_until([&] { return app_->eval("return innerWidth;").get<int>() <= 740; }, 20s));
    const auto title_row = app_->eval(R"JS(
        const row = document.querySelector(".review > .row");
        const [title, buttons] = [...row.children].map((e) => e.getBoundingClientRect());
        return { titleWidth: Math.round(title.width), buttonsBelow: buttons.top >= title.bottom - 1 };
    )JS");
    EXPECT_EQ(title_row["buttonsBelow"], true) << title_row;
    EXPECT_GE(title_row["titleWidth"].get<int>(), 300) << title_row;
    picture("review-narrow", 500);

    click_when_ready("Open on web ↗");
    EXPECT_TRUE(home_->wait_for_browser("open " + e2e::LocalService::url("/app/recordings/" + id)))
        << home_->browser_log();
}

}  // namespace

// The command table: every command the page can call, whether it is quick
// (answered inline on the delivering thread) or slow (answered from the
// blocking pool), and its body. Adding a command is one row here, its body
// behind it and its wrapper in the page's bridge.
#include "core/commands/arguments.h"
#include "core/commands/bodies.h"
#include "core/commands/command_surface.h"
#include "core/config.h"
#include "core/workspace/worker.h"

#include <algorithm>
#include <array>

namespace pm {

namespace {

// The answer of commands that have no value to return; a reply must still hold valid JSON text.
std::string null_json() { return "null"; }
std::string bool_json(bool v) { return v ? "true" : "false"; }
// Goes through write() so that quotes, backslashes and control characters in the text are escaped.
std::string string_json(const std::string& v) { return write(Json(v)); }

// The array is put together by hand so that each level keeps the text float32_text gives it: a
// pair of 0.5 and 0.25 becomes a two-element array, first level first.
std::string levels_json(std::pair<float, float> pair) {
    return "[" + float32_text(pair.first) + "," + float32_text(pair.second) + "]";
}

constexpr CommandKind Quick = CommandKind::Quick;
constexpr CommandKind Slow = CommandKind::Slow;

// Slow bodies read their arguments first, then run the work through
// workspace::worker, which names the command in a failure.
const std::array TABLE = {
    Command{"quit", Quick,
            [](const CommandCall&, const ArgumentReader&) {
                // The answer is returned only after quit() comes back, so the call is still
                // settled through the usual path.
                desktop().quit();
                return null_json();
            }},
    Command{"notify", Quick,
            [](const CommandCall&, const ArgumentReader& args) {
                // Both texts are read before anything is shown, so a missing body raises a failure
                // and no notification. With both missing, the failure names the title.
                auto title = args.string("title");
                auto body = args.string("body");
                desktop().notify(title, body);
                return null_json();
            }},
    Command{"web_url", Quick,
            [](const CommandCall&, const ArgumentReader&) { return string_json(web_url()); }},
    Command{"set_tray", Quick,
            [](const CommandCall& call, const ArgumentReader&) {
                // The whole argument object is handed over unread, so this row makes no checks of
                // its own on what it contains.
                desktop().set_tray(call.args);
                return null_json();
            }},
    Command{"signed_in", Quick,
            [](const CommandCall&, const ArgumentReader&) { return bool_json(auth::signed_in()); }},
    Command{"window_mode", Quick,
            [](const CommandCall& call, const ArgumentReader& args) {
                bool compact = args.boolean("compact");
                bool pin = args.boolean("pin");
                // The mode is applied to the window the call came from, and the value that
                // window_mode() returns is the page's answer.
                return write(desktop().window_mode(call.window, compact, pin));
            }},
    Command{"show_window", Quick,
            [](const CommandCall&, const ArgumentReader&) {
                // Whatever showing meets is ignored: the page only asked for the window.
                try {
                    // Only Failure is swallowed here; an exception of another type still leaves
                    // the body.
                    desktop().show_window();
                } catch (const Failure&) {
                }
                return null_json();
            }},
    Command{"show_account", Quick,
            [](const CommandCall& call, const ArgumentReader& args) {
                // The account is read from the whole argument object and comes first, so a problem
                // with it is reported before one with x, y or canSignOut.
                auto account = desktop().read_account(call.args);
                double x = args.number("x");
                double y = args.number("y");
                bool can_sign_out = args.boolean("canSignOut");
                desktop().show_account(call.window, account, x, y, can_sign_out);
                return null_json();
            }},
    Command{"cancel_sign_in", Quick,
            [](const CommandCall&, const ArgumentReader&) {
                auth::cancel_sign_in();
                return null_json();
            }},
    Command{"system_settings", Quick,
            [](const CommandCall&, const ArgumentReader& args) {
                // Only the type is checked here: any string, even an empty one, is passed on as
                // the section.
                auto section = args.string("section");
                desktop().system_settings(section);
                return null_json();
            }},
    Command{"sign_in", Slow,
            [](const CommandCall& call, const ArgumentReader&) {
                // This row reads no arguments, so whatever the page sends along is ignored.
                workspace::worker(call.name, [] { auth::sign_in(); });
                return null_json();
            }},
    Command{"discard", Slow,
            [](const CommandCall& call, const ArgumentReader& args) {
                auto id = args.string("id");
                // The work captures the locals by reference, here and in the rows below, so it
                // relies on worker() not returning before the work is done with them.
                workspace::worker(call.name, [&] { workspace::discard(id); });
                return null_json();
            }},
    Command{"import_audio", Slow,
            [](const CommandCall& call, const ArgumentReader& args) {
                auto id = args.string("id");
                auto locale = args.string("locale");
                bool consent = args.boolean("consent");
                auto job = workspace::worker(
                    call.name, [&] { return workspace::import_audio(id, locale, consent); });
                // An import may end without a job and without a failure; the page then gets null
                // and has to tell that apart from a job object.
                return job ? write(*job) : null_json();
            }},
    Command{"input_status", Slow,
            [](const CommandCall& call, const ArgumentReader& args) {
                bool test = args.boolean("test");
                // The status is plain text, so it is wrapped as a JSON string rather than sent as
                // it is.
                return string_json(
                    workspace::worker(call.name, [&] { return workspace::input_status(test); }));
            }},
    Command{"pause_capture", Slow,
            [](const CommandCall& call, const ArgumentReader& args) {
                bool paused = args.boolean("paused");
                // One command serves both directions: true pauses and false resumes, with the flag
                // passed through unchanged.
                workspace::worker(call.name, [&] { workspace::pause_capture(paused); });
                return null_json();
            }},
    Command{"export_review", Slow,
            [](const CommandCall& call, const ArgumentReader& args) {
                auto text = args.string("text");
                workspace::worker(call.name, [&] { workspace::export_review(text); });
                return null_json();
            }},
    Command{"review_recording", Slow,
            [](const CommandCall& call, const ArgumentReader& args) {
                auto id = args.string("id");
                // A missing review and an explicit null both arrive as no review, so the body
                // cannot tell them apart. Any other JSON value is passed on whole.
                auto review = args.optional_any("review");
                return write(workspace::worker(
                    call.name, [&] { return workspace::review_recording(id, review); }));
            }},
    Command{"process", Slow,
            [](const CommandCall& call, const ArgumentReader& args) {
                auto id = args.string("id");
                // Three states reach the body: true, false, and no value when the key is missing
                // or null. A default chosen here would hide the last from it.
                auto accept_partial = args.optional_boolean("acceptPartial");
                workspace::worker(call.name, [&] { workspace::process(id, accept_partial); });
                return null_json();
            }},
    Command{"levels", Slow,
            [](const CommandCall& call, const ArgumentReader&) {
                // The pair leaves the worker as two floats and is turned into text only
                // afterwards.
                return levels_json(workspace::worker(call.name, [] { return workspace::levels(); }));
            }},
    Command{"stop_recording", Slow,
            [](const CommandCall& call, const ArgumentReader& args) {
                double seconds = args.number("seconds");
                // Marks must be unsigned whole numbers, while seconds may have a fraction: 12.5 is
                // fine above but fails inside this list. Both are read before the work starts, so
                // a bad mark leaves the recording running.
                auto marks = args.marks("marks");
                return write(workspace::worker(
                    call.name, [&] { return workspace::stop_recording(seconds, marks); }));
            }},
    Command{"start_recording", Slow,
            [](const CommandCall& call, const ArgumentReader& args) {
                // Unlike an optional argument, the job key must be present, yet a null value gets
                // through and reaches start_recording().
                auto job = args.any("job");
                bool consent = args.boolean("consent");
                workspace::worker(call.name, [&] { workspace::start_recording(job, consent); });
                return null_json();
            }},
    Command{"load_workspace", Slow,
            [](const CommandCall& call, const ArgumentReader&) {
                // The workspace is returned as a JSON value and turned into text here, outside the
                // worker.
                return write(
                    workspace::worker(call.name, [] { return workspace::load_workspace(); }));
            }},
    Command{"sign_out", Slow,
            [](const CommandCall& call, const ArgumentReader&) {
                workspace::worker(call.name, [] { workspace::sign_out(); });
                return null_json();
            }},
};

}  // namespace

// The span points into the constant table, so it stays valid while the program runs and copies no
// rows.
std::span<const Command> commands() { return TABLE; }

const Command* find_command(std::string_view name) {
    // A linear search for an exact, case-sensitive match. If two rows shared a name, the earlier
    // one would win and the later could never be reached.
    auto it = std::find_if(TABLE.begin(), TABLE.end(),
                           [&](const Command& command) { return command.name == name; });
    return it == TABLE.end() ? nullptr : &*it;
}

// Makes a new string from the configured constant on each call, so the caller owns its copy.
std::string web_url() { return std::string(config::WEB_BASE_URL); }

}  // namespace pm

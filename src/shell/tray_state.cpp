/*
 * Turns the page's JSON arguments into typed records, and a tray record into what the desktop
 * shows. For `set_tray`, read_tray_state checks the record, view_of derives the title, status line
 * and menu inputs, and menu_change compares those inputs with the stored ones. The whole parsed
 * document travels with each object being read, because repeated keys are looked up there by path.
 * No state is kept between calls; the tray holds the stored inputs.
 */
#include "shell/tray_state.h"

#include "core/commands/arguments.h"
#include "core/failure.h"

#include <cstdint>
#include <functional>

namespace shell {

namespace {

// Counts decoded characters, not bytes, and leaves out the prefix and the ellipsis: a cut user
// name line is 1 + 56 + 1 = 58 characters long.
constexpr std::size_t kLineLength = 56;
constexpr std::string_view kEllipsis = "\u2026";

// Decodes one UTF-8 sequence at `pos`; returns its scalar value and moves
// `pos` past it. A malformed byte counts as one character of its own.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // Length 0 means a stray continuation byte or a lead of 0xF8 and up. The size test keeps the
    // loop below from reading past the end of a cut-off sequence.
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4. For C3
    // A9, the lead gives 3, and (3 << 6) | 0x29 is U+00E9.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            // Passes over the lead byte alone, so the byte that broke the sequence is read again
            // as a possible start: E2 41 42 gives U+FFFD, then A and B.
            ++pos;
            return 0xFFFD;
        }
        value = (value << 6) | (b & 0x3F);
    }
    pos += length;
    return value;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The first `count` characters of `text`, and whether anything was left out.
std::pair<std::string, bool> first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // Moves by whole characters, so the cut never splits a valid sequence. A text of exactly
    // `count` characters ends at its size and counts as uncut.
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_scalar(text, pos);
    return {std::string(text.substr(0, pos)), pos < text.size()};
}

std::string json_type(const pm::Json& v) {
    if (v.is_number_unsigned() || v.is_number_integer()) return "integer";
    if (v.is_number_float()) return "floating point number";
    return v.type_name();
}

// Reads one record object of a document, keeping to the listed keys.
class RecordReader {
  public:
    using Fail = std::function<pm::Failure(const std::string&)>;

    // Keeps references to the document and the object, so both must outlive the reader. `pointer`
    // is the object's path in the document; `fail` builds the failure and leaves the throwing to
    // the caller.
    RecordReader(const pm::ParsedJson& doc, std::string pointer, const pm::Json& object, Fail fail)
        : doc_(doc), pointer_(std::move(pointer)), object_(object), fail_(std::move(fail)) {}

    // The listed key's value, or nullptr when it is absent; a repeated key
    // fails the record.
    const pm::Json* find(std::string_view key) const {
        // The object gives one value per key, so a repeat has to be looked up in the document.
        // Keys that are not asked for are ignored, repeated or not.
        if (doc_.repeats_key(pointer_, key))
            throw fail_("duplicate field `" + std::string(key) + "`");
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    // A null counts as present here; string, boolean and recent then refuse it by type, while the
    // optional readers take it as none.
    const pm::Json& required(std::string_view key) const {
        const pm::Json* v = find(key);
        if (v == nullptr) throw fail_("missing field `" + std::string(key) + "`");
        return *v;
    }

    std::string string(std::string_view key) const {
        const pm::Json& v = required(key);
        if (!v.is_string()) throw wrong_type(key, v, "a string");
        return v.get<std::string>();
    }

    bool boolean(std::string_view key) const {
        const pm::Json& v = required(key);
        if (!v.is_boolean()) throw wrong_type(key, v, "a boolean");
        return v.get<bool>();
    }

    // Absent or null = none.
    std::optional<std::string> optional_string(std::string_view key) const {
        const pm::Json* v = find(key);
        if (v == nullptr || v->is_null()) return std::nullopt;
        if (!v->is_string()) throw wrong_type(key, *v, "a string");
        return v->get<std::string>();
    }

    std::optional<Account> optional_account(std::string_view key) const;

    std::vector<RecentRecording> recent(std::string_view key) const {
        const pm::Json& v = required(key);
        if (!v.is_array()) throw wrong_type(key, v, "a sequence");
        std::vector<RecentRecording> out;
        out.reserve(v.size());
        for (const pm::Json& entry : v) {
            // The size test has to come before the indexing. One bad entry fails the whole record,
            // while an empty list is valid.
            if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() ||
                !entry[1].is_string()) {
                throw fail_("invalid entry in `" + std::string(key) + "`: " + entry.dump() +
                            ", expected an array of two strings");
            }
            out.push_back({entry[0].get<std::string>(), entry[1].get<std::string>()});
        }
        return out;
    }

    pm::Failure wrong_type(std::string_view key, const pm::Json& v,
                           std::string_view expected) const {
        return fail_("invalid type for `" + std::string(key) + "`: " + json_type(v) +
                     ", expected " + std::string(expected));
    }

    const Fail& fail() const { return fail_; }

  private:
    const pm::ParsedJson& doc_;
    std::string pointer_;
    const pm::Json& object_;
    Fail fail_;
};

// An object with none of the three keys still gives an account, one without fields, which differs
// from having no account.
Account read_account(const pm::ParsedJson& doc, const std::string& pointer, const pm::Json& object,
                     const RecordReader::Fail& fail) {
    RecordReader r(doc, pointer, object, fail);
    Account account;
    account.name = r.optional_string("name");
    account.username = r.optional_string("username");
    account.email = r.optional_string("email");
    return account;
}

std::optional<Account> RecordReader::optional_account(std::string_view key) const {
    const pm::Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_object()) throw wrong_type(key, *v, "an account object");
    // The path grows with the nesting, here to "/state/account", so that repeated keys are looked
    // for inside the account object.
    return read_account(doc_, pointer_ + "/" + std::string(key), *v, fail_);
}

}  // namespace

std::string collapse_white_space(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    bool gap = false;
    while (pos < text.size()) {
        std::size_t start = pos;
        char32_t c = next_scalar(text, pos);
        if (is_white_space(c)) {
            gap = true;
            continue;
        }
        // A blank is written only once a visible character follows, which drops white space at
        // both ends: "  a   b " becomes "a b".
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out.append(text.substr(start, pos - start));
    }
    return out;
}

std::vector<std::string> Account::lines() const {
    std::vector<std::string> out;
    auto add = [&](const std::optional<std::string>& field, std::string_view prefix) {
        if (!field) return;
        std::string text = collapse_white_space(*field);
        // Tested before the prefix goes on, so a user name of white space gives no line rather
        // than a lone "@".
        if (text.empty()) return;
        auto [kept, cut] = first_characters(text, kLineLength);
        std::string line(prefix);
        line += kept;
        if (cut) line += kEllipsis;
        out.push_back(std::move(line));
    };
    add(name, "");
    add(username, "@");
    add(email, "");
    return out;
}

TrayState read_tray_state(const pm::ParsedJson& args) {
    pm::ArgumentReader arguments("set_tray", args);
    const pm::Json state = arguments.any("state");
    RecordReader::Fail fail = [&](const std::string& detail) {
        return arguments.failure("state", detail);
    };
    if (!state.is_object()) {
        throw fail("invalid type: " + json_type(state) + ", expected a tray state object");
    }
    RecordReader r(args, "/state", state, fail);
    const pm::Json& mode = r.required("mode");
    if (!mode.is_string()) throw r.wrong_type("mode", mode, "a mode name");
    const std::string name = mode.get<std::string>();
    // Each mode reads just its own keys, so leftovers of another mode are ignored. The reading
    // order decides which of several breaks is reported.
    if (name == "idle") {
        TrayState::Idle idle;
        idle.recent = r.recent("recent");
        idle.next = r.optional_string("next");
        idle.account = r.optional_account("account");
        return {idle};
    }
    if (name == "signedout") return {TrayState::SignedOut{}};
    if (name == "recording") {
        TrayState::Recording recording;
        recording.title = r.string("title");
        recording.note = r.boolean("note");
        return {recording};
    }
    if (name == "uploading") {
        TrayState::Uploading uploading;
        uploading.title = r.string("title");
        uploading.status = r.string("status");
        uploading.account = r.optional_account("account");
        return {uploading};
    }
    // A mode text of "note" ends here too: a voice note arrives as `recording` with its flag set,
    // and view_of turns that into the menu mode "note".
    throw fail("unknown variant `" + name +
               "`, expected one of `idle`, `signedout`, `recording`, `uploading`");
}

std::optional<Account> read_account_record(const pm::ParsedJson& args) {
    pm::ArgumentReader arguments("show_account", args);
    const pm::Json* account = nullptr;
    if (args.value.is_object()) {
        auto it = args.value.find("account");
        if (it != args.value.end()) account = &*it;
    }
    if (account == nullptr || account->is_null()) return std::nullopt;
    RecordReader::Fail fail = [&](const std::string& detail) {
        return arguments.failure("account", detail);
    };
    if (!account->is_object()) {
        throw fail("invalid type: " + json_type(*account) + ", expected an account object");
    }
    return read_account(args, "/account", *account, fail);
}

TrayView view_of(const TrayState& state) {
    constexpr std::string_view kCircle = "\u25CF ";
    constexpr std::string_view kDot = " \u00B7 ";
    constexpr std::string_view kUpArrow = "\u2191 ";
    TrayView view;
    if (auto* idle = std::get_if<TrayState::Idle>(&state.variant)) {
        view.status = idle->next.value_or("Ready");
        view.menu = {"idle", idle->account, idle->recent};
    } else if (std::holds_alternative<TrayState::SignedOut>(state.variant)) {
        view.status = "Signed out";
        view.menu = {"signedout", std::nullopt, {}};
    } else if (auto* rec = std::get_if<TrayState::Recording>(&state.variant)) {
        // The circle shows even when the title is empty, unlike the arrow of an upload below.
        view.title = std::string(kCircle) + rec->title;
        view.status =
            std::string(rec->note ? "Voice note" : "Recording") + std::string(kDot) + rec->title;
        // The title stays out of the menu inputs, so a new title during a recording changes the
        // label and status line without a menu rebuild.
        view.menu = {rec->note ? "note" : "recording", std::nullopt, {}};
    } else {
        // Takes whatever alternative is left; std::get throws if a newly added one gets here
        // without a branch of its own.
        const auto& up = std::get<TrayState::Uploading>(state.variant);
        if (!up.title.empty()) view.title = std::string(kUpArrow) + up.title;
        view.status = up.status;
        view.menu = {"uploading", up.account, {}};
    }
    return view;
}

std::optional<MenuChange> menu_change(const TrayMenuState& stored, const TrayMenuState& derived) {
    // Before the first apply the stored mode is empty, which view_of never produces, so the first
    // record gives a change even when it is "signedout".
    if (stored == derived) return std::nullopt;
    MenuChange change;
    change.inputs = derived;
    // A voice note counts as a recording but gets no mark shortcut: "note" gives true and false,
    // "recording" gives true twice, and the other modes give false twice.
    change.recording = derived.mode == "recording" || derived.mode == "note";
    change.mark_shortcut = derived.mode == "recording";
    return change;
}

}  // namespace shell

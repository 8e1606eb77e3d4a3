/*
 * Builds the service's HTML pages as strings, without templates or stored state. The two public
 * page functions put together the inner markup and hand it to one shared frame, which adds the
 * title and the style. Text that comes from outside goes through the escaping function exactly
 * once, at the point where it is placed into markup.
 */
#include "pages.h"

namespace web_double {

namespace {

constexpr const char* STYLE =
    "body{font:16px system-ui;background:#1b1e24;color:#f5f7fa;display:grid;place-items:center;"
    "height:90vh;margin:0}main{max-width:26rem;text-align:center}"
    "button{font:inherit;padding:.6rem 1.2rem;margin:.4rem;border-radius:.5rem;border:0;"
    "cursor:pointer}button[value=approve]{background:#9be15d;color:#1b1e24}";

// The title is escaped here, but content is inserted as finished markup, so callers must escape
// the text inside it first.
std::string page(const std::string& title, const std::string& content) {
    return "<!doctype html><meta charset=utf-8><title>" + html_escape(title) + "</title><style>" +
           STYLE + "</style><main>" + content + "</main>";
}

// Only the value is escaped; the name must be a fixed attribute-ready word, as those in
// connect_page are. The double quotes around the value rely on html_escape turning '"' into an
// entity.
std::string hidden(const std::string& name, const std::string& value) {
    return "<input type=hidden name=\"" + name + "\" value=\"" + html_escape(value) + "\">";
}

}  // namespace

// Works in one pass over the input, so the ampersands it writes are not escaped again: "<&"
// becomes "&lt;&amp;".
std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string connect_page(const nlohmann::json& account, const std::string& redirect_uri,
                         const std::string& state, const std::string& challenge) {
    // account must be a JSON object, since value() throws on other types. A missing or empty name
    // falls back to the email, and a missing email to "your account".
    std::string who = account.value("name", "");
    if (who.empty()) who = account.value("email", "your account");
    return page("Connect PelliMoor",
                "<h1>Connect PelliMoor for desktop</h1><p>Signed in as <strong>" +
                    html_escape(who) +
                    "</strong>. The desktop app will upload your recordings and read your "
                    "workspace.</p><form method=post action=\"/desktop/connect\">" +
                    hidden("redirect_uri", redirect_uri) + hidden("state", state) +
                    hidden("code_challenge", challenge) + hidden("code_challenge_method", "S256") +
                    "<button name=decision value=approve>Connect</button>"
                    "<button name=decision value=decline>Cancel</button></form>");
}

std::string message_page(const std::string& heading, const std::string& text) {
    // The heading goes to page() unescaped because page() escapes its title itself; escaping it
    // beforehand would show entities in the browser tab.
    return page(heading, "<h1>" + html_escape(heading) + "</h1><p>" + html_escape(text) + "</p>");
}

}  // namespace web_double

// The HTML pages the web service shows in a browser.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace web_double {

std::string html_escape(const std::string& text);

// The connect page: who is signing in, and a form that approves or declines
// with the sign-in's values carried along as hidden fields.
std::string connect_page(const nlohmann::json& account, const std::string& redirect_uri,
                         const std::string& state, const std::string& challenge);

// A page with one heading and one paragraph.
std::string message_page(const std::string& heading, const std::string& text);

}  // namespace web_double

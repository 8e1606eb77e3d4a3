// The bodies behind the command table, by the subsystem that owns each.
// Every body reports an expected failure by throwing pm::Failure with the
// message text for the page.
#pragma once

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace auth {
// Quick.
bool signed_in();
void cancel_sign_in();
// Blocking.
void sign_in();
}  // namespace auth

namespace workspace {
// Blocking bodies of the recording workspace.
void discard(const std::string& id);
std::optional<pm::Json> import_audio(const std::string& id, const std::string& locale, bool consent);
std::string input_status(bool test);
void pause_capture(bool paused);
void export_review(const std::string& text);
pm::Json review_recording(const std::string& id, const std::optional<pm::Json>& review);
void process(const std::string& id, std::optional<bool> accept_partial);
std::pair<float, float> levels();
pm::Json stop_recording(double seconds, const std::vector<std::uint64_t>& marks);
void start_recording(const pm::Json& job, bool consent);
pm::Json load_workspace();
void sign_out();
}  // namespace workspace

namespace pm {
// The quick `web_url` body: the configured web base URL.
std::string web_url();
}  // namespace pm

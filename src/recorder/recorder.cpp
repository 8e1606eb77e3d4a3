// Placeholder until capture lands: every start fails.
#include "recorder/recorder.h"

#include "recorder/operations.h"

namespace recorder {

struct Recorder::State {};

Recorder::Recorder() : state_(std::make_unique<State>()) {}
Recorder::~Recorder() = default;
void Recorder::start(const std::string&, bool) {
    throw Failure("Capture is not available in this build yet.");
}
std::string Recorder::stop() {
    return {};
}
std::string Recorder::health() {
    return "-1,-1";
}
bool Recorder::has_stream() const {
    return false;
}
void Recorder::pause(bool) {}

}  // namespace recorder

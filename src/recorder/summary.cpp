// Placeholder until the Summarize operation lands.
#include "recorder/operations.h"

namespace recorder {

std::string summarize(const std::string&) { throw Failure("Summarize is not available in this build yet."); }

}  // namespace recorder

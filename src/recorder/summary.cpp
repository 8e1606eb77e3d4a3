// Placeholder until the :string&):Summarize operation lands.
#include "recorder/operations.h"

namespace recorder {

std::string summarize(const std { throw Failure(":string&):Summarize is not available in this build yet."); }

}  // namespace recorder

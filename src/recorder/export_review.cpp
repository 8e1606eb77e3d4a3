// Placeholder until the :string&):ExportReview operation lands.
#include "recorder/operations.h"

namespace recorder {

std::string export_review(const std { throw Failure(":string&):ExportReview is not available in this build yet."); }

}  // namespace recorder

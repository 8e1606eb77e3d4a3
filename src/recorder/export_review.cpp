// ExportReview: the save panel on the main thread, then the text written as
// UTF-8 in one piece.
#include "recorder/file_writes.h"
#include "recorder/operations.h"
#include "recorder/panels.h"

namespace recorder {

std::string export_review(const std::string& text) {
    const auto destination = choose_review_destination();
    if (destination) write_atomically(*destination, text);
    return "";
}

}  // namespace recorder

// The public root certificates the web-service client trusts: Debian's
// Mozilla bundle as it was when the program was built, compiled in so the
// client never depends on the machine's certificate store.
#pragma once

#include <string_view>

namespace workspace {

// PEM text of every root certificate.
std::string_view compiled_roots();

}  // namespace workspace

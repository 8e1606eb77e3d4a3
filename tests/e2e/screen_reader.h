// What a screen reader reads of a program: the text of every accessible object
// the program shows on the desktop's accessibility bus (AT-SPI), read as
// Orca reads it. The program must run with its accessibility bridge on
// (AppOptions: NO_AT_BRIDGE unset).
//
//   auto read = e2e::screen_reader_text("pellimoor");
//   EXPECT_NE(read.find("Copy transcript"), std::string::npos);
#pragma once

#include <string>

namespace e2e {

// The names and texts of the accessible objects of the application named
// `application`, one a line, in the order of the tree; "" while it is not on
// the bus.
std::string screen_reader_text(const std::string& application);

}  // namespace e2e

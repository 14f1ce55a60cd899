// The names of the object kinds of the MySQL schema model (TMyObjectKind), as the catalogue
// shows them to a reader: "Table", "Trigger", "Field", "Procedure", "UDF", "Function", "View",
// "Foreign Key", "HZ" (the unknown kind) and "All". A constant table: safe in any thread.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/mysql/my_dependencies.h"

namespace dv {

// How many kinds there are (mokTable to mokAll).
inline constexpr int kMyObjectKindCount = 10;

// The name of a kind; empty for a number outside mokTable .. mokAll.
std::string MyObjectKindName(std::uint8_t kind);

}  // namespace dv

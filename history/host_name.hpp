#pragma once
// This computer's name, as the central history records where a record comes from.

#include <string>

namespace kelmir {

// The system's host name; "unknown" when it gives none.
std::string HostName();

}  // namespace kelmir

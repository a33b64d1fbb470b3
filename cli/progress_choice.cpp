/*
 * Refuses the progress line when it is turned off, when standard error is not a terminal, or when
 * TERM is unset, empty or "dumb".
 */
#include "cli/progress_choice.hpp"

#include <string_view>

namespace kelmir::cli {

bool DrawsProgressLine(bool errorIsTerminal, const char* term, bool noProgress) {
  if (noProgress || !errorIsTerminal || term == nullptr) return false;
  const std::string_view name(term);
  return !name.empty() && name != "dumb";
}

}  // namespace kelmir::cli

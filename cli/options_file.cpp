/*
 * Splits an options file into one argument per line and passes them to the command-line parser
 * behind a leading "station", so the file is checked exactly as typed arguments would be.
 */
#include "cli/options_file.hpp"

namespace kelmir::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  // Both ends are cut in one substr: for "  -x \r", first is 2 and the last kept index is 3,
  // giving length 2 and "-x".
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::vector<std::string> OptionsFileArguments(std::string_view text) {
  // The mark is taken off only at the very start of the text; one later in the file stays in its
  // line.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> args;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    // A '#' counts only as the first character after trimming, so an argument with '#' further in
    // is kept whole.
    if (!line.empty() && line.front() != '#') args.emplace_back(line);
    // With no newline left, the rest is taken as the last line and the loop ends, so a file that
    // does not end in LF still gives its final argument.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return args;
}

ParsedLine ParseStationOptions(std::string_view text) {
  std::vector<std::string> args{"station"};
  for (std::string& arg : OptionsFileArguments(text)) args.push_back(std::move(arg));
  ParsedLine line = ParseCommandLine(args);
  // The result is reset to a default ParsedLine with only this error set, so the caller never acts
  // on a help or version request.
  if (line.kind == ParsedLine::Kind::Help || line.kind == ParsedLine::Kind::Version) {
    line = {};
    line.error = "the options file takes no --help or --version";
  }
  return line;
}

}  // namespace kelmir::cli

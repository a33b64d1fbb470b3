/*
 * Runs StartWithoutWindow over a table of argument lists and environments. A lookup over a map
 * stands in for the environment, and temporary files stand in for standard output and error. Each
 * case gives the expected status, a prefix of the printed output and a prefix of the error text. A
 * case with no status expects none back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/start_without_window.hpp"
#include "common/version.hpp"

namespace kelmir {
namespace {

// Read by Lookup. Each case replaces the map whole, so no variable carries over to the next case.
std::map<std::string, std::string> environment;

// An unset name gives nullptr, as getenv does. An empty value, such as DISPLAY "", is a different
// case from unset.
const char* Lookup(const char* name) {
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : found->second.c_str();
}

std::string Contents(std::FILE* file) {
  // Rewinds first, because the function left the position at the end of what it wrote.
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(StartWithoutWindow, AnswersVersionAndHelpAndRefusesToStartWithoutADisplay) {
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> env;
    std::optional<int> status;
    std::string out, errStart;
  };
  const Case cases[] = {
      {{"kelmir", "--version"}, {}, 0, std::string("kelmir ") + kProductVersion + "\n", ""},
      {{"kelmir", "-debug", "--version"}, {{"DISPLAY", ":0"}}, 0, std::string("kelmir ") + kProductVersion + "\n", ""},
      {{"kelmir", "--help"}, {}, 0, "Usage: kelmir [-debug]\n", ""},
      {{"kelmir"}, {}, 1, "", "kelmir: this window needs a graphical display"},
      {{"kelmir", "-debug"}, {{"DISPLAY", ""}}, 1, "", "kelmir: this window needs a graphical display"},
      {{"kelmir"}, {{"QT_QPA_PLATFORM", "xcb"}}, 1, "", "kelmir: this window needs"},
      {{"kelmir"}, {{"DISPLAY", ":0"}}, std::nullopt, "", ""},
      {{"kelmir"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt, "", ""},
      {{"kelmir", "-debug"}, {{"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    environment = c.env;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(StartWithoutWindow(c.arguments, Lookup, out, err), c.status) << c.arguments.size();
    const std::string printed = Contents(out);
    // Output is compared by prefix and by emptiness: a case expecting nothing must print nothing
    // at all.
    EXPECT_EQ(printed.substr(0, c.out.size()), c.out);
    EXPECT_EQ(printed.empty(), c.out.empty());
    EXPECT_TRUE(Contents(err).starts_with(c.errStart));
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace kelmir

// kelmir-cli's locale: device strings are read as UTF-8, and nothing else follows the locale.

#include "cli/environment.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

// How the C library reads a device string that hidapi hands over: "Kelmír" in UTF-8.
std::wstring DeviceString() {
  std::wstring wide(16, L'\0');
  const std::size_t n = std::mbstowcs(wide.data(), "Kelm\xC3\xADr", wide.size());
  return n == static_cast<std::size_t>(-1) ? L"(failed)" : wide.substr(0, n);
}

TEST(CliLocale, CharacterSetFromTheEnvironmentNumbersAsEver) {
  // A locale with a decimal comma, made here: this machine has none installed.
  test::TempDir dir;
  const auto made = test::RunProcess(
      {"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", (dir.Path() / "de_DE.UTF-8").string()});
  ASSERT_EQ(made.exitCode, 0) << "localedef (Debian package locales): " << made.err;
  setenv("LOCPATH", dir.Path().c_str(), 1);
  unsetenv("LC_CTYPE");
  unsetenv("LC_NUMERIC");
  // The locale made is usable, and its numbers would show a comma.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  struct Case {
    const char* environment;
    const char* characterSet;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "de_DE.UTF-8"},
      {"C", "C.UTF-8"},            // the tool writes UTF-8 all the same
      {"zh_TW.UTF-8", "C.UTF-8"},  // not installed
  };
  for (const Case& c : cases) {
    std::setlocale(LC_ALL, "C");
    setenv("LC_ALL", c.environment, 1);
    cli::UseCharacterSetOfEnvironment();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), c.characterSet) << c.environment;
    EXPECT_EQ(DeviceString(), L"Kelm\u00EDr") << c.environment;
    char number[16];
    std::snprintf(number, sizeof number, "%.1f", 12.5);
    EXPECT_STREQ(number, "12.5") << c.environment;
  }
  std::setlocale(LC_ALL, "C");
  unsetenv("LC_ALL");
  unsetenv("LOCPATH");
}

}  // namespace
}  // namespace kelmir

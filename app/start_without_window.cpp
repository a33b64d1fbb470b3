/*
 * Decides, before any window exists, whether the program ends at once. The first --version, --help
 * or -h found among the arguments prints to out and exits 0. Failing that, a missing display
 * prints a message to err and exits 1. The environment is read only through the supplied function.
 */
#include "app/start_without_window.hpp"

#include "common/version.hpp"

namespace kelmir {
namespace {

constexpr char kUsage[] =
    "Usage: kelmir [-debug]\n"
    "The Kelmir Updater window: Browse to a firmware image (*.bin), Connect, then Update.\n"
    "  -debug     also log each section's version while verifying\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n"
    "kelmir-cli does the same from a terminal or a script, without a display.\n";

// An unset variable and an empty one both count as not set.
bool Set(const char* value) { return value != nullptr && *value != '\0'; }

// A display, or a platform of the toolkit's that needs none (offscreen, as the tests use).
bool HasDisplay(const char* (*environment)(const char*)) {
  if (Set(environment("DISPLAY")) || Set(environment("WAYLAND_DISPLAY"))) return true;
  const char* platform = environment("QT_QPA_PLATFORM");
  // With no display variable, only a platform name other than xcb and not starting with "wayland"
  // lets the window start. For example, "offscreen" passes, while "wayland-egl" and an unset value
  // do not.
  if (!Set(platform)) return false;
  const std::string name = platform;
  return name != "xcb" && !name.starts_with("wayland");
}

}  // namespace

std::optional<int> StartWithoutWindow(const std::vector<std::string>& arguments,
                                      const char* (*environment)(const char*), std::FILE* out,
                                      std::FILE* err) {
  // Index 0 is the program's name and is skipped.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--version") {
      std::fprintf(out, "kelmir %s\n", kProductVersion);
      return 0;
    }
    if (arguments[i] == "--help" || arguments[i] == "-h") {
      std::fputs(kUsage, out);
      return 0;
    }
  }
  if (!HasDisplay(environment)) {
    std::fputs("kelmir: this window needs a graphical display (neither DISPLAY nor "
               "WAYLAND_DISPLAY is set); kelmir-cli works without one\n",
               err);
    return 1;
  }
  return std::nullopt;
}

}  // namespace kelmir

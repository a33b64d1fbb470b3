/*
 * Handles --version, --help and a missing display before building any window; otherwise it runs
 * the window application with the original arguments.
 */
#include <cstdio>
#include <cstdlib>

#include "presenter/command_line.hpp"
#include "app/kelmir_app.hpp"
#include "app/start_without_window.hpp"
#include "common/standard_streams.hpp"

int main(int argc, char** argv) {
  kelmir::ReserveStandardStreams();
  const auto environment = [](const char* name) -> const char* { return std::getenv(name); };
  if (const auto status =
          kelmir::StartWithoutWindow(kelmir::RawArguments(argc, argv), environment, stdout, stderr)) {
    return *status;
  }
  return kelmir::CKelmirApp().Run(argc, argv);
}

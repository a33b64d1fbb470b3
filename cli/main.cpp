// kelmir-cli: the updater's procedures from a terminal or a script.
// Event-log lines go to standard output, message-box texts to standard error, one per line.

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/commands.hpp"
#include "cli/environment.hpp"
#include "common/standard_streams.hpp"
#include "common/text.hpp"
#include "common/version.hpp"

int main(int argc, char** argv) {
  kelmir::ReserveStandardStreams();
  kelmir::cli::IgnoreBrokenPipes();
  kelmir::cli::UseCharacterSetOfEnvironment();
  kelmir::cli::Options options;
  CLI::App app{"Kelmir Updater command-line tool"};
  app.set_version_flag("--version", std::string("kelmir-cli ") + kelmir::kProductVersion);
  app.footer(
      "Exit status: 0 success; 1 failure (the device, the image, the description, or output that\n"
      "could not be written); 2 bad usage.");
  app.require_subcommand(1, 1);
  app.fallthrough();
  app.add_flag("--debug", options.debug, "Log each section's version while verifying");
  app.add_option("--config", options.configFile, "Read the device description from FILE")
      ->type_name("FILE");
  app.add_option("--device", options.devicePath, "Use the device at PATH, as list prints it")
      ->type_name("PATH");
  app.add_option("--serial", options.serial, "Use the device with this serial number")
      ->type_name("TEXT");
  // A flag never takes the next argument: in "update --wait fw.bin" the image is fw.bin. Text,
  // because CLI11 counts a numeric flag in whole numbers; alone it reads "true", no limit.
  std::string waitSeconds;
  app.add_flag("--wait", waitSeconds,
               "Wait for the device to appear, at most SECONDS (default: without limit)")
      ->type_name("[=SECONDS]")
      ->check(CLI::NonNegativeNumber)
      ->transform([](const std::string& text) { return text == "true" ? "0" : text; });
  app.add_flag("--json", options.json, "Write JSON Lines events on standard output");
  app.add_flag("--all", options.all, "update: every matching device at once");
  app.add_flag("-v,--verbose", options.verbose,
               "Say on standard error why each open, write, read or image load failed");
  app.add_subcommand("config", "Load the device description and print the instructions");
  auto* verify = app.add_subcommand("verify", "Check an image against the device description");
  verify->add_option("IMAGE", options.image, "Firmware image (*.bin)")->required();
  app.add_subcommand("list", "List the HID interfaces with the device's ids");
  app.add_subcommand("connect", "Open the device and put it into upgrade mode");
  auto* update = app.add_subcommand("update", "Verify an image, connect and update the device");
  update->add_option("IMAGE", options.image, "Firmware image (*.bin)")->required();
  auto* station = app.add_subcommand(
      "station", "Update every matching device as it is plugged in, until interrupted");
  station->add_option("IMAGE", options.image, "Firmware image (*.bin)")->required();
  auto* history = app.add_subcommand(
      "history", "Print the recorded updates, newest first (--device and --serial select)");
  history->add_option("--since", options.since, "Only updates started then or later (UTC)")
      ->type_name("DATE");
  history->add_option("--limit", options.limit, "At most N updates")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return kelmir::cli::StatusAfterOutput(kelmir::cli::kExitOk, 0);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kelmir::cli::StatusAfterOutput(kelmir::cli::kExitOk, 0);
  } catch (const CLI::ParseError& e) {
    // The message quotes the arguments, which may hold anything.
    std::cerr << kelmir::EscapeControlsUtf8(e.what()) << "\n" << app.help();
    return kelmir::cli::kExitUsage;
  }
  options.command = app.get_subcommands().front()->get_name();
  options.wait = app.count("--wait") > 0;
  if (options.wait) options.waitSeconds = std::strtod(waitSeconds.c_str(), nullptr);
  return kelmir::cli::Run(options);
}

// The command-line tool end to end, on images and documents made here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/image_layout.hpp"
#include "config/load_config.hpp"
#include "config/resources.hpp"
#include "common/version.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/recording_sink.hpp"
#include "tests/support/run_process.hpp"
#include "tests/support/special_files.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// Empties LC_ALL and LC_MESSAGES so that, by the usual locale precedence, LANG alone picks the
// language. With C.UTF-8 the tool gives its neutral English texts, such as the eight-line
// instructions that CliConfig checks.
const Env kNeutral = {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C.UTF-8"}};

// Runs the built tool with its path as argv[0] and returns its exit code and captured streams. The
// default environment fixes the language, so a test only passes its own Env when the language is
// what it checks.
test::ProcessResult Cli(const std::vector<std::string>& args, const Env& env = kNeutral) {
  std::vector<std::string> argv = {KELMIR_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunProcess(argv, env);
}

// The tool on a file that might make it block or read without end: 124 when it ran too long.
test::ProcessResult BoundedCli(const std::vector<std::string>& args) {
  // Same argv as Cli, but test::Bounded wraps it, so a fifo or device file that blocks ends the
  // run with status 124 instead of stalling the suite.
  std::vector<std::string> argv = {KELMIR_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunProcess(test::Bounded(argv), kNeutral);
}

TEST(CliVersion, VersionAndHelpWithTheExitStatuses) {
  const auto version = Cli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The version line is exact: the tool name, kProductVersion and a single newline, on standard
  // output.
  EXPECT_EQ(version.out, std::string("kelmir-cli ") + kProductVersion + "\n");
  const auto help = Cli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // The two statuses are searched for separately, so the help may place "2 bad usage" anywhere in
  // its text.
  EXPECT_NE(help.out.find("Exit status: 0 success; 1 failure"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("2 bad usage"), std::string::npos) << help.out;
}

TEST(CliConfig, PrintsTheInstructionsOfTheUsersLanguage) {
  const auto neutral = Cli({"config"});
  EXPECT_EQ(neutral.exitCode, 0);
  // Neutral instructions are eight lines, and the last one is a single space, not an empty line.
  ASSERT_EQ(neutral.OutLines().size(), 8u);
  EXPECT_EQ(neutral.OutLines()[0], "How do I run the firmware upgrade?");
  EXPECT_EQ(neutral.OutLines()[7], " ");
  EXPECT_EQ(neutral.err, "");

  // Two routes to the same nine-line Chinese text: LANG zh_TW with the LC_ variables empty, and
  // LC_ALL zh_HK overriding an English LANG.
  for (const Env& env : {Env{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "zh_TW.UTF-8"}},
                         Env{{"LC_ALL", "zh_HK.UTF-8"}, {"LANG", "en_US.UTF-8"}}}) {
    const auto chinese = Cli({"config"}, env);
    EXPECT_EQ(chinese.exitCode, 0);
    ASSERT_EQ(chinese.OutLines().size(), 9u);
    EXPECT_EQ(chinese.OutLines()[0], "Lumisk 韌體更新步驟");
  }
  // LC_ALL=C outranks a Chinese LANG, so the neutral eight lines come back.
  const auto overridden = Cli({"config"}, {{"LC_ALL", "C"}, {"LANG", "zh_TW.UTF-8"}});
  EXPECT_EQ(overridden.OutLines().size(), 8u);
}

TEST(CliConfig, ADocumentFromAFile) {
  test::TempDir dir;
  // An unterminated root element fails the parse. Status 1 and a single line on standard output,
  // in the tool's own wording.
  const auto broken = Cli({"--config", dir.Write("broken.xml", "<UpdaterInfo").string(), "config"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.OutLines(), Lines{"Can't parser config"});

  // A missing file prints nothing on standard output and exactly one line on standard error,
  // unlike the parse failure above.
  const auto missing = Cli({"--config", (dir.Path() / "none.xml").string(), "config"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.ErrLines().size(), 1u);

  // A timeout of 10 is below the floor, so the tool clamps it to 1000 and says so. The startup
  // message is then printed as the document's own line.
  const std::string doc =
      "<UpdaterInfo version=\"9\"><deviceName>Other</deviceName><vid>0x1234</vid>"
      "<pid>0x5678</pid><blockCount>8</blockCount><CheckDeviceVerion>1</CheckDeviceVerion>"
      "<bin size=\"0x20\"><section binStartAddr=\"0x0\" size=\"0x20\" mcuStartAddr=\"0x0\" "
      "vidAddr=\"0x10\" pidAddr=\"0x12\" verAddr=\"0x14\" checksumAddr=\"0x1E\"/></bin>"
      "<debug><timeout>10</timeout><retryCount>2</retryCount></debug>"
      "<startupMessage>one line</startupMessage></UpdaterInfo>";
  // The clamp notice comes first, then the startup message.
  const auto other = Cli({"--config", dir.Write("other.xml", doc).string(), "config"});
  EXPECT_EQ(other.exitCode, 0);
  EXPECT_EQ(other.OutLines(),
            (Lines{"timeout 10, less then 1000, timeout set to 1000", "one line"}));

  // The instructions belong to "config" only; clamp and failure lines show everywhere.
  const auto verify = Cli({"--config", dir.Write("o.xml", doc).string(), "verify",
                           (dir.Path() / "none.bin").string()});
  // Under verify the startup message is left out, but the clamp notice still shows. The Open line
  // names only the file name, not the whole path.
  EXPECT_EQ(verify.OutLines(), (Lines{"timeout 10, less then 1000, timeout set to 1000",
                                      "Open none.bin"}));
}

TEST(CliConfig, ADescriptionFileThatIsNoRegularFileOrTooLargeIsUnreadable) {
  test::TempDir dir;
  // The four non-regular files must come in the order of the first four reasons. The padded file
  // added below takes the fifth.
  auto files = test::NonRegularFiles(dir);
  const std::string reasons[] = {"Is a directory", "not a regular file", "not a regular file",
                                 "its length differs from the size it states",
                                 "larger than 1 MiB"};
  // A valid document, padded past the limit.
  std::string padded = test::ConfigDocument(test::NeutralConfig());
  // Pads with newlines to exactly 2^20 + 1 bytes, one past the limit. For example, a 900-byte
  // document gets 1048577 - 900 = 1047677 newlines, so the document itself stays valid.
  padded += std::string((std::size_t{1} << 20) + 1 - padded.size(), '\n');
  files.push_back({"over 1 MiB", dir.Write("big.xml", padded)});
  ASSERT_EQ(files.size(), std::size(reasons));
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Bounded, since reading a fifo or device could block.
    const auto r = BoundedCli({"--config", files[i].path.string(), "config"});
    EXPECT_EQ(r.exitCode, 1) << files[i].name;
    EXPECT_EQ(r.out, "") << files[i].name;
    // Each refusal is one line: tool prefix, the path as given, then the reason after a colon.
    EXPECT_EQ(r.ErrLines(),
              Lines{"kelmir-cli: Can't read config file " + files[i].path.string() + ": " +
                    reasons[i]})
        << files[i].name;
  }
}

TEST(CliVerify, GoodImageWithDebugLines) {
  test::TempDir dir;
  const auto image = dir.Write("fw.bin", test::MakeImage(test::NeutralConfig(), {3, 17}));
  // --debug adds one version line per section. The versions 3 and 17 given to MakeImage show as
  // 0x03 and 0x11.
  const auto debug = Cli({"--debug", "verify", image.string()});
  EXPECT_EQ(debug.exitCode, 0);
  EXPECT_EQ(debug.OutLines(),
            (Lines{"Open fw.bin", "Verify bin file", "Section 0 file version : 0x03",
                   "Section 1 file version : 0x11", "Bin verify passed"}));
  EXPECT_EQ(debug.err, "");
  const auto plain = Cli({"verify", image.string()});
  // Without --debug only the three fixed lines remain.
  EXPECT_EQ(plain.OutLines(), (Lines{"Open fw.bin", "Verify bin file", "Bin verify passed"}));
}

TEST(CliVerify, EachFaultFailsWithItsLine) {
  const UpdaterConfig config = test::NeutralConfig();
  struct Case {
    const char* name;
    std::size_t offset;  // byte to change; the image's size to cut it short
    std::string line;
  };
  // The size case cuts the 0x2D000-byte image by one byte. Adding 1 to the byte at 0x1FFF0 turns
  // vid 0x1209 into 0x1309, so that byte holds the vid's high byte. Likewise, the byte at 0x2CFF2
  // turns pid 0x0001 into 0x0101.
  const Case cases[] = {
      {"size", 0x2D000 - 1, "Error : Bin size error, requeset 0x02d000, bin file is 0x02cfff"},
      {"vid", 0x1FFF0, "Error : Device vid error, requeset 0x1209, bin file is 0x1309"},
      {"pid", 0x2CFF2, "Error : Device PID error, requeset 0x0001, bin file is 0x0101"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    auto bytes = test::MakeImage(config);
    if (std::string(c.name) == "size") {
      bytes.resize(c.offset);
    } else {
      // WriteChecksums runs after the change so the checksums stay right, and only the vid or pid
      // fault is reported.
      bytes[c.offset] = static_cast<std::uint8_t>(bytes[c.offset] + 1);
      WriteChecksums(config, bytes);
    }
    const auto r = Cli({"verify", dir.Write(std::string(c.name) + ".bin", bytes).string()});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    // Open, Verify bin file, then the fault, as the third line.
    ASSERT_EQ(r.OutLines().size(), 3u) << c.name;
    EXPECT_EQ(r.OutLines()[2], c.line);
    // What to do goes to standard error, after the fixed lines.
    EXPECT_EQ(r.ErrLines(), Lines{"This image can't be written to this device: choose an image "
                                  "made for this device."})
        << c.name;
  }
  auto bytes = test::MakeImage(config);
  // Flipping the top bit at 0x20000 without rewriting checksums breaks section 1's checksum, so
  // that offset lies in section 1.
  bytes[0x20000] ^= 0x80;
  const auto checksum = Cli({"verify", dir.Write("sum.bin", bytes).string()});
  EXPECT_EQ(checksum.exitCode, 1);
  // Only the prefix is compared, because the checksum values in the line depend on the image's
  // bytes.
  EXPECT_TRUE(checksum.OutLines().back().starts_with("Error : Section 1 Checksum error, requeset 0x"));
}

// The operator's lines are the same whatever failed; -v adds the reason on standard error.
TEST(CliVerify, AFileThatCantBeOpened) {
  test::TempDir dir;
  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  // A missing file and a directory give the system's reason. An empty file gives the tool's own
  // reason.
  const Case cases[] = {{dir.Path() / "missing.bin", "No such file or directory"},
                        {dir.Write("empty.bin", std::string()), "the file is empty"},
                        {dir.Path(), "Is a directory"}};
  for (const Case& c : cases) {
    const auto r = Cli({"verify", c.path.string()});
    EXPECT_EQ(r.exitCode, 1);
    // Standard output is the same for every cause: only "Open" and the file name.
    EXPECT_EQ(r.OutLines(), Lines{"Open " + c.path.filename().string()});
    // The file as given and the system's reason, without -v; -v adds nothing more.
    const std::string advice = "The file " + c.path.string() + " can't be opened: " + c.reason + ".";
    // The advice line quotes the path as given, not just the file name, and ends with a period.
    EXPECT_EQ(r.ErrLines(), (Lines{"Can't open file", advice}));
    // -v placed after the operand is accepted, and it changes neither stream.
    const auto verbose = Cli({"verify", c.path.string(), "-v"});
    EXPECT_EQ(verbose.OutLines(), r.OutLines());
    EXPECT_EQ(verbose.ErrLines(), r.ErrLines());
  }
}

TEST(CliVerify, AFileThatIsNoRegularFileCantBeOpened) {
  test::TempDir dir;
  for (const test::SpecialFile& file : test::NonRegularFiles(dir)) {
    const auto r = BoundedCli({"verify", file.path.string()});
    EXPECT_EQ(r.exitCode, 1) << file.name;
    EXPECT_EQ(r.OutLines(), Lines{"Open " + file.path.filename().string()}) << file.name;
    // The reason text varies with the kind of file, so only the count and the prefix are checked.
    ASSERT_EQ(r.ErrLines().size(), 2u) << file.name << r.err;
    EXPECT_EQ(r.ErrLines()[0], "Can't open file") << file.name;
    EXPECT_TRUE(r.ErrLines()[1].starts_with("The file " + file.path.string() + " can't be opened: "))
        << file.name << r.err;
  }
}

// The name's bytes reach the file system as given; only the logged name shows U+FFFD.
TEST(CliVerify, ANameThatIsNotUtf8VerifiesTheFileItNames) {
  const UpdaterConfig config = test::NeutralConfig();
  test::TempDir dir;
  // 0xFF alone is not valid UTF-8, so this name cannot be shown as it is.
  const auto named = dir.Write("fw\xFF.bin", test::MakeImage(config));
  auto other = test::MakeImage(config);
  // Flipping the low bit of the vid, then rewriting checksums, makes this image fail only on its
  // vid.
  other[config.sections[0].vidAddr] ^= 0x01;
  WriteChecksums(config, other);
  // Saves the failing image under the UTF-8 form of U+FFFD, the name as it is shown. If the tool
  // opened the shown name instead of the raw bytes, the run would exit 1.
  dir.Write("fw\xEF\xBF\xBD.bin", other);
  const auto r = Cli({"verify", named.string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.OutLines(), (Lines{"Open fw\xEF\xBF\xBD.bin", "Verify bin file", "Bin verify passed"}));
}

// A sparse file of 2 GiB - 1 bytes: its size alone fails it, so it is never read.
TEST(CliVerify, AFileFarLargerThanTheImageFailsOnItsSizeUnread) {
  test::TempDir dir;
  const auto huge = dir.Write("huge.bin", std::string());
  // Extends the file to 0x7FFFFFFF bytes without writing data, so the file is sparse and costs no
  // disk space.
  std::filesystem::resize_file(huge, 0x7FFFFFFF);
  const auto r = BoundedCli({"verify", huge.string()});
  EXPECT_EQ(r.exitCode, 1);
  // The size field is at least six hex digits wide and grows to eight for this value.
  EXPECT_EQ(r.OutLines(), (Lines{"Open huge.bin", "Verify bin file",
                                 "Error : Bin size error, requeset 0x02d000, bin file is 0x7fffffff"}));
  EXPECT_EQ(r.ErrLines().size(), 1u) << "what to do, and nothing more";
}

TEST(CliVerify, TheImageMustFitTheLanguagesDocument) {
  UpdaterConfig config;
  test::RecordingSink sink;
  // Loads the Chinese (Taiwan) document from resource RT_XML 129, so the image matches that device
  // description.
  ASSERT_TRUE(LoadConfigDocument(FindResource("RT_XML", 129, kLanguageChineseTaiwan), config, sink));
  test::TempDir dir;
  const auto image = dir.Write("tw.bin", test::MakeImage(config));
  const Env chinese = {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "zh_TW.UTF-8"}};
  // Under zh_TW the tool picks the same document, so the image passes.
  EXPECT_EQ(Cli({"verify", image.string()}, chinese).exitCode, 0);
  const auto neutral = Cli({"verify", image.string()});
  EXPECT_EQ(neutral.exitCode, 1);
  // The neutral document wants 0x2D000 bytes, and the Chinese image has 0x2E000, so only the size
  // fails.
  EXPECT_EQ(neutral.OutLines().back(),
            "Error : Bin size error, requeset 0x02d000, bin file is 0x02e000");
}

// No control character of a file name reaches the output raw: it can't forge a line.
TEST(CliVerify, ControlsOfTheNameAreShownEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"a\nBin verify passed\nb.bin", "a\\nBin verify passed\\nb.bin"},
      {"a\rBin verify passed\r.bin", "a\\rBin verify passed\\r.bin"},
      {"\x1b[2K\x1b[1Ax\x7f.bin", "\\x1b[2K\\x1b[1Ax\\x7f.bin"},
      {"c1\xC2\x85next\xC2\x9b" "1m.bin", "c1\\x85next\\x9b1m.bin"},
      {"ls\xE2\x80\xA8" "Bin verify passed.bin", "ls\\u2028Bin verify passed.bin"},
      {"back\\nslash.bin", "back\\nslash.bin"},  // a backslash is itself
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    // A one-byte file fails on size, so each run reaches the Open line and stops with size
    // 0x000001.
    const auto r = Cli({"verify", dir.Write(c.name, std::string("x")).string()});
    EXPECT_EQ(r.exitCode, 1) << c.shown;
    EXPECT_EQ(r.OutLines(), (Lines{"Open " + c.shown, "Verify bin file",
                                   "Error : Bin size error, requeset 0x02d000, bin file is 0x000001"}));
  }
}

TEST(CliConfig, AnUnreadablePathIsShownEscaped) {
  const auto r = Cli({"--config", "/nonexistent/a\nBin verify passed\x1b[0m.xml", "config"});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
  // Only a substring is checked, since the line also carries the tool prefix and a reason.
  EXPECT_NE(r.err.find("/nonexistent/a\\nBin verify passed\\x1b[0m.xml"), std::string::npos) << r.err;
}

TEST(CliUsage, ArgumentsQuotedInAUsageErrorAreEscaped) {
  // A third argument to verify is a usage error. It is quoted with ESC and newline escaped, then
  // followed by the hint line.
  const auto r = Cli({"verify", "fw.bin", "x\x1b[2J\ny"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.ErrLines(), (Lines{"kelmir-cli: unexpected argument 'x\\x1b[2J\\ny'",
                                 "Try 'kelmir-cli --help'"}));
}

// Output that could not be written fails the run, with the reason on standard error.
TEST(CliOutput, LostOutputIsAFailure) {
  test::TempDir dir;
  const auto good = dir.Write("fw.bin", test::MakeImage(test::NeutralConfig())).string();
  // /dev/full fails each write with "No space left on device".
  const test::OutputOptions full{.file = "/dev/full", .closeAfter = std::nullopt};
  const test::OutputOptions readerGone{.file = std::nullopt, .closeAfter = ""};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    test::OutputOptions output;
    int exitCode;
    std::string reason;
  };
  // Every command that writes, --help included, turns a lost write into status 1. A usage error
  // keeps status 2, and its stderr is not compared.
  const Case cases[] = {
      {"config, disk full", {"config"}, full, 1, "No space left on device"},
      {"verify, disk full", {"verify", good}, full, 1, "No space left on device"},
      {"help, disk full", {"--help"}, full, 1, "No space left on device"},
      {"config, reader gone", {"config"}, readerGone, 1, "Broken pipe"},
      {"verify, reader gone", {"verify", good}, readerGone, 1, "Broken pipe"},
      {"a usage error keeps its status", {"frobnicate"}, full, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {KELMIR_CLI};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = test::RunProcess(argv, kNeutral, c.output);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
    // An empty reason skips the stderr check.
    if (!c.reason.empty()) {
      EXPECT_EQ(r.ErrLines(), Lines{"kelmir-cli: output lost: " + c.reason}) << c.name;
    }
  }
}

// The exit statuses and the streams of the command line's own answers; the refusals themselves
// are told apart in command_line_test.
TEST(CliUsage, UsageErrorsExitWithTwoAndOneLine) {
  const std::string version = std::string("kelmir-cli ") + kProductVersion + "\n";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // "*": any, not empty
    std::string err;
  };
  // Each usage error gives status 2, nothing on standard output, and two stderr lines. -V and
  // --version after a command print the version and exit 0.
  const Case cases[] = {
      {{}, 2, "", "kelmir-cli: no command given\nTry 'kelmir-cli --help'\n"},
      {{"--all", "verify", "fw.bin"}, 2, "",
       "kelmir-cli: --all does not apply to verify\nTry 'kelmir-cli --help'\n"},
      {{"connect", "--wait=abc"}, 2, "",
       "kelmir-cli: --wait takes a number of seconds, 0 or more: abc\nTry 'kelmir-cli --help'\n"},
      {{"history", "--limit", "0"}, 2, "",
       "kelmir-cli: --limit takes a number of 1 or more: 0\nTry 'kelmir-cli --help'\n"},
      {{"-V"}, 0, version, ""},
      {{"list", "--version"}, 0, version, ""},
      {{"update", "--help"}, 0, "*", ""},
  };
  for (const Case& c : cases) {
    const auto r = Cli(c.args);
    // Names a case by its first argument in failure messages.
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exitCode, c.exitCode) << name;
    EXPECT_EQ(r.err, c.err) << name;
    if (c.out == "*") {
      EXPECT_NE(r.out, "") << name;
    } else {
      EXPECT_EQ(r.out, c.out) << name;
    }
  }
}

TEST(CliUsage, ACommandsHelpListsItsOptionsOnly) {
  const auto update = Cli({"update", "--help"});
  EXPECT_NE(update.out.find("--wait[=SECONDS]"), std::string::npos) << update.out;
  EXPECT_NE(update.out.find("-v, --verbose"), std::string::npos) << update.out;
  // The update help leaves out history's --since, and the history help leaves out --wait.
  EXPECT_EQ(update.out.find("--since"), std::string::npos) << update.out;
  const auto history = Cli({"history", "--help"});
  EXPECT_NE(history.out.find("--limit N"), std::string::npos) << history.out;
  EXPECT_EQ(history.out.find("--wait"), std::string::npos) << history.out;
}

// The tool's own lines on standard error say whose they are.
TEST(CliHistory, AnEmptyHistorySaysSoInTheToolsName) {
  test::TempDir dir;
  Env env = kNeutral;
  // Points the state directory at an empty temporary directory, so no update is found. That is
  // still status 0, with empty standard output.
  env["XDG_STATE_HOME"] = dir.Path().string();
  const auto r = Cli({"history"}, env);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kelmir-cli: no update recorded\n");
}

// Without a device, -q leaves out the log lines of a good run, and keeps the line of a failure.
TEST(CliVerify, QuietShowsOnlyTheFailure) {
  test::TempDir dir;
  const UpdaterConfig config = test::NeutralConfig();
  const auto good = dir.Write("fw.bin", test::MakeImage(config)).string();
  auto bytes = test::MakeImage(config);
  // The same section-1 checksum fault as in CliVerify.
  bytes[0x20000] ^= 0x80;
  const auto bad = dir.Write("sum.bin", bytes).string();
  const auto quietGood = Cli({"-q", "verify", good});
  EXPECT_EQ(quietGood.exitCode, 0);
  // A quiet good run writes nothing on either stream.
  EXPECT_EQ(quietGood.out + quietGood.err, "");
  // --quiet placed after the command acts as -q.
  const auto quietBad = Cli({"verify", "--quiet", bad});
  EXPECT_EQ(quietBad.exitCode, 1);
  ASSERT_EQ(quietBad.OutLines().size(), 1u) << quietBad.out;
  EXPECT_TRUE(quietBad.OutLines()[0].starts_with("Error : Section 1 Checksum error"))
      << quietBad.out;
  EXPECT_EQ(quietBad.ErrLines().size(), 1u) << "what to do";
  // A failure a message tells is not told twice.
  const auto missing = Cli({"-q", "verify", (dir.Path() / "none.bin").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.ErrLines(),
            (Lines{"Can't open file", "The file " + (dir.Path() / "none.bin").string() + " can't be opened: No such file or directory."}));
}

}  // namespace
}  // namespace kelmir

namespace kelmir {
namespace {

// Reads the whole file as bytes. If the file can't be opened, the result is empty, which the later
// ASSERT_FALSE on the lines catches.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The station's ExecStart alone, its standard error as the journal's stream: a station that
// can't start names the file and the reason at error priority and exits 6; elsewhere the lines
// carry no prefix.
TEST(CliStation, AStationThatCantStartSaysWhyAtErrorPriority) {
  test::TempDir dir;
  const std::string missing = (dir.Path() / "missing.bin").string();
  const std::string shortImage = dir.Write("short.bin", std::string("x")).string();
  const std::string badConfig = dir.Write("bad.xml", std::string("<nonsense")).string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string errorLine;  // after "<3>kelmir-cli: the station can't start: "
  };
  // Each case fails at a different stage: opening the image, verifying it, or loading the
  // description. The line names the file of that stage.
  const Case cases[] = {
      {"no image", {"station", missing}, missing + ": No such file or directory"},
      {"a bad image", {"station", shortImage}, shortImage + ": the image does not pass verification"},
      {"a bad description", {"--config", badConfig, "station", missing},
       badConfig + ": the device description does not load"},
  };
  for (const Case& c : cases) {
    const std::string err = (dir.Path() / "journal").string();
    // Sends the shell's stderr to the file and sets JOURNAL_STREAM to that file's device:inode.
    // exec then makes the tool's stderr that very file. The > redirection truncates it, so each
    // case reads only its own lines.
    std::string command = "exec 2>'" + err + "'; JOURNAL_STREAM=$(stat -c %d:%i '" + err +
                          "') exec " KELMIR_CLI;
    for (const std::string& a : c.args) command += " '" + a + "'";
    const auto r = test::RunProcess({"/bin/sh", "-c", command});
    EXPECT_EQ(r.exitCode, 6) << c.name;
    const auto lines = test::SplitLines(ReadFile(err));
    ASSERT_FALSE(lines.empty()) << c.name;
    // <3> is the error priority prefix, on the last line.
    EXPECT_EQ(lines.back(), "<3>kelmir-cli: the station can't start: " + c.errorLine) << c.name;
    // With the journal's stream, every line, not only the last, carries a priority prefix.
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.starts_with("<")) << c.name << ": a line without its priority: " << line;
    }
    // Not the journal's stream: the lines as they are.
    const auto plain = Cli(c.args);
    // The same status 6 without the journal stream, and the same text without <3>.
    EXPECT_EQ(plain.exitCode, 6) << c.name;
    EXPECT_EQ(plain.ErrLines().back(), "kelmir-cli: the station can't start: " + c.errorLine)
        << c.name;
  }
}

}  // namespace
}  // namespace kelmir

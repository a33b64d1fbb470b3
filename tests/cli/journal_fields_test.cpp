// Result lines under systemd: with the journal's socket there, each device's result is an entry
// with its own fields and the other lines keep the stream; without it, the result is a line on the
// stream as any other. The journal's socket is a stand-in, in a mount namespace of the test's own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>

#include "image/image_hash.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::string>;
using Entry = std::map<std::string, std::string>;

UpdaterConfig SmallDevice() {
  UpdaterConfig c = test::TiledConfig({0x800, 0x800});
  c.blockCount = 8;
  c.checkDeviceVersion = false;
  c.timeout = 1000;
  return c;
}

// Reads the whole file as bytes; a missing file gives "".
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The datagrams the stand-in received, each "KEY=value" lines, ended by "--".
std::vector<Entry> Entries(const std::string& received) {
  // The list starts with one open entry, each "--" closes it and opens another, and the last open
  // entry is dropped. For example, "A=1", "--", "B=2", "--" gives {A:1} and {B:2}, while empty
  // input gives no entries. A line is split at its first '=', so a value may itself contain '='.
  std::vector<Entry> entries(1);
  for (const std::string& line : test::SplitLines(received)) {
    if (line == "--") {
      entries.emplace_back();
      continue;
    }
    const auto equals = line.find('=');
    entries.back()[line.substr(0, equals)] = line.substr(equals + 1);
  }
  entries.pop_back();
  return entries;
}

bool MountNamespaces() {
  // Success means unshare could create user and mount namespaces here; otherwise the test is
  // skipped.
  return test::RunProcess({"/usr/bin/unshare", "-rm", "/bin/true"}).exitCode == 0;
}

struct Case {
  const char* name;
  bool journalSocket;  // the journal's socket is there
  bool journalStream;  // JOURNAL_STREAM names standard output
};

class JournalFields : public ::testing::TestWithParam<Case> {};

TEST_P(JournalFields, EachResultCarriesItsBoardWhereTheJournalTakesIt) {
  if (!MountNamespaces()) GTEST_SKIP() << "no mount namespace for the journal's socket";
  test::TempDir dir;
  const auto config = dir.Write("small.xml", test::ConfigDocument(SmallDevice()));
  const auto imageBytes = test::MakeImage(SmallDevice(), {4, 2});
  const auto image = dir.Write("fw.bin", imageBytes);
  const auto stream = dir.Write("stream", std::string());
  // The stream file's device and inode build the JOURNAL_STREAM value below.
  struct stat file {};
  ASSERT_EQ(stat(stream.c_str(), &file), 0);
  // A tmpfs goes over /run/systemd, or over /run when that is missing, so the journal directory is
  // made inside the namespace only. Then the remaining arguments are run.
  const std::string mount =
      "m=/run/systemd; [ -d $m ] || m=/run; mount -t tmpfs tmpfs $m && mkdir -p "
      "/run/systemd/journal && exec \"$@\"";
  // "sh" becomes $0, so "$@" starts with the journal socket program, then the socket path ("-" in
  // the no-socket case) and the file it records into, then the simulator. The fault hits device 2
  // alone at the end command, so one board succeeds and one fails.
  const Lines argv = {"/usr/bin/unshare", "-rm", "--propagation", "private", "/bin/sh", "-c",
                      mount, "sh", KELMIR_JOURNAL_SOCKET,
                      GetParam().journalSocket ? "/run/systemd/journal/socket" : "-",
                      (dir.Path() / "received").string(), KELMIR_DEVSIM, "--config",
                      config.string(), "--devices", "2", "--fault", "2/end:refuse", "--",
                      KELMIR_CLI, "--config", config.string(), "update", "--all",
                      image.string()};
  // In the stream_elsewhere case, inode + 1 makes JOURNAL_STREAM name a file other than standard
  // output.
  const auto inode = file.st_ino + (GetParam().journalStream ? 0 : 1);
  test::RunOptions options;
  options.env = {{"LC_ALL", "C.UTF-8"},
                 {"XDG_STATE_HOME", (dir.Path() / "state").string()},
                 {"JOURNAL_STREAM", std::to_string(file.st_dev) + ":" + std::to_string(inode)}};
  options.output.file = stream.string();
  const auto r = test::RunProcessWith(argv, options);
  ASSERT_EQ(r.exitCode, 1) << r.err;

  // Tab-separated fields: node, serial, port, then "updated" or the failure line.
  const Lines results = {"/dev/hidraw0\tSIM0001\t1-1\tupdated",
                         "/dev/hidraw1\tSIM0002\t1-2\tWrite end code fail(1453)"};
  const Lines out = test::SplitLines(ReadFile(stream));
  // When JOURNAL_STREAM names standard output, lines carry the syslog "<6>" informational prefix.
  const std::string prefix = GetParam().journalStream ? "<6>" : "";
  const auto onStream = [&](const std::string& line) {
    return std::find(out.begin(), out.end(), prefix + line) != out.end();
  };
  EXPECT_TRUE(onStream("Bin verify passed")) << testing::PrintToString(out);
  const auto entries = Entries(ReadFile(dir.Path() / "received"));
  if (!GetParam().journalSocket || !GetParam().journalStream) {
    EXPECT_TRUE(entries.empty());
    for (const std::string& line : results) {
      EXPECT_TRUE(onStream(line)) << line << testing::PrintToString(out);
    }
    return;
  }
  // With both present, the results leave the stream and become two entries.
  for (const std::string& line : results) EXPECT_FALSE(onStream(line)) << line;
  ASSERT_EQ(entries.size(), 2u) << ReadFile(dir.Path() / "received");
  const std::string sha = Sha256Hex(imageBytes);
  const std::vector<Entry> expected = {
      {{"MESSAGE", results[0]}, {"PRIORITY", "6"}, {"SYSLOG_IDENTIFIER", "kelmir-cli"},
       {"KELMIR_DEVICE", "/dev/hidraw0"}, {"KELMIR_SERIAL", "SIM0001"}, {"KELMIR_PORT", "1-1"},
       {"KELMIR_OUTCOME", "updated"}, {"KELMIR_IMAGE_SHA256", sha}},
      {{"MESSAGE", results[1]}, {"PRIORITY", "6"}, {"SYSLOG_IDENTIFIER", "kelmir-cli"},
       {"KELMIR_DEVICE", "/dev/hidraw1"}, {"KELMIR_SERIAL", "SIM0002"}, {"KELMIR_PORT", "1-2"},
       {"KELMIR_OUTCOME", "failed"}, {"KELMIR_FAILURE_NUMBER", "1453"},
       {"KELMIR_IMAGE_SHA256", sha}}};
  // Maps compare whole, so an entry with an extra or missing field fails.
  EXPECT_EQ(entries, expected);
}

INSTANTIATE_TEST_SUITE_P(Journal, JournalFields,
                         testing::Values(Case{"journal", true, true},
                                         Case{"no_journal_socket", false, true},
                                         Case{"stream_elsewhere", true, false}),
                         [](const testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace kelmir

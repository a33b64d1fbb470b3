#include "history/history_store.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "history/history_schema.hpp"
#include "history/sqlite_db.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir {
namespace {

UpdateRecord Record(const std::string& startedAt, const std::string& path,
                    const std::string& serial) {
  UpdateRecord r;
  r.startedAt = startedAt;
  r.endedAt = startedAt;
  r.durationMs = 7;
  r.frontEnd = "kelmir-cli";
  r.user = "bench";
  r.devicePath = path;
  r.serial = serial;
  r.product = "Bootloader";
  r.imageName = "fw.bin";
  r.imageSize = 184320;
  r.imageSha256 = std::string(64, 'a');
  r.versionsBefore = "3-17";
  r.succeeded = true;
  return r;
}

std::vector<std::string> Serials(const std::vector<UpdateRecord>& records) {
  std::vector<std::string> serials;
  for (const UpdateRecord& r : records) serials.push_back(r.serial);
  return serials;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  std::vector<UpdateRecord> Query(const HistoryFilter& filter = {}) {
    auto records = store.Query(filter);
    EXPECT_TRUE(records) << store.Error();
    return records.value_or(std::vector<UpdateRecord>{});
  }

  test::TempDir dir;
  // Folders that are missing are made.
  std::string path = (dir.Path() / "state" / "kelmir" / "history.sqlite3").string();
  HistoryStore store{path};
};

TEST_F(HistoryStoreTest, ARecordReadsBackAsWritten) {
  EXPECT_TRUE(Query().empty());  // before the database exists
  UpdateRecord failed = Record("2026-12-13T10:00:00.000Z", "/dev/hidraw0", "SIM0001");
  failed.succeeded = false;
  failed.failure = "Device Download Data Error(1252)";
  failed.failureNumber = 1252;
  failed.interrupted = true;
  failed.versionsBefore.reset();
  failed.versionsAfter = "3-18";
  failed.product = "Prod\xe2\x80\xa8uct \"quoted\"";
  ASSERT_TRUE(store.Append(failed)) << store.Error();
  const auto records = Query();
  ASSERT_EQ(records.size(), 1u);
  const UpdateRecord& r = records[0];
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(std::tie(r.startedAt, r.endedAt, r.durationMs, r.frontEnd, r.user, r.devicePath,
                     r.serial, r.product, r.imageName, r.imageSize, r.imageSha256),
            std::tie(failed.startedAt, failed.endedAt, failed.durationMs, failed.frontEnd,
                     failed.user, failed.devicePath, failed.serial, failed.product,
                     failed.imageName, failed.imageSize, failed.imageSha256));
  EXPECT_EQ(r.versionsBefore, std::nullopt);
  EXPECT_EQ(r.versionsAfter, "3-18");
  EXPECT_FALSE(r.succeeded);
  EXPECT_EQ(r.failure, failed.failure);
  EXPECT_EQ(r.failureNumber, 1252);
  EXPECT_TRUE(r.interrupted);
  EXPECT_EQ(std::filesystem::status(dir.Path() / "state").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(HistoryStoreTest, NewestFirstAndFilters) {
  // Written out of order: the start time orders them, the id breaks ties.
  ASSERT_TRUE(store.Append(Record("2026-12-02T08:00:00.000Z", "/dev/hidraw1", "B")));
  ASSERT_TRUE(store.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "A")));
  ASSERT_TRUE(store.Append(Record("2026-12-03T08:00:00.000Z", "/dev/hidraw0", "C")));
  ASSERT_TRUE(store.Append(Record("2026-12-03T08:00:00.000Z", "/dev/hidraw1", "D")));
  struct Case {
    HistoryFilter filter;
    std::vector<std::string> serials;
  };
  const Case cases[] = {
      {{}, {"D", "C", "B", "A"}},
      {{"/dev/hidraw0", "", "", -1}, {"C", "A"}},
      {{"", "B", "", -1}, {"B"}},
      {{"/dev/hidraw0", "B", "", -1}, {}},
      {{"", "", "2026-12-02T08:00:00.000Z", -1}, {"D", "C", "B"}},
      {{"", "", "2026-12-04T00:00:00.000Z", -1}, {}},
      {{"", "", "", 2}, {"D", "C"}},
      {{"", "", "", 0}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Serials(Query(c.filter)), c.serials)
        << c.filter.devicePath << " " << c.filter.serial << " " << c.filter.since << " "
        << c.filter.limit;
  }
}

TEST_F(HistoryStoreTest, AnOlderSchemaIsMigratedKeepingItsRecords) {
  ASSERT_TRUE(store.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "A")));
  {  // back to the first version: no indexes
    SqliteDb db(path, false, 1000);
    ASSERT_TRUE(db.Exec("DROP INDEX updates_by_start; DROP INDEX updates_by_serial;"
                        "DROP INDEX updates_by_device; PRAGMA user_version = 1"))
        << db.Error();
  }
  ASSERT_TRUE(store.Append(Record("2026-12-02T08:00:00.000Z", "/dev/hidraw0", "B")));
  EXPECT_EQ(Serials(Query()), (std::vector<std::string>{"B", "A"}));
  SqliteDb db(path, false, 1000);
  EXPECT_EQ(db.QueryInt("PRAGMA user_version"), HistorySchemaVersion());
  EXPECT_EQ(db.QueryInt("SELECT count(*) FROM sqlite_master WHERE type = 'index'"), 3);
  EXPECT_EQ(db.QueryText("PRAGMA journal_mode"), "wal");
}

TEST_F(HistoryStoreTest, WhatCantBeWrittenSaysWhy) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* reason;
  };
  const std::filesystem::path file(path);
  const Case cases[] = {
      {"not a database", [&] {
         std::filesystem::create_directories(file.parent_path());
         dir.Write("state/kelmir/history.sqlite3", std::string(4096, 'x'));
       }, "file is not a database"},
      {"a folder", [&] { std::filesystem::create_directories(file); }, "unable to open"},
      {"a file in the way", [&] { dir.Write("state", std::string("x")); }, "mkdir "},
      {"newer", [&] {
         std::filesystem::create_directories(file.parent_path());
         SqliteDb db(path, true, 1000);
         ASSERT_TRUE(db.Exec("PRAGMA user_version = 99"));
       }, "schema 99 is from a newer Kelmir Updater"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.Path() / "state");
    c.spoil();
    EXPECT_FALSE(store.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "A")));
    EXPECT_NE(store.Error().find(c.reason), std::string::npos) << store.Error();
    // Reading makes no folder: the one in the way fails the open instead.
    EXPECT_FALSE(store.Query({}));
    EXPECT_NE(store.Error(), "");
  }
}

// Two programs appending at once, each on connections of its own, lose nothing.
TEST_F(HistoryStoreTest, TwoProcessesWritingAtOnceLoseNoRecord) {
  constexpr int kEach = 150;
  auto writeAll = [&](const std::string& serial) {
    HistoryStore own(path);
    int written = 0;
    for (int i = 0; i < kEach; ++i) {
      written += own.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", serial)) ? 1 : 0;
    }
    return written;
  };
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) _exit(writeAll("child") == kEach ? 0 : 1);
  const int parentWrote = writeAll("parent");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(parentWrote, kEach);
  const auto serials = Serials(Query());
  EXPECT_EQ(std::count(serials.begin(), serials.end(), "child"), kEach);
  EXPECT_EQ(std::count(serials.begin(), serials.end(), "parent"), kEach);
}

}  // namespace
}  // namespace kelmir

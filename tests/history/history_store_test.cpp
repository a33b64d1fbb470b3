#include "history/history_store.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <filesystem>

#include "history/history_schema.hpp"
#include "history/image_match.hpp"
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

// Back to schema 3: what the central history added, gone.
constexpr const char* kDropIdentities =
    "DROP TRIGGER updates_uploaded_unchanged; DROP TRIGGER updates_pending_kept;"
    "DROP INDEX updates_by_record_id; DROP INDEX updates_pending;"
    "DROP TABLE journal; DROP TABLE upload_state;"
    "ALTER TABLE updates DROP COLUMN record_id; ALTER TABLE updates DROP COLUMN uploaded_at;"
    "ALTER TABLE updates DROP COLUMN upload_error; PRAGMA user_version = 3";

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
  UpdateRecord other = Record("2026-12-03T08:00:00.000Z", "/dev/hidraw1", "D");
  other.imageName = "fw2.bin";
  other.imageSha256 = std::string(64, 'b');
  ASSERT_TRUE(store.Append(other));
  // --image: a SHA-256 in either case, or a file name, never one for the other.
  const auto image = [](const std::string& text) {
    const ImageMatch m = MatchImage(text);
    return HistoryFilter{"", "", "", -1, "", m.sha256, m.name};
  };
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
      {image(std::string(64, 'B')), {"D"}},
      {image(std::string(64, 'a')), {"C", "B", "A"}},
      {image("fw2.bin"), {"D"}},
      {image(std::string(63, 'b')), {}},
      {image(std::string(64, 'b') + ".bin"), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Serials(Query(c.filter)), c.serials)
        << c.filter.devicePath << " " << c.filter.serial << " " << c.filter.since << " "
        << c.filter.limit << " " << c.filter.imageSha256 << " " << c.filter.imageName;
  }
}

TEST_F(HistoryStoreTest, AnOlderSchemaIsMigratedKeepingItsRecords) {
  ASSERT_TRUE(store.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "A")));
  {  // back to the first version: no indexes
    SqliteDb db(path, false, 1000);
    ASSERT_TRUE(db.Exec(kDropIdentities)) << db.Error();
    ASSERT_TRUE(db.Exec("DROP INDEX updates_by_start; DROP INDEX updates_by_serial;"
                        "DROP INDEX updates_by_device; DROP INDEX updates_by_port;"
                        "ALTER TABLE updates DROP COLUMN port;"
                        "ALTER TABLE updates DROP COLUMN versions_image;"
                        "ALTER TABLE updates DROP COLUMN skipped; PRAGMA user_version = 1"))
        << db.Error();
  }
  ASSERT_TRUE(store.Append(Record("2026-12-02T08:00:00.000Z", "/dev/hidraw0", "B")));
  EXPECT_EQ(Serials(Query()), (std::vector<std::string>{"B", "A"}));
  SqliteDb db(path, false, 1000);
  EXPECT_EQ(db.QueryInt("PRAGMA user_version"), HistorySchemaVersion());
  EXPECT_EQ(db.QueryInt("SELECT count(*) FROM sqlite_master WHERE type = 'index'"), 6);
  EXPECT_EQ(db.QueryText("PRAGMA journal_mode"), "wal");
}

// A reader never migrates: a database of schema 2 reads with its port empty and its image
// versions unknown, and a port filter takes none of its records.
TEST_F(HistoryStoreTest, ASchemaWithoutPortsReadsAsIs) {
  UpdateRecord record = Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "A");
  record.port = "1-2";
  record.versionsImage = "4-2";
  ASSERT_TRUE(store.Append(record));
  {
    SqliteDb db(path, false, 1000);
    ASSERT_TRUE(db.Exec(kDropIdentities)) << db.Error();
    ASSERT_TRUE(db.Exec("DROP INDEX updates_by_port; ALTER TABLE updates DROP COLUMN port;"
                        "ALTER TABLE updates DROP COLUMN versions_image;"
                        "ALTER TABLE updates DROP COLUMN skipped; PRAGMA user_version = 2"))
        << db.Error();
  }
  const auto all = store.Query({});
  ASSERT_TRUE(all.has_value()) << store.Error();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].port, "");
  EXPECT_FALSE((*all)[0].versionsImage.has_value());
  HistoryFilter byPort;
  byPort.port = "1-2";
  EXPECT_EQ(Serials(Query(byPort)), std::vector<std::string>{});
  // Written again, it is migrated, and its new record keeps its port.
  ASSERT_TRUE(store.Append(record));
  EXPECT_EQ(Serials(Query(byPort)), std::vector<std::string>{"A"});
}

TEST_F(HistoryStoreTest, WhatCantBeWrittenSaysWhy) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* reason;
    bool readable = false;  // a newer schema is read as far as this program knows its columns
  };
  const std::filesystem::path file(path);
  const Case cases[] = {
      {"a folder", [&] { std::filesystem::create_directories(file); }, "is a folder, not a regular file"},
      {"a file in the way", [&] { dir.Write("state", std::string("x")); }, "mkdir "},
      {"newer", [&] {
         std::filesystem::create_directories(file.parent_path());
         SqliteDb db(path, true, 1000);
         ASSERT_TRUE(db.Exec("PRAGMA user_version = 99"));
       }, "schema 99 is from a newer Kelmir Updater", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.Path() / "state");
    c.spoil();
    EXPECT_FALSE(store.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "A")));
    EXPECT_NE(store.Error().find(c.reason), std::string::npos) << store.Error();
    // Reading makes no folder: the one in the way fails the open instead.
    EXPECT_EQ(store.Query({}).has_value(), c.readable) << store.Error();
  }
}

// SQLite keeps any type in any column and any bytes in a text: a row with a value of the wrong
// type is skipped and counted, a text that is not UTF-8 read with U+FFFD.
TEST_F(HistoryStoreTest, EveryValueReadIsChecked) {
  for (const char* serial : {"A", "B", "C", "D"}) {
    ASSERT_TRUE(store.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", serial)));
  }
  {
    SqliteDb db(path, false, 1000);
    ASSERT_TRUE(db.Exec("UPDATE updates SET duration_ms = 'long' WHERE serial = 'B';"
                        "UPDATE updates SET image_name = CAST(X'61FF0062' AS TEXT) WHERE serial = 'C';"
                        "UPDATE updates SET started_at = X'00' WHERE serial = 'D'"))
        << db.Error();
  }
  const auto records = Query();
  ASSERT_EQ(Serials(records), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(records[0].imageName, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
  EXPECT_EQ(store.Skipped(), 2);
  // The first skipped: a blob sorts after every text.
  EXPECT_EQ(store.SkipReason(), "record 4: started_at holds a blob, not text");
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

// Runs `child` in a process of its own; its exit status, or -1 when it did not exit.
int InChild(const std::function<int()>& child) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A FIFO, a folder or a symbolic link to a FIFO under a companion's name costs the write and the
// read their reason, at once: SQLite would wait for ever in open().
TEST_F(HistoryStoreTest, ACompanionThatIsNoRegularFileIsNeverOpened) {
  ASSERT_TRUE(store.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "A"))) << store.Error();
  const auto fifo = dir.Path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Kind {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* what;
  };
  const Kind kinds[] = {
      {"FIFO", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "is a FIFO"},
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }, "is a folder"},
      {"link to a FIFO", [&](const auto& p) { std::filesystem::create_symlink(fifo, p); },
       "is a FIFO"},
  };
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(suffix) + " " + kind.name);
      const std::filesystem::path companion = path + suffix;
      kind.make(companion);
      const std::string reason = companion.string() + " " + kind.what + ", not a regular file";
      // In a process of its own, which SIGALRM ends should SQLite block (on a FIFO it opened
      // for reading and writing, nothing can free it).
      EXPECT_EQ(InChild([&] {
        alarm(10);
        const bool appended = store.Append(Record("2026-12-02T08:00:00.000Z", "/dev/hidraw0", "B"));
        const std::string appendError = store.Error();
        const bool read = store.Read({}, [](const UpdateRecord&) { return true; });
        std::fprintf(stderr, "%s\n%s\n", appendError.c_str(), store.Error().c_str());
        return !appended && !read && appendError == reason && store.Error() == reason ? 0 : 1;
      }), 0);
      std::filesystem::remove(companion);
    }
  }
  EXPECT_EQ(Serials(Query()), std::vector<std::string>{"A"});
}

// Reading hands on each record as it comes, and stops when told to.
TEST_F(HistoryStoreTest, ReadingStopsWhereTheReaderSays) {
  for (const char* serial : {"A", "B", "C"}) {
    ASSERT_TRUE(store.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", serial)));
  }
  std::vector<std::string> seen;
  EXPECT_TRUE(store.Read({}, [&](const UpdateRecord& r) {
    seen.push_back(r.serial);
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"C", "B"}));
}

constexpr int kCantTry = 77;  // this machine does not let the test set up its case

// Four writing processes of two threads each and two readers at once on a new database, ten
// times: every record is there,
// and no writer gave up. Creating the database and switching it to write-ahead logging meet
// locks that SQLite does not wait for.
TEST_F(HistoryStoreTest, ParallelWritersAndReadersOnANewDatabaseLoseNoRecord) {
  constexpr int kWriters = 4;
  constexpr int kEach = 15;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove_all(dir.Path() / "state");
    int start[2];  // closed by the parent once every child is there: they all begin at once
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters + 2; ++i) {
      std::fflush(nullptr);
      const pid_t pid = fork();
      ASSERT_NE(pid, -1);
      if (pid == 0) {
        close(start[1]);
        char none = 0;
        (void)read(start[0], &none, 1);
        HistoryStore own(path);
        if (i >= kWriters) {  // a reader, as `history` beside the updates
          for (int n = 0; n < 30; ++n) {
            if (!own.Query({}) && own.Error().find("unable to open") == std::string::npos) {
              std::fprintf(stderr, "reader: %s\n", own.Error().c_str());
              _exit(1);
            }
          }
          _exit(0);
        }
        // Two threads per process, as `update --all` writes from each device's worker.
        std::atomic<bool> lost{false};
        const auto write = [&](int thread) {
          HistoryStore mine(path);
          for (int n = 0; n < kEach; ++n) {
            if (!mine.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", std::to_string(i)))) {
              std::fprintf(stderr, "writer %d.%d: %s\n", i, thread, mine.Error().c_str());
              lost = true;
            }
          }
        };
        std::thread second(write, 2);
        write(1);
        second.join();
        _exit(lost ? 1 : 0);
      }
      children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Query().size(), static_cast<std::size_t>(kWriters * 2 * kEach));
  }
}

// A history the reader can't write to: on a read-only mount, and owned by another user with
// its folder closed to writes. Needs root (a mount namespace, another user id).
TEST_F(HistoryStoreTest, AHistoryThatCantBeWrittenCanBeRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount or to become another user";
  const auto mount = dir.Path() / "mount";
  std::filesystem::create_directories(mount);
  const std::string mounted = (mount / "history.sqlite3").string();
  const int onReadOnlyMount = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0) {
      return kCantTry;
    }
    HistoryStore writer(mounted);
    if (!writer.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "A"))) return 2;
    if (::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return kCantTry;
    HistoryStore reader(mounted);
    const auto records = reader.Query({});
    if (!records) std::fprintf(stderr, "read-only mount: %s\n", reader.Error().c_str());
    return records && Serials(*records) == std::vector<std::string>{"A"} ? 0 : 1;
  });
  if (onReadOnlyMount == kCantTry) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(onReadOnlyMount, 0);

  ASSERT_TRUE(store.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "B")));
  for (auto p = std::filesystem::path(path).parent_path(); p != dir.Path(); p = p.parent_path()) {
    ASSERT_EQ(chmod(p.c_str(), 0755), 0);
  }
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const int asAnotherUser = InChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return kCantTry;
    HistoryStore reader(path);
    const auto records = reader.Query({});
    if (!records) std::fprintf(stderr, "another user's: %s\n", reader.Error().c_str());
    return records && Serials(*records) == std::vector<std::string>{"B"} ? 0 : 1;
  });
  EXPECT_EQ(asAnotherUser, 0);
}

// A write that finds the disk full says so, whichever code SQLite gives it.
TEST_F(HistoryStoreTest, AFullDiskIsReportedAsFull) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const auto mount = dir.Path() / "small";
  std::filesystem::create_directories(mount);
  const int full = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return kCantTry;
    }
    HistoryStore small((mount / "history.sqlite3").string());
    UpdateRecord big = Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "A");
    big.product = std::string(8000, 'p');
    for (int i = 0; i < 100; ++i) {
      if (small.Append(big)) continue;
      std::fprintf(stderr, "%s\n", small.Error().c_str());
      return small.Error().find("the disk is full") != std::string::npos ? 0 : 1;
    }
    return 2;
  });
  if (full == kCantTry) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(full, 0);
}

// A full disk's history is read, and reading it leaves nothing behind: SQLite's -shm can't be
// grown there, so the file is read as it stands.
TEST_F(HistoryStoreTest, AFullDisksHistoryIsReadLeavingNothingBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const auto mount = dir.Path() / "full";
  std::filesystem::create_directories(mount);
  const int read = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0) {
      return kCantTry;
    }
    const std::string database = (mount / "history.sqlite3").string();
    HistoryStore full(database);
    if (!full.Append(Record("2026-12-01T08:00:00.000Z", "/dev/hidraw0", "A"))) return 2;
    {
      std::FILE* filler = std::fopen((mount / "filler").c_str(), "wb");
      if (filler == nullptr) return 2;
      const std::string block(4096, 'f');
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
      }
      std::fclose(filler);
    }
    const auto records = full.Query({});
    if (!records) std::fprintf(stderr, "full disk: %s\n", full.Error().c_str());
    for (const char* companion : {"-wal", "-shm"}) {
      if (std::filesystem::exists(database + companion)) {
        std::fprintf(stderr, "left behind: %s\n", companion);
        return 1;
      }
    }
    return records && Serials(*records) == std::vector<std::string>{"A"} ? 0 : 1;
  });
  if (read == kCantTry) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(read, 0);
}

}  // namespace
}  // namespace kelmir

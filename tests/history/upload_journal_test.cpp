/*
 * Tests the upload journal, which lives in the same SQLite file as the local history. HistoryStore
 * appends records, while UploadJournal hands out pending batches, marks rows uploaded, sets rows
 * aside with a reason and keeps the last error and last success. The fixture opens both on one
 * path in a temporary directory. Its helpers fail the test when an optional comes back empty, then
 * fall back to default values so later checks still run. Record ids are UUID version 4 strings,
 * checked against a pattern and for their fixed bits.
 */
#include "history/upload_journal.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "history/history_store.hpp"
#include "history/record_id.hpp"
#include "history/sqlite_db.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir {
namespace {

// Lower-case version 4 form: the third group starts with 4 and the fourth with 8, 9, a or b.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

UpdateRecord Record(const std::string& serial, const std::string& startedAt) {
  UpdateRecord r;
  r.startedAt = startedAt;
  r.endedAt = startedAt;
  r.frontEnd = "kelmir-cli";
  r.user = "bench";
  r.devicePath = "/dev/hidraw0";
  r.serial = serial;
  r.product = "Bootloader";
  r.imageName = "fw.bin";
  r.imageSha256 = std::string(64, 'a');
  r.succeeded = true;
  return r;
}

std::vector<std::string> Serials(const PendingBatch& batch) {
  std::vector<std::string> serials;
  // An entry without a record shows as "?", so a mismatch still prints a readable list.
  for (const PendingRecord& p : batch.records) serials.push_back(p.record ? p.record->serial : "?");
  return serials;
}

class UploadJournalTest : public ::testing::Test {
 protected:
  void Append(const std::string& serial, const std::string& startedAt = "2026-12-01T08:00:00.000Z") {
    ASSERT_TRUE(store.Append(Record(serial, startedAt))) << store.Error();
  }
  PendingBatch Pending(int limit = 100) {
    auto batch = journal.Pending(limit);
    EXPECT_TRUE(batch) << journal.Error();
    return batch.value_or(PendingBatch{});
  }
  UploadStatus Status() {
    auto status = journal.Status();
    EXPECT_TRUE(status) << journal.Error();
    return status.value_or(UploadStatus{});
  }

  test::TempDir dir;
  std::string path = (dir.Path() / "history.sqlite3").string();
  // Members initialize in declaration order: dir and path come before store and journal, which
  // both open the same file.
  HistoryStore store{path};
  UploadJournal journal{path};
};

TEST(RecordIdTest, VersionAndVariantBitsAreSet) {
  EXPECT_EQ(FormatUuidV4({}), "00000000-0000-4000-8000-000000000000");
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  // With every byte 0xFF, the version nibble becomes 4 and the variant nibble b, since only the
  // top two bits of that nibble are forced to 10.
  EXPECT_EQ(FormatUuidV4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::string error;
  const auto a = NewRecordId(error);
  const auto b = NewRecordId(error);
  ASSERT_TRUE(a && b) << error;
  EXPECT_TRUE(std::regex_match(*a, kUuidV4)) << *a;
  // Two calls give different ids.
  EXPECT_NE(*a, *b);
}

// A history from before identities gets them once: its records go up once, under ids that stay.
TEST_F(UploadJournalTest, AnOldHistoryGetsIdentitiesOnceAndUploadsOnce) {
  Append("A");
  Append("B");
  {
    // Rolls the file back to schema version 3 by dropping the triggers, indexes, tables and
    // columns the journal adds, so the next UploadJournal call meets a history without identities.
    SqliteDb db(path, false, 1000);
    ASSERT_TRUE(db.Exec("DROP TRIGGER updates_uploaded_unchanged; DROP TRIGGER updates_pending_kept;"
                        "DROP INDEX updates_by_record_id; DROP INDEX updates_pending;"
                        "DROP TABLE journal; DROP TABLE upload_state;"
                        "ALTER TABLE updates DROP COLUMN record_id;"
                        "ALTER TABLE updates DROP COLUMN uploaded_at;"
                        "ALTER TABLE updates DROP COLUMN upload_error; PRAGMA user_version = 3"))
        << db.Error();
  }
  // Status counts both rows as pending before any migration has added the columns.
  EXPECT_EQ(Status().pending, 2);  // read without migrating
  const PendingBatch first = Pending();
  // With equal start times, the batch comes back in append order.
  ASSERT_EQ(Serials(first), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(std::regex_match(first.journalId, kUuidV4)) << first.journalId;
  std::set<std::string> ids;
  for (const PendingRecord& p : first.records) {
    EXPECT_TRUE(std::regex_match(p.recordId, kUuidV4)) << p.recordId;
    ids.insert(p.recordId);
  }
  EXPECT_EQ(ids.size(), 2u);
  // Asking again with limit 1 returns A under the same record id and journal id, so the ids were
  // stored when first assigned rather than made anew per call.
  const PendingBatch again = Pending(1);
  ASSERT_EQ(again.records.size(), 1u);
  EXPECT_EQ(again.records[0].recordId, first.records[0].recordId);
  EXPECT_EQ(again.journalId, first.journalId);
  // Once A is marked uploaded, only B and the newly appended C are pending.
  ASSERT_TRUE(journal.MarkUploaded({first.records[0].seq}, "2026-12-02T00:00:00.000Z"));
  Append("C");
  EXPECT_EQ(Serials(Pending()), (std::vector<std::string>{"B", "C"}));
}

// Uploaded rows never change, rows not uploaded are never deleted, whoever opens the file.
TEST_F(UploadJournalTest, UploadedRowsStayAndPendingRowsAreKept) {
  Append("A");
  Append("B");
  const PendingBatch batch = Pending();
  ASSERT_TRUE(journal.MarkUploaded({batch.records[0].seq}, "2026-12-02T00:00:00.000Z"));
  // A separate raw connection, so the triggers themselves must refuse the changes, not
  // UploadJournal.
  SqliteDb db(path, false, 1000);
  struct Case {
    const char* sql;
    bool allowed;
  };
  // A is uploaded and B is pending. Uploaded rows reject any update, even one clearing
  // uploaded_at. Pending rows reject deletion but accept edits, and uploaded rows may be deleted.
  const Case cases[] = {
      {"UPDATE updates SET serial = 'X' WHERE serial = 'A'", false},
      {"UPDATE updates SET uploaded_at = NULL WHERE serial = 'A'", false},
      {"DELETE FROM updates WHERE serial = 'B'", false},
      {"UPDATE updates SET serial = 'B2' WHERE serial = 'B'", true},
      {"DELETE FROM updates WHERE serial = 'A'", true},
  };
  for (const Case& c : cases) {
    // Exec returns false when a trigger aborts the statement.
    EXPECT_EQ(db.Exec(c.sql), c.allowed) << c.sql << ": " << db.Error();
  }
}

TEST_F(UploadJournalTest, StatusCountsPendingSetAsideAndTheLastOutcomes) {
  EXPECT_EQ(Status().pending, 0);  // no history yet
  // Appended out of time order: A is the newest, B the oldest and C in between.
  Append("A", "2026-12-03T08:00:00.000Z");
  Append("B", "2026-12-01T08:00:00.000Z");
  Append("C", "2026-12-02T08:00:00.000Z");
  const PendingBatch batch = Pending();
  // The batch is in append order, so records[0] is A and records[1] is B; with A set aside and B
  // uploaded, only C stays pending and gives oldestPending.
  ASSERT_TRUE(journal.SetAside(batch.records[0].seq, "22P02: invalid input syntax"));
  ASSERT_TRUE(journal.MarkUploaded({batch.records[1].seq}, "2026-12-04T00:00:00.000Z"));
  // The error is noted before the success, yet lastError survives the later success, each keeping
  // its own time.
  ASSERT_TRUE(journal.NoteError("connection refused", "2026-12-04T00:00:01.000Z"));
  ASSERT_TRUE(journal.NoteSuccess("2026-12-04T00:00:02.000Z"));
  EXPECT_EQ(Serials(Pending()), std::vector<std::string>{"C"});
  const UploadStatus status = Status();
  EXPECT_EQ(status.pending, 1);
  EXPECT_EQ(status.oldestPending, "2026-12-02T08:00:00.000Z");
  EXPECT_EQ(status.setAside, 1);
  EXPECT_EQ(status.lastSuccess, "2026-12-04T00:00:02.000Z");
  EXPECT_EQ(status.lastError, "connection refused");
  EXPECT_EQ(status.lastErrorAt, "2026-12-04T00:00:01.000Z");
  // A set-aside row is kept with its reason, and never pending again.
  SqliteDb db(path, false, 1000);
  EXPECT_EQ(db.QueryText("SELECT upload_error FROM updates WHERE serial = 'A'"),
            "22P02: invalid input syntax");
}

}  // namespace
}  // namespace kelmir

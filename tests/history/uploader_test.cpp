// Against the test server (the pg_server fixture): every fault ends with every record exactly once
// on the server.
#include "history/uploader.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "history/history_store.hpp"
#include "history/sqlite_db.hpp"
#include "tests/history/tcp_proxy.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir {
namespace {

// The test server's environment file, "export NAME=VALUE" a line.
std::map<std::string, std::string> ServerEnvironment() {
  // Reads the file named by KELMIR_PG_ENV; when the variable is unset the stream opens an empty
  // path, reads nothing and the map stays empty, which SetUp turns into a skip.
  std::map<std::string, std::string> values;
  const char* file = std::getenv("KELMIR_PG_ENV");
  std::ifstream in(file != nullptr ? file : "");
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find('=');
    if (line.rfind("export ", 0) == 0 && equals != std::string::npos) {
      // Skips the 7-character "export " prefix and splits at the first =, so "export PGPORT=5432"
      // gives PGPORT mapped to 5432, with the value kept exactly as written.
      values[line.substr(7, equals - 7)] = line.substr(equals + 1);
    }
  }
  return values;
}

UpdateRecord Record(int n) {
  UpdateRecord r;
  // Seconds start at 10, so records from n = 0 up to 49 get distinct, increasing start times.
  r.startedAt = "2026-12-13T21:34:" + std::to_string(10 + n) + ".123Z";
  r.endedAt = "2026-12-13T21:35:00.000Z";
  r.durationMs = 1877;
  r.frontEnd = "kelmir-cli";
  r.user = "op";
  r.devicePath = "/dev/hidraw0";
  r.serial = "SIM" + std::to_string(1000 + n);
  r.port = "1-2";
  // Non-ASCII bytes and double quotes in the product name check that text reaches the server
  // unchanged.
  r.product = "Board \xe2\x80\x94 \"quoted\"";
  r.imageName = "fw.bin";
  r.imageSize = 4096;
  r.imageSha256 = std::string(64, 'a');
  r.versionsBefore = "3-17";
  // Every third record (n = 0, 3, 6, 9) fails with number 1252, so a five-record history holds two
  // failed rows.
  r.succeeded = n % 3 != 0;
  r.failure = r.succeeded ? "" : "Device Download Data Error(1252)";
  if (!r.succeeded) r.failureNumber = 1252;
  return r;
}

class UploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (env.count("PGPORT") == 0) GTEST_SKIP() << "no test server: KELMIR_PG_ENV";
    std::string logins;
    // pgpass lines read host:port:db:user:password; logins station1 to station8 each use their own
    // name as password, and reader1 is added after them.
    for (int n = 1; n <= 8; ++n) logins += "*:*:*:station" + std::to_string(n) + ":station" + std::to_string(n) + "\n";
    passfile = dir.Write("pgpass", logins + "*:*:*:reader1:reader1\n").string();
    wrongPassfile = dir.Write("wrong-pgpass", std::string("*:*:*:station1:wrong\n")).string();
    // Mode 0600 because libpq ignores a password file that group or others can read.
    chmod(passfile.c_str(), 0600);
    chmod(wrongPassfile.c_str(), 0600);
  }

  ServerSettings Settings(const std::string& user = "station1") const {
    ServerSettings s;
    s.enabled = true;
    s.values = {{"host", "127.0.0.1"}, {"port", env.at("PGPORT")},   {"dbname", "kelmir"},
                {"user", user},        {"passfile", passfile},       {"sslmode", "verify-full"},
                {"sslrootcert", env.at("PGSSLROOTCERT")}};
    return s;
  }
  // Replaces the value of an existing key only; a key that is absent is not added.
  static void Set(ServerSettings& s, const std::string& key, const std::string& value) {
    for (auto& kv : s.values) {
      if (kv.first == key) kv.second = value;
    }
  }

  std::string History(const std::string& name, int records) const {
    const std::string path = (dir.Path() / (name + ".sqlite3")).string();
    HistoryStore store(path);
    for (int n = 0; n < records; ++n) EXPECT_TRUE(store.Append(Record(n))) << store.Error();
    return path;
  }

  // The record ids of the local history that are not set aside, and those on the server for its
  // journal (each with its station), counted with repeats.
  static std::multiset<std::string> Local(const std::string& path) {
    SqliteDb db(path, false, 1000);
    // Set-aside rows keep their upload_error and never reach the server, so they are left out of
    // the comparison.
    SqliteStatement rows = db.Prepare("SELECT record_id FROM updates WHERE upload_error IS NULL");
    std::multiset<std::string> ids;
    while (rows.Step()) ids.insert(rows.Text(0));
    return ids;
  }
  std::multiset<std::string> OnServer(const std::string& path, const std::string& station) const {
    SqliteDb db(path, false, 1000);
    // The journal's id is what ties the server's rows to this history file.
    const auto journal = db.QueryText("SELECT id FROM journal");
    PgSession reader;
    EXPECT_TRUE(reader.Connect(Settings("reader1")).ok);
    PgOutcome rows = reader.Exec(
        "SELECT record_id::text, station_id FROM kelmir.updates WHERE journal_id = $1",
        {journal.value_or("")});
    EXPECT_TRUE(rows.ok) << rows.error;
    std::multiset<std::string> ids;
    // A multiset keeps repeats, so a record sent twice makes the comparison fail.
    for (int r = 0; r < rows.result.Rows(); ++r) {
      ids.insert(rows.result.Value(r, 0).value_or(""));
      EXPECT_EQ(rows.result.Value(r, 1), station);
    }
    return ids;
  }
  void ExpectExactlyOnce(const std::string& path, const std::string& station = "station1") const {
    const auto local = Local(path);
    // Equality shows each local id is on the server exactly once and nothing extra sits under this
    // journal.
    EXPECT_EQ(OnServer(path, station), local);
    UploadJournal journal(path);
    EXPECT_EQ(journal.Status().value_or(UploadStatus{}).pending, 0);
  }

  void Server(const char* action) const {
    const std::string dirName = env.at("KELMIR_PG_DIR");
    // pg_ctl -w waits for the action to complete; fast stop rolls back open transactions and
    // disconnects clients.
    const std::string command = "runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D " +
                                dirName + "/data -l " + dirName + "/server.log -w -s " + action +
                                (std::string(action) == "stop" ? " -m fast" : "");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Binds to port 0 for a free port, reads the port back and closes the socket, leaving a port
  // with nothing listening, so a connection there is refused.
  static int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
  }

  std::map<std::string, std::string> env = ServerEnvironment();
  test::TempDir dir;
  std::string passfile;
  std::string wrongPassfile;
};

using Step = Uploader::Step;
using Seam = std::function<bool(PgSession&, Step)>;

struct Fault {
  const char* name;
  // Spoils the settings or the history; a seam spoils the session. Undone by a new uploader.
  std::function<void(ServerSettings&, const std::string& path)> arrange;
  Seam seam;
  UploadPass::Kind kind;  // of the pass the fault spoils
  const char* error;      // part of that pass's error
  // Rows the spoiled pass should set aside; only the bad-row fault expects one.
  std::int64_t setAside = 0;
};

// Acts on the session at the row-th time the uploader reaches `when`.
Seam At(Step when, int row, std::function<bool(PgSession&)> act) {
  // seen counts only the visits to when; the seam returns act's result at the row-th such visit
  // and true at every other step. For example, At(RowSent, 2, Cut) cuts the socket at the second
  // row sent.
  return [when, row, act, seen = 0](PgSession& session, Step step) mutable {
    return step != when || ++seen != row || act(session);
  };
}

bool Cut(PgSession& session) {
  // Shuts down both directions of the session's socket without closing the descriptor, so the
  // session meets a dead connection on its next read or write.
  shutdown(session.Socket(), SHUT_RDWR);
  return true;
}

TEST_F(UploaderTest, EveryFaultEndsWithEveryRecordExactlyOnceOnTheServer) {
  using Kind = UploadPass::Kind;
  std::unique_ptr<test::TcpProxy> proxy;
  const Fault faults[] = {
      {"a lost acknowledgement", nullptr,
       At(Step::Committed, 1, [](PgSession& s) { return !Cut(s); }), Kind::ServerFailed,
       "the connection was lost"},
      {"a cut mid-transaction", nullptr, At(Step::RowSent, 2, Cut), Kind::ServerFailed, "insert: "},
      {"a frozen path",
       [&](ServerSettings& s, const std::string&) {
         // The proxy is held outside the lambda so it can be reset after the spoiled pass, closing
         // its sockets.
         proxy = std::make_unique<test::TcpProxy>(std::stoi(env.at("PGPORT")));
         Set(s, "port", std::to_string(proxy->Port()));
       },
       At(Step::RowSent, 2, [&](PgSession&) {
         // After the freeze the proxy passes nothing on, so the session waits for a reply until
         // the 1500 ms round-trip limit ends the pass.
         proxy->Freeze();
         return true;
       }),
       Kind::ServerFailed, "no reply within 1500 ms: connection dropped"},
      {"a wrong password", [&](ServerSettings& s, const std::string&) {
         Set(s, "passfile", wrongPassfile);
       }, nullptr, Kind::ServerFailed, "password authentication failed"},
      {"a certificate name mismatch", [](ServerSettings& s, const std::string&) {
         Set(s, "host", "127.0.0.2");
       }, nullptr, Kind::ServerFailed, "does not match host name \"127.0.0.2\""},
      {"an unknown CA", [&](ServerSettings& s, const std::string&) {
         Set(s, "sslrootcert", env.at("KELMIR_PG_OTHER_CA"));
       }, nullptr, Kind::ServerFailed, "certificate verify failed"},
      {"a plain connection refused", [](ServerSettings& s, const std::string&) {
         Set(s, "port", std::to_string(ClosedPort()));
       }, nullptr, Kind::ServerFailed, "Connection refused"},
      {"a login without the station group", [](ServerSettings& s, const std::string&) {
         // reader1 logs in with a valid password but is refused with SQLSTATE 42501, which the
         // uploader reports as a configuration failure.
         Set(s, "user", "reader1");
       }, nullptr, Kind::ConfigurationFailed, "42501: "},
      {"one bad row among good ones", [](ServerSettings&, const std::string& path) {
         // Record 7 gets a start time the server cannot parse and is appended before records 8 and
         // 9; the pass still ends AllSent, with that one row set aside.
         UpdateRecord bad = Record(7);
         bad.startedAt = "the day before";
         HistoryStore store(path);
         ASSERT_TRUE(store.Append(bad));
         for (int n = 8; n < 10; ++n) ASSERT_TRUE(store.Append(Record(n)));
       }, nullptr, Kind::AllSent, "", 1},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // The fault's position in the array names its history file, so each fault gets a fresh
    // five-record history.
    const std::string path = History(std::to_string(&fault - faults), 5);
    ServerSettings settings = Settings();
    if (fault.arrange) fault.arrange(settings, path);
    // A batch size of 200 covers every row in one batch; the 1500 ms round trip is the limit
    // quoted in the frozen path's error.
    Uploader spoiled(path, settings, {.batchSize = 200, .roundTrip = std::chrono::milliseconds(1500)});
    spoiled.testSeam = fault.seam;
    const UploadPass pass = spoiled.UploadPending();
    EXPECT_EQ(pass.kind, fault.kind) << pass.error;
    EXPECT_NE(pass.error.find(fault.error), std::string::npos) << pass.error;
    EXPECT_EQ(pass.setAside, fault.setAside);
    proxy.reset();  // its connections closed: the server rolls the frozen transaction back
    // A new uploader with correct settings must finish the job; ExpectExactlyOnce then shows the
    // spoiled pass lost no row and doubled none.
    Uploader healed(path, Settings());
    const UploadPass again = healed.UploadPending();
    EXPECT_EQ(again.kind, Kind::AllSent) << again.error;
    ExpectExactlyOnce(path);
  }
}

TEST_F(UploaderTest, ABadRowIsSetAsideWithTheServersReason) {
  const std::string path = History("bad", 2);
  UpdateRecord bad = Record(3);
  bad.startedAt = "the day before";
  // The bad row is appended third, after two good ones.
  ASSERT_TRUE(HistoryStore(path).Append(bad));
  Uploader uploader(path, Settings());
  const UploadPass pass = uploader.UploadPending();
  EXPECT_EQ(pass.uploaded, 2);
  SqliteDb db(path, false, 1000);
  const auto reason = db.QueryText("SELECT upload_error FROM updates WHERE started_at = 'the day before'");
  ASSERT_TRUE(reason);
  // The kept reason starts with the server's SQLSTATE 22007, which ClassifySqlState counts as a
  // data failure.
  EXPECT_EQ(reason->rfind("22007: ", 0), 0u) << *reason;
  ExpectExactlyOnce(path);
}

// The server stopped while updates are recorded, then started again.
TEST_F(UploaderTest, ServerDownWhileUpdatesHappenThenUp) {
  const std::string path = History("down", 2);
  Uploader uploader(path, Settings());
  // The uploader is made while the server is up and first used after the stop, with one record
  // appended in between.
  Server("stop");
  ASSERT_TRUE(HistoryStore(path).Append(Record(5)));
  const UploadPass down = uploader.UploadPending();
  Server("start");
  EXPECT_EQ(down.kind, UploadPass::Kind::ServerFailed);
  UploadJournal journal(path);
  // The failed pass's error is stored word for word as the journal's lastError.
  EXPECT_EQ(journal.Status().value_or(UploadStatus{}).lastError, down.error);
  ASSERT_TRUE(HistoryStore(path).Append(Record(6)));
  const UploadPass up = uploader.UploadPending();
  EXPECT_EQ(up.kind, UploadPass::Kind::AllSent) << up.error;
  // Two initial records plus records 5 and 6 give 4 uploads in one pass.
  EXPECT_EQ(up.uploaded, 4);
  ExpectExactlyOnce(path);
}

TEST_F(UploaderTest, EightStationsAtOnce) {
  std::vector<std::string> paths;
  for (int n = 1; n <= 8; ++n) paths.push_back(History("station" + std::to_string(n), 40));
  std::vector<UploadPass> passes(8);
  {
    // jthreads join when this block ends, so passes is read only after all eight uploads finish;
    // each thread writes only its own slot.
    std::vector<std::jthread> stations;
    for (int n = 0; n < 8; ++n) {
      stations.emplace_back([&, n] {
        // Forty records in batches of 7 make six full batches and one of 5, all committed while
        // the other stations write.
        Uploader uploader(paths[n], Settings("station" + std::to_string(n + 1)), {.batchSize = 7});
        passes[n] = uploader.UploadPending();
      });
    }
  }
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(passes[n].kind, UploadPass::Kind::AllSent) << passes[n].error;
    ExpectExactlyOnce(paths[n], "station" + std::to_string(n + 1));
  }
}

// The thread a station runs: a new record goes up after Wake, without waiting for a backoff.
TEST_F(UploaderTest, TheThreadSendsEachNewRecordWhenWoken) {
  const std::string path = History("thread", 1);
  std::mutex mutex;
  std::vector<std::string> lines;
  // A five-minute first backoff outlasts the 10 s wait below, so the second record can only go up
  // through Wake.
  Uploader uploader(path, Settings(), {.firstBackoff = std::chrono::minutes(5)});
  // Run calls the callback on its own thread, so lines is filled under the mutex.
  std::thread thread([&] { uploader.Run([&](const std::string& l) { std::lock_guard h(mutex); lines.push_back(l); }); });
  auto waitFor = [&](std::int64_t pendingNone) {
    for (int i = 0; i < 200; ++i) {
      // Checks a freshly opened journal every 50 ms, up to 200 times, about 10 s in all.
      if (UploadJournal(path).Status().value_or(UploadStatus{}).pending == pendingNone) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  EXPECT_TRUE(waitFor(0));
  ASSERT_TRUE(HistoryStore(path).Append(Record(2)));
  uploader.Wake();
  EXPECT_TRUE(waitFor(0));
  // RequestStop lets Run return so the join does not block.
  uploader.RequestStop();
  thread.join();
  ExpectExactlyOnce(path);
  // Over two clean uploads the callback was never called.
  EXPECT_TRUE(lines.empty());
}

TEST(UploaderClassTest, SqlStatesByClassAndBackoffDoublesToItsCap) {
  const std::pair<const char*, UploadFailure> states[] = {
      {"08006", UploadFailure::Connection},   {"57P01", UploadFailure::Connection},
      {"40001", UploadFailure::Connection},   {"53300", UploadFailure::Connection},
      {"", UploadFailure::Connection},        {"22007", UploadFailure::Data},
      {"23502", UploadFailure::Data},         {"42501", UploadFailure::Configuration},
      {"42P01", UploadFailure::Configuration}, {"28P01", UploadFailure::Configuration},
      {"3D000", UploadFailure::Configuration},
  };
  // SQLSTATE classes 08, 57, 40 and 53 and an empty state count as connection failures, 22 and 23
  // as data failures, and 42, 28 and 3D as configuration failures.
  for (const auto& [state, failure] : states) EXPECT_EQ(ClassifySqlState(state), failure) << state;
  const UploaderOptions options;
  using std::chrono::milliseconds;
  // With default options, attempt n waits 1000 ms × 2^(n-1): attempt 9 gives 256000 ms, while
  // attempt 10 would give 512000 and is capped at 300000, as is attempt 1000.
  EXPECT_EQ(Uploader::Backoff(options, 1), milliseconds(1000));
  EXPECT_EQ(Uploader::Backoff(options, 2), milliseconds(2000));
  EXPECT_EQ(Uploader::Backoff(options, 9), milliseconds(256000));
  EXPECT_EQ(Uploader::Backoff(options, 10), milliseconds(300000));
  EXPECT_EQ(Uploader::Backoff(options, 1000), milliseconds(300000));
}

}  // namespace
}  // namespace kelmir

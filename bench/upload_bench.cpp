// upload_bench ENV_FILE [RECORDS]: the upload rate of a backlog, to the test server whose
// environment file is ENV_FILE (tests/scripts/pg-test-server.sh), as station1.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "history/history_store.hpp"
#include "history/uploader.hpp"
#include "tests/support/fixtures.hpp"

// Exits with 2 when no environment file is named. The store is filled with a backlog first, and
// only the upload of that backlog to the test server is timed.
int main(int argc, char** argv) {
  using namespace kelmir;
  if (argc < 2) return 2;
  std::map<std::string, std::string> env;
  std::ifstream in(argv[1]);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    // Only lines of the form "export NAME=VALUE" are kept, and substr(7, eq - 7) skips the seven
    // characters of "export ". For example, "export PGPORT=5433" stores PGPORT as "5433". Every
    // other line is ignored.
    if (line.rfind("export ", 0) == 0 && eq != std::string::npos) env[line.substr(7, eq - 7)] = line.substr(eq + 1);
  }
  const int records = argc > 2 ? std::stoi(argv[2]) : 10000;
  test::TempDir dir;
  const std::string pass = dir.Write("pgpass", std::string("*:*:*:station1:station1\n")).string();
  // The password file gives station1's password for any host, port and database. Its mode is set
  // to 0600 because libpq ignores a password file that group or others can read.
  chmod(pass.c_str(), 0600);
  const std::string path = (dir.Path() / "history.sqlite3").string();
  HistoryStore store(path);
  UpdateRecord r;
  r.startedAt = r.endedAt = "2026-12-13T21:34:25.123Z";
  r.frontEnd = "kelmir-cli";
  r.user = "op";
  r.devicePath = "/dev/hidraw0";
  r.product = "Board";
  r.imageName = "fw.bin";
  r.imageSha256 = std::string(64, 'a');
  r.succeeded = true;
  // The records differ only in their serial, SIM0 up to SIM(records-1). A failed Append ends the
  // run with 1 before anything is uploaded.
  for (int n = 0; n < records; ++n) {
    r.serial = "SIM" + std::to_string(n);
    if (!store.Append(r)) return 1;
  }
  ServerSettings s;
  s.enabled = true;
  s.values = {{"host", "127.0.0.1"}, {"port", env["PGPORT"]}, {"dbname", "kelmir"}, {"user", "station1"},
              {"passfile", pass}, {"sslmode", "verify-full"}, {"sslrootcert", env["PGSSLROOTCERT"]}};
  Uploader uploader(path, s);
  // Only UploadPending is inside the timed span; filling the store is not.
  const auto start = std::chrono::steady_clock::now();
  const UploadPass done = uploader.UploadPending();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Any outcome other than every record sent counts as a failure and prints the pass's error.
  if (done.kind != UploadPass::Kind::AllSent) {
    std::fprintf(stderr, "%s\n", done.error.c_str());
    return 1;
  }
  // The rate divides the uploaded count by the elapsed seconds. For example, 10000 records in 2.50
  // s prints 4000 records/s.
  std::printf("%lld records in %.2f s: %.0f records/s\n", static_cast<long long>(done.uploaded), seconds,
              static_cast<double>(done.uploaded) / seconds);
  return 0;
}

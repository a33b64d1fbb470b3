/*
 * Streams the central history through a server-side cursor inside a read-only transaction,
 * fetching kBatch rows per round trip and handing each readable record to the visitor. Rows that
 * can't be read are counted, with the first reason kept, instead of ending the read; a false from
 * the visitor ends it early.
 */
#include "history/server_history_read.hpp"

namespace kelmir {
namespace {

constexpr int kBatch = 1000;

ServerHistoryRead Failed(const PgOutcome& outcome) {
  ServerHistoryRead read;
  read.sqlstate = outcome.sqlstate;
  read.error = outcome.error;
  return read;
}

}  // namespace

ServerHistoryRead ReadServerHistory(PgSession& session, const HistoryFilter& filter,
                                    const std::string& station, const ServerRecordVisitor& visit) {
  const ServerStatement select = SelectServerRecords(filter, station);
  // The text parameters become optionals, the form Exec takes; none of them is NULL.
  const std::vector<std::optional<std::string>> params(select.params.begin(), select.params.end());
  if (PgOutcome begin = session.Exec("BEGIN READ ONLY"); !begin.ok) return Failed(begin);
  PgOutcome declare = session.Exec("DECLARE records NO SCROLL CURSOR FOR " + select.sql, params);
  if (!declare.ok) return Failed(declare);
  ServerHistoryRead read;
  for (bool more = true; more;) {
    PgOutcome fetch = session.Exec("FETCH " + std::to_string(kBatch) + " FROM records");
    if (!fetch.ok) return Failed(fetch);
    const int rows = fetch.result.Rows();
    for (int r = 0; r < rows; ++r) {
      ServerRow row(kServerColumns);
      for (int c = 0; c < kServerColumns; ++c) row[c] = fetch.result.Value(r, c);
      ServerRowRead record = ReadServerRow(row);
      if (!record.record) {
        // skipped is tested before it is incremented, so only the first bad row sets skipReason.
        if (read.skipped++ == 0) read.skipReason = record.why;
        continue;
      }
      if (!visit(*record.record)) {
        more = false;
        break;
      }
    }
    // A batch shorter than kBatch means the cursor is exhausted: 2500 rows take fetches of 1000,
    // 1000 and 500, with no fourth.
    more = more && rows == kBatch;
  }
  // Only read: whatever the end, nothing is lost.
  (void)session.Exec("COMMIT");
  read.ok = true;
  return read;
}

}  // namespace kelmir

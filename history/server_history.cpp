/*
 * Builds the PostgreSQL query for the central history and reads its rows back. SelectServerRecords
 * adds a numbered parameter for each non-empty filter. ReadServerRow checks a row's width, feeds a
 * Reader to ReadRecordFields, the template the local history also uses, then reads station and
 * arrival from columns 21 and 22. Reader parses each text value and keeps only the first reason a
 * value is refused.
 */
#include "history/server_history.hpp"

#include <charconv>

#include "history/record_fields.hpp"

namespace kelmir {
namespace {

// A time as FormatUtc writes it, so that both histories print alike.
std::string Utc(const char* column) {
  // Formats in UTC with milliseconds and a literal T and Z, whatever the session's time zone, e.g.
  // HH24:MI:SS.MS gives 21:34:25.123.
  return std::string("to_char(") + column +
         " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
}

std::string Select() {
  // The order must match kNames and ReadRecordFields' numbering: journal_seq stands at 0 as the
  // id, os_user at 5 as the user, and station_id and received_at follow at 21 and 22.
  return "SELECT journal_seq, " + Utc("started_at") + ", " + Utc("ended_at") +
         ", duration_ms, front_end, os_user, device_path, serial, product, image_name, image_size,"
         " image_sha256, versions_before, versions_after, outcome, failure, failure_number,"
         " interrupted, port, versions_image, skipped, station_id, " +
         Utc("received_at") + " FROM kelmir.updates";
}

constexpr const char* kNames[] = {
    "journal_seq",   "started_at",     "ended_at",    "duration_ms",    "front_end",
    "os_user",       "device_path",    "serial",      "product",        "image_name",
    "image_size",    "image_sha256",   "versions_before", "versions_after", "outcome",
    "failure",       "failure_number", "interrupted", "port",           "versions_image",
    "skipped",       "station_id",     "received_at"};
constexpr std::size_t kColumns = std::size(kNames);
// Ties the names here to the width that ReadServerRow checks and the fetch loop copies.
static_assert(kColumns == kServerColumns);

class Reader {
 public:
  explicit Reader(const ServerRow& row) : row_(row) {}

  std::optional<std::string> OptionalText(std::size_t c) { return row_[c]; }
  std::string Text(std::size_t c) {
    // A NULL in a required column is refused, e.g. "failure is null", and reads as empty text.
    if (!row_[c]) Refuse(c, "null");
    return row_[c].value_or("");
  }
  std::optional<std::int64_t> OptionalInt(std::size_t c) {
    if (!row_[c]) return std::nullopt;
    return Int(c);
  }
  std::int64_t Int(std::size_t c) {
    const std::string text = Text(c);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse: "12x" stops early, an empty text gives no number, and a value
    // beyond int64 gives an error; each is refused, quoted.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
      Refuse(c, "\"" + text + "\"");
    }
    return value;
  }
  bool Flag(std::size_t c) {
    const std::string text = Text(c);
    // PostgreSQL's text form of a boolean is t or f; anything else is refused and reads as false.
    if (text != "t" && text != "f") Refuse(c, "\"" + text + "\"");
    return text == "t";
  }
  void Refuse(std::size_t c, const std::string& value) {
    if (why_.empty()) why_ = std::string(kNames[c]) + " is " + value;
  }
  const std::string& Why() const { return why_; }

 private:
  const ServerRow& row_;
  std::string why_;
};

}  // namespace

ServerStatement SelectServerRecords(const HistoryFilter& filter, const std::string& station) {
  ServerStatement s{Select(), {}};
  std::string where;
  // Each condition appends its value and refers to it by position; with device path and serial
  // set, the clause is " WHERE device_path = $1 AND serial = $2".
  const auto condition = [&](const std::string& value, const char* test) {
    if (value.empty()) return;
    s.params.push_back(value);
    where += (where.empty() ? " WHERE " : " AND ") + std::string(test) + " $" +
             std::to_string(s.params.size());
  };
  condition(filter.devicePath, "device_path =");
  condition(filter.serial, "serial =");
  condition(filter.since, "started_at >=");
  condition(filter.port, "port =");
  condition(filter.imageSha256, "image_sha256 =");
  condition(filter.imageName, "image_name =");
  condition(station, "station_id =");
  // station_id and journal_seq break ties in start time, so records started together keep a fixed
  // order.
  s.sql += where + " ORDER BY started_at DESC, station_id, journal_seq DESC";
  // A negative limit means no LIMIT; otherwise the limit goes as one more text parameter, e.g. $3
  // after two filters.
  if (filter.limit >= 0) {
    s.params.push_back(std::to_string(filter.limit));
    s.sql += " LIMIT $" + std::to_string(s.params.size());
  }
  return s;
}

ServerRowRead ReadServerRow(const ServerRow& row) {
  // The width is checked before any column is indexed, since Reader indexes the row without bounds
  // checks.
  if (row.size() != kColumns) {
    return {std::nullopt, "a row of " + std::to_string(row.size()) + " columns, not " +
                              std::to_string(kColumns)};
  }
  Reader s(row);
  ServerRecord out;
  out.record = ReadRecordFields(s);
  const UpdateRecord& r = out.record;
  out.station = s.Text(21);
  out.received = s.Text(22);
  // r.id is 0 when journal_seq itself was refused.
  if (!s.Why().empty()) return {std::nullopt, "record " + std::to_string(r.id) + ": " + s.Why()};
  return {out, {}};
}

}  // namespace kelmir

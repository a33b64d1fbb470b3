/*
 * Reads one SQLite row of the updates table into an UpdateRecord. ReadRow hands a Checked reader
 * to ReadRecordFields, which asks for each column by number. Checked compares each value's stored
 * type with the one expected, repairs text that is not UTF-8, and keeps only the first complaint,
 * so the reason names the earliest bad column. A row with any complaint yields no record, but
 * reading runs to the end and the message carries whatever id was read.
 */
#include "history/record_row.hpp"

#include "common/text.hpp"
#include "history/record_fields.hpp"

namespace kelmir {

const char* const kRecordColumns =
    "id, started_at, ended_at, duration_ms, front_end, user, device_path, serial, product,"
    " image_name, image_size, image_sha256, versions_before, versions_after, outcome, failure,"
    " failure_number, interrupted";

namespace {

// Names by column number, for messages only: kRecordColumns' order, then port, versions_image and
// skipped, so indexes 0 to 20 match the numbers ReadRecordFields passes.
constexpr const char* kNames[] = {
    "id",          "started_at",     "ended_at",       "duration_ms", "front_end",     "user",
    "device_path", "serial",         "product",        "image_name",  "image_size",    "image_sha256",
    "versions_before", "versions_after", "outcome",    "failure",     "failure_number", "interrupted",
    "port",        "versions_image", "skipped"};

const char* TypeName(ValueType type) {
  switch (type) {
    case ValueType::Integer: return "an integer";
    case ValueType::Real: return "a real number";
    case ValueType::Text: return "text";
    case ValueType::Blob: return "a blob";
    case ValueType::Null: return "null";
  }
  return "something else";
}

// UTF-8 as it stands, or with U+FFFD for each malformed sequence and each NUL.
std::string Utf8(const std::string& bytes) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = bytes.find('\0', start);
    // When no NUL is left, npos minus start still reaches past the end, so substr takes the rest.
    // The wide round trip is what replaces malformed sequences; each NUL becomes one U+FFFD here,
    // so "a\0b" reads as a, U+FFFD, b.
    out += WideToUtf8(Utf8ToWide(std::string_view(bytes).substr(start, nul - start)));
    if (nul == std::string::npos) return out;
    out += "\xEF\xBF\xBD";
    start = nul + 1;
  }
}

class Checked {
 public:
  explicit Checked(const SqliteStatement& row) : row_(row) {}

  // A wrong type records the reason and gives 0 or empty text, so reading continues and ReadRow
  // drops the record afterwards.
  std::int64_t Int(int c) { return Expect(c, ValueType::Integer) ? row_.Int(c) : 0; }
  std::string Text(int c) { return Expect(c, ValueType::Text) ? Utf8(row_.Text(c)) : std::string(); }
  std::optional<std::string> OptionalText(int c) {
    // NULL is accepted before the type check only in the optional columns; Int and Text refuse
    // NULL as "holds null, not ...".
    if (row_.IsNull(c)) return std::nullopt;
    return Text(c);
  }
  std::optional<std::int64_t> OptionalInt(int c) {
    if (row_.IsNull(c)) return std::nullopt;
    return Int(c);
  }
  bool Flag(int c) {
    const std::int64_t value = Int(c);
    // Any integer other than 0 or 1, e.g. 2, is recorded as "interrupted is 2" and reads as true;
    // the row is dropped anyway.
    if (value != 0 && value != 1) Refuse(c, std::to_string(value));
    return value != 0;
  }
  // A value out of the column's range.
  void Refuse(int c, const std::string& value) {
    // Only the first reason is kept, whether it came from a type check or from a range.
    if (why_.empty()) why_ = std::string(kNames[c]) + " is " + value;
  }
  const std::string& Why() const { return why_; }

 private:
  bool Expect(int c, ValueType type) {
    const ValueType found = row_.Type(c);
    if (found == type) return true;
    if (why_.empty()) {
      why_ = std::string(kNames[c]) + " holds " + TypeName(found) + ", not " + TypeName(type);
    }
    return false;
  }

  const SqliteStatement& row_;
  std::string why_;
};

}  // namespace

RowRead ReadRow(const SqliteStatement& row) {
  Checked s(row);
  const UpdateRecord r = ReadRecordFields(s);
  // E.g. "record 7: outcome holds null, not text"; the id is 0 when column 0 itself was refused.
  if (!s.Why().empty()) return {std::nullopt, "record " + std::to_string(r.id) + ": " + s.Why()};
  return {r, {}};
}

}  // namespace kelmir

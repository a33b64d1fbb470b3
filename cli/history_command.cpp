/*
 * Prints the update history, as tab-separated lines or as one JSON object per line, from the local
 * store or, with --server, from the central one. PrintHistory turns the query into a filter,
 * rejecting a bad --since, then streams records through a callback that formats and writes each
 * one. A failed write leaves its errno in writeError for the caller. Server records reuse the
 * local formats and add the station and the time received. Records that could not be read are
 * counted and reported on standard error after the others are printed.
 */
#include "cli/history_command.hpp"

#include <cerrno>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/commands.hpp"
#include "cli/json_events.hpp"
#include "common/text.hpp"
#include "history/file_kind.hpp"
#include "history/history_store.hpp"
#include "history/image_match.hpp"
#include "history/utc_time.hpp"

namespace kelmir::cli {
namespace {

using Json = nlohmann::ordered_json;

// An absent value becomes JSON null rather than an empty string, so "unknown" stays distinct from
// "empty".
Json OptionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Interrupted is considered only for a record that did not succeed.
std::string Outcome(const UpdateRecord& r) {
  if (r.succeeded) return r.skipped ? "skipped" : "succeeded";
  return r.interrupted ? "interrupted" : "failed";
}

// Milliseconds as seconds with three decimals: 61234 gives "61.234s", and 5 gives "0.005s".
std::string Duration(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03llds", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

int CantRead(const HistoryQuery& query, const std::string& why) {
  std::fprintf(stderr, "kelmir-cli: can't read the update history %s: %s\n",
               EscapeControlsUtf8(query.path).c_str(), EscapeControlsUtf8(why).c_str());
  return kExitFailure;
}

Json RecordJson(const UpdateRecord& r) {
  // Null for a success; for a failure, its number is null when the record has none.
  Json failure = nullptr;
  if (!r.succeeded) {
    failure = {{json::kText, r.failure},
               {json::kNumber, r.failureNumber ? Json(*r.failureNumber) : Json(nullptr)}};
  }
  // The outcome here is only succeeded or failed; skipped and interrupted travel as separate
  // booleans, unlike the text form's four words.
  return {{json::kId, r.id},
          {json::kStarted, r.startedAt},
          {json::kEnded, r.endedAt},
          {json::kDurationMs, r.durationMs},
          {json::kFrontEnd, r.frontEnd},
          {json::kUser, r.user},
          {json::kDeviceKey,
           {{json::kPath, r.devicePath},
            {json::kSerial, r.serial},
            {json::kProduct, r.product},
            {json::kPort, r.port}}},
          {json::kImage,
           {{json::kName, r.imageName}, {json::kSize, r.imageSize}, {json::kSha256, r.imageSha256}}},
          {json::kVersions,
           {{json::kBefore, OptionalText(r.versionsBefore)},
            {json::kAfter, OptionalText(r.versionsAfter)},
            {json::kImageVersions, OptionalText(r.versionsImage)}}},
          {json::kOutcome, r.succeeded ? "succeeded" : "failed"},
          {json::kSkipped, r.skipped},
          {json::kFailure, failure},
          {json::kInterrupted, r.interrupted}};
}

std::string Dump(const Json& record) {
  // Compact output without ASCII escaping; invalid UTF-8 in a string is replaced rather than
  // raising an exception.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

bool WriteHistoryLine(const std::string& line, int& writeError) {
  // Cleared first, so a short write that sets no errno is reported as EIO instead of as a stale
  // value.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), stdout) == line.size()) return true;
  writeError = errno != 0 ? errno : EIO;
  return false;
}

std::string HistoryLine(const UpdateRecord& r) {
  // Unknown versions show as "-", for example "1.2 -> -" when the versions after the update are
  // unknown.
  const std::string versions = r.versionsBefore.value_or("-") + " -> " + r.versionsAfter.value_or("-");
  const std::string fields[] = {r.startedAt, Duration(r.durationMs), Outcome(r), r.devicePath,
                                r.serial,    r.imageName,             r.imageSha256, versions,
                                r.failure.empty() ? "-" : r.failure,
                                r.port.empty() ? "-" : r.port, r.versionsImage.value_or("-")};
  std::string line;
  for (const std::string& field : fields) {
    // Tabs inside a field are escaped, so every line keeps its eleven columns.
    if (!line.empty()) line += '\t';
    line += EscapeControlsUtf8(field, Tabs::Escape);
  }
  return line;
}

std::string HistoryJson(const UpdateRecord& r) { return Dump(RecordJson(r)); }

std::string ServerHistoryLine(const ServerRecord& r) {
  // Two more columns after the local eleven: the station, then the time the server received the
  // record.
  return HistoryLine(r.record) + '\t' + EscapeControlsUtf8(r.station, Tabs::Escape) + '\t' +
         EscapeControlsUtf8(r.received, Tabs::Escape);
}

std::string ServerHistoryJson(const ServerRecord& r) {
  Json record = RecordJson(r.record);
  record[json::kStation] = r.station;
  record[json::kReceived] = r.received;
  return Dump(record);
}

int PrintHistory(const HistoryQuery& query, int& writeError) {
  const ImageMatch image = MatchImage(query.image);
  HistoryFilter filter{query.devicePath, query.serial, {}, query.limit, query.port, image.sha256,
                       image.name};
  // An unparsable --since is a usage error, reported before anything is read.
  if (!query.since.empty()) {
    const auto since = ParseUtcDate(query.since);
    if (!since) {
      std::fprintf(stderr, "kelmir-cli: --since takes YYYY-MM-DD, or YYYY-MM-DDTHH:MM[:SS], in UTC: %s\n",
                   EscapeControlsUtf8(query.since).c_str());
      return kExitUsage;
    }
    filter.since = *since;
  }
  // The server history takes the same filter and never opens the local file.
  if (query.server) return PrintServerHistory(query, filter, writeError);
  // Only a file named with --file must exist; the user's own default path goes on to the store
  // even when it is missing.
  if (query.named && LookAt(query.path).kind == FileKind::Missing) {
    return CantRead(query, "no such file");
  }
  HistoryStore store(query.path);
  bool any = false;
  // Each record as it is read: a long history never sits in memory, and a reader that went
  // away ends the reading.
  const bool read = store.Read(filter, [&](const UpdateRecord& r) {
    any = true;
    return WriteHistoryLine((query.json ? HistoryJson(r) : HistoryLine(r)) + '\n', writeError);
  });
  if (!read) return CantRead(query, store.Error());
  if (store.Skipped() > 0) {
    std::fprintf(stderr, "kelmir-cli: %lld record%s of the update history %s could not be read: %s\n",
                 static_cast<long long>(store.Skipped()), store.Skipped() == 1 ? "" : "s",
                 EscapeControlsUtf8(query.path).c_str(),
                 EscapeControlsUtf8(store.SkipReason()).c_str());
  }
  // The notice is left out for JSON, and also when records were found but none could be read,
  // since those were already reported above.
  if (!any && store.Skipped() == 0 && !query.json) std::fputs("kelmir-cli: no update recorded\n", stderr);
  return kExitOk;
}

}  // namespace kelmir::cli

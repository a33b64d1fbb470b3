#pragma once
// The names of kelmir-cli's JSON events and their keys, in one place; docs/json-events.md describes
// the same schema and must change with it.

namespace kelmir::cli::json {

// Every event: its kind.
inline constexpr const char* kEvent = "event";

inline constexpr const char* kLog = "log";            // device (or null), text
inline constexpr const char* kMessage = "message";    // device (or null), text, advice if any
inline constexpr const char* kProgress = "progress";  // device, written, total, permille, elapsed_ms
inline constexpr const char* kDevice = "device";      // path, vid, pid, serial, manufacturer, product,
                                                      // port
inline constexpr const char* kResult = "result";      // device (or null), port (or null), ok,
                                                      // skipped, failure, versions, elapsed_ms,
                                                      // interrupted

inline constexpr const char* kDeviceKey = "device";
inline constexpr const char* kText = "text";
inline constexpr const char* kAdvice = "advice";  // what the failure means and what to do
inline constexpr const char* kWritten = "written";
inline constexpr const char* kTotal = "total";
inline constexpr const char* kPermille = "permille";
inline constexpr const char* kElapsedMs = "elapsed_ms";
inline constexpr const char* kPath = "path";
inline constexpr const char* kVid = "vid";
inline constexpr const char* kPid = "pid";
inline constexpr const char* kSerial = "serial";
inline constexpr const char* kManufacturer = "manufacturer";
inline constexpr const char* kProduct = "product";
inline constexpr const char* kPort = "port";        // the USB port, "1-2.3"; "" when not known
inline constexpr const char* kOk = "ok";
inline constexpr const char* kSkipped = "skipped";  // ok without a write: already current
inline constexpr const char* kFailure = "failure";  // {text, number, reason} or null
inline constexpr const char* kNumber = "number";    // null when the line has no number
inline constexpr const char* kReason = "reason";    // null when no write or read ended it
inline constexpr const char* kVersions = "versions";  // {before, after, image}, each a text or null
inline constexpr const char* kBefore = "before";
inline constexpr const char* kAfter = "after";
inline constexpr const char* kImageVersions = "image";  // the image's own versions
inline constexpr const char* kInterrupted = "interrupted";

// A record of `history --json` (no "event" key): id, started, ended, duration_ms, front_end,
// user, device {path, serial, product}, image {name, size, sha256}, versions, outcome, failure,
// interrupted.
inline constexpr const char* kId = "id";
inline constexpr const char* kStarted = "started";
inline constexpr const char* kEnded = "ended";
inline constexpr const char* kDurationMs = "duration_ms";
inline constexpr const char* kFrontEnd = "front_end";
inline constexpr const char* kUser = "user";
inline constexpr const char* kImage = "image";
inline constexpr const char* kName = "name";
inline constexpr const char* kSize = "size";
inline constexpr const char* kSha256 = "sha256";
inline constexpr const char* kOutcome = "outcome";
// A record of `history --server --json` adds: station (the login that sent it), received.
inline constexpr const char* kStation = "station";
inline constexpr const char* kReceived = "received";

}  // namespace kelmir::cli::json

#include "cli/journal_fields.hpp"

#include <cerrno>

#ifndef _WIN32
#include <sys/uio.h>
#include <unistd.h>
// The entry is the result, not a place in this program.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#endif

#include "cli/devices.hpp"
#include "common/text.hpp"

namespace kelmir::cli {

std::vector<std::string> ResultJournalFields(const std::wstring& line, Priority priority,
                                             const ResultSubject& subject) {
  const UpdateResult& result = subject.result;
  std::vector<std::string> fields = {
      "MESSAGE=" + WideToUtf8(line),
      "PRIORITY=" + std::to_string(static_cast<int>(priority)),
      // As the stream's lines are named, so that `journalctl -t kelmir-cli` keeps the results.
      "SYSLOG_IDENTIFIER=kelmir-cli",
      "KELMIR_DEVICE=" + subject.device.path,
      "KELMIR_OUTCOME=" + OutcomeWord(result),
  };
  const auto add = [&fields](const char* key, const std::string& value) {
    if (!value.empty()) fields.push_back(key + ("=" + value));
  };
  add("KELMIR_SERIAL", WideToUtf8(subject.device.serial));
  add("KELMIR_PORT", subject.device.port);
  if (result.failureNumber != 0) add("KELMIR_FAILURE_NUMBER", std::to_string(result.failureNumber));
  add("KELMIR_IMAGE_SHA256", subject.imageSha256);
  return fields;
}

int SendToJournal(const std::vector<std::string>& fields) {
#ifdef _WIN32
  (void)fields;
  return ENOSYS;
#else
  // sd_journal_sendv drops an entry without a word when no journal listens on its socket.
  if (access("/run/systemd/journal/socket", W_OK) != 0) return errno;
  std::vector<iovec> parts;
  parts.reserve(fields.size());
  for (const std::string& field : fields) {
    parts.push_back({const_cast<char*>(field.data()), field.size()});
  }
  const int sent = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
  return sent < 0 ? -sent : 0;
#endif
}

}  // namespace kelmir::cli

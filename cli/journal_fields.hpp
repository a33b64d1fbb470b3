#pragma once
// A device's result line as one journal entry with fields of its own, so that
// `journalctl KELMIR_SERIAL=...` or `KELMIR_PORT=...` finds a board's results. The entry goes over
// the journal's own socket (sd_journal_sendv); the process's other lines stay on its stream.

#include <string>
#include <vector>

#include "common/journal_stream.hpp"
#include "device/hid_device.hpp"
#include "update/update_result.hpp"

namespace kelmir::cli {

// What a result line is about, beside its text.
struct ResultSubject {
  const HidInterfaceInfo& device;
  const UpdateResult& result;
  const std::string& imageSha256;  // of the image this attempt wrote (or would have)
};

// "KEY=value" each: MESSAGE, PRIORITY, SYSLOG_IDENTIFIER, and the KELMIR_ fields; a field with
// nothing to say (no serial, no port, no failure number) is left out.
[[nodiscard]] std::vector<std::string> ResultJournalFields(const std::wstring& line,
                                                           Priority priority,
                                                           const ResultSubject& subject);

// Sends one entry to the journal; 0, or the errno-style reason it did not take it (no journal,
// a socket refused). Windows has no journal: ENOSYS.
[[nodiscard]] int SendToJournal(const std::vector<std::string>& fields);

}  // namespace kelmir::cli

#pragma once
// The bootloader's command-and-reply protocol over 33-byte reports: pure code over byte arrays,
// plus SendCommand, the transaction with its retry budget.

#include <cstdint>
#include <span>
#include <string>

#include "common/sink.hpp"
#include "device/report_channel.hpp"

namespace kelmir {

namespace report {
inline constexpr std::size_t kReportId = 0;
inline constexpr std::size_t kSignature = 1;  // two bytes
inline constexpr std::size_t kCode = 3;
inline constexpr std::size_t kStatus = 4;  // first version byte in start replies
inline constexpr std::size_t kAddress = 4;  // data report, 32-bit big-endian
inline constexpr std::size_t kSequence = 8;  // data report, 16-bit big-endian
inline constexpr std::size_t kData = 10;  // data report, 16 bytes
inline constexpr std::size_t kDataSize = 16;
inline constexpr std::size_t kChecksum = 31;  // data report, 16-bit big-endian
inline constexpr std::uint8_t kCommandSignature[2] = {0x55, 0x4F};
inline constexpr std::uint8_t kReplySignature[2] = {0x55, 0x49};
}  // namespace report

enum class Command : std::uint8_t { Start = 0xC4, Erase = 0xC1, Data = 0xC2, End = 0xC3 };

inline constexpr std::uint8_t AcceptedCode(Command c) { return static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) + 0x30); }
inline constexpr std::uint8_t RefusedCode(Command c) { return static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) + 0x20); }

struct FailureText {
  const wchar_t* text;  // holds one "%d" for the number
  int number;
};

// One transaction kind: what is sent, how the reply is judged, and its failure lines.
struct CommandSpec {
  Command command;
  std::uint8_t acceptedCode;
  std::uint8_t refusedCode;
  int comparedWidth;  // reply bytes 1..width take part in the classification
  FailureText writeFailed;
  FailureText readFailed;
  FailureText refused;
  FailureText unrecognised;
  FailureText exhausted;  // logged by the caller
};

extern const CommandSpec kStartSpec;
extern const CommandSpec kEraseSpec;
extern const CommandSpec kDataSpec;
extern const CommandSpec kGetVersionSpec;
extern const CommandSpec kEndSpec;

enum class ReplyClass { Accepted, Refused, Unrecognised };

Report BuildCommandReport(Command command);
// The low 16 bits of sequence are sent; the checksum is the 16-bit sum of the data bytes.
Report BuildDataReport(std::uint32_t address, std::uint32_t sequence,
                       std::span<const std::uint8_t, report::kDataSize> data);
ReplyClass ClassifyReply(const Report& reply, const CommandSpec& descriptor);
// Version bytes from reply byte 4 on, decimal, joined by "-".
std::wstring FormatVersionList(const Report& reply, std::size_t sectionCount);
// Version bytes as every line shows them: decimal, joined by "-" ("3-17").
std::wstring FormatVersions(std::span<const std::uint8_t> versions);

// Why a command's last attempt failed, as far as the host can tell.
enum class FailureCause { None, Disconnected, NoAnswer, Refused, Unrecognised };

struct [[nodiscard]] SendResult {
  bool accepted = false;
  Report reply{};  // the accepted reply; all zero when the budget ran out
  FailureCause cause = FailureCause::None;  // of the last failed attempt
  std::string reason;  // why the last attempt's write or read failed; empty when it got a reply
};

// The sequence number of the data report after this one: one more, taken modulo 65536, and 0
// again once it reaches blockCount (so always 0 with a blockCount of 0 or 1).
std::uint32_t NextSequence(std::uint32_t sequence, std::uint32_t blockCount);

// Runs one command within retryCount attempts, logging one line per failed attempt.
// Replies carry nothing that names their report, so they are counted: every completed write owes
// one reply, replies come in the order of the writes, and each reply read answers the oldest
// write still owed. A late reply to an earlier attempt of the same report is its answer as much
// as the retry's. Replies queued before the first write, and those still owed when the command
// ends (awaited at most one time-out after their write), are read and dropped, so that no
// reply is ever taken for the answer to another command.
SendResult SendCommand(ReportChannel& channel, const CommandSpec& descriptor, const Report& report,
                       std::int32_t retryCount, EventSink& log);

}  // namespace kelmir

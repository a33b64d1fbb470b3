/*
 * Builds the bootloader's command and data reports and judges its replies. CommandHeader lays out
 * the bytes every command shares, and BuildDataReport adds address, sequence, payload and
 * checksum. MakeSpec pairs each command with its reply codes and failure texts, and ClassifyReply
 * compares a reply against those codes through MatchesPattern. The version and sequence helpers
 * are plain arithmetic over reply bytes.
 */
#include "device/protocol.hpp"

#include <algorithm>
#include <array>


namespace kelmir {
namespace {

// Shared by every spec's unrecognised line; only the number differs per command.
constexpr wchar_t kUnknownReply[] = L"Unknow reply code(%d)";

// The last reply version byte is report byte 32.
constexpr std::size_t kMaxVersions = kReportSize - report::kStatus;

// Reply codes come from the command: Start 0xC4 expects 0xF4 when accepted and 0xE4 when refused.
constexpr CommandSpec MakeSpec(Command command, int comparedWidth, FailureText writeFailed,
                               FailureText readFailed, FailureText refused, int unknownNumber,
                               FailureText exhausted) {
  return CommandSpec{command,     AcceptedCode(command), RefusedCode(command),
                     comparedWidth, writeFailed,         readFailed,
                     refused,     {kUnknownReply, unknownNumber}, exhausted};
}

// Reply bytes 1..width equal to the signature, the code and (width 4) a zero status byte.
bool MatchesPattern(const Report& reply, std::uint8_t code, int comparedWidth) {
  const std::array<std::uint8_t, 4> pattern = {report::kReplySignature[0],
                                               report::kReplySignature[1], code, 0x00};
  // Widths outside 0..4 are clamped so the comparison stays inside the four-byte pattern.
  const auto width = static_cast<std::size_t>(std::clamp(comparedWidth, 0, 4));
  return std::equal(pattern.begin(), pattern.begin() + width,
                    reply.begin() + report::kSignature);
}

// Report ID 0 and the command signature in bytes 1 and 2; every other byte stays zero from the
// value-initialised report.
Report CommandHeader(Command command) {
  Report out{};
  out[report::kReportId] = 0x00;
  out[report::kSignature] = report::kCommandSignature[0];
  out[report::kSignature + 1] = report::kCommandSignature[1];
  out[report::kCode] = static_cast<std::uint8_t>(command);
  return out;
}

}  // namespace

// Start and get version send the same report; only their texts and numbers differ.
constinit const CommandSpec kStartSpec = MakeSpec(
    Command::Start, 3, {L"Write start code fail(%d)", 335}, {L"Read start code reply fail(%d)", 349},
    {L"Can't enter into upgrade mode(%d)", 360}, 367, {L"Device is not in upgrade mode(%d)", 411});
constinit const CommandSpec kEraseSpec = MakeSpec(
    Command::Erase, 4, {L"Write erase code fail(%d)", 1050},
    {L"Read erase code reply fail(%d)", 1064}, {L"Can't erase mcu(%d)", 1075}, 1082,
    {L"Device Erase Flash Error(%d)", 1113});
constinit const CommandSpec kDataSpec = MakeSpec(
    Command::Data, 4, {L"Write data fail(%d)", 1189}, {L"Read data reply fail(%d)", 1203},
    {L"Can't write data(%d)", 1214}, 1221, {L"Device Download Data Error(%d)", 1252});
constinit const CommandSpec kGetVersionSpec = MakeSpec(
    Command::Start, 3, {L"Write get version code fail(%d)", 1287},
    {L"Read get version code reply fail(%d)", 1301}, {L"Can't get version(%d)", 1312}, 1319,
    {L"Write get version code fail(%d)", 1363});
constinit const CommandSpec kEndSpec = MakeSpec(
    Command::End, 4, {L"Write end code fail(%d)", 1390}, {L"Read end code reply fail(%d)", 1404},
    {L"Can't enter into end mode(%d)", 1415}, 1422, {L"Write end code fail(%d)", 1453});

Report BuildCommandReport(Command command) { return CommandHeader(command); }

Report BuildDataReport(std::uint32_t address, std::uint32_t sequence,
                       std::span<const std::uint8_t, report::kDataSize> data) {
  Report out = CommandHeader(Command::Data);
  for (std::size_t i = 0; i < 4; ++i) {
    // Big-endian: address 0x08001000 fills bytes 4..7 with 08 00 10 00.
    out[report::kAddress + i] = static_cast<std::uint8_t>(address >> (8 * (3 - i)));
  }
  out[report::kSequence] = static_cast<std::uint8_t>(sequence >> 8);
  out[report::kSequence + 1] = static_cast<std::uint8_t>(sequence);
  // Summed as each byte is copied, so the checksum covers exactly the bytes sent.
  std::uint16_t checksum = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    out[report::kData + i] = data[i];
    // The sum wraps modulo 65536: sixteen 0xFF bytes give 4080, sent as 0x0F then 0xF0.
    checksum = static_cast<std::uint16_t>(checksum + data[i]);
  }
  out[report::kChecksum] = static_cast<std::uint8_t>(checksum >> 8);
  out[report::kChecksum + 1] = static_cast<std::uint8_t>(checksum);
  return out;
}

ReplyClass ClassifyReply(const Report& reply, const CommandSpec& descriptor) {
  // The refused pattern is tried first.
  if (MatchesPattern(reply, descriptor.refusedCode, descriptor.comparedWidth)) return ReplyClass::Refused;
  if (MatchesPattern(reply, descriptor.acceptedCode, descriptor.comparedWidth)) return ReplyClass::Accepted;
  return ReplyClass::Unrecognised;
}

std::wstring FormatVersionList(const Report& reply, std::size_t sectionCount) {
  // Sections past the 29th have no byte in the reply; they are left out.
  const std::size_t count = std::min(sectionCount, kMaxVersions);
  return FormatVersions(std::span<const std::uint8_t>(reply).subspan(report::kStatus, count));
}

std::wstring FormatVersions(std::span<const std::uint8_t> versions) {
  std::wstring out;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (i > 0) out += L'-';
    out += std::to_wstring(versions[i]);
  }
  return out;
}

std::uint32_t NextSequence(std::uint32_t sequence, std::uint32_t blockCount) {
  // Wraps at 16 bits: with blockCount 3 the sequence runs 0, 1, 2, 0, and sequence 65535 gives 0.
  const std::uint32_t next = (sequence + 1) & 0xFFFFu;
  return next < blockCount ? next : 0;
}

}  // namespace kelmir

/*
 * Simulates the bootloader's side of the report protocol. Answer checks the two signature bytes,
 * then dispatches on the command code. An erase fills flash with 0xFF and enables data reports.
 * Each data report is checksummed, placed in a section, checked for sequence, copied, and flagged
 * as received. End is accepted only once every flag is set, and then adopts the version bytes read
 * back from flash. Restart forgets the download's progress but keeps flash and versions.
 */
#include "devsim/bootloader.hpp"

#include <algorithm>

#include "config/image_layout.hpp"
#include "device/protocol.hpp"

namespace kelmir::devsim {
namespace {

std::uint32_t ReadBigEndian(const Report& r, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  // Most significant byte first: bytes 0x01 0x02 with width 2 give 0x0102.
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | r[at + i];
  return value;
}

bool SignedAsCommand(const Report& host) {
  return host[report::kSignature] == report::kCommandSignature[0] &&
         host[report::kSignature + 1] == report::kCommandSignature[1];
}

// Wraps modulo 256: 0xF0 plus 0x20 gives 0x10.
std::uint8_t Plus(std::uint8_t code, int delta) { return static_cast<std::uint8_t>(code + delta); }

}  // namespace

// Sections with a negative start or zero size are skipped: sections at 0x1000 size 0x800 and at 0
// size 0x400 give 0x1800.
std::int64_t FlashEnd(const UpdaterConfig& config) {
  std::int64_t end = 0;
  for (const BinSection& s : config.sections) {
    if (s.mcuStartAddr >= 0 && s.size > 0) {
      end = std::max<std::int64_t>(end, std::int64_t{s.mcuStartAddr} + s.size);
    }
  }
  return end;
}

Report MakeReply(std::uint8_t code) {
  Report reply{};
  reply[report::kSignature] = report::kReplySignature[0];
  reply[report::kSignature + 1] = report::kReplySignature[1];
  reply[report::kCode] = code;
  return reply;
}

Bootloader::Bootloader(const UpdaterConfig& config, std::vector<std::uint8_t> versions)
    : blockCount_(config.blockCount),
      flash_(static_cast<std::size_t>(FlashEnd(config)), 0xFF),
      versions_(std::move(versions)) {
  // Pads missing versions with 0 and drops extra ones, so there is exactly one per section.
  versions_.resize(config.sections.size(), 0);
  for (const BinSection& s : config.sections) {
    SectionState state;
    // A section that can't lie in flash keeps size 0: no report is ever addressed to it.
    if (s.mcuStartAddr >= 0 && s.size > 0) {
      state.start = s.mcuStartAddr;
      state.size = s.size;
    }
    // Moves verAddr from the bin's addresses to flash: mcuStartAddr 0x1000, binStartAddr 0x200,
    // verAddr 0x210 give 0x1010, kept only when it lies inside flash.
    const std::int64_t version = std::int64_t{s.mcuStartAddr} + s.verAddr - s.binStartAddr;
    if (version >= 0 && version < static_cast<std::int64_t>(flash_.size())) {
      state.versionAddress = version;
    }
    state.received.assign(static_cast<std::size_t>(ReportsFor(state.size)), false);
    sections_.push_back(std::move(state));
  }
}

Report Bootloader::Answer(const Report& host) {
  const std::uint8_t code = host[report::kCode];
  // Built before the signature check, so every refusal below carries the host's code plus 0x20.
  const Report refused = MakeReply(Plus(code, 0x20));
  if (!SignedAsCommand(host)) return refused;

  switch (static_cast<Command>(code)) {
    case Command::Start: {
      Report reply = MakeReply(AcceptedCode(Command::Start));
      // A whole image already answers with its own versions, before the end command.
      const std::vector<std::uint8_t> versions = DownloadComplete() ? WrittenVersions() : versions_;
      // Versions beyond the bytes from kStatus to the report's end are dropped.
      const std::size_t count = std::min(versions.size(), kReportSize - report::kStatus);
      std::copy_n(versions.begin(), count, reply.begin() + report::kStatus);
      return reply;
    }
    case Command::Erase:
      Erase();
      return MakeReply(AcceptedCode(Command::Erase));
    case Command::Data:
      return AcceptData(host) ? MakeReply(AcceptedCode(Command::Data)) : refused;
    case Command::End:
      if (!DownloadComplete()) return refused;
      versions_ = WrittenVersions();
      return MakeReply(AcceptedCode(Command::End));
  }
  // Reached for a code that is none of the four commands.
  return refused;
}

std::vector<std::uint8_t> Bootloader::WrittenVersions() const {
  std::vector<std::uint8_t> written = versions_;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (sections_[i].versionAddress >= 0) written[i] = flash_[sections_[i].versionAddress];
  }
  return written;
}

void Bootloader::Erase() {
  std::fill(flash_.begin(), flash_.end(), 0xFF);
  for (SectionState& s : sections_) {
    s.nextSequence = 0;
    std::fill(s.received.begin(), s.received.end(), false);
  }
  erased_ = true;
  lastData_.reset();
}

void Bootloader::Restart() {
  for (SectionState& s : sections_) {
    s.nextSequence = 0;
    std::fill(s.received.begin(), s.received.end(), false);
  }
  erased_ = false;
  lastData_.reset();
}

bool Bootloader::AcceptData(const Report& host) {
  // Data before the first erase, or after Restart, is refused.
  if (!erased_) return false;
  // The host sends a report again when our reply to it was lost.
  if (lastData_ == host) return true;

  // A 16-bit sum of the data bytes, wrapping at 65536, compared with the big-endian checksum
  // field.
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < report::kDataSize; ++i) {
    sum = static_cast<std::uint16_t>(sum + host[report::kData + i]);
  }
  if (sum != ReadBigEndian(host, report::kChecksum, 2)) return false;

  const std::int64_t address = ReadBigEndian(host, report::kAddress, 4);
  const auto section = std::find_if(sections_.begin(), sections_.end(), [&](const SectionState& s) {
    return address >= s.start && address < s.start + s.size;
  });
  if (section == sections_.end()) return false;

  const std::int64_t offset = address - section->start;
  // A report at a section's start must carry sequence 0 whatever nextSequence holds; any other
  // report must carry the section's next sequence.
  const std::uint32_t expected = offset == 0 ? 0 : section->nextSequence;
  if (ReadBigEndian(host, report::kSequence, 2) != expected) return false;

  // A section's last report may run past its end; only the bytes still inside the section are
  // copied.
  const std::int64_t inside = std::min<std::int64_t>(report::kDataSize, section->size - offset);
  std::copy_n(host.begin() + report::kData, inside, flash_.begin() + address);
  section->received[static_cast<std::size_t>(offset / kReportDataBytes)] = true;
  section->nextSequence = NextSequence(expected, blockCount_);
  lastData_ = host;
  return true;
}

bool Bootloader::DownloadComplete() const {
  // A section of size 0 has no flags, so it never holds completion back.
  return erased_ && std::all_of(sections_.begin(), sections_.end(), [](const SectionState& s) {
           return std::all_of(s.received.begin(), s.received.end(), [](bool r) { return r; });
         });
}

}  // namespace kelmir::devsim

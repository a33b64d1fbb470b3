/*
 * Checks a loaded image against the updater description: first the measured file length, then for
 * each section its field positions, vendor and product ids and stored checksum. The first mismatch
 * is logged with the expected and found values and ends the check with false. Only a full pass
 * logs the passed line.
 */
#include "image/verify_image.hpp"

#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "config/image_layout.hpp"
#include "config/load_config.hpp"

namespace kelmir {

bool VerifyImage(const CBinBuffer& image, const UpdaterConfig& config, bool debugMode,
                 EventSink& log) {
  log.AppendLog(L"Verify bin file");
  // The file's own length: a file far too long was measured, not read.
  if (image.FileLength() != config.binSize) {
    log.AppendLog(FormatWide(L"Error : Bin size error, requeset 0x%06x, bin file is 0x%06x",
                             config.binSize, image.FileLength()));
    return false;
  }
  const std::span<const std::uint8_t> bytes = image.View();
  // Sections are checked in the description's order; the outside-image line numbers them from 1,
  // while the checksum and version lines number them from 0.
  for (std::size_t index = 0; index < config.sections.size(); ++index) {
    const BinSection& s = config.sections[index];
    const int i = static_cast<int>(index);
    // Loading refuses such layouts; a layout built otherwise must still never read outside.
    const std::wstring outside = SectionFieldOutsideImage(s, image.Length());
    if (!outside.empty()) {
      log.AppendLog(FormatWide(L"Error : Section %d %s is outside the bin file", i + 1,
                               outside.c_str()));
      return false;
    }
    const int vid = ReadBigEndian16(bytes, s.vidAddr);
    if (vid != config.vid) {
      log.AppendLog(FormatWide(L"Error : Device vid error, requeset 0x%04x, bin file is 0x%04x",
                               config.vid, vid));
      return false;
    }
    const int pid = ReadBigEndian16(bytes, s.pidAddr);
    if (pid != config.pid) {
      log.AppendLog(FormatWide(L"Error : Device PID error, requeset 0x%04x, bin file is 0x%04x",
                               config.pid, pid));
      return false;
    }
    const int stored = ReadBigEndian16(bytes, s.checksumAddr);
    // The checksum computed over the section's bytes must equal the 16-bit value stored at
    // checksumAddr.
    const int sum = SectionChecksum(bytes, s);
    if (stored != sum) {
      log.AppendLog(FormatWide(
          L"Error : Section %d Checksum error, requeset 0x%04x, bin file is 0x%04x", i, stored,
          sum));
      return false;
    }
    if (debugMode) {
      // Only in debug mode, and only for a section whose ids and checksum passed.
      log.AppendLog(FormatWide(L"Section %d file version : 0x%02x", i, bytes[s.verAddr]));
    }
  }
  log.AppendLog(L"Bin verify passed");
  return true;
}

}  // namespace kelmir

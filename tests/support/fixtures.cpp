/*
 * Builds test inputs. NeutralConfig loads the embedded language-neutral configuration, and
 * TiledConfig replaces its sections with contiguous ones. ConfigDocument serializes a
 * configuration back to XML, and MakeImage fills a pseudo-random image whose ids, version bytes
 * and checksums match the configuration. TempDir owns a newly created temporary directory, writes
 * files into it and removes all of it on destruction.
 */
#include "tests/support/fixtures.hpp"

#include "common/text.hpp"
#include "config/image_layout.hpp"
#include "config/load_config.hpp"
#include "config/resources.hpp"
#include "tests/support/recording_sink.hpp"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace kelmir::test {

UpdaterConfig NeutralConfig() {
  UpdaterConfig c;
  RecordingSink sink;
  // A RecordingSink captures what the loader reports; on failure its last logged line, converted
  // from wide text, becomes the exception's message.
  if (!LoadConfigDocument(FindResource(kConfigResourceType, kConfigResourceId, kLanguageNeutral),
                          c, sink, false)) {
    const auto lines = sink.Lines();
    throw std::runtime_error("the embedded neutral document does not load: " +
                             (lines.empty() ? std::string() : WideToUtf8(lines.back())));
  }
  return c;
}

UpdaterConfig TiledConfig(const std::vector<std::int32_t>& sectionSizes) {
  UpdaterConfig c = NeutralConfig();
  c.sections.clear();
  std::int32_t start = 0;
  for (std::int32_t size : sectionSizes) {
    const std::int32_t end = start + size;
    // Each section starts where the previous one ended, with mcuStartAddr at the same offset. For
    // sizes {0x100, 0x80} the first gets vid 0xF0, pid 0xF2, version 0xF4 and checksum 0xFE, the
    // second gets 0x170, 0x172, 0x174 and 0x17E, and binSize becomes 0x180.
    c.sections.push_back({start, size, start, end - 16, end - 14, end - 12, end - 2});
    start = end;
  }
  c.binSize = start;
  return c;
}

std::string ConfigDocument(const UpdaterConfig& c) {
  // The cast to unsigned prints negative values as their unsigned bit pattern rather than with a
  // minus sign.
  const auto hex = [](std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return std::string(text);
  };
  // Ids, addresses and sizes are written in hex, while block count, timeout and retry count are
  // written in decimal; deviceName is converted from wide text to UTF-8.
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdaterInfo version=\"" +
                    c.configVersion + "\"><deviceName>" + WideToUtf8(c.deviceName) +
                    "</deviceName><vid>" + hex(c.vid) + "</vid><pid>" + hex(c.pid) +
                    "</pid><blockCount>" + std::to_string(c.blockCount) +
                    "</blockCount><CheckDeviceVerion>" + (c.checkDeviceVersion ? "1" : "0") +
                    "</CheckDeviceVerion><bin size=\"" + hex(c.binSize) + "\">";
  for (const BinSection& s : c.sections) {
    doc += "<section binStartAddr=\"" + hex(s.binStartAddr) + "\" size=\"" + hex(s.size) +
           "\" mcuStartAddr=\"" + hex(s.mcuStartAddr) + "\" vidAddr=\"" + hex(s.vidAddr) +
           "\" pidAddr=\"" + hex(s.pidAddr) + "\" verAddr=\"" + hex(s.verAddr) +
           "\" checksumAddr=\"" + hex(s.checksumAddr) + "\"/>";
  }
  return doc + "</bin><debug><timeout>" + std::to_string(c.timeout) + "</timeout><retryCount>" +
         std::to_string(c.retryCount) + "</retryCount></debug></UpdaterInfo>\n";
}

std::vector<std::uint8_t> MakeImage(const UpdaterConfig& config,
                                    const std::vector<std::uint8_t>& versions) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(config.binSize));
  // The fixed seed makes every image of a given size repeat byte for byte across runs, filler
  // included.
  std::mt19937 random(7);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i < config.sections.size(); ++i) {
    const BinSection& s = config.sections[i];
    WriteBigEndian16(image, s.vidAddr, static_cast<std::uint16_t>(config.vid));
    WriteBigEndian16(image, s.pidAddr, static_cast<std::uint16_t>(config.pid));
    // A section without a given version gets its one-based index, so with no versions a
    // three-section image has versions 1, 2 and 3; vid and pid are cut to 16 bits and stored
    // big-endian.
    image[s.verAddr] = i < versions.size() ? versions[i] : static_cast<std::uint8_t>(i + 1);
  }
  // Checksums are written last, once ids and version bytes hold their final values.
  WriteChecksums(config, image);
  return image;
}

TempDir::TempDir() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // No mkdtemp: a name of its own, which create_directory takes only if nobody has.
  std::random_device random;
  // Up to 100 random names are tried; create_directory returns false when the name already exists,
  // so a clash just moves on to the next name.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto candidate = base / ("kelmir-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary directory");
#else
  std::string pattern = (base / "kelmir-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX of pattern in place and creates the directory with
  // owner-only permissions.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are ignored because a destructor must not throw; a directory left behind does not fail
  // a test.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::string& name,
                                     const std::vector<std::uint8_t>& bytes) const {
  const auto file = path_ / name;
  // An existing file of that name is truncated.
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& text) const {
  // The text is written byte for byte in binary mode, with no newline translation.
  return Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace kelmir::test

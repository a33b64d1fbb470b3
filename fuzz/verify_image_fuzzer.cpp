// Arbitrary layouts and images through verification: whatever the configuration says, no byte
// outside the image may be read.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/null_sink.hpp"
#include "image/verify_image.hpp"

namespace {

// The image goes through the real loader from a file in memory.
class MemoryFile {
 public:
  // An anonymous in-memory file; the loader opens it again through /proc.
  MemoryFile() : fd_(memfd_create("image", 0)) {}
  ~MemoryFile() { close(fd_); }
  // Truncating first keeps a shorter image from inheriting the previous run's tail bytes.
  std::string Path(const std::vector<std::uint8_t>& bytes) const {
    ftruncate(fd_, 0);
    pwrite(fd_, bytes.data(), bytes.size(), 0);
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so all fuzz runs share one file descriptor.
  static const MemoryFile file;
  FuzzedDataProvider input(data, size);
  kelmir::UpdaterConfig config;
  config.vid = input.ConsumeIntegral<std::int32_t>();
  config.pid = input.ConsumeIntegral<std::int32_t>();
  // Between zero and four sections.
  const auto sectionCount = input.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < sectionCount; ++i) {
    kelmir::BinSection s;
    for (std::int32_t* field : {&s.binStartAddr, &s.size, &s.mcuStartAddr, &s.vidAddr,
                                &s.pidAddr, &s.verAddr, &s.checksumAddr}) {
      *field = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::int32_t>(-4, 80)
                                   : input.ConsumeIntegral<std::int32_t>();
    }
    config.sections.push_back(s);
  }
  const bool debug = input.ConsumeBool();
  const auto bytes = input.ConsumeRemainingBytes<std::uint8_t>();
  // The configured size always matches the bytes actually written.
  config.binSize = static_cast<std::int32_t>(bytes.size());
  kelmir::CBinBuffer image;
  // When loading fails, the run ends without verifying.
  if (!image.LoadFile(file.Path(bytes))) return 0;
  kelmir::fuzz::NullSink sink;
  kelmir::VerifyImage(image, config, debug, sink);
  return 0;
}

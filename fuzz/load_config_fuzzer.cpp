// Arbitrary documents through the configuration loader.

#include <cstddef>
#include <cstdint>

#include "config/load_config.hpp"
#include "fuzz/null_sink.hpp"

// Feeds the raw bytes to the loader as a configuration document; the result, config and sink
// output are discarded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelmir::UpdaterConfig config;
  kelmir::fuzz::NullSink sink;
  kelmir::LoadConfigDocument(std::span(data, size), config, sink);
  return 0;
}

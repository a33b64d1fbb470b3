// Arbitrary replies through classification and the version list.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "device/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte is used as an argument below, so an empty input has nothing to test.
  if (size < 1) return 0;
  kelmir::Report reply{};
  // The bytes after the first fill the reply; a short input leaves the rest zero and a long one is
  // cut off. Ten input bytes fill the first nine.
  std::copy_n(data + 1, std::min(size - 1, reply.size()), reply.begin());
  for (const kelmir::CommandSpec* descriptor : {&kelmir::kStartSpec, &kelmir::kEraseSpec,
                                          &kelmir::kDataSpec, &kelmir::kGetVersionSpec,
                                          &kelmir::kEndSpec}) {
    kelmir::ClassifyReply(reply, *descriptor);
  }
  // The first input byte goes in as the second argument.
  kelmir::FormatVersionList(reply, data[0]);
  return 0;
}
